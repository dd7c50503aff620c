/*
 * Compares observations with what the orbit model predicts and gathers the differences into RMS
 * statistics. For each observation, compute_residuals finds the station's position and the
 * Earth-orientation values, runs the optical or radar model and divides observed minus computed by
 * the sigma. Any input it cannot model ends the run with a DataError that points to the
 * observation's file and line. Flagged observations get residuals too, and summarise later leaves
 * them out of the RMS values. It first adds up squares by kind, station and year, then takes the
 * roots in one pass at the end.
 */
#include "observations/residuals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "observations/data_error.h"
#include "observations/weights.h"
#include "observing/elementary.h"
#include "time/calendar.h"
#include "time/utc.h"

namespace apophis::obs {

namespace {

// Arcseconds in a radian, 180 x 3600 / pi.
constexpr double RAD_TO_ARCSEC = 206264.80624709636;

// Returns a reference, so the fallback text is static: a local string would be gone when the
// caller read it. A source index outside the list gives the fallback instead of an error.
const std::string& path_of(const ResidualInput& in, int source) {
  static const std::string unknown = "(observations)";
  return source >= 0 && static_cast<std::size_t>(source) < in.paths.size() ? in.paths[source] : unknown;
}

// An unknown code, or one without fixed coordinates, throws here with the reason from site(). The
// table has degrees and Earth radii; the result is in km, scaled by the input's equatorial radius.
StationPosition station_position(const ResidualInput& in, const std::string& code, int source, int line) {
  std::string why;
  const Observatory* site = in.observatories->site(code, why);
  if (site == nullptr) throw DataError(path_of(in, source), line, why);
  return {site_from_parallax_constants(site->east_longitude_deg * DEG_TO_RAD, site->rho_cos_phi,
                                       site->rho_sin_phi, in.equatorial_radius_km)};
}

ObservingInstant instant_of(const ResidualInput& in, const UtcEpoch& t, int source, int line) {
  ObservingInstant at;
  at.utc_mjd = t.mjd();
  // Without an EOP table the parameters keep their default values. With one, an instant it cannot
  // serve is an error, not a fall back to the defaults.
  if (in.eop != nullptr) {
    EopValues v;
    std::string why;
    if (!in.eop->at(at.utc_mjd, v, why)) throw DataError(path_of(in, source), line, why);
    at.eop = earth_orientation_parameters(v);
  }
  return at;
}

[[noreturn]] void model_failed(const ResidualInput& in, int source, int line, ModelStatus st) {
  throw DataError(path_of(in, source), line, std::string("cannot compute the observation: ") + model_status_text(st));
}

// An optical observation adds two components and a radar one adds one, so that the normalised RMS
// is per measured number. Optical xi of 1 and 2 plus a radar xi of 3 give a sum of 14 over 3
// components, an RMS of about 2.16.
void add_to(RmsGroup& g, const Residual& r) {
  ++g.count;
  if (r.kind == ResidualKind::optical) {
    ++g.optical;
    g.sum_sq_ra += r.d_ra_arcsec * r.d_ra_arcsec;
    g.sum_sq_dec += r.d_dec_arcsec * r.d_dec_arcsec;
    g.sum_sq_xi += r.xi_1 * r.xi_1 + r.xi_2 * r.xi_2;
    g.components += 2;
  } else {
    g.sum_sq_value += r.o_c * r.o_c;
    g.sum_sq_xi += r.xi_1 * r.xi_1;
    g.components += 1;
  }
}

// Call once, after the last add_to. Each division is guarded by its own count, so a group without
// optical or without radar data leaves those RMS fields as they were.
void finish(RmsGroup& g) {
  if (g.count == 0) return;
  if (g.optical > 0) {
    g.rms_ra_arcsec = std::sqrt(g.sum_sq_ra / g.optical);
    g.rms_dec_arcsec = std::sqrt(g.sum_sq_dec / g.optical);
  }
  if (g.count > g.optical) g.rms_value = std::sqrt(g.sum_sq_value / (g.count - g.optical));
  g.rms_normalised = std::sqrt(g.sum_sq_xi / g.components);
}

}  // namespace

// summarise uses these names as map keys, so a change here also changes the keys of its results.
const char* residual_kind_name(ResidualKind k) {
  switch (k) {
    case ResidualKind::optical: return "optical";
    case ResidualKind::delay: return "delay";
    case ResidualKind::doppler: return "doppler";
  }
  return "?";
}

// Finds the earliest and latest observation, with the file and line of each. Flagged observations
// count too, since compute_residuals also needs the orbit at their times.
ObservationSpan observation_span(const ResidualInput& in) {
  ObservationSpan span;
  const auto take = [&](const UtcEpoch& t, int source, int line) {
    double tdb = 0.0;
    // Where the conversion fails the UTC MJD stands in for TDB, so that the observation still
    // widens the span.
    if (!convert_time(t.mjd(), TimeScale::UTC, TimeScale::TDB, tdb)) tdb = t.mjd();  // before 1972
    if (tdb < span.first_tdb) span = {tdb, span.last_tdb, source, line, span.last_source, span.last_line};
    // A separate test, not an else: the first observation may have to set both ends. The
    // comparisons are strict, so among equal times the one taken first is kept.
    if (tdb > span.last_tdb) span = {span.first_tdb, tdb, span.first_source, span.first_line, source, line};
  };
  if (in.optical != nullptr) {
    for (const OpticalObservation& o : *in.optical) take(o.time, o.source, o.line);
  }
  if (in.radar != nullptr) {
    for (const RadarObservation& r : *in.radar) take(r.time, r.source, r.line);
  }
  return span;
}

const std::string& source_path(const ResidualInput& in, int source) { return path_of(in, source); }

// Results come in input order, optical before radar.
std::vector<Residual> compute_residuals(const ResidualInput& in, const ModelSources& sources) {
  std::vector<Residual> out;
  const std::size_t n_optical = in.optical != nullptr ? in.optical->size() : 0;
  const std::size_t n_radar = in.radar != nullptr ? in.radar->size() : 0;
  out.reserve(n_optical + n_radar);

  if (n_optical > 0) {
    const std::vector<OpticalWeight> weights = optical_weights(*in.optical, *in.observatories);
    for (std::size_t i = 0; i < n_optical; ++i) {
      const OpticalObservation& o = (*in.optical)[i];
      // Applies to flagged observations as well: a rejected satellite record still stops the run.
      if (o.observer != ObserverKind::Ground) {
        throw DataError(path_of(in, o.source), o.line,
                        "a satellite or roving observer's position is not modelled (station " + o.station + ")");
      }
      Residual r;
      r.kind = ResidualKind::optical;
      r.time = o.time;
      r.station = o.station;
      r.in_use = o.in_use();
      r.flags = o.flags;
      r.source = o.source;
      r.line = o.line;
      const OpticalWeight& w = weights[i];
      r.rule = w.rule;
      // The factor is added to the rule's text for the reader: 1.5 with 9 observations gives ";
      // x1.50 for 9 that night".
      if (w.batch_factor > 1.0) {
        char text[48];
        std::snprintf(text, sizeof text, "; x%.2f for %d that night", w.batch_factor, w.night_count);
        r.rule += text;
      }
      const StationPosition station = station_position(in, o.station, o.source, o.line);
      const ObservingInstant at = instant_of(in, o.time, o.source, o.line);
      const ModelStatus st = compute_optical(sources, station, at, r.optical_model);
      if (st != ModelStatus::ok) model_failed(in, o.source, o.line, st);
      r.ra_observed = o.ra;
      r.dec_observed = o.dec;
      r.ra_computed = r.optical_model.ra_rad;
      r.dec_computed = r.optical_model.dec_rad;
      // The wrap handles pairs on either side of RA 0: observed 0.001 deg and computed 359.999 deg
      // differ by 0.002 deg, not by -359.998. cos(dec) makes it an angle on the sky, as the sigma
      // is: at Dec 60 deg, 2 arcsec of RA count as 1.
      r.d_ra_arcsec = wrap_signed(o.ra - r.ra_computed) * cos(o.dec) * RAD_TO_ARCSEC;
      r.d_dec_arcsec = (o.dec - r.dec_computed) * RAD_TO_ARCSEC;
      r.sigma_ra_arcsec = w.sigma_ra_arcsec;
      r.sigma_dec_arcsec = w.sigma_dec_arcsec;
      r.xi_1 = r.d_ra_arcsec / r.sigma_ra_arcsec;
      r.xi_2 = r.d_dec_arcsec / r.sigma_dec_arcsec;
      out.push_back(std::move(r));
    }
  }

  for (std::size_t i = 0; i < n_radar; ++i) {
    const RadarObservation& o = (*in.radar)[i];
    if (o.bounce_point != 'C') {
      throw DataError(path_of(in, o.source), o.line,
                      "a delay or Doppler to the peak power (bounce point P) needs the body's size and shape, "
                      "which are not modelled: only centre-of-mass values (C) are");
    }
    Residual r;
    r.kind = o.kind == RadarKind::Delay ? ResidualKind::delay : ResidualKind::doppler;
    r.time = o.time;
    // The receiver stands for the station, so the summary groups a radar measurement under the
    // site that heard the echo.
    r.station = o.receiver;
    r.transmitter = o.transmitter;
    r.in_use = o.flags == 0;
    r.flags = o.flags;
    r.rule = "radar";
    r.source = o.source;
    r.line = o.line;
    const StationPosition receiver = station_position(in, o.receiver, o.source, o.line);
    const StationPosition transmitter = station_position(in, o.transmitter, o.source, o.line);
    const ObservingInstant at = instant_of(in, o.time, o.source, o.line);
    const ModelStatus st = compute_radar(sources, receiver, transmitter, at, r.radar_model);
    if (st != ModelStatus::ok) model_failed(in, o.source, o.line, st);
    r.observed = o.value;
    // The model works in seconds and Hz, the table in microseconds and MHz. At 8560 MHz a delay
    // shrinking by 1e-5 s per second gives +85600 Hz.
    r.computed = r.kind == ResidualKind::delay ? r.radar_model.delay_s * 1e6
                                               : r.radar_model.doppler_hz(o.frequency_mhz * 1e6);
    r.o_c = r.observed - r.computed;
    r.sigma = o.sigma;
    r.xi_1 = r.o_c / r.sigma;
    out.push_back(std::move(r));
  }
  return out;
}

ResidualSummary summarise(const std::vector<Residual>& residuals) {
  ResidualSummary s;
  for (const Residual& r : residuals) {
    ++s.total;
    const std::string kind = residual_kind_name(r.kind);
    ++s.counts[kind];
    // Everything above this line counts flagged observations, everything below only those in use.
    // A kind whose observations are all flagged therefore has a count but no RMS group.
    if (!r.in_use) continue;
    ++s.in_use;
    add_to(s.by_kind[kind], r);
    add_to(s.by_kind["all"], r);
    // Radar keys have the kind added, as in "253 delay", because microseconds and Hz must not
    // share one sum and the same site may also have optical data.
    add_to(s.by_station[r.kind == ResidualKind::optical ? r.station : r.station + " " + kind], r);
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    double seconds = 0.0;
    // Only the year is used, taken from the UTC day; the time of day cannot change it.
    mjd_to_calendar(r.time.mjd_day, day, month, year, hour, minute, seconds);
    add_to(s.by_year[year], r);
  }
  for (auto& entry : s.by_kind) finish(entry.second);
  for (auto& entry : s.by_station) finish(entry.second);
  for (auto& entry : s.by_year) finish(entry.second);
  return s;
}

}  // namespace apophis::obs

/*
 * Samples a body's pass by the Earth on the span's time grid and refines the events found there
 * with the searches of events.h. The same evaluation serves the grid and the refinement, so the
 * two agree. On the grid an unavailable state ends the search with a status; while the geometry is
 * refined it becomes NaN, which stops the narrowing. The brightness search records a failure in a
 * flag instead, because NaN there is also the answer in the umbra. Results reach the caller only
 * on success.
 */
#include "observing/flyby.h"

#include <cmath>
#include <limits>

#include "observing/elementary.h"
#include "observing/ground_track.h"
#include "orbit/magnitude.h"

namespace apophis {

namespace {

// What the search reads at one instant.
struct FlybyState {
  double distance_km = 0.0;  // from the Earth's centre
  double height_km = 0.0;    // geodetic, over the sub-point
  double equator_km = 0.0;   // above the true equator of date
  double longitude_rad = 0.0;
  double moon_km = 0.0;      // from the Moon's centre
};

// Without `oriented` the distances from the Earth and the Moon alone (the
// height, the equator and the longitude need the Earth's orientation).
ObserveStatus flyby_state(const PassSpan& span, double utc, BodyStateFunction body,
                          BodyStatesFunction planets, FlybyState& out, bool oriented = true) {
  const ObservationTime t = pass_time(span, utc);
  Vec3 r;
  Vec3 v;
  if (!body(t.tdb_mjd, r, v)) return ObserveStatus::body_unavailable;
  BodyStates b;
  if (!planets(t.tdb_mjd, b)) return ObserveStatus::ephemeris_unavailable;
  const Vec3 geo = obs::sub(r, b.r[EARTH]);
  out.distance_km = obs::norm(geo) * AU_KM;
  out.moon_km = obs::norm(obs::sub(r, b.r[MOON])) * AU_KM;
  // The two distances need no Earth orientation; the other three fields then keep the values out
  // came with.
  if (!oriented) return ObserveStatus::ok;
  const EarthOrientation eo = earth_orientation(t);
  const GeodeticPoint g = geodetic_from_earth_fixed(earth_fixed_from_j2000(geo, eo));
  out.height_km = g.height_km;
  // The true equator of date (the celestial pole's), where the satellites keep.
  out.equator_km = (eo.npb(3, 1) * geo.x + eo.npb(3, 2) * geo.y + eo.npb(3, 3) * geo.z) * AU_KM;
  out.longitude_rad = g.longitude_rad;
  return ObserveStatus::ok;
}

}  // namespace

ObserveStatus find_flyby_geometry(const PassSpan& span, BodyStateFunction body,
                                  BodyStatesFunction planets, FlybyGeometry& out) {
  const long n = pass_step_count(span);
  std::vector<Sample> distance;
  std::vector<Sample> height;
  std::vector<Sample> equator;
  std::vector<Sample> moon;
  // One state per grid time feeds all four series. The last time is the span's end itself, free of
  // rounding in k * step_days.
  for (long k = 0; k <= n; ++k) {
    const double t = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    FlybyState s;
    const ObserveStatus st = flyby_state(span, t, body, planets, s);
    if (st != ObserveStatus::ok) return st;
    distance.push_back({t, s.distance_km});
    height.push_back({t, s.height_km});
    equator.push_back({t, s.equator_km});
    moon.push_back({t, s.moon_km});
  }
  const auto quantity = [&](double FlybyState::*member, bool oriented) {
    // member and oriented are copied because they end with the outer call; the references reach
    // this function's own arguments, which outlive the searches.
    return [&, member, oriented](double t) {
      FlybyState s;
      if (flyby_state(span, t, body, planets, s, oriented) != ObserveStatus::ok) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      return s.*member;
    };
  };
  // These are named objects because the searches hold a callable by reference only.
  const auto distance_at = quantity(&FlybyState::distance_km, false);
  const auto height_at = quantity(&FlybyState::height_km, true);
  const auto equator_at = quantity(&FlybyState::equator_km, true);
  const auto moon_at = quantity(&FlybyState::moon_km, false);

  FlybyGeometry f;
  // The variant with grazes catches a dip through the ring between samples: 43000, 42200, 42900 km
  // with a refined minimum of 41900 gives an inward and an outward crossing.
  for (const Crossing& c : level_crossings_with_grazes(distance_at, distance, GEOSTATIONARY_RADIUS_KM)) {
    f.ring.push_back({c.t, c.rising});
  }
  span_extremum(height_at, height, Extremum::minimum, f.lowest);
  for (const Crossing& c : level_crossings(equator_at, equator, 0.0)) {
    // The search yields only a time and a direction, so the distance and longitude are evaluated
    // anew at that time.
    FlybyState s;
    const ObserveStatus st = flyby_state(span, c.t, body, planets, s);
    if (st != ObserveStatus::ok) return st;
    f.equator.push_back({c.t, c.rising, s.distance_km, s.longitude_rad});
  }
  span_extremum(moon_at, moon, Extremum::minimum, f.moon_closest);
  out = std::move(f);
  return ObserveStatus::ok;
}

bool geocentric_magnitude(double t_tdb_mjd, BodyStateFunction body, BodyStatesFunction planets,
                          double h_magnitude, double g_slope, const ShadowModel& model,
                          double& magnitude) {
  Vec3 r;
  Vec3 v;
  if (!body(t_tdb_mjd, r, v)) return false;
  BodyStates b;
  if (!planets(t_tdb_mjd, b)) return false;
  ShadowGeometry g;
  if (!shadow_at(t_tdb_mjd, r, b, planets, model, g)) return false;
  magnitude = apparent_magnitude(h_magnitude, g_slope, obs::sub(r, b.r[SUN]), obs::sub(r, b.r[EARTH]));
  // Full light leaves the magnitude alone, partial shadow adds its loss, and no light gives NaN
  // with a true return, so that the umbra is not taken for a failure.
  if (g.lit_fraction < 1.0) {
    magnitude = g.lit_fraction > 0.0 ? magnitude + shadow_magnitude_loss(g.lit_fraction)
                                     : std::numeric_limits<double>::quiet_NaN();
  }
  return true;
}

ObserveStatus find_geocentric_brightest(const PassSpan& span, BodyStateFunction body,
                                        BodyStatesFunction planets, double h_magnitude,
                                        double g_slope, const ShadowModel& model,
                                        ExtremumEvent& out) {
  bool failed = false;
  const auto magnitude_at = [&](double utc) {
    double m = std::numeric_limits<double>::quiet_NaN();
    if (!geocentric_magnitude(pass_time(span, utc).tdb_mjd, body, planets, h_magnitude, g_slope, model, m)) {
      failed = true;
    }
    return m;
  };
  const long n = pass_step_count(span);
  std::vector<Sample> samples;
  samples.reserve(static_cast<std::size_t>(n) + 1);
  for (long k = 0; k <= n; ++k) {
    const double t = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    samples.push_back({t, magnitude_at(t)});
    if (failed) return ObserveStatus::body_unavailable;
  }
  // The best sample, refined between its neighbours with the umbra as the
  // worst of values: a brightest moment next to the umbra is the edge of
  // the samples that have a value.
  ExtremumEvent e;
  e.value = std::numeric_limits<double>::quiet_NaN();
  // The index samples.size() stands for no sample with a value; e then keeps its NaN and the
  // status is still ok.
  std::size_t best = samples.size();
  for (std::size_t k = 0; k < samples.size(); ++k) {
    if (std::isfinite(samples[k].value) && (best == samples.size() || samples[k].value < samples[best].value)) best = k;
  }
  if (best < samples.size()) {
    e = {samples[best].t, samples[best].value, best == 0 || best + 1 == samples.size()};
    // An end sample lacks a neighbour on one side, so there is no bracket to refine and it is
    // returned as sampled.
    if (!e.at_span_end) {
      // refine_extremum stops at NaN but takes infinity as merely worse. With probes of 11.7 and
      // infinity, 11.7 < infinity drops the part beyond the second probe, and the search closes in
      // on the umbra's edge.
      const auto ranked = [&](double utc) {
        const double m = magnitude_at(utc);
        return std::isnan(m) ? std::numeric_limits<double>::infinity() : m;
      };
      double value = e.value;
      const double t = refine_extremum(ranked, Extremum::minimum, samples[best - 1].t, samples[best].t,
                                       samples[best + 1].t, EVENT_TOLERANCE_DAYS, value);
      if (value < e.value) e = {t, value, false};
    }
  }
  // Refinement may have met an unavailable state too, which ranked turned into infinity; only the
  // flag still shows it.
  if (failed) return ObserveStatus::body_unavailable;
  out = e;
  return ObserveStatus::ok;
}

}  // namespace apophis

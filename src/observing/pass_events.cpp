/*
 * Samples the observation of a body over a span of UTC, then refines the extrema and the altitude
 * crossings from those samples. Samples and refinements both get their instants from pass_time, so
 * they agree on the time scales. find_pass_events does not check its span: pass_step_count divides
 * by the step and sizes the sample vectors, so the span must first satisfy pass_span_error.
 */
#include "observing/pass_events.h"

#include <cmath>
#include <limits>

#include "time/utc.h"

namespace apophis {

const char* pass_span_error(const PassSpan& s) {
  // Finiteness comes first because a NaN would make the later order and size comparisons false and
  // slip through them.
  if (!std::isfinite(s.from_utc_mjd) || !std::isfinite(s.to_utc_mjd) ||
      !std::isfinite(s.step_days) || !std::isfinite(s.tt_minus_utc_s) ||
      !std::isfinite(s.ut1_minus_utc_s)) {
    return "the span's times and offsets must be finite numbers";
  }
  if (!(s.step_days > 0.0)) return "the step must be longer than zero";
  if (s.to_utc_mjd < s.from_utc_mjd) return "the end of the span lies before its start";
  // Relies on the step having been found positive. A step of 0.001 day allows spans of just under
  // 10 000 days.
  if ((s.to_utc_mjd - s.from_utc_mjd) / s.step_days >= static_cast<double>(MAX_PASS_SAMPLES)) {
    return "the span holds too many steps (more than ten million)";
  }
  return nullptr;
}

PassSpan utc_pass_span(double from_utc_mjd, double to_utc_mjd, double step_days,
                       double ut1_minus_utc_s) {
  double tai_minus_utc_s = 0.0;
  tai_minus_utc(std::floor(from_utc_mjd), tai_minus_utc_s);
  PassSpan span;
  span.from_utc_mjd = from_utc_mjd;
  span.to_utc_mjd = to_utc_mjd;
  span.step_days = step_days;
  // With TAI-UTC at 37 s this gives 69.184 s.
  span.tt_minus_utc_s = tai_minus_utc_s + TT_MINUS_TAI_S;
  span.ut1_minus_utc_s = ut1_minus_utc_s;
  return span;
}

long pass_step_count(const PassSpan& s) {
  // A last step shorter than a millionth of the step is merged into the one
  // before, so that a span of whole steps does not end in a sliver.
  const double n = std::ceil((s.to_utc_mjd - s.from_utc_mjd) / s.step_days - 1e-6);
  // 10.5 steps round up to 11, while 10.0000005 steps give 10. An empty span still counts one
  // step, so it yields two samples at the same instant.
  return n < 1.0 ? 1 : static_cast<long>(n);
}

ObservationTime pass_time(const PassSpan& s, double utc_mjd) {
  ObservationTime t = observation_time(utc_mjd, s.tt_minus_utc_s, s.ut1_minus_utc_s);
  EarthOrientationParameters eop;
  // Both fields change only when the table answers; otherwise the instant stays as
  // observation_time made it, with the span's fixed UT1-UTC.
  if (s.eop != nullptr && s.eop(s.eop_context, utc_mjd, eop)) {
    t.eop = eop;
    t.frame_bias = s.frame_bias;
  }
  return t;
}

ObserveStatus find_pass_events(const Observer& observer, const PassSpan& span,
                               BodyStateFunction body, BodyStatesFunction planets,
                               const ObservingOptions& options, double min_altitude_rad,
                               PassEvents& events) {
  const long n = pass_step_count(span);
  std::vector<Sample> distance;
  std::vector<Sample> altitude;
  std::vector<Sample> magnitude;
  distance.reserve(static_cast<std::size_t>(n) + 1);
  altitude.reserve(static_cast<std::size_t>(n) + 1);
  magnitude.reserve(static_cast<std::size_t>(n) + 1);
  for (long k = 0; k <= n; ++k) {
    // The last sample takes the end of the span itself, so it is hit exactly. Multiplying by k
    // keeps rounding from building up as repeated addition would.
    const double t = k == n ? span.to_utc_mjd
                            : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    Observation o;
    const ObserveStatus status = observe(observer, pass_time(span, t), body, planets, options, o);
    if (status != ObserveStatus::ok) return status;
    distance.push_back({t, o.distance_au});
    altitude.push_back({t, o.observed_altitude_rad});
    magnitude.push_back({t, o.magnitude});
  }

  // One quantity of the observation at a time, NaN where it fails.
  const auto quantity = [&](double Observation::*member) {
    // member is captured by value because the returned function outlives the call that received
    // it. Each evaluation runs a full observation, even for one quantity.
    return [&, member](double t) {
      Observation o;
      if (observe(observer, pass_time(span, t), body, planets, options, o) != ObserveStatus::ok) {
        return std::numeric_limits<double>::quiet_NaN();
      }
      return o.*member;
    };
  };
  const auto distance_at = quantity(&Observation::distance_au);
  const auto altitude_at = quantity(&Observation::observed_altitude_rad);
  const auto magnitude_at = quantity(&Observation::magnitude);

  PassEvents found;
  span_extremum(distance_at, distance, Extremum::minimum, found.closest);
  span_extremum(altitude_at, altitude, Extremum::maximum, found.highest);
  // Brighter means a smaller magnitude, hence the minimum. Samples in the umbra are NaN here.
  span_extremum(magnitude_at, magnitude, Extremum::minimum, found.brightest);
  found.horizon = level_crossings(altitude_at, altitude, min_altitude_rad);
  // Handed over only at the end, so a failed sample leaves the caller's events untouched.
  events = std::move(found);
  return ObserveStatus::ok;
}

}  // namespace apophis

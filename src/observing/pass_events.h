// The events of a pass seen from one site over a span of UTC: closest
// approach, highest altitude, greatest brightness, and the rises and sets
// through a given altitude.
//
// The span is sampled at a fixed step (every sample observed once), and
// each event refined between its samples by events.h to 1e-6 day (0.09 s).
// TT-UTC and UT1-UTC are held fixed over the span (a night holds no leap
// second of the 2029 pass).  Times are UTC MJDs; distances in AU, angles in
// radians.  The altitude is the observed one: refracted when the options
// ask for it.  A rise or set that begins and ends within one step, or two
// extrema within one step, are not told apart: the step must be shorter
// than the pass's features (minutes for the 2029 flyby).
#pragma once

#include <vector>

#include "observing/events.h"
#include "observing/observation.h"

namespace apophis {

struct PassSpan {
  double from_utc_mjd = 0.0;
  double to_utc_mjd = 0.0;
  double step_days = 0.0;        // sampling step, > 0
  double tt_minus_utc_s = 0.0;   // from the leap-second table at from_utc_mjd
  double ut1_minus_utc_s = 0.0;  // 0 when unknown (within 0.9 s)
  // Earth-orientation parameters by UTC (an IERS table): when given, each
  // instant takes UT1-UTC, polar motion and the nutation corrections from
  // it (ut1_minus_utc_s serves where it returns false), and frame_bias
  // turns the site onto the ICRS.
  bool (*eop)(const void* context, double utc_mjd, EarthOrientationParameters& out) = nullptr;
  const void* eop_context = nullptr;
  bool frame_bias = false;
};

// nullptr when the span is usable, otherwise what is wrong with it: a
// non-finite value, a step that is not positive, an end before its start,
// more than MAX_PASS_SAMPLES samples.
constexpr long MAX_PASS_SAMPLES = 10'000'000;
const char* pass_span_error(const PassSpan& span);

// A span of UTC with TT-UTC from the leap-second table at its first day.
PassSpan utc_pass_span(double from_utc_mjd, double to_utc_mjd, double step_days,
                       double ut1_minus_utc_s);

// Number of steps: the span's samples are from_utc_mjd + k step for
// k = 0 .. n - 1, and to_utc_mjd as the last (a shorter last step).
long pass_step_count(const PassSpan& span);

// The instants of the span on the scales the geometry needs.
ObservationTime pass_time(const PassSpan& span, double utc_mjd);

struct PassEvents {
  ExtremumEvent closest;    // t: UTC MJD; value: topocentric distance, AU
  ExtremumEvent highest;    // value: observed altitude, rad
  ExtremumEvent brightest;  // value: apparent magnitude
  std::vector<Crossing> horizon;  // through min_altitude_rad, in time order
};

// Observes the span and finds its events.  Fails with the first sample's
// status that is not ok (a span outside the ephemeris or the integration);
// a failure inside a refinement only ends that refinement.
ObserveStatus find_pass_events(const Observer& observer, const PassSpan& span,
                               BodyStateFunction body, BodyStatesFunction planets,
                               const ObservingOptions& options, double min_altitude_rad,
                               PassEvents& events);

}  // namespace apophis

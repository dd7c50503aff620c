// observe: where a small body stands in the sky of a site, and when.  For
// each time of a span (UTC), its topocentric place (observing/observation.h:
// astrometric and apparent place, hour angle, azimuth and altitude,
// distance, range rate, phase, elongation, magnitude, rate on the sky, the
// Sun's altitude and the Moon's distance); then the events of the span:
// the closest approach seen from the site, the highest altitude, the
// brightest moment (when the orbit file gives H) and the rises and sets
// through min_altitude_deg, each refined to 1e-6 day.
//
// The body's state comes from the model's propagation over the span, its
// steps kept with their polynomials (api/observe_track.h) so that the light
// time and the events read it at any instant; the Sun, Earth and Moon from
// the same ephemeris (api/observe_sources.h).
//
// Times: UTC MJD in and out.  Angles in the Observation in radians, as
// observing/observation.h gives them; the site WGS84 (radians, metres).
// The events are sought on samples at most a minute apart (or the step,
// when shorter; 100,000 samples over spans longer than 69 days).
//
// Errors (api/error.h): a span observing/pass_events.h cannot sample
// (bad_value); a span outside the ephemeris or before 1972 (ephemeris); a
// propagation or an observation that fails (integration).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/error.h"
#include "api/uncertainty.h"
#include "model/model_setup.h"
#include "observations/earth_orientation.h"
#include "observing/observation.h"
#include "observing/site.h"
#include "observing/sky.h"

namespace apophis {

struct ObserveRequest {
  GeodeticSite site;
  double from_utc = 0.0;  // UTC MJD
  double to_utc = 0.0;    // UTC MJD, after from_utc
  double step_days = 0.0;
  double ut1_minus_utc_s = 0.0;
  bool refraction = false;  // refract the altitudes (the body's and its rises and sets)
  Atmosphere atmosphere;    // for the refraction
  double min_altitude_deg = 0.0;  // of the rises and sets
  // IERS finals covering the span (the caller checks): UT1-UTC, polar
  // motion, nutation corrections and, on an ICRF ephemeris, the frame bias
  // at each instant; nullptr: ut1_minus_utc_s and none of the rest.
  const obs::EopTable* eop = nullptr;
  // Each row's 1-sigma sky-plane ellipse and the distance's sigma from the
  // orbit's covariance (api/uncertainty.h), mapped to the time the light
  // left the body; an orbit without a usable covariance is an Error(input).
  bool uncertainty = false;
};

struct ObservationRow {
  double utc_mjd = 0.0;
  Observation observation;
  bool has_uncertainty = false;  // request.uncertainty
  SkyUncertainty sky;            // arcsec, position angle (deg), sigma of the distance (km)
};

struct EventRow {
  std::string kind;  // "closest", "highest", "brightest", "rise", "set"
  double utc_mjd = 0.0;
  Observation observation;
  bool at_span_end = false;  // the extreme value lies at the span's first or last time
};

struct ObserveResult {
  bool magnitude_known = false;       // the orbit file gives H: magnitudes and "brightest"
  std::vector<ObservationRow> rows;   // the span's times, from_utc, +step, ..., to_utc
  std::vector<EventRow> events;       // closest, highest, brightest, then rises and sets in time order
};

// UT1 - UTC stays within 0.9 s by the definition of UTC.
constexpr double MAX_UT1_MINUS_UTC_S = 0.9;
// The rows of one request (a day at one-second steps).
constexpr double MAX_OBSERVE_ROWS = 1e5;

// What is wrong with the request's values, or nothing: a span that does not
// go forward, more than MAX_OBSERVE_ROWS times, UT1-UTC beyond 0.9 s, a
// minimum altitude beyond 90 degrees, an atmosphere outside the refraction
// formula's range (observing/sky.h).
std::optional<RequestFault> observe_request_fault(const ObserveRequest& request);

// Hands each row of the span to `sink` as it is observed; the result
// carries the rest (its rows stay empty).
ObserveResult observe_pass(ModelSetup& run, const ObserveRequest& request,
                           const std::function<void(const ObservationRow&)>& sink);

// The same with the rows collected in the result.
ObserveResult observe_pass(ModelSetup& run, const ObserveRequest& request);

}  // namespace apophis

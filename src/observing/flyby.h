// The geometry of a pass by the Earth: the crossings of the geostationary
// radius, the lowest height over the ground, the crossings of the Earth's
// equatorial plane, and the closest approach to the Moon.
//
// Distances are geometric at one instant (as the Earth encounters' are):
// the body's barycentric position less the Earth's or the Moon's, from the
// callbacks of observation.h.  The geostationary ring is the circle of
// 42 164 km in the true equator of date (the plane the satellites keep);
// its crossings are those of the geocentric distance through 42 164 km, the
// equatorial crossings those of the body's height above that plane through
// zero, with the distance from the Earth's centre and the Earth-fixed
// longitude there.  The height over the ground is the WGS84 geodetic height
// of ground_track.h, geometric at t.  The Moon's surface distance takes the
// Moon's mean radius, 1737.4 km.
//
// Times are UTC MJDs of the span (pass_events.h); every event is sought on
// the span's samples and refined to 1e-6 day (0.09 s).  Distances in km,
// angles in radians.
#pragma once

#include <vector>

#include "observing/events.h"
#include "observing/observation.h"
#include "observing/pass_events.h"
#include "observing/shadow.h"
#include "observing/shadow_pass.h"

namespace apophis {

constexpr double GEOSTATIONARY_RADIUS_KM = 42164.0;
constexpr double MOON_RADIUS_KM = 1737.4;

struct RingCrossing {
  double utc_mjd = 0.0;
  bool outward = false;  // leaving the ring's radius (distance rising)
};

struct EquatorCrossing {
  double utc_mjd = 0.0;
  bool northward = false;
  double distance_km = 0.0;    // from the Earth's centre
  double longitude_rad = 0.0;  // Earth-fixed, east positive, (-pi, pi]
};

struct FlybyGeometry {
  std::vector<RingCrossing> ring;         // in time order
  ExtremumEvent lowest;                   // t: UTC MJD; value: geodetic height, km
  std::vector<EquatorCrossing> equator;   // in time order
  ExtremumEvent moon_closest;             // value: distance from the Moon's centre, km
};

// Reads the body's position and the Earth's and the Moon's positions only:
// `planets` need not fill the velocities.
ObserveStatus find_flyby_geometry(const PassSpan& span, BodyStateFunction body,
                                  BodyStatesFunction planets, FlybyGeometry& out);

// What happens around an Earth encounter over one window of UTC: the
// Earth's shadow and the flyby's geometry.
struct PassSurroundings {
  double from_utc_mjd = 0.0;
  double to_utc_mjd = 0.0;
  ShadowPass shadow;
  FlybyGeometry flyby;
};

// The magnitude seen from the Earth's centre at a TDB time, as the Earth
// encounters give it (H-G with the geometric heliocentric and geocentric
// distances at one instant), dimmed by the Earth's shadow at the body
// (shadow.h); NaN in the umbra.  False when a state is unavailable.
bool geocentric_magnitude(double t_tdb_mjd, BodyStateFunction body, BodyStatesFunction planets,
                          double h_magnitude, double g_slope, const ShadowModel& model,
                          double& magnitude);

// The brightest moment of the span by that magnitude: never one in the
// umbra.  Fails (not ok) when a state is unavailable; out.value is NaN when
// the body is in the umbra over the whole span.
ObserveStatus find_geocentric_brightest(const PassSpan& span, BodyStateFunction body,
                                        BodyStatesFunction planets, double h_magnitude,
                                        double g_slope, const ShadowModel& model,
                                        ExtremumEvent& out);

}  // namespace apophis

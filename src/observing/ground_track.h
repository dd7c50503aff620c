// Where a body near the Earth stands over the ground: the geodetic point
// beneath it (the sub-body point) and its height, and the same as an
// Earth-fixed position.
//
// The sub-point at t is where an observer sees the body at the zenith,
// against the vertical of that moment.  The observer sees the body where it
// was at t - tau (tau = its height / c), and aberration by the observer's
// velocity turns that light-time place into the body's geocentric position
// at t - tau relative to where the site itself was at t - tau (the Earth's
// 30 km/s over the 0.1 s of light time: 3 km, 20" at 31 000 km).  So the
// sub-point is the WGS84 geodetic point beneath the body's geocentric
// position at t - tau, in the Earth-fixed frame of t, less the site's own
// turn over tau (0.46 km/s cos(lat), 50 m: 0.3"); what remains is of the
// order of the aberration's second-order terms, under 0.01".  The height
// is the distance from the site, so taken, to the body: the topocentric
// light-time distance (`observe`'s) differs from it by the Earth's motion
// over tau along the line, up to 3 km.
//
// Geodetic coordinates: WGS84, longitude east positive in (-pi, pi],
// geodetic latitude, height above the ellipsoid in km; Earth-fixed means
// the ITRS of earth_rotation.h (with polar motion when the instant's
// parameters give it, as for the sites, site.h).  Times UTC MJDs with the span's TT-UTC and UT1-UTC
// (pass_events.h); states from the callbacks of observation.h.
#pragma once

#include "common/common.h"
#include "observing/light_time.h"
#include "observing/observation.h"
#include "observing/pass_events.h"

namespace apophis {

struct GeodeticPoint {
  double longitude_rad = 0.0;  // (-pi, pi], east positive
  double latitude_rad = 0.0;   // geodetic
  double height_km = 0.0;      // above the WGS84 ellipsoid
};

// Geodetic coordinates of an Earth-fixed position (km), by Bowring's
// iteration to 1e-15 rad (a few passes, at any height; the poles and the
// centre have their limits).
GeodeticPoint geodetic_from_earth_fixed(const Vec3& earth_fixed_km);

// The celestial (ephemeris-frame) geocentric vector, AU, turned Earth-fixed
// (ITRS, km) by the Earth's orientation eo.
Vec3 earth_fixed_from_j2000(const Vec3& geocentric_au, const EarthOrientation& eo);

struct SubPoint {
  GeodeticPoint point;    // the sub-body point, with the body's height over it (see above)
  double distance_km = 0.0;  // geocentric, geometric, at t
  double light_time_s = 0.0;  // tau, over the height
};

// The sub-body point at the UTC instant t of the span's scales.
ObserveStatus sub_point(const PassSpan& span, double utc_mjd, BodyStateFunction body,
                        BodyStatesFunction planets, double c_au_per_day, SubPoint& out);

// The body's geometric geocentric position (AU, the ephemeris's frame) at a
// TDB time: the body's barycentric position less the Earth's.
ObserveStatus geocentric_position(double t_tdb_mjd, BodyStateFunction body,
                                  BodyStatesFunction planets, Vec3& geocentric_au);

}  // namespace apophis

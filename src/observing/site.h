// The observing site and the Earth's orientation at an instant.
//
// A site is given by WGS84 geodetic longitude (east positive), latitude and
// height above the ellipsoid.  Its Earth-fixed position is geocentric, z to
// the pole of date and x to Greenwich (the ITRS with polar motion left
// out), in km.  Its position and velocity in the J2000 mean equatorial frame
// (the frame of the ephemeris, to its frame bias) are in AU and AU/day,
// geocentric: add the Earth's barycentric state to get the observer's.
//
// The rotation is earth_rotation.h's: polar motion, IAU 1982 GMST at UT1
// plus the equation of the equinoxes of 1994, then the transpose of the
// IAU 1976/1980 precession-nutation matrix at TDB (with the IERS nutation
// corrections when given), true of date to mean J2000, and the frame bias
// to the ICRS when asked for.  Angles in radians.
#pragma once

#include <string>
#include <string_view>

#include "common/common.h"
#include "earth/earth_rotation.h"

namespace apophis {

// WGS84 ellipsoid.
constexpr double WGS84_EQUATORIAL_RADIUS_M = 6378137.0;
constexpr double WGS84_FLATTENING = 1.0 / 298.257223563;

struct GeodeticSite {
  double longitude_rad = 0.0;  // east positive
  double latitude_rad = 0.0;   // geodetic
  double height_m = 0.0;       // above the WGS84 ellipsoid
};

// nullptr when the site is usable, otherwise what is wrong with it (a
// non-finite value, a latitude beyond the poles, a height outside
// -12 km ... +100 km).
const char* site_error(const GeodeticSite& site);

// Parses "LON,LAT[,HEIGHT]": degrees east, geodetic degrees north, metres
// (0 when absent).  Longitudes in [-360, 360], latitudes in [-90, 90].
// On failure returns false and says why in error.
bool parse_site(std::string_view text, GeodeticSite& site, std::string& error);

// Geocentric Earth-fixed position of the site, km.
Vec3 site_earth_fixed_km(const GeodeticSite& site);

// One observation instant on the scales the geometry needs, with the
// Earth-orientation parameters of that instant.  TT-UTC comes from the
// caller's leap-second table; UT1-UTC, polar motion and the nutation
// corrections from IERS data (all 0 when unknown).  What an unknown UT1-UTC
// costs: it is within 0.9 s, and each second turns the sky by 15" cos(dec)
// in hour angle and moves the site by up to 0.465 km, 2.5" of parallax at
// 38000 km.  Polar motion (under 0.5") moves the site by some 15 m.
struct ObservationTime {
  double utc_mjd = 0.0;
  double tt_mjd = 0.0;
  double tdb_mjd = 0.0;
  EarthOrientationParameters eop;
  bool frame_bias = false;  // the ephemeris is on the ICRF: rotate the site from J2000 mean to it
};

// TT = UTC + (TT-UTC); TDB from TT by the library's annual term; the other
// parameters zero.
ObservationTime observation_time(double utc_mjd, double tt_minus_utc_s, double ut1_minus_utc_s);

// The orientation of earth_rotation.h: npb (celestial -> true of date),
// gast_rad (apparent sidereal time at UT1) and the polar motion.
using EarthOrientation = EarthRotation;

EarthOrientation earth_orientation(const ObservationTime& t);

// Geocentric position (AU) and velocity (AU/day) of the site in the
// ephemeris's frame (J2000 mean, or the ICRS with the frame bias); the
// velocity is the Earth's rotation alone (the rate of precession-nutation
// adds some 1e-11 AU/day, 20 micrometres per second, a few 1e-8 of it).
struct SiteState {
  Vec3 r_au;
  Vec3 v_au_per_day;
};

SiteState site_state(const Vec3& site_earth_fixed_km, const EarthOrientation& eo);

}  // namespace apophis

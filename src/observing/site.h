// The observing site and the Earth's orientation at an instant.
//
// A site is given by WGS84 geodetic longitude (east positive), latitude and
// height above the ellipsoid.  Its Earth-fixed position is geocentric, z to
// the pole of date and x to Greenwich (the ITRS with polar motion left
// out), in km.  Its position and velocity in the J2000 mean equatorial frame
// (the frame of the ephemeris, to its frame bias) are in AU and AU/day,
// geocentric: add the Earth's barycentric state to get the observer's.
//
// The rotation is the library's: IAU 1982 GMST at UT1 plus the equation of
// the equinoxes (dpsi cos eps, IAU 1980 nutation at TT), then the transpose
// of the IAU 1976/1980 precession-nutation matrix at TDB, true of date to
// mean J2000.  Angles in radians.
#pragma once

#include <string>
#include <string_view>

#include "common/common.h"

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

// One observation instant on the four scales the geometry needs.  TT-UTC
// comes from the caller's leap-second table; UT1-UTC from Earth-orientation
// data (0 when unknown).  What an unknown UT1-UTC costs: it is within
// 0.9 s, and each second turns the sky by 15" cos(dec) in hour angle and
// moves the site by up to 0.465 km, 2.5" of parallax at 38000 km.
struct ObservationTime {
  double utc_mjd = 0.0;
  double ut1_minus_utc_s = 0.0;
  double tt_mjd = 0.0;
  double tdb_mjd = 0.0;
};

// TT = UTC + (TT-UTC); TDB from TT by the library's annual term.
ObservationTime observation_time(double utc_mjd, double tt_minus_utc_s, double ut1_minus_utc_s);

struct EarthOrientation {
  Mat3 np;                  // J2000 mean -> true equator and equinox of date (at TDB)
  double gast_rad = 0.0;    // Greenwich apparent sidereal time at UT1, [0, 2pi) + eqeq
};

EarthOrientation earth_orientation(const ObservationTime& t);

// The Earth's rotation rate in sidereal time, rad per day of UT1.
constexpr double EARTH_ROTATION_RAD_PER_DAY = 6.283185307179586 * 1.002737909350795;

// Geocentric position (AU) and velocity (AU/day) of the site in the J2000
// mean frame; the velocity is the Earth's rotation alone (the rate of
// precession-nutation adds some 1e-11 AU/day, 20 micrometres per second, a
// few 1e-8 of it).
struct SiteState {
  Vec3 r_au;
  Vec3 v_au_per_day;
};

SiteState site_state(const Vec3& site_earth_fixed_km, const EarthOrientation& eo);

}  // namespace apophis

// From a direction to places on the sky: right ascension and declination,
// aberration, hour angle, azimuth and altitude, and refraction.
//
// Directions are Cartesian vectors in an equatorial frame (J2000 mean or
// true of date, as the caller's vector is).  Angles in radians; velocities
// in AU/day; distances in AU.
//
// Aberration is the special-relativistic formula for an observer moving at
// v (barycentric, so annual and diurnal together), with the first-order
// term of the Sun's potential at the observer.  Gravitational light
// deflection is not applied: for a body near the Earth the light passes
// the Sun at nearly the observer's own distance, and the bending is below
// 0.2 mas within 0.1 AU of the Earth (it grows to 4 mas at 90 degrees from
// the Sun only for bodies at infinity).
#pragma once

#include "common/common.h"

namespace apophis {

struct RaDec {
  double ra_rad = 0.0;   // [0, 2pi)
  double dec_rad = 0.0;  // [-pi/2, pi/2]
};

// Spherical coordinates of a direction (any length but zero).
RaDec ra_dec(const Vec3& p);

// 2GM_sun / c^2 in AU, for the Sun's potential in the aberration.
constexpr double SUN_SCHWARZSCHILD_RADIUS_AU = 1.97412574336e-8;

// Apparent direction (unit) of the natural direction p_unit (observer to
// body, light-time corrected, unit) for an observer moving at v_obs
// (barycentric, AU/day) at sun_distance_au from the Sun.
Vec3 aberrate(const Vec3& p_unit, const Vec3& v_obs_au_per_day, double sun_distance_au,
              double c_au_per_day);

struct Horizontal {
  double hour_angle_rad = 0.0;  // (-pi, pi], west of the meridian positive
  double azimuth_rad = 0.0;     // [0, 2pi), from north through east
  double altitude_rad = 0.0;    // above the plane normal to the ellipsoid's vertical
};

// Hour angle, azimuth and altitude of an apparent place of date, seen at
// geodetic latitude and east longitude with the Greenwich apparent
// sidereal time gast.
Horizontal horizontal(const RaDec& apparent_of_date, double gast_rad, double longitude_rad,
                      double latitude_rad);

// Refraction model: z_true - z_obs = A tan z_obs + B tan^3 z_obs, with the
// constants from the refractivity of air at the site.
struct Atmosphere {
  double temperature_c = 10.0;
  double pressure_hpa = 1010.0;
  double relative_humidity = 0.0;  // 0 ... 1
  double wavelength_um = 0.574;    // optical
};

// nullptr when usable, else what is out of range (temperature -150 ... 200
// C, pressure 0 ... 2000 hPa, humidity 0 ... 1, wavelength 0.1 ... 100 um:
// the optical refractivity formula).
const char* atmosphere_error(const Atmosphere& atmosphere);

struct RefractionConstants {
  double a_rad = 0.0;
  double b_rad = 0.0;
};

// A and B from the refractivity of moist air (optical) and the height of
// the homogeneous atmosphere (Green, Spherical Astronomy, 4.31).
RefractionConstants refraction_constants(const Atmosphere& atmosphere);

// Below this unrefracted altitude (sin = 0.05, about 2.87 degrees) the
// tan z model fails; the refraction found there is used for all lower ones.
constexpr double REFRACTION_FLOOR_SIN_ALTITUDE = 0.05;

// The observed (refracted) altitude of a body at unrefracted altitude alt:
// the model solved for z_obs by Newton's method.
double refracted_altitude(double altitude_rad, const RefractionConstants& k);

}  // namespace apophis

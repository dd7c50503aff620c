// The Earth's orientation at an instant with the IERS parameters: the
// rotation from the terrestrial frame (ITRS) to the celestial frame, and a
// site's geocentric position and velocity in the celestial frame.
//
// The chain is the IAU 1976/1980 one of IERS Conventions 1996 (the series
// that the IERS "finals" file with dPsi, dEps belongs to):
//
//   r_celestial = B^T P^T N^T R3(-GAST) W r_ITRS
//
//   W     polar motion, ITRS -> the Earth-fixed frame of the true pole of date:
//         W = (R1(-yp) R2(-xp))^T (ERFA's eraPom00 with s' = 0: the 1980
//         model has no TIO locator);
//   GAST  IAU 1982 GMST at UT1 plus the equation of the equinoxes of 1994,
//         (dpsi + dPsi) cos eps_A + 0.00264" sin Omega + 0.000063" sin 2 Omega;
//   N     IAU 1980 nutation with the observed corrections dPsi, dEps added to
//         its angles (at TDB, as the precession);
//   P     IAU 1976 precession from J2000 to the date;
//   B     the frame bias from the mean equator and equinox of J2000 to the
//         ICRS (IERS Conventions 2003, ch. 5: xi0 = -16.617 mas,
//         eta0 = -6.819 mas, d alpha0 = -14.6 mas), applied when the
//         ephemeris is on the ICRF (DE405); identity for a J2000-mean one.
//
// With every parameter zero and no bias this is the rotation of
// sidereal_time.h and precession_nutation.h but for the two complementary
// terms of the equation of the equinoxes (2.6 mas at most, 8 cm at the
// equator).
//
// Units: angles in radians, UT1-UTC in seconds, times MJDs (UTC for the
// rotation angle, TT for the equation of the equinoxes, TDB for precession
// and nutation).  Positions come out in the unit they go in; velocities in
// that unit per day of UT1.
#pragma once

#include "common/common.h"

namespace apophis {

// The IERS parameters at one instant (interpolated from a daily table by
// the caller; all zero when none are known).
struct EarthOrientationParameters {
  double ut1_minus_utc_s = 0.0;
  double x_pole_rad = 0.0;  // polar motion: the CIP in the ITRS, x toward Greenwich
  double y_pole_rad = 0.0;  //   and y toward 90 degrees west
  double dpsi_rad = 0.0;    // celestial pole offsets, added to the IAU 1980 nutation
  double deps_rad = 0.0;
};

// The IERS 2003 frame bias angles, radians.
constexpr double FRAME_BIAS_XI0_RAD = -16.617e-3 / 206264.80624709636;
constexpr double FRAME_BIAS_ETA0_RAD = -6.819e-3 / 206264.80624709636;
constexpr double FRAME_BIAS_DALPHA0_RAD = -14.6e-3 / 206264.80624709636;

// B: ICRS -> mean equator and equinox of J2000, B = R1(-eta0) R2(xi0) R3(d alpha0).
void frame_bias_matrix(Mat3& b);

// W^T of the header, the matrix of ERFA's eraPom00(xp, yp, 0): Earth-fixed
// frame of the true pole -> ITRS, v_ITRS = W^T v.  Its transpose W takes an
// ITRS vector to the true pole's Earth-fixed frame.
void polar_motion_matrix(double x_pole_rad, double y_pole_rad, Mat3& pom);

// The equation of the equinoxes of 1994 for a nutation in longitude dpsi
// (radians, the correction included) at TT: dpsi cos eps_A plus the two
// complementary terms in the Moon's node.
double equation_of_equinoxes_1994(double tt_mjd, double dpsi_rad);

struct EarthRotation {
  Mat3 npb;               // celestial (ICRS or J2000 mean) -> true equator and equinox of date: N P B
  double gast_rad = 0.0;  // apparent sidereal time at UT1, not reduced
  Mat3 pom;               // eraPom00: true pole's Earth-fixed frame -> ITRS
  bool polar_motion = false;  // pom is not the identity
};

// The orientation at an instant given on its three scales; frame_bias true
// for an ICRF ephemeris.
EarthRotation earth_rotation(double utc_mjd, double tt_mjd, double tdb_mjd,
                             const EarthOrientationParameters& eop, bool frame_bias);

// The Earth's rotation rate against inertial space, rad per day of UT1:
// that of the Earth rotation angle (as eraPvtob).  GMST runs faster by the
// precession in right ascension (46" a year, 1e-7 of it), which moves the
// equinox, not the site.
constexpr double EARTH_ROTATION_RATE_RAD_PER_DAY = 6.283185307179586 * 1.00273781191135448;

// A terrestrial (ITRS) position -> its geocentric celestial position and
// velocity (the Earth's rotation omega x r; the nutation and polar motion
// rates add under 1e-9 of it and are left out).
void terrestrial_to_celestial(const EarthRotation& rotation, const Vec3& r_itrs, Vec3& r,
                              Vec3& v_per_day);

// The ITRS vector of a site from its MPC parallax constants: east longitude
// (radians), rho cos phi' and rho sin phi' in units of the equatorial radius
// (geocentric latitude phi'), times that radius (km in, km out).
Vec3 site_from_parallax_constants(double east_longitude_rad, double rho_cos_phi, double rho_sin_phi,
                                  double equatorial_radius);

}  // namespace apophis

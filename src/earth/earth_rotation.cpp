/*
 * Builds the rotations between Earth-fixed and celestial axes for one instant and applies them to
 * a site vector. The earth_rotation() function gathers bias, precession, nutation, sidereal time
 * and polar motion into one EarthRotation, which terrestrial_to_celestial() then undoes step by
 * step, also giving the velocity due to the Earth's spin. Another function turns parallax
 * constants into the site vector.
 */
#include "earth/earth_rotation.h"

#include "common/cr_math.h"
#include "earth/precession_nutation.h"
#include "earth/rotation.h"
#include "earth/sidereal_time.h"

namespace apophis {

namespace {

// Radians per arcsecond.
constexpr double ARCSEC = 1.0 / 206264.80624709636;

void identity(Mat3& m) {
  m = Mat3{};
  m(1, 1) = m(2, 2) = m(3, 3) = 1.0;
}

}  // namespace

void frame_bias_matrix(Mat3& b) {
  Mat3 r1;
  Mat3 r2;
  Mat3 r3;
  rotation_matrix(1, -FRAME_BIAS_ETA0_RAD, r1);
  rotation_matrix(2, FRAME_BIAS_XI0_RAD, r2);
  rotation_matrix(3, FRAME_BIAS_DALPHA0_RAD, r3);
  Mat3 partial;
  // Rotations do not commute: the one about axis 3 acts first, then axis 2, then axis 1.
  mat_mul(r2, r3, partial);
  mat_mul(r1, partial, b);
}

void polar_motion_matrix(double x_pole_rad, double y_pole_rad, Mat3& pom) {
  Mat3 r1;
  Mat3 r2;
  rotation_matrix(1, -y_pole_rad, r1);
  rotation_matrix(2, -x_pole_rad, r2);
  mat_mul(r1, r2, pom);
}

double equation_of_equinoxes_1994(double tt_mjd, double dpsi_rad) {
  std::array<double, 5> args{};
  fundamental_arguments(tt_mjd, args);
  const double node = args[0] - args[3];  // L - F
  // The main term projects the nutation in longitude onto the equator; the two small node terms
  // are in arcseconds, hence the factor.
  return dpsi_rad * cr::cos(mean_obliquity(tt_mjd)) +
         (0.00264 * cr::sin(node) + 0.000063 * cr::sin(2.0 * node)) * ARCSEC;
}

EarthRotation earth_rotation(double utc_mjd, double tt_mjd, double tdb_mjd,
                             const EarthOrientationParameters& eop, bool frame_bias) {
  EarthRotation out;
  Mat3 p;
  precession_matrix(J2000_MJD, tdb_mjd, p);
  double dpsi = 0.0;
  double deps = 0.0;
  nutation_angles(tdb_mjd, dpsi, deps);
  Mat3 n;
  // The observed corrections are added to the model's angles. The same corrected dpsi enters the
  // sidereal time below, so the matrix and the angle share one equinox.
  nutation_matrix(dpsi + eop.dpsi_rad, deps + eop.deps_rad, mean_obliquity(tdb_mjd), n);
  Mat3 np;
  mat_mul(n, p, np);
  if (frame_bias) {
    Mat3 b;
    frame_bias_matrix(b);
    mat_mul(np, b, out.npb);
  } else {
    out.npb = np;
  }
  // The equation of the equinoxes takes the nutation at TDB rather than TT:
  // in their 1.7 ms the nutation moves by 1e-17 rad.
  out.gast_rad = mean_sidereal_time(utc_mjd, eop.ut1_minus_utc_s) +
                 equation_of_equinoxes_1994(tt_mjd, dpsi + eop.dpsi_rad);
  // An exact zero test: with both pole coordinates zero the flag lets later code skip the product,
  // and pom is still set, to the identity.
  out.polar_motion = eop.x_pole_rad != 0.0 || eop.y_pole_rad != 0.0;
  if (out.polar_motion) {
    polar_motion_matrix(eop.x_pole_rad, eop.y_pole_rad, out.pom);
  } else {
    identity(out.pom);
  }
  return out;
}

void terrestrial_to_celestial(const EarthRotation& rotation, const Vec3& r_itrs, Vec3& r,
                              Vec3& v_per_day) {
  // ITRS -> the true pole's Earth-fixed frame: pom^T.
  Vec3 e = r_itrs;
  // The inverse of a rotation is its transpose, so the sums run down the columns of w.
  if (rotation.polar_motion) {
    const Mat3& w = rotation.pom;
    e = {w(1, 1) * r_itrs.x + w(2, 1) * r_itrs.y + w(3, 1) * r_itrs.z,
         w(1, 2) * r_itrs.x + w(2, 2) * r_itrs.y + w(3, 2) * r_itrs.z,
         w(1, 3) * r_itrs.x + w(2, 3) * r_itrs.y + w(3, 3) * r_itrs.z};
  }
  // -> true equator and equinox of date: R3(-GAST); the velocity omega x r.
  double s = 0.0;
  double c = 0.0;
  cr::sincos(rotation.gast_rad, s, c);
  const Vec3 tod{c * e.x - s * e.y, s * e.x + c * e.y, e.z};
  // The spin axis is z in this frame, so the cross product has no z part. Only the daily spin
  // enters; the slow change of npb and pom is not included.
  const Vec3 tod_v{-EARTH_ROTATION_RATE_RAD_PER_DAY * tod.y, EARTH_ROTATION_RATE_RAD_PER_DAY * tod.x, 0.0};
  // -> celestial: (N P B)^T.
  const Mat3& m = rotation.npb;
  const auto back = [&m](const Vec3& x) {
    return Vec3{m(1, 1) * x.x + m(2, 1) * x.y + m(3, 1) * x.z,
                m(1, 2) * x.x + m(2, 2) * x.y + m(3, 2) * x.z,
                m(1, 3) * x.x + m(2, 3) * x.y + m(3, 3) * x.z};
  };
  r = back(tod);
  v_per_day = back(tod_v);
}

// The constants are in units of the equatorial radius, so the result has the unit of
// equatorial_radius. At longitude 90 degrees east the whole equatorial part falls on y.
Vec3 site_from_parallax_constants(double east_longitude_rad, double rho_cos_phi, double rho_sin_phi,
                                  double equatorial_radius) {
  double s = 0.0;
  double c = 0.0;
  cr::sincos(east_longitude_rad, s, c);
  return {equatorial_radius * rho_cos_phi * c, equatorial_radius * rho_cos_phi * s,
          equatorial_radius * rho_sin_phi};
}

}  // namespace apophis

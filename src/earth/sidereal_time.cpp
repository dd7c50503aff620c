#include "earth/sidereal_time.h"

#include <cmath>

#include "common/cr_math.h"
#include "earth/precession_nutation.h"
#include "earth/rotation.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double SECOND_IN_DAYS = 1.0 / SECONDS_PER_DAY;

}  // namespace

double mean_sidereal_time(double t_utc, double s) {
  const double tau = t_utc + s * SECOND_IN_DAYS;
  // Whole days and the fraction since 0h; MJDs start at midnight.
  const double n = std::trunc(tau);
  const double f = tau - n;
  const double tu = (n - J2000_MJD) / 36525.0;

  // GMST at 0h and the ratio of sidereal to solar time, the IAU 1982
  // coefficients turned from seconds of time into radians.
  const double theta0 =
      1.753368559233266 +
      (628.3319706888409 + (6.770713944903336e-6 - 4.5087672343186846e-10 * tu) * tu) * tu;
  const double ratio =
      1.002737909350795 + (5.900575455674703e-11 - 5.893984333409384e-15 * tu) * tu;
  double theta = theta0 + ratio * f * TWO_PI;

  theta -= std::trunc(theta / TWO_PI) * TWO_PI;
  if (theta < 0.0) {
    theta += TWO_PI;
  }
  return theta;
}

double apparent_sidereal_time(double t_utc, double s) {
  double t_tt = 0.0;
  double offset_days = 0.0;
  utc_to_tt(t_utc, t_tt, offset_days);
  const double eps = mean_obliquity(t_tt);
  double dpsi = 0.0;
  double deps = 0.0;
  nutation_angles(t_tt, dpsi, deps);
  const double theta = mean_sidereal_time(t_utc, s);
  return theta + dpsi * cr::cos(eps);
}

void earth_rotation_matrix(double t_utc, double s, Mat3& r) {
  rotation_matrix(3, apparent_sidereal_time(t_utc, s), r);
}

void earth_orientation_matrix(double t_utc, double s, double& t_tdb, Mat3& m) {
  double t_tt = 0.0;
  double offset_days = 0.0;
  utc_to_tt(t_utc, t_tt, offset_days);
  tt_to_tdb(t_tt, t_tdb);
  Mat3 r;
  earth_rotation_matrix(t_utc, s, r);
  Mat3 np;
  precession_nutation_matrix(t_tdb, np);
  mat_mul(r, np, m);
}

}  // namespace apophis

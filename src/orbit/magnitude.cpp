#include "orbit/magnitude.h"

#include <cmath>

#include "common/cr_math.h"
#include "common/rough_math.h"

namespace apophis {

double apparent_magnitude(double H, double G, const Vec3& r, const Vec3& d) {
  const double rh = std::sqrt((square(r.x) + square(r.y)) + square(r.z));
  const double delta = std::sqrt((square(d.x) + square(d.y)) + square(d.z));

  // Phase angle Sun-body-Earth.  Rounding can push the cosine a hair past
  // +-1; the absolute value keeps the sine real there.
  const double cos_alpha = dot3(r, d) / (rh * delta);
  const double sin_alpha = std::sqrt(std::fabs(1.0 - square(cos_alpha)));
  const double alpha = cr::atan2(sin_alpha, cos_alpha);

  double s = 0.0, c = 0.0;
  cr::sincos(alpha * 0.5, s, c);
  const double t = s / c;
  double p063 = 0.0, p = 0.0;
  cr::pow_pair(t, 0.63, 1.22, p063, p);  // one logarithm of t for both
  const double phi1 = cr::exp(-3.33 * p063);
  if (p > 30.0) {
    // The body is nearly between the Sun and the Earth (phase above about
    // 173 degrees), where the H-G phase law is not meant to be used.
    return H;
  }
  const double phi2 = cr::exp(-1.87 * p);

  return (H + 5.0 * cr::log10(delta * rh)) - 2.5 * cr::log10(phi1 + G * (phi2 - phi1));
}

namespace {

// The formula's value from plain doubles, or false where its rough
// functions do not reach or its p > 30 test is not clear.
bool rough_magnitude(double H, double G, double rh, double delta, double sin_alpha,
                     double cos_alpha, double& mag) {
  constexpr double INV_LN10 = 0x1.bcb7b1526e50ep-2;
  // tan(alpha / 2) for alpha = atan2(sin_alpha, cos_alpha); the sum loses
  // 1 / (1 + cos alpha) of relative accuracy, 1e-14 at 170 degrees.
  const double t =
      sin_alpha / (std::sqrt(square(sin_alpha) + square(cos_alpha)) + cos_alpha);
  double log_t = 0.0, p063 = 0.0, p = 0.0;
  if (!(t >= 1e-100 && t <= 1e100) || !rough::log(t, log_t) || !rough::exp(0.63 * log_t, p063) ||
      !rough::exp(1.22 * log_t, p)) {
    return false;
  }
  if (p > 30.0 * (1.0 + 1e-9)) {
    mag = H;  // as apparent_magnitude: beyond the phase law's range
    return true;
  }
  if (!(p < 30.0 * (1.0 - 1e-9))) return false;
  double phi1 = 0.0, phi2 = 0.0, log_distances = 0.0, log_phase = 0.0;
  if (!rough::exp(-3.33 * p063, phi1) || !rough::exp(-1.87 * p, phi2) ||
      !rough::log(delta * rh, log_distances) || !rough::log(phi1 + G * (phi2 - phi1), log_phase)) {
    return false;
  }
  mag = (H + 5.0 * INV_LN10 * log_distances) - 2.5 * INV_LN10 * log_phase;
  return std::isfinite(mag);
}

}  // namespace

double apparent_magnitude_to_tenths(double H, double G, const Vec3& r, const Vec3& d) {
  const double rh = std::sqrt((square(r.x) + square(r.y)) + square(r.z));
  const double delta = std::sqrt((square(d.x) + square(d.y)) + square(d.z));
  const double cos_alpha = dot3(r, d) / (rh * delta);
  const double sin_alpha = std::sqrt(std::fabs(1.0 - square(cos_alpha)));
  double mag = 0.0;
  // No multiple of 0.05 (where a tenth could turn) within the margin: the
  // correctly rounded value, within 1e-11 of this one, prints the same.
  if (rough_magnitude(H, G, rh, delta, sin_alpha, cos_alpha, mag) &&
      std::floor((mag - TENTHS_MARGIN) * 20.0) == std::floor((mag + TENTHS_MARGIN) * 20.0)) {
    return mag;
  }
  return apparent_magnitude(H, G, r, d);
}

}  // namespace apophis

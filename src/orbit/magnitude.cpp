#include "orbit/magnitude.h"

#include <cmath>

#include "common/cr_math.h"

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

}  // namespace apophis

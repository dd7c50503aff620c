#include "analysis/time_shift.h"

#include <cmath>

#include "analysis/elementary.h"

namespace apophis {

namespace {

// Newton passes are stopped well before this; the bound only guarantees an end.
constexpr int MAX_PASSES = 100;

}  // namespace

const char* describe(TimeShiftStatus status) {
  switch (status) {
    case TimeShiftStatus::ok:
      return "ok";
    case TimeShiftStatus::not_elliptic:
      return "the time of passage can be shifted on an elliptic orbit only (energy >= 0)";
    case TimeShiftStatus::invalid_input:
      return "invalid state for a time shift (non-finite, r = 0 or mu <= 0)";
  }
  return "unknown time-shift status";
}

ShiftedState shift_along_orbit(const Vec3& position, const Vec3& velocity, double mu, double dt) {
  ShiftedState out;
  if (!finite3(position) || !finite3(velocity) || !std::isfinite(mu) || !std::isfinite(dt) ||
      !(mu > 0.0)) {
    return out;
  }
  const double r0 = norm3(position);
  if (!(r0 > 0.0)) {
    return out;
  }
  const double v2 = dot3(velocity, velocity);
  const double inv_a = 2.0 / r0 - v2 / mu;  // vis-viva
  if (!(inv_a > 0.0)) {
    out.status = TimeShiftStatus::not_elliptic;
    return out;
  }
  const double a = 1.0 / inv_a;
  const double sqrt_a = std::sqrt(a);
  const double n = std::sqrt(mu * inv_a) * inv_a;  // sqrt(mu / a^3)
  const double c = 1.0 - r0 * inv_a;                       // e cos E0
  const double s = dot3(position, velocity) / (std::sqrt(mu) * sqrt_a);  // e sin E0
  const double e = std::sqrt(c * c + s * s);

  // F(x) = x - c sin x + s (1 - cos x) - dM = x + e (sin E0 - sin(E0 + x)) - dM
  // rises monotonically (F' = 1 - e cos(E0 + x) > 0) and differs from
  // x - dM by at most 2e, so [dM - 2e, dM + 2e] holds the root.
  const double dM = n * dt;
  double lo = dM - 2.0 * e;
  double hi = dM + 2.0 * e;
  double x = dM;
  for (int pass = 0; pass < MAX_PASSES; ++pass) {
    const double sx = elementary::sin(x);
    const double cx = elementary::cos(x);
    const double F = x - c * sx + s * (1.0 - cx) - dM;
    if (F == 0.0) {
      break;
    }
    if (F < 0.0) {
      lo = x;
    } else {
      hi = x;
    }
    const double dF = 1.0 - c * cx + s * sx;
    double next = x - F / dF;
    if (!(next > lo && next < hi)) {
      next = 0.5 * (lo + hi);  // Newton left the bracket: bisect
    }
    if (next == x || hi - lo <= 4.0 * 2.2204460492503131e-16 * std::fabs(x)) {
      x = next;
      break;
    }
    x = next;
  }

  const double sx = elementary::sin(x);
  const double cx = elementary::cos(x);
  const double one_minus_cos = 1.0 - cx;
  const double r = a + (r0 - a) * cx + s * a * sx;  // a (1 - e cos(E0 + x))
  const double f = 1.0 - (a / r0) * one_minus_cos;
  const double g = dt - (x - sx) / n;
  const double fdot = -(std::sqrt(mu * a) * sx) / (r * r0);
  const double gdot = 1.0 - (a / r) * one_minus_cos;
  out.position = {f * position.x + g * velocity.x, f * position.y + g * velocity.y,
                  f * position.z + g * velocity.z};
  out.velocity = {fdot * position.x + gdot * velocity.x, fdot * position.y + gdot * velocity.y,
                  fdot * position.z + gdot * velocity.z};
  out.status = TimeShiftStatus::ok;
  return out;
}

}  // namespace apophis

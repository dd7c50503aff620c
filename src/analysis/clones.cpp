/*
 * Turns a clone index into a starting state by one of three rules: an even step along a line of
 * variations, a Gaussian scatter, or a time shift along the orbit. clone_start picks the rule from
 * the setup. The Gaussian rules need the covariance factored beforehand, by cholesky or
 * cholesky_lower, with L stored in the setup. No state is kept between calls, so clones can be
 * made in any order. Failures come back as a status, which the describe functions turn into text.
 */
#include "analysis/clones.h"

#include <cmath>

#include "analysis/deviates.h"
#include "analysis/time_shift.h"
#include "common/common.h"

namespace apophis {

namespace {

// Relative to the two entries' magnitudes, so it suits tiny variances too: a pair near 1e-16 may
// differ by about 2e-28.
constexpr double SYMMETRY_TOLERANCE = 1e-12;

}  // namespace

double zeta_offset(std::uint64_t k, std::uint64_t count, double half_span) {
  // One clone leaves no interval to divide by, and a count of 0 would wrap around in count - 1.
  if (count <= 1) {
    return 0.0;
  }
  const double steps = static_cast<double>(count - 1);
  // The subtraction is done in double because 2k - (N - 1) is negative below the middle. With N =
  // 5 and a half span of 2000, k = 1 gives (2 - 4) / 4 = -0.5, so -1000.
  return half_span * ((2.0 * static_cast<double>(k) - steps) / steps);
}

// 864 km at 10 km/s gives -864 / 864000 = -0.001 day. The rate must be non-zero, which clone_start
// checks before calling.
double time_shift_for_zeta(double dzeta_km, double zeta_per_delay_km_s) {
  return -dzeta_km / (zeta_per_delay_km_s * SECONDS_PER_DAY);
}

const char* describe(CovarianceStatus status) {
  switch (status) {
    case CovarianceStatus::ok:
      return "ok";
    case CovarianceStatus::non_finite:
      return "the covariance has a non-finite entry";
    case CovarianceStatus::not_symmetric:
      return "the covariance is not symmetric";
    case CovarianceStatus::not_positive_definite:
      return "the covariance is not positive definite";
  }
  return "unknown covariance status";
}

CovarianceFactor cholesky(const Matrix6& c) {
  CovarianceFactor out;
  // Runs before the symmetry test, where a NaN would compare false and pass. The status already
  // starts as non_finite, so only the row is set.
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      if (!std::isfinite(c[i][j])) {
        out.failed_row = i;
        return out;
      }
    }
  }
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < i; ++j) {
      if (std::fabs(c[i][j] - c[j][i]) > SYMMETRY_TOLERANCE * (std::fabs(c[i][j]) + std::fabs(c[j][i]))) {
        out.status = CovarianceStatus::not_symmetric;
        out.failed_row = i;
        return out;
      }
    }
  }
  // Cholesky-Banachiewicz, row by row from the lower triangle.
  Matrix6& L = out.lower;
  // Each entry uses only finished entries of L. For a leading block of 4, 2 / 2, 5: L00 = 2, L10 =
  // 2 / 2 = 1, L11 = sqrt(5 - 1) = 2.
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = c[i][j];
      for (int k = 0; k < j; ++k) {
        sum -= L[i][k] * L[j][k];
      }
      if (i == j) {
        // Written as a negation so that a NaN pivot, possible after overflow, fails too. The
        // partial factor is cleared before returning.
        if (!(sum > 0.0)) {
          out.status = CovarianceStatus::not_positive_definite;
          out.failed_row = i;
          out.lower = Matrix6{};
          return out;
        }
        L[i][i] = std::sqrt(sum);
      } else {
        L[i][j] = sum / L[j][j];
      }
    }
  }
  out.status = CovarianceStatus::ok;
  return out;
}

State6 gaussian_clone(const State6& nominal, const Matrix6& lower, std::uint64_t seed,
                      std::uint64_t k) {
  const std::array<double, 6> z = clone_deviates(seed, k);
  State6 x = nominal;
  for (int i = 0; i < 6; ++i) {
    double d = 0.0;
    for (int j = 0; j <= i; ++j) {
      d += lower[i][j] * z[j];
    }
    x[i] += d;
  }
  return x;
}

// Reads only the lower triangle of c, so symmetry is for the caller to ensure. On false, lower
// still holds the entries computed before the bad pivot.
bool cholesky_lower(const std::array<std::array<double, 9>, 9>& c, int n,
                    std::array<std::array<double, 9>, 9>& lower) {
  lower = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = c[i][j];
      for (int k = 0; k < j; ++k) sum -= lower[i][k] * lower[j][k];
      if (i == j) {
        if (!(sum > 0.0)) return false;
        lower[i][i] = std::sqrt(sum);
      } else {
        lower[i][j] = sum / lower[j][j];
      }
    }
  }
  return true;
}

const char* describe(CloneStatus status) {
  switch (status) {
    case CloneStatus::ok:
      return "ok";
    case CloneStatus::index_out_of_range:
      return "clone index out of range (k >= N)";
    case CloneStatus::no_zeta_rate:
      return "a displacement along zeta needs the encounter's d zeta / d delay > 0";
    case CloneStatus::shift_failed:
      return "the nominal state cannot be shifted along its orbit (not elliptic, or mu <= 0)";
  }
  return "unknown clone status";
}

CloneStart clone_start(const CloneSetup& setup, std::uint64_t k) {
  CloneStart out;
  // The status keeps its default, index_out_of_range.
  if (k >= setup.count) {
    return out;
  }
  out.nongrav = setup.nominal_nongrav;
  if (setup.rule == CloneRule::line_of_variations) {
    const double sig = zeta_offset(k, setup.count, setup.half_span_sigmas);
    for (int i = 0; i < 6; ++i) out.state[i] = setup.nominal[i] + sig * setup.lov_step[i];
    // Steps of the varied parameters are packed after the state's six: with A1 and A3 varied, they
    // take entries 6 and 7.
    int next = 6;
    for (int a = 0; a < 3; ++a) {
      if (setup.varied[a]) out.nongrav[a] += sig * setup.lov_step[next++];
    }
    out.status = CloneStatus::ok;
    return out;
  }
  if (setup.rule == CloneRule::gaussian && setup.size > 6) {
    // The first six deviates equal those gaussian_clone would draw. The size must be 6 plus the
    // number of varied parameters, or the packed reads below miss entries.
    const std::array<double, 9> z = clone_deviates9(setup.seed, k, setup.size);
    double d[9] = {};
    for (int i = 0; i < setup.size; ++i) {
      for (int j = 0; j <= i; ++j) d[i] += setup.lower_full[i][j] * z[j];
    }
    for (int i = 0; i < 6; ++i) out.state[i] = setup.nominal[i] + d[i];
    int next = 6;
    for (int a = 0; a < 3; ++a) {
      if (setup.varied[a]) out.nongrav[a] += d[next++];
    }
    out.status = CloneStatus::ok;
    return out;
  }
  if (setup.rule == CloneRule::gaussian) {
    out.state = gaussian_clone(setup.nominal, setup.lower, setup.seed, k);
    out.status = CloneStatus::ok;
    return out;
  }
  // Tested before the division by this rate; the negated comparison also rejects NaN.
  if (!(setup.zeta_per_delay_km_s > 0.0) || !std::isfinite(setup.zeta_per_delay_km_s)) {
    out.status = CloneStatus::no_zeta_rate;
    return out;
  }
  const double dt = time_shift_for_zeta(zeta_offset(k, setup.count, setup.half_span_km),
                                        setup.zeta_per_delay_km_s);
  const State6& x = setup.nominal;
  const ShiftedState s = shift_along_orbit({x[0], x[1], x[2]}, {x[3], x[4], x[5]}, setup.mu, dt);
  if (s.status != TimeShiftStatus::ok) {
    out.status = CloneStatus::shift_failed;
    return out;
  }
  out.state = {s.position.x, s.position.y, s.position.z, s.velocity.x, s.velocity.y, s.velocity.z};
  out.time_shift_days = dt;
  out.status = CloneStatus::ok;
  return out;
}

}  // namespace apophis

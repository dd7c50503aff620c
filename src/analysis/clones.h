// The two rules that displace a clone's initial state from the nominal one.
//
// (1) Along zeta at a chosen encounter, by shifting the time of passage.
//     Clone k of N sits at a zeta offset spread evenly over [-D, +D]
//     (zeta_offset); the offset is turned into a time shift at the epoch with
//     the encounter's d zeta / d delay (time_shift_for_zeta, from
//     TargetPlane::zeta_per_delay_km_s), and the epoch state is moved along
//     its heliocentric orbit by that shift (shift_along_orbit, time_shift.h).
//     The relation is first order in the shift: the clone meets the planet
//     dt away from the nominal time, when the planet's velocity (and with it
//     the target plane) has turned by a_P dt / |U| (4e-5 rad for 70 s in
//     2029), and the perturbations between epoch and encounter change the
//     rate: for JPL 218 from 2021 to 2029 the geometric rate moves zeta by
//     only about two thirds of the offset asked for.  A program that needs
//     the offsets gives zeta_per_delay_km_s as measured by integrating two
//     shifted states to the encounter; the rule is then linear to 30 m over
//     +-2000 km.
//
// (2) A Gaussian scatter from the 6x6 covariance C of the initial state:
//     x_k = x_nominal + L z_k with C = L L^T (Cholesky) and z_k the six N(0, 1)
//     deviates of clone k (deviates.h), which depend only on (seed, k).
//     With a covariance that also holds non-gravitational parameters (the
//     state's six, then A1, A2, A3 of those present), the same over all of
//     them: each clone has its own A's (CloneStart::nongrav).
//
// (3) Along the line of variations of an encounter (api/uncertainty.h): clone
//     k of N at s_k sigmas, spread evenly over [-S, +S] as the zeta offsets
//     are, x_k = x_nominal + s_k dp with dp the epoch step of one sigma
//     (the state and the non-gravitational parameters the covariance holds).
//
// clone_start(setup, k) makes clone k under any rule from a CloneSetup.
//
// State and covariance: (x, y, z, vx, vy, vz) in the orbit file's units and
// frame (e.g. AU and AU/day, heliocentric equatorial J2000); C in the squares
// and products of those units.
#pragma once

#include <array>
#include <cstdint>

namespace apophis {

using State6 = std::array<double, 6>;
using Matrix6 = std::array<std::array<double, 6>, 6>;  // [row][column]

// The zeta offset of clone k (0 <= k < N) over [-half_span, +half_span]:
// half_span (2k - (N - 1)) / (N - 1), exactly -D and +D at the ends and 0 at
// the centre of an odd N; 0 for N = 1.
double zeta_offset(std::uint64_t k, std::uint64_t count, double half_span);

// The time shift [days] along the orbit at the epoch that moves the arrival
// by dzeta_km along zeta: a body moved ahead along its orbit arrives early,
// where zeta is smaller, so dt = -dzeta / (zeta_per_delay * 86400).
double time_shift_for_zeta(double dzeta_km, double zeta_per_delay_km_s);

enum class CovarianceStatus {
  ok,
  non_finite,
  not_symmetric,           // |C_ij - C_ji| > 1e-12 (|C_ij| + |C_ji|)
  not_positive_definite,   // a pivot <= 0 (a zero variance included)
};

const char* describe(CovarianceStatus status);

struct CovarianceFactor {
  CovarianceStatus status = CovarianceStatus::non_finite;
  int failed_row = -1;  // 0-based row of the first failure (-1 when ok)
  Matrix6 lower{};      // L, lower triangular, C = L L^T
};

CovarianceFactor cholesky(const Matrix6& covariance);

// x_nominal + L z, with z = clone_deviates(seed, k).
State6 gaussian_clone(const State6& nominal, const Matrix6& lower, std::uint64_t seed,
                      std::uint64_t k);

// One run's rule and its data: everything the start of clone k depends on,
// so that any process (a thread, a shard on another machine) makes the same
// clone k from the same setup.
enum class CloneRule { zeta_shift, gaussian, line_of_variations };

struct CloneSetup {
  CloneRule rule = CloneRule::gaussian;
  State6 nominal{};          // the epoch state, AU and AU/day
  std::uint64_t count = 1;   // N: clones 0 .. N-1
  // zeta_shift: the offsets over [-half_span_km, +half_span_km] on the plane
  // of the chosen encounter, whose d zeta / d delay is given; mu is the
  // Sun's GM for the two-body shift [AU^3/day^2].
  double half_span_km = 0.0;
  double zeta_per_delay_km_s = 0.0;
  double mu = 0.0;
  // gaussian: L from cholesky() and the generator's seed.
  Matrix6 lower{};
  std::uint64_t seed = 0;
  // gaussian over the state and non-gravitational parameters (size > 6):
  // L of the whole covariance, which of A1..A3 it holds (in that order
  // after the state) and their nominal values.  size 6: `lower` alone.
  int size = 6;
  std::array<bool, 3> varied{};  // A1, A2, A3
  std::array<double, 3> nominal_nongrav{};
  std::array<std::array<double, 9>, 9> lower_full{};
  // line_of_variations: the epoch step of one sigma (the state's six, then
  // the varied A's in order) and the half span S in sigmas.
  std::array<double, 9> lov_step{};
  double half_span_sigmas = 0.0;
};

// The Cholesky factor of an n x n (n <= 9) symmetric positive definite
// matrix; false when a pivot is not > 0.
bool cholesky_lower(const std::array<std::array<double, 9>, 9>& c, int n,
                    std::array<std::array<double, 9>, 9>& lower);

enum class CloneStatus {
  ok,
  index_out_of_range,  // k >= count
  no_zeta_rate,        // zeta_shift with d zeta / d delay not > 0 (no target plane)
  shift_failed,        // the nominal state cannot be shifted (not elliptic, mu <= 0)
};

const char* describe(CloneStatus status);

struct CloneStart {
  CloneStatus status = CloneStatus::index_out_of_range;
  State6 state{};
  double time_shift_days = 0.0;  // zeta_shift: the shift applied; 0 otherwise
  std::array<double, 3> nongrav{};  // the clone's A1, A2, A3 (the nominal ones when not varied)
};

CloneStart clone_start(const CloneSetup& setup, std::uint64_t k);

}  // namespace apophis

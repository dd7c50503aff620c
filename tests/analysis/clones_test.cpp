// The clone rules: the spread of the zeta offsets, a displacement along
// zeta checked end to end on a two-body encounter with a circular Earth,
// the Cholesky factor against a known one, and the Gaussian scatter against
// the covariance it was drawn from.
#include "analysis/clones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/target_plane.h"
#include "analysis/time_shift.h"

namespace apophis {
namespace {

constexpr double MU_SUN = GAUSS_K * GAUSS_K;  // AU^3/day^2
constexpr double KM_S = AU_KM / SECONDS_PER_DAY;  // km/s per AU/day

TEST(ZetaOffsets, SpreadEvenlyFromMinusToPlusTheHalfSpan) {
  struct Case {
    std::uint64_t count;
    double half_span;
    std::vector<double> offsets;
  };
  const Case cases[] = {
      {1, 2000.0, {0.0}},
      {2, 2000.0, {-2000.0, 2000.0}},
      {5, 1000.0, {-1000.0, -500.0, 0.0, 500.0, 1000.0}},
      {4, 300.0, {-300.0, -100.0, 100.0, 300.0}},
  };
  for (const Case& c : cases) {
    for (std::uint64_t k = 0; k < c.count; ++k) {
      EXPECT_DOUBLE_EQ(zeta_offset(k, c.count, c.half_span), c.offsets[k])
          << "clone " << k << " of " << c.count;
    }
  }
  // The ends are exact, and the centre of an odd count is exactly 0.
  EXPECT_EQ(zeta_offset(0, 1001, 2000.0), -2000.0);
  EXPECT_EQ(zeta_offset(1000, 1001, 2000.0), 2000.0);
  EXPECT_EQ(zeta_offset(500, 1001, 2000.0), 0.0);
}

// A two-body encounter: the Earth on a circular orbit of 1 AU, at (1, 0, 0)
// at the encounter (t = 0); the body passes it at t = 0 with an offset
// perpendicular to the relative velocity, on an Aten-like orbit.  The
// epoch is 200 days earlier.
struct Encounter {
  Vec3 earth_r{1.0, 0.0, 0.0};
  Vec3 earth_v{0.0, GAUSS_K, 0.0};
  State6 epoch_state{};
  static constexpr double EPOCH = -200.0;
};

Encounter make_encounter() {
  Encounter e;
  const Vec3 v{-0.3 * GAUSS_K, 0.85 * GAUSS_K, 0.2 * GAUSS_K};
  const Vec3 u{v.x - e.earth_v.x, v.y - e.earth_v.y, v.z - e.earth_v.z};
  // 60 000 km from the Earth's centre, perpendicular to u.
  const Vec3 side = cross3(u, {0.0, 0.0, 1.0});
  const double scale = 60000.0 / AU_KM / norm3(side);
  const Vec3 r{e.earth_r.x + side.x * scale, e.earth_r.y + side.y * scale,
               e.earth_r.z + side.z * scale};
  const ShiftedState at_epoch = shift_along_orbit(r, v, MU_SUN, Encounter::EPOCH);
  e.epoch_state = {at_epoch.position.x, at_epoch.position.y, at_epoch.position.z,
                   at_epoch.velocity.x, at_epoch.velocity.y, at_epoch.velocity.z};
  return e;
}

// The target plane of a clone at the encounter, the Earth's attraction left
// out (a straight geocentric path), from the clone's epoch state.
TargetPlane plane_at_encounter(const Encounter& e, const State6& start) {
  const ShiftedState s =
      shift_along_orbit({start[0], start[1], start[2]}, {start[3], start[4], start[5]}, MU_SUN,
                        -Encounter::EPOCH);
  const Vec3 r{(s.position.x - e.earth_r.x) * AU_KM, (s.position.y - e.earth_r.y) * AU_KM,
               (s.position.z - e.earth_r.z) * AU_KM};
  const Vec3 v{(s.velocity.x - e.earth_v.x) * KM_S, (s.velocity.y - e.earth_v.y) * KM_S,
               (s.velocity.z - e.earth_v.z) * KM_S};
  const Vec3 vp{e.earth_v.x * KM_S, e.earth_v.y * KM_S, e.earth_v.z * KM_S};
  return target_plane(r, v, 1e-9, 6378.137, vp);
}

TEST(ZetaShiftClones, LandOnTheirOffsetAlongZetaAtTheEncounter) {
  const Encounter e = make_encounter();
  const TargetPlane nominal = plane_at_encounter(e, e.epoch_state);
  ASSERT_EQ(nominal.status, TargetPlaneStatus::ok);

  CloneSetup setup;
  setup.rule = CloneRule::zeta_shift;
  setup.nominal = e.epoch_state;
  setup.count = 5;
  setup.half_span_km = 2000.0;
  setup.zeta_per_delay_km_s = nominal.zeta_per_delay_km_s;
  setup.mu = MU_SUN;
  for (std::uint64_t k = 0; k < setup.count; ++k) {
    SCOPED_TRACE(k);
    const CloneStart start = clone_start(setup, k);
    ASSERT_EQ(start.status, CloneStatus::ok) << describe(start.status);
    const TargetPlane tp = plane_at_encounter(e, start.state);
    ASSERT_EQ(tp.status, TargetPlaneStatus::ok);
    const double wanted = zeta_offset(k, setup.count, setup.half_span_km);
    // A clone set later along zeta is held back along its orbit.
    EXPECT_EQ(start.time_shift_days < 0.0, wanted > 0.0);
    // First order in the shift: a clone meets the Earth up to 70 s earlier
    // or later, when the Earth's velocity has turned by a_E dt (6e-6 km/s^2
    // times 70 s, 4e-5 rad of U), so its target plane is turned by as much
    // from the nominal one: a second-order error of ~4e-5 (b + |dzeta|).
    const double tol = 1e-4 * (nominal.b_km + std::fabs(wanted));
    EXPECT_NEAR(tp.zeta_km - nominal.zeta_km, wanted, tol);
    EXPECT_NEAR(tp.xi_km, nominal.xi_km, tol);
  }
  // The centre clone is the nominal body, bit for bit.
  EXPECT_EQ(clone_start(setup, 2).state, e.epoch_state);
}

TEST(ZetaShiftClones, RefuseWhatTheyCannotShift) {
  CloneSetup setup;
  setup.rule = CloneRule::zeta_shift;
  setup.nominal = make_encounter().epoch_state;
  setup.count = 3;
  setup.half_span_km = 100.0;
  setup.mu = MU_SUN;
  setup.zeta_per_delay_km_s = 0.0;
  EXPECT_EQ(clone_start(setup, 0).status, CloneStatus::no_zeta_rate);
  setup.zeta_per_delay_km_s = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(clone_start(setup, 0).status, CloneStatus::no_zeta_rate);
  setup.zeta_per_delay_km_s = 20.0;
  EXPECT_EQ(clone_start(setup, 3).status, CloneStatus::index_out_of_range);
  setup.nominal[3] = 10.0;  // far beyond the escape speed
  EXPECT_EQ(clone_start(setup, 0).status, CloneStatus::shift_failed);
}

// A lower-triangular factor with the scales of an orbit solution's
// covariance (1e-8 AU, 1e-10 AU/day) and strong correlations.
Matrix6 known_factor() {
  Matrix6 L{};
  const double scale[6] = {3e-8, 2e-8, 1e-8, 4e-10, 3e-10, 1e-10};
  const double pattern[6][6] = {
      {1.0, 0, 0, 0, 0, 0},          {0.9, 0.4, 0, 0, 0, 0},
      {-0.5, 0.3, 0.7, 0, 0, 0},     {0.95, -0.1, 0.2, 0.1, 0, 0},
      {-0.6, 0.5, 0.1, 0.3, 0.5, 0}, {0.2, 0.2, -0.4, 0.1, 0.2, 0.8},
  };
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j <= i; ++j) {
      L[i][j] = pattern[i][j] * scale[i];
    }
  }
  return L;
}

Matrix6 product_lower_lower_t(const Matrix6& L) {
  Matrix6 c{};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      for (int k = 0; k < 6; ++k) {
        c[i][j] += L[i][k] * L[j][k];
      }
    }
  }
  return c;
}

TEST(Cholesky, RecoversTheFactorOfAKnownCovariance) {
  const Matrix6 L0 = known_factor();
  const CovarianceFactor f = cholesky(product_lower_lower_t(L0));
  ASSERT_EQ(f.status, CovarianceStatus::ok) << describe(f.status);
  EXPECT_EQ(f.failed_row, -1);
  // The factor with a positive diagonal is unique.
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(f.lower[i][j], L0[i][j], 1e-12 * L0[i][i]) << i << "," << j;
    }
  }
}

TEST(Cholesky, NamesTheRowOfABadCovariance) {
  const Matrix6 good = product_lower_lower_t(known_factor());
  struct Case {
    const char* name;
    int row;
    int column;
    double value;
    CovarianceStatus status;
    int failed_row;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"nan", 2, 4, nan, CovarianceStatus::non_finite, 2},
      {"asymmetric", 4, 1, good[4][1] * 1.001, CovarianceStatus::not_symmetric, 4},
      {"zero_variance", 3, 3, 0.0, CovarianceStatus::not_positive_definite, 3},
      {"negative_variance", 0, 0, -1e-16, CovarianceStatus::not_positive_definite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix6 m = good;
    m[c.row][c.column] = c.value;
    const CovarianceFactor f = cholesky(m);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.failed_row, c.failed_row);
  }
  // Correlation 1 between two components: positive semi-definite only.
  Matrix6 singular = good;
  for (int j = 0; j < 6; ++j) {
    singular[1][j] = good[0][j];
    singular[j][1] = good[j][0];
  }
  singular[1][1] = good[0][0];
  EXPECT_EQ(cholesky(singular).status, CovarianceStatus::not_positive_definite);
}

TEST(GaussianClones, ScatterWithTheCovarianceTheyAreDrawnFrom) {
  const Matrix6 L = known_factor();
  const Matrix6 C = product_lower_lower_t(L);
  const State6 nominal{-0.9, 0.3, 0.1, -0.004, -0.015, -0.005};
  constexpr int COUNT = 20000;
  State6 mean{};
  Matrix6 cov{};
  for (int k = 0; k < COUNT; ++k) {
    const State6 x = gaussian_clone(nominal, L, 2029, static_cast<std::uint64_t>(k));
    for (int i = 0; i < 6; ++i) {
      const double di = x[i] - nominal[i];
      mean[i] += di;
      for (int j = 0; j < 6; ++j) {
        cov[i][j] += di * (x[j] - nominal[j]);
      }
    }
  }
  // Five standard errors: sqrt(C_ii / n) for the mean and
  // sqrt((C_ii C_jj + C_ij^2) / n) for a covariance entry.
  const double n = COUNT;
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(mean[i] / n, 0.0, 5.0 * std::sqrt(C[i][i] / n)) << i;
    for (int j = 0; j < 6; ++j) {
      EXPECT_NEAR(cov[i][j] / n, C[i][j], 5.0 * std::sqrt((C[i][i] * C[j][j] + C[i][j] * C[i][j]) / n))
          << i << "," << j;
    }
  }
}

}  // namespace
}  // namespace apophis

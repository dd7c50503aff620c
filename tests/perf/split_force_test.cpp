// The run's right-hand side is split: the bodies at each node time are
// evaluated once per step and reused by every pass.  The steps must be those
// of the plain force(t, r, acc), bit for bit, and the split must evaluate
// the time-dependent part once per node per step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dynamics/force_model.h"
#include "dynamics/radau.h"
#include "dynamics/radau_steps.h"
#include "ephemeris/ephemeris_file.h"
#include "model/run_parameters.h"
#include "orbit/elements.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

struct Trajectory {
  double t, t_new, h;
  Vec3 r, v, r_new, v_new;
};

// The force model split in two, counting each half.
struct CountingSplitForce {
  using Field = PerturberField;
  int fields = 0;
  int sums = 0;
  void operator()(double, const Vec3&, Vec3&) { ADD_FAILURE() << "the split halves must be used"; }
  void field(double t, Field& f) {
    ++fields;
    perturber_field(t, f);
  }
  void sum(const Field& f, const Vec3& r, Vec3& acc) {
    ++sums;
    acceleration_sum(f, r, acc);
  }
};

class SplitForce : public ::testing::Test {
 protected:
  void SetUp() override {
    init_body_gm();
    ASSERT_EQ(open_ephemeris(real_ephemeris().c_str()), EPH_OK) << real_ephemeris();
    elements_to_state(EPOCH_MJD, INITIAL_ELEMENTS.aei, INITIAL_ELEMENTS.angles, EPOCH_MJD, start_.r,
                      start_.v);
    start_.t = start_.t_new = EPOCH_MJD;
    start_.r_new = start_.r;
    start_.v_new = start_.v;
    start_.h = INITIAL_STEP;
  }
  void TearDown() override {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
  }
  Trajectory start_{};
};

TEST_F(SplitForce, StepsAreThoseOfThePlainForceBitForBit) {
  // The plain path: a lambda is no split force.
  auto plain = [](double t, const Vec3& r, Vec3& acc) { acceleration(t, r, acc); };
  Trajectory a = start_;
  Trajectory b = start_;
  radau_init_constants();
  radau_reset();
  radau_step_fixed_with(plain, a.h, a.t, a.r, a.v, a.t_new, a.r_new, a.v_new);
  RadauState after_plain = radau;
  radau_reset();
  radau_step_fixed(b.h, b.t, b.r, b.v, b.t_new, b.r_new, b.v_new);
  // Through 2029, the steps of the encounter included.
  for (int step = 0; step < 9000 && b.t_new < 62300.0; ++step) {
    for (int j = 0; j < 3; ++j) {
      ASSERT_TRUE(same(a.r_new[j], b.r_new[j])) << "step " << step;
      ASSERT_TRUE(same(a.v_new[j], b.v_new[j])) << "step " << step;
    }
    for (int k = 1; k <= RADAU_NODES; ++k)
      for (int c = 1; c <= 3; ++c) ASSERT_TRUE(same(after_plain.b[k][c], radau.b[k][c])) << "step " << step;
    ASSERT_TRUE(same(a.h, b.h));
    const RadauState after_split = radau;
    radau = after_plain;
    radau_step_adaptive_with(plain, a.h, a.t, a.r, a.v, a.t_new, a.r_new, a.v_new);
    after_plain = radau;
    radau = after_split;
    radau_step_adaptive(b.h, b.t, b.r, b.v, b.t_new, b.r_new, b.v_new);
  }
  EXPECT_GT(b.t_new, 62239.0);
  EXPECT_TRUE(ephemeris_healthy());
}

TEST_F(SplitForce, BodiesOncePerNodeAndStepAccelerationsOncePerPass) {
  CountingSplitForce force;
  Trajectory s = start_;
  radau_init_constants();
  radau_reset();
  const struct {
    bool fixed;
    int fields, sums;
  } steps[] = {{true, 8, 29}, {false, 8, 43}, {false, 8, 15}, {false, 8, 15}};
  for (const auto& expect : steps) {
    force.fields = force.sums = 0;
    if (expect.fixed) {
      radau_step_fixed_with(force, s.h, s.t, s.r, s.v, s.t_new, s.r_new, s.v_new);
    } else {
      radau_step_adaptive_with(force, s.h, s.t, s.r, s.v, s.t_new, s.r_new, s.v_new);
    }
    EXPECT_EQ(force.fields, expect.fields);
    EXPECT_EQ(force.sums, expect.sums);
  }
}

}  // namespace
}  // namespace apophis

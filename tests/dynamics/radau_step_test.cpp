// Fixed and adaptive steps, output interpolation and the step-size rule.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "dynamics/radau_test_support.h"

namespace apophis::radau_test {
namespace {

// --- Exactness for accelerations polynomial in time ----------------------

struct PolyCase {
  const char* name;
  double t0;
  double h;
  int degree;
  bool adaptive;
};

const Vec3 R0{0.3, -1.1, 0.6};
const Vec3 V0{0.01, 0.02, -0.015};

// Coefficients of size one over the step in every term.
PolynomialForce make_polynomial(double t0, double h, int degree) {
  PolynomialForce f;
  f.t0 = t0;
  f.degree = degree;
  const double sign[3] = {1.0, -0.6, 0.45};
  for (int k = 0; k <= degree; ++k) {
    for (int c = 0; c < 3; ++c) {
      const double alt = (k + c) % 2 == 0 ? 1.0 : -1.0;
      f.coef[k][c] = alt * sign[c] * (1.0 + 0.37 * k) / std::pow(std::fabs(h), k);
    }
  }
  return f;
}

// The exact double integral at offset s, and the size of its terms.
void analytic_state(const PolynomialForce& f, double s, Vec3& r, Vec3& v, double& r_scale,
                    double& v_scale) {
  r_scale = 0.0;
  v_scale = 0.0;
  for (int c = 0; c < 3; ++c) {
    const long double sl = s;
    long double vr = V0[c];
    long double rr = static_cast<long double>(R0[c]) + static_cast<long double>(V0[c]) * sl;
    long double vs = std::fabs(V0[c]);
    long double rs = std::fabs(R0[c]) + std::fabs(V0[c] * s);
    for (int k = 0; k <= f.degree; ++k) {
      const long double a = f.coef[k][c];
      const long double sv = std::pow(sl, static_cast<long double>(k + 1)) / (k + 1);
      const long double sr = std::pow(sl, static_cast<long double>(k + 2)) / ((k + 1) * (k + 2));
      vr += a * sv;
      rr += a * sr;
      vs += std::fabs(a * sv);
      rs += std::fabs(a * sr);
    }
    v[c] = static_cast<double>(vr);
    r[c] = static_cast<double>(rr);
    r_scale = std::fmax(r_scale, static_cast<double>(rs));
    v_scale = std::fmax(v_scale, static_cast<double>(vs));
  }
}

// Relative to the size of the terms; the divided differences over the
// closest nodes cost a few digits beyond the unit roundoff.
constexpr double POLY_TOLERANCE = 1e-14;

void take_step(bool adaptive, double h, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
               Vec3& v_new, const PolynomialForce& f) {
  if (adaptive) {
    double step = h;
    radau_step_adaptive_with(f, step, t, r, v, t_new, r_new, v_new);
  } else {
    radau_step_fixed_with(f, h, t, r, v, t_new, r_new, v_new);
  }
}

class PolynomialTest : public RadauTest, public ::testing::WithParamInterface<PolyCase> {};

TEST_P(PolynomialTest, IntegratesExactlyToRounding) {
  const PolyCase& pc = GetParam();
  const PolynomialForce f = make_polynomial(pc.t0, pc.h, pc.degree);
  double t = 0.0;
  double t_new = pc.t0;
  Vec3 r;
  Vec3 v;
  Vec3 r_new = R0;
  Vec3 v_new = V0;
  take_step(pc.adaptive, pc.h, t, r, v, t_new, r_new, v_new, f);

  EXPECT_EQ(t, pc.t0);
  EXPECT_TRUE(bitwise_equal(r, R0));
  EXPECT_TRUE(bitwise_equal(v, V0));
  EXPECT_EQ(t_new, pc.t0 + pc.h);

  Vec3 r_ref;
  Vec3 v_ref;
  double r_scale = 0.0;
  double v_scale = 0.0;
  analytic_state(f, pc.h, r_ref, v_ref, r_scale, v_scale);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(r_new[c], r_ref[c], POLY_TOLERANCE * r_scale) << "r_new component " << c;
    EXPECT_NEAR(v_new[c], v_ref[c], POLY_TOLERANCE * v_scale) << "v_new component " << c;
  }

  for (const double frac : {0.0, 0.03, 0.25, 0.5, 0.61, 0.9, 1.0}) {
    const double dt = frac * pc.h;
    Vec3 r_at;
    Vec3 v_at;
    radau_position_at(dt, r, v, r_at, v_at);
    analytic_state(f, dt, r_ref, v_ref, r_scale, v_scale);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(r_at[c], r_ref[c], POLY_TOLERANCE * r_scale) << "r at " << frac << ", c " << c;
      EXPECT_NEAR(v_at[c], v_ref[c], POLY_TOLERANCE * v_scale) << "v at " << frac << ", c " << c;
    }
  }

  // The ends of the step are reproduced exactly.
  Vec3 r_at;
  Vec3 v_at;
  radau_position_at(0.0, r, v, r_at, v_at);
  EXPECT_TRUE(bitwise_equal(r_at, R0));
  EXPECT_TRUE(bitwise_equal(v_at, V0));
  radau_position_at(pc.h, r, v, r_at, v_at);
  EXPECT_TRUE(bitwise_equal(r_at, r_new));
  EXPECT_TRUE(bitwise_equal(v_at, v_new));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PolynomialTest,
    ::testing::Values(PolyCase{"constant_forward", 0.0, 1.0, 0, false},
                      PolyCase{"linear_backward", 2.0, -1.0, 1, false},
                      PolyCase{"cubic_short", -7.5, 0.37, 3, false},
                      PolyCase{"degree7_unit", 0.0, 1.0, 7, false},
                      PolyCase{"degree7_backward", 2.0, -1.0, 7, false},
                      PolyCase{"degree7_long", 2.0, 16.0, 7, false},
                      PolyCase{"degree7_long_backward", -7.5, -40.0, 7, false},
                      PolyCase{"degree7_adaptive", 0.0, 3.0, 7, true},
                      PolyCase{"degree7_adaptive_backward", 2.0, -0.2, 7, true}),
    CaseName());

// A degree-8 term is beyond the fit: inside the step the interpolation is
// visibly off, so the tolerance above does catch a polynomial of too low an
// order.
TEST_F(RadauTest, DegreeEightIsNotReproducedInsideTheStep) {
  PolynomialForce f;
  f.degree = 8;
  f.coef[8][0] = 1.0;
  double t = 0.0;
  double t_new = 0.0;
  Vec3 r;
  Vec3 v;
  Vec3 r_new = R0;
  Vec3 v_new = V0;
  radau_step_fixed_with(f, 1.0, t, r, v, t_new, r_new, v_new);
  Vec3 r_at;
  Vec3 v_at;
  radau_position_at(0.5, r, v, r_at, v_at);
  Vec3 r_ref;
  Vec3 v_ref;
  double r_scale = 0.0;
  double v_scale = 0.0;
  analytic_state(f, 0.5, r_ref, v_ref, r_scale, v_scale);
  EXPECT_GT(std::fabs(v_at.x - v_ref.x), 1000.0 * POLY_TOLERANCE * v_scale);
}

// --- Force evaluations per step ------------------------------------------

struct Action {
  char kind;  // 'F' fixed, 'A' adaptive, 'R' reset
  double h;   // step size; for 'A', 0 keeps the size proposed by the last call
  long calls;
};

struct CountCase {
  const char* name;
  std::vector<Action> actions;
};

class CountTest : public RadauTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, EvaluationsPerStep) {
  CountingForce<TwoBodyForce> force;
  double step = 1.0;
  double t = 0.0;
  double t_new = 53442.0;
  Vec3 r;
  Vec3 v;
  Vec3 r_new{0.2, -0.85, -0.33};
  Vec3 v_new{0.017, 0.004, 0.001};
  int index = 0;
  for (const Action& a : GetParam().actions) {
    const long before = force.calls;
    switch (a.kind) {
      case 'F':
        radau_step_fixed_with(force, a.h, t, r, v, t_new, r_new, v_new);
        break;
      case 'A':
        if (a.h != 0.0) {
          step = a.h;
        }
        radau_step_adaptive_with(force, step, t, r, v, t_new, r_new, v_new);
        break;
      default:
        radau_reset();
        break;
    }
    EXPECT_EQ(force.calls - before, a.calls) << "action " << index << " '" << a.kind << "'";
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountTest,
    ::testing::Values(
        CountCase{"run_like", {{'F', 1.0, 29}, {'A', 1.0, 43}, {'A', 0.0, 15}, {'A', 0.0, 15}}},
        CountCase{"adaptive_first", {{'A', 1.0, 43}, {'A', 0.0, 15}}},
        CountCase{"fixed_steps_first",
                  {{'F', 1.0, 29}, {'F', -0.5, 29}, {'F', 2.0, 29}, {'A', 1.0, 43}, {'A', 0.0, 15}}},
        CountCase{"fixed_between_adaptive",
                  {{'A', 1.0, 43}, {'F', 1.0, 29}, {'A', 0.0, 15}, {'F', 1.0, 29}}},
        CountCase{"reset_restores_six_passes",
                  {{'F', 1.0, 29}, {'A', 1.0, 43}, {'R', 0.0, 0}, {'A', 1.0, 43}, {'A', 0.0, 15}}},
        CountCase{"tiny_step_is_not_the_first",
                  {{'F', 1.0, 29}, {'A', -5e-13, 0}, {'A', -1.0, 43}, {'A', 0.0, 15}}},
        CountCase{"threshold_step_is_taken",
                  {{'F', 1e-12, 29}, {'F', -1e-12, 29}, {'F', 9.9e-13, 0}, {'A', 1e-12, 43},
                   {'A', -1e-12, 15}, {'A', 9.9e-13, 0}}}),
    CaseName());

// --- Seeding of a step ------------------------------------------------------

// Watches the integrator state at the first two interior node evaluations.
struct SpyForce {
  TwoBodyForce inner{};
  long calls = 0;
  RadauState at_node2{};
  RadauState at_node3{};

  void operator()(double t, const Vec3& r, Vec3& acc) {
    ++calls;
    if (calls == 2) {
      at_node2 = radau;
    } else if (calls == 3) {
      at_node3 = radau;
    }
    inner(t, r, acc);
  }
};

// The first pass of a step starts from the tables of the new step size, the
// predicted g[2] (with b[2] converted by the new conv) and the previous
// step's g[3..8] and b[3..8]; rows above a node are refreshed only once that
// node has been reached.  The history records each step's start time.
TEST_F(RadauTest, FirstPassStartsFromThePredictor) {
  TwoBodyForce force;
  const double starts[3] = {53442.0, 53443.0, 53444.0};
  double t = 0.0;
  double t_new = starts[0];
  Vec3 r;
  Vec3 v;
  Vec3 r_new{0.2, -0.85, -0.33};
  Vec3 v_new{0.017, 0.004, 0.001};
  radau_step_fixed_with(force, 1.0, t, r, v, t_new, r_new, v_new);
  radau_step_fixed_with(force, 1.0, t, r, v, t_new, r_new, v_new);
  ASSERT_EQ(radau.history_count, 2);
  EXPECT_EQ(radau.history[1][4], starts[0]);
  EXPECT_EQ(radau.history[2][4], starts[1]);
  const RadauState after_two = radau;

  SpyForce spy;
  radau_step_fixed_with(spy, 0.5, t, r, v, t_new, r_new, v_new);
  EXPECT_EQ(t, starts[2]);
  EXPECT_EQ(radau.history[1][4], starts[1]);
  EXPECT_EQ(radau.history[2][4], starts[2]);

  const RadauState& seen = spy.at_node2;
  const double f = (starts[2] - starts[1]) / (starts[1] - starts[0]);
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(seen.node_time[i], radau.spacing[i] * 0.5);
  }
  for (int c = 1; c <= 3; ++c) {
    const double g1 = after_two.history[1][c];
    const double g2 = after_two.history[2][c];
    EXPECT_EQ(after_two.g[2][c], g2);
    EXPECT_EQ(seen.g[2][c], (g2 - g1) * f + g2) << "c = " << c;
    for (int k = 3; k <= 8; ++k) {
      EXPECT_EQ(seen.g[k][c], after_two.g[k][c]) << "g[" << k << "]";
      EXPECT_EQ(seen.b[k][c], after_two.b[k][c]) << "b[" << k << "]";
      EXPECT_EQ(spy.at_node3.b[k][c], after_two.b[k][c]) << "b[" << k << "] at node 3";
    }
  }
  // b[2] as seen by the first node is g[2] converted with this step's conv.
  radau = seen;
  radau_g_to_b(2);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(seen.b[2][c], radau.b[2][c]);
  }
}

// --- Steps below 1e-12 day -----------------------------------------------

TEST_F(RadauTest, TinyStepOnlyAcceptsThePreviousEnd) {
  for (const bool adaptive : {false, true}) {
    for (const double tiny : {0.0, 9.9e-13, -3e-13}) {
      SCOPED_TRACE(std::string(adaptive ? "adaptive " : "fixed ") + std::to_string(tiny));
      radau_reset();
      CountingForce<TwoBodyForce> force;
      double step = 1.0;
      double t = 0.0;
      double t_new = 53442.0;
      Vec3 r;
      Vec3 v;
      Vec3 r_new{0.2, -0.85, -0.33};
      Vec3 v_new{0.017, 0.004, 0.001};
      radau_step_fixed_with(force, 1.0, t, r, v, t_new, r_new, v_new);
      radau_step_adaptive_with(force, step, t, r, v, t_new, r_new, v_new);
      radau_step_adaptive_with(force, step, t, r, v, t_new, r_new, v_new);

      const RadauState before = radau;
      const double end_t = t_new;
      const Vec3 end_r = r_new;
      const Vec3 end_v = v_new;
      const long calls = force.calls;
      if (adaptive) {
        step = tiny;
        radau_step_adaptive_with(force, step, t, r, v, t_new, r_new, v_new);
        EXPECT_EQ(step, tiny);
      } else {
        radau_step_fixed_with(force, tiny, t, r, v, t_new, r_new, v_new);
      }
      EXPECT_EQ(force.calls, calls);
      EXPECT_TRUE(same_state(before, radau));
      EXPECT_EQ(t, end_t);
      EXPECT_TRUE(bitwise_equal(r, end_r));
      EXPECT_TRUE(bitwise_equal(v, end_v));
      EXPECT_EQ(t_new, end_t);
      EXPECT_TRUE(bitwise_equal(r_new, end_r));
      EXPECT_TRUE(bitwise_equal(v_new, end_v));
    }
  }
}

// --- Step-size rule -------------------------------------------------------

TEST_F(RadauTest, ConstantAccelerationHasNoHigherTermsAndGrowsTheStep) {
  for (const double h : {1.0, -3.0}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    radau_reset();
    PolynomialForce f;
    f.coef[0][0] = 1e-4;
    f.coef[0][1] = -2e-4;
    f.coef[0][2] = 3e-5;
    double t = 0.0;
    double t_new = 100.0;
    Vec3 r;
    Vec3 v;
    Vec3 r_new = R0;
    Vec3 v_new = V0;
    double step = h;
    // The first adaptive step, then two more with the predictor at work.
    for (int n = 0; n < 3; ++n) {
      const double taken = step;
      radau_step_adaptive_with(f, step, t, r, v, t_new, r_new, v_new);
      EXPECT_EQ(t_new, t + taken);
      for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(radau.b[1][c], f.coef[0][c - 1]);
        for (int k = 2; k <= 8; ++k) {
          EXPECT_EQ(radau.b[k][c], 0.0) << "b[" << k << "][" << c << "]";
        }
      }
      EXPECT_EQ(step, 1.4 * taken);
    }
  }
}

// The adaptive step takes the size it was given and proposes the next one
// from its own h and final coefficients.
TEST_F(RadauTest, AdaptiveStepKeepsItsSizeAndProposesTheNext) {
  TwoBodyForce force;
  double t = 0.0;
  double t_new = 53442.0;
  Vec3 r;
  Vec3 v;
  Vec3 r_new{0.2, -0.85, -0.33};
  Vec3 v_new{0.017, 0.004, 0.001};
  for (const double h : {0.75, 3.0, 20.0}) {
    double step = h;
    radau_step_adaptive_with(force, step, t, r, v, t_new, r_new, v_new);
    EXPECT_EQ(t_new, t + h);
    double expected = 0.0;
    radau_next_stepsize(h, expected);
    EXPECT_EQ(step, expected);
  }
}

struct RuleCase {
  const char* name;
  double h;
  double b4[3];
  double b8;
  double expected;
};

class StepRuleTest : public RadauTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(StepRuleTest, NextStepSize) {
  const RuleCase& rc = GetParam();
  for (int c = 1; c <= 3; ++c) {
    for (int k = 1; k <= 8; ++k) {
      radau.b[k][c] = 0.0;
    }
    radau.b[4][c] = rc.b4[c - 1];
    radau.b[8][c] = rc.b8;
  }
  double next = 0.0;
  radau_next_stepsize(rc.h, next);
  EXPECT_NEAR(next, rc.expected, 8.0 * DBL_EPSILON * std::fabs(rc.expected));
  EXPECT_EQ(std::signbit(next), std::signbit(rc.h));
}

// (1e-10 * 30 * |h|^4 / max|b4|)^(1/9), capped at 1.4 |h|, with the sign of h.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepRuleTest,
    ::testing::Values(
        RuleCase{"no_error_term_grows", 2.0, {0.0, 0.0, 0.0}, 0.0, 2.8},
        RuleCase{"only_row_4_counts", 2.0, {0.0, 0.0, 0.0}, 1e12, 2.8},
        RuleCase{"small_error_capped", 1.0, {1e-12, 0.0, 0.0}, 0.0, 1.4},
        RuleCase{"small_error_capped_backward", -0.5, {0.0, 1e-12, 0.0}, 0.0, -0.7},
        // 1e-10 * 30 / 3e9 = 1e-18 = 0.01^9; the largest component counts.
        RuleCase{"shrinks_hundredfold", 1.0, {1e9, -3e9, 2e9}, 0.0, 0.01},
        // 1e-10 * 30 * 16 / 9.375e7 = 5.12e-16 = 0.02^9
        RuleCase{"shrinks_backward", -2.0, {0.0, 0.0, 9.375e7}, 0.0, -0.02},
        // 1e-10 * 30 * 1e4 / 3e22 = 1e-27 = 0.001^9: ten thousand times smaller
        RuleCase{"shrinks_ten_thousandfold", 10.0, {-3e22, 0.0, 0.0}, 0.0, 0.001},
        // 1e-10 * 30 / 3e-8 = 0.1, and 0.1^(1/9) is below the cap
        RuleCase{"moderate_shrink", 1.0, {0.0, 3e-8, 0.0}, 0.0, 0.77426368268112706}),
    CaseName());

TEST_F(RadauTest, BackwardNextStepIsNegativeAndAtMostTheGrowthLimit) {
  for (const double h : {-0.01, -1.0, -25.0}) {
    for (const double b4 : {0.0, 1e-20, 1e-9, 1.0, 1e6, 1e30}) {
      radau.b[4][1] = b4;
      radau.b[4][2] = -0.5 * b4;
      double next = 0.0;
      radau_next_stepsize(h, next);
      EXPECT_LT(next, 0.0) << "h " << h << " b4 " << b4;
      EXPECT_LE(std::fabs(next), 1.4 * std::fabs(h)) << "h " << h << " b4 " << b4;
    }
  }
}

}  // namespace
}  // namespace apophis::radau_test

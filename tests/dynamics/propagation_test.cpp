// The propagation unit on synthetic models: Kepler's motion forward and
// backward against the closed-form orbit, the step stream and its dense
// output, the checks of the request and the model, failures of the body
// source, and several propagations at once in threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/common.h"
#include "dynamics/full_force_test_support.h"
#include "dynamics/integrator.h"
#include "dynamics/kepler_test_support.h"
#include "dynamics/propagation.h"
#include "orbit/elements.h"

namespace apophis {
namespace {

using namespace full_force_test;

// Each step rule against the closed-form orbit: 14 years of an eccentric
// orbit (e 0.19), forward and backward.
struct KeplerCase {
  const char* name;
  PropagationSettings settings;
  double r_bound;  // au
  double v_bound;  // au/day
};

class KeplerByRule : public ::testing::TestWithParam<KeplerCase> {};

TEST_P(KeplerByRule, FollowsKeplerForwardAndBackward) {
  const KeplerCase& c = GetParam();
  Propagator p(kepler_model(), c.settings);
  ASSERT_EQ(p.model_error(), nullptr);
  const double times[] = {EPOCH - 3000.0, EPOCH - 17.25, EPOCH, EPOCH + 0.3, EPOCH + 400.0,
                          EPOCH + 400.0, EPOCH + 5000.0};
  OrbitState out[7];
  ASSERT_EQ(p.states_at(kepler_state(EPOCH), times, out), PropagationStatus::ok) << p.fault_message();
  double worst_r = 0.0;
  double worst_v = 0.0;
  for (int i = 0; i < 7; ++i) {
    const OrbitState want = kepler_state(times[i]);
    EXPECT_EQ(out[i].mjd, times[i]);
    worst_r = std::fmax(worst_r, norm(sub(out[i].r, want.r)));
    worst_v = std::fmax(worst_v, norm(sub(out[i].v, want.v)));
    EXPECT_LT(norm(sub(out[i].r, want.r)), c.r_bound) << "at " << times[i];
    EXPECT_LT(norm(sub(out[i].v, want.v)), c.v_bound) << "at " << times[i];
  }
  EXPECT_EQ(out[2].r.x, kepler_state(EPOCH).r.x);  // the epoch itself: the initial state
  std::printf("[ figure   ] %s: %ld steps, worst %.2e au, %.2e au/day\n", c.name, p.step_count(),
              worst_r, worst_v);
}

// Measured worst errors: the seed's rule at 1e-12 3.8e-12 au in 15,139
// steps, the global rule 3.1e-13 au in 943 (at epsilon 1e-12 1.9e-12 au in
// 2,520: rounding, which grows with the steps, outweighs what the tighter
// rule gains); the bounds are about three times those.
INSTANTIATE_TEST_SUITE_P(
    Rules, KeplerByRule,
    ::testing::Values(
        KeplerCase{"seed_rule_1e_12", {.rule = StepRule::seed, .tolerance = 1e-12}, 1.2e-11, 3e-13},
        KeplerCase{"global", {}, 1e-12, 2.5e-14},
        KeplerCase{"global_epsilon_1e_12", {.epsilon = 1e-12}, 6e-12, 1.2e-13}),
    CaseName{});

// Every step starts where the last one ended, moves away from the epoch,
// and its dense output agrees with its ends.
struct StepLog {
  std::vector<PropagationStep> steps;
  double worst_end_mismatch = 0.0;
  static bool on_step(void* context, const PropagationStep& step) {
    auto* self = static_cast<StepLog*>(context);
    Vec3 r, v;
    EXPECT_TRUE(step.state_at(step.mjd_end, r, v));
    self->worst_end_mismatch = std::fmax(self->worst_end_mismatch, norm(sub(r, step.r_end)));
    EXPECT_TRUE(step.state_at(0.5 * (step.mjd_start + step.mjd_end), r, v));
    EXPECT_FALSE(step.state_at(step.mjd_end + 2.0 * (step.mjd_end - step.mjd_start), r, v));
    self->steps.push_back(step);
    return true;
  }
};

TEST(Propagation, HandsEveryStepToTheSinkInOrder) {
  for (const double end : {EPOCH + 800.0, EPOCH - 800.0}) {
    Propagator p(kepler_model());
    StepLog log;
    ASSERT_EQ(p.steps(kepler_state(EPOCH), end, StepSink{&StepLog::on_step, &log}),
              PropagationStatus::ok);
    ASSERT_GT(log.steps.size(), 10u);
    EXPECT_EQ(static_cast<long>(log.steps.size()), p.step_count());
    const double sign = end > EPOCH ? 1.0 : -1.0;
    EXPECT_EQ(log.steps.front().mjd_start, EPOCH);
    EXPECT_EQ(std::fabs(log.steps.front().mjd_end - EPOCH), 1.0);  // the fixed first step
    for (std::size_t k = 1; k < log.steps.size(); ++k) {
      EXPECT_EQ(log.steps[k].mjd_start, log.steps[k - 1].mjd_end);
      EXPECT_EQ(log.steps[k].r_start.x, log.steps[k - 1].r_end.x);
      EXPECT_GT(sign * (log.steps[k].mjd_end - log.steps[k].mjd_start), 0.0);
    }
    EXPECT_GE(sign * (log.steps.back().mjd_end - end), 0.0);
    EXPECT_LT(sign * (log.steps[log.steps.size() - 2].mjd_end - end), 0.0);
    // The end is the polynomial at h, the dense output at t_end - t_start,
    // which differs from h by the rounding of the MJD (7e-12 day).
    EXPECT_LT(log.worst_end_mismatch, 1e-12);
  }
}

TEST(Propagation, ATighterToleranceTakesMoreSteps) {
  long counts[2];
  int k = 0;
  for (const double tolerance : {1e-10, 1e-13}) {
    Propagator p(kepler_model(), {.rule = StepRule::seed, .tolerance = tolerance});
    ASSERT_EQ(p.steps(kepler_state(EPOCH), EPOCH + 1000.0, {}), PropagationStatus::ok);
    counts[k++] = p.step_count();
  }
  // The rule proposes (tolerance / (|b4| / (30 h^4)))^(1/9), whose fixed
  // point goes as tolerance^(1/5): 1000^(1/5) = 3.98.
  EXPECT_NEAR(static_cast<double>(counts[1]) / static_cast<double>(counts[0]), 3.98, 0.3);
}

TEST(Propagation, ASmallerEpsilonTakesMoreSteps) {
  long counts[2];
  int k = 0;
  for (const double epsilon : {1e-9, 1e-12}) {
    Propagator p(kepler_model(), {.epsilon = epsilon});
    ASSERT_EQ(p.steps(kepler_state(EPOCH), EPOCH + 1000.0, {}), PropagationStatus::ok);
    counts[k++] = p.step_count();
  }
  // The size goes as (7! epsilon)^(1/7): 1000^(1/7) = 2.68.
  EXPECT_NEAR(static_cast<double>(counts[1]) / static_cast<double>(counts[0]), 2.68, 0.2);
}

// The seed's model keeps the seed's rule whatever the settings ask (its
// steps are close_approach's); a modern model takes the rule asked for.
TEST(Propagation, TheSeedsModelStepsByTheSeedsRule) {
  EXPECT_EQ(Propagator(seed_model(), {.rule = StepRule::global}).step_rule(), StepRule::seed);
  EXPECT_EQ(Propagator(kepler_model()).step_rule(), StepRule::global);
  EXPECT_EQ(Propagator(kepler_model(), {.rule = StepRule::seed}).step_rule(), StepRule::seed);
}

// On a circular orbit |a|, |a'| / omega and |a''| / omega^2 are equal, so
// the timescale is 1 / (omega h) in units of the step and the global rule's
// size (7! epsilon)^(1/7) / omega, whatever the step it starts from.
TEST(Propagation, TheGlobalRulesSizeOnACircularOrbitIsAnalytic) {
  auto sun = [](double, const Vec3& r, Vec3& a) {
    const double r2 = (r.x * r.x + r.y * r.y) + r.z * r.z;
    const double f = -square(GAUSS_K) / (r2 * std::sqrt(r2));
    a = Vec3{f * r.x, f * r.y, f * r.z};
  };
  for (const double epsilon : {1e-9, 1e-12}) {
    for (const double radius : {0.3, 1.0, 5.2}) {
      const double omega = GAUSS_K / (radius * std::sqrt(radius));
      RadauIntegrator integ({.rule = StepRule::global, .epsilon = epsilon});
      double t = 0.0, t_new = 0.0;
      Vec3 r{radius, 0.0, 0.0}, v{0.0, omega * radius * 0.6, omega * radius * 0.8};
      Vec3 r_new = r, v_new = v;
      ASSERT_TRUE(integ.step_fixed(sun, 0.1, t, r, v, t_new, r_new, v_new));
      double h = 0.1;
      for (int k = 0; k < 12; ++k) {
        ASSERT_TRUE(integ.step_adaptive(sun, h, t, r, v, t_new, r_new, v_new));
      }
      const double want = std::pow(5040.0 * epsilon, 1.0 / 7.0) / omega;
      EXPECT_NEAR(h / want, 1.0, 1e-6) << "epsilon " << epsilon << ", radius " << radius;
    }
  }
}

// A step far longer than the global rule allows is redone at the size the
// rule gives (less than a quarter of it), from the same start: the step
// ends on the closed-form orbit as closely as the steps after it do; the
// same 60 days taken as one step end far off.
TEST(Propagation, TheGlobalRuleRedoesAStepFarTooLong) {
  RadauIntegrator integ({.rule = StepRule::global});
  auto sun = [](double, const Vec3& r, Vec3& a) {
    const double r2 = (r.x * r.x + r.y * r.y) + r.z * r.z;
    const double f = -square(GAUSS_K) / (r2 * std::sqrt(r2));
    a = Vec3{f * r.x, f * r.y, f * r.z};
  };
  const OrbitState start = kepler_state(EPOCH);
  double t = start.mjd, t_new = t;
  Vec3 r = start.r, v = start.v, r_new = r, v_new = v;
  ASSERT_TRUE(integ.step_fixed(sun, 1.0, t, r, v, t_new, r_new, v_new));
  double h = 60.0;
  ASSERT_TRUE(integ.step_adaptive(sun, h, t, r, v, t_new, r_new, v_new));
  EXPECT_EQ(t, EPOCH + 1.0);
  EXPECT_LT(t_new - t, 0.25 * 60.0);
  EXPECT_GT(t_new - t, 1.0);
  EXPECT_LE(h, 4.0 * (t_new - t));
  const OrbitState want = kepler_state(t_new);
  EXPECT_LT(norm(sub(r_new, want.r)), 1e-13);
  EXPECT_LT(norm(sub(v_new, want.v)), 1e-15);

  RadauIntegrator whole({.rule = StepRule::global});
  t = t_new = start.mjd + 1.0;
  r = r_new = kepler_state(t).r;
  v = v_new = kepler_state(t).v;
  ASSERT_TRUE(whole.step_fixed(sun, 60.0, t, r, v, t_new, r_new, v_new));
  const double off = norm(sub(r_new, kepler_state(t_new).r));
  std::printf("[ figure   ] one 60-day step ends %.2e au off\n", off);
  EXPECT_GT(off, 1e-10);
}

bool stop_after_three(void* context, const PropagationStep&) { return ++*static_cast<int*>(context) < 3; }

TEST(Propagation, StopsWhenTheSinkSaysSo) {
  Propagator p(kepler_model());
  int seen = 0;
  EXPECT_EQ(p.steps(kepler_state(EPOCH), EPOCH + 800.0, StepSink{&stop_after_three, &seen}),
            PropagationStatus::stopped);
  EXPECT_EQ(seen, 3);
}

struct BadRequest {
  const char* name;
  std::vector<double> times;
  std::size_t out_size;
  double epoch;
};

TEST(Propagation, RefusesBadRequests) {
  const BadRequest cases[] = {
      {"descending", {EPOCH + 2.0, EPOCH + 1.0}, 2, EPOCH},
      {"nan_time", {EPOCH + 1.0, std::nan("")}, 2, EPOCH},
      {"sizes_differ", {EPOCH + 1.0, EPOCH + 2.0}, 1, EPOCH},
      {"nan_epoch", {EPOCH + 1.0}, 1, std::nan("")},
  };
  for (const BadRequest& c : cases) {
    Propagator p(kepler_model());
    std::vector<OrbitState> out(c.out_size);
    OrbitState start = kepler_state(EPOCH);
    start.mjd = c.epoch;
    EXPECT_EQ(p.states_at(start, c.times, out), PropagationStatus::bad_request) << c.name;
    EXPECT_STRNE(p.fault_message(), "") << c.name;
  }
}

TEST(Propagation, RefusesAModelThatCannotRun) {
  PropagationModel no_bodies = kepler_model();
  no_bodies.terms = all_force_terms();  // perturbers and the figure, but no source
  PropagationModel no_gm = kepler_model();
  no_gm.constants.gm[SUN] = 0.0;
  for (const PropagationModel& m : {no_bodies, no_gm}) {
    Propagator p(m);
    EXPECT_NE(p.model_error(), nullptr);
    const double t[] = {EPOCH + 1.0};
    OrbitState out[1];
    EXPECT_EQ(p.states_at(kepler_state(EPOCH), t, out), PropagationStatus::bad_model);
  }
  Propagator zero_step(kepler_model(), {.initial_step = 0.0});
  EXPECT_NE(zero_step.model_error(), nullptr);
  for (const double epsilon : {0.0, -1e-9, std::nan("")}) {
    EXPECT_NE(Propagator(kepler_model(), {.epsilon = epsilon}).model_error(), nullptr) << epsilon;
  }
  // A criterion of the rule not used is refused rather than ignored.
  EXPECT_NE(Propagator(kepler_model(), {.tolerance = 1e-12}).model_error(), nullptr);
  EXPECT_NE(Propagator(kepler_model(), {.rule = StepRule::seed, .epsilon = 1e-12}).model_error(),
            nullptr);
}

// Bodies that run out at MJD EPOCH + 100: the propagation stops there, with
// the states before it served and those after it untouched.
TEST(Propagation, StopsAtTheEndOfTheBodiesCoverage) {
  PropagationModel m = kepler_model();
  FixedBodies bodies;
  for (int i = 1; i < SUN; ++i) bodies.states.r[i] = Vec3{30.0 + i, 5.0, 0.0};
  bodies.first = EPOCH - 1e3;
  bodies.last = EPOCH + 100.0;
  m.bodies = bodies.source();
  m.terms = point_mass_terms();
  Propagator p(m);
  const double times[] = {EPOCH + 50.0, EPOCH + 150.0};
  OrbitState out[2];
  out[1].mjd = -1.0;
  EXPECT_EQ(p.states_at(kepler_state(EPOCH), times, out), PropagationStatus::ephemeris_fault);
  EXPECT_EQ(out[0].mjd, EPOCH + 50.0);
  EXPECT_EQ(out[1].mjd, -1.0);
  EXPECT_NE(std::string(p.fault_message()).find("outside the ephemeris"), std::string::npos);
}

// Several propagations at once, each with its own source and propagator,
// give the bits of one alone.
TEST(Propagation, RunsInThreadsWithOwnObjects) {
  auto run = [](double shift, OrbitState& result) {
    CircularPlanets planets;
    planets.gm_sun = square(GAUSS_K);
    planets.radius[JUPITER] = 5.2;
    planets.gm[JUPITER] = square(GAUSS_K) / 1047.35;
    PropagationModel m = kepler_model();
    m.bodies = planets.source();
    m.terms.body[JUPITER] = true;
    m.constants.gm[JUPITER] = planets.gm[JUPITER];
    Propagator p(m);
    const double t[] = {EPOCH + 2000.0 + shift};
    OrbitState out[1];
    EXPECT_EQ(p.states_at(kepler_state(EPOCH), t, out), PropagationStatus::ok);
    result = out[0];
  };
  OrbitState alone[4];
  for (int k = 0; k < 4; ++k) run(k, alone[k]);
  OrbitState together[4];
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) threads.emplace_back(run, k, std::ref(together[k]));
  for (auto& th : threads) th.join();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(together[k].r.x, alone[k].r.x);
    EXPECT_EQ(together[k].v.z, alone[k].v.z);
  }
}

}  // namespace
}  // namespace apophis

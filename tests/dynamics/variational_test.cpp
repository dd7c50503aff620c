// The variational equations: the two-body state transition matrix against
// differences of Kepler's closed-form motion and its symplectic property;
// the full model on DE405 over the observed arc 2004-2021 against central
// differences of whole propagations (the state and A2); the orbit that
// carries them unchanged; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "common/common.h"
#include "dynamics/body_source.h"
#include "dynamics/full_force_test_support.h"
#include "dynamics/kepler_test_support.h"
#include "dynamics/propagation.h"
#include "dynamics/variational.h"
#include "ephemeris/jpl_ephemeris.h"
#include "orbit/elements.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using namespace full_force_test;

// --- Two bodies ---------------------------------------------------------------

// Kepler's closed-form motion of any initial state, through the orbit
// module's elements (GM = k^2).
OrbitState kepler_from(const OrbitState& start, double mjd) {
  ElementTriple aei;
  ElementTriple angles;
  state_to_elements(start.mjd, start.r, start.v, start.mjd, aei, angles);
  OrbitState s;
  s.mjd = mjd;
  elements_to_state(start.mjd, aei, angles, mjd, s.r, s.v);
  return s;
}

double component(const OrbitState& s, int i) { return i < 3 ? s.r[i] : s.v[i - 3]; }
void perturb(OrbitState& s, int j, double d) {
  if (j < 3) s.r[j] += d; else s.v[j - 3] += d;
}

const double TWO_BODY_TIMES[] = {EPOCH - 6200.0, EPOCH - 2900.5, EPOCH - 30.0, EPOCH + 45.25,
                                 EPOCH + 365.0};

class TwoBody : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vp_.model_error(), nullptr);
    ASSERT_EQ(vp_.integrate(kepler_state(EPOCH), EPOCH - 6210.0, EPOCH + 370.0),
              PropagationStatus::ok)
        << vp_.fault_message();
  }
  VariationalPropagator vp_{kepler_model()};
};

// The closed form differenced with steps of 1e-7 au and 1e-9 au/day is
// good to some 1e-7 of each column (the truncation h^2 and the rounding of
// Kepler's equation over 17 years): the integrated matrix meets it there.
TEST_F(TwoBody, MatchesDifferencesOfKeplersClosedForm) {
  const OrbitState x0 = kepler_state(EPOCH);
  for (const double t : TWO_BODY_TIMES) {
    StateWithPartials s;
    ASSERT_TRUE(vp_.at(t, s));
    ASSERT_EQ(s.columns, 6);
    double worst = 0.0;
    for (int j = 0; j < 6; ++j) {
      const double d = j < 3 ? 1e-7 : 1e-9;
      OrbitState plus = x0;
      OrbitState minus = x0;
      perturb(plus, j, d);
      perturb(minus, j, -d);
      const OrbitState p = kepler_from(plus, t);
      const OrbitState m = kepler_from(minus, t);
      double num = 0.0;
      double den = 0.0;
      for (int i = 0; i < 6; ++i) {
        const double fd = (component(p, i) - component(m, i)) / (2.0 * d);
        // Position and velocity rows on one scale: a velocity row times a
        // year is a position.
        const double w = i < 3 ? 1.0 : 365.25;
        num += square(w * (s.partials[i][j] - fd));
        den += square(w * fd);
      }
      worst = std::fmax(worst, std::sqrt(num / den));
    }
    std::printf("[ figure   ] two-body STM at %+8.1f d: %.1e of the closed form's differences\n",
                t - EPOCH, worst);
    EXPECT_LT(worst, 1e-6) << "at " << t;
  }
}

// A Hamiltonian flow: Phi^T J Phi = J with J = [[0, I], [-I, 0]].  The
// matrix grows along the orbit (d r/d v0 by the years), so the defect is
// measured against |Phi|^2.
TEST_F(TwoBody, StateTransitionMatrixIsSymplectic) {
  for (const double t : TWO_BODY_TIMES) {
    StateWithPartials s;
    ASSERT_TRUE(vp_.at(t, s));
    double scale = 0.0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) scale = std::fmax(scale, std::fabs(s.partials[i][j]));
    double worst = 0.0;
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        // (Phi^T J Phi)_ab = sum_k Phi_ka (J Phi)_kb, (J Phi)_kb = Phi_(k+3)b for
        // k < 3 and -Phi_(k-3)b otherwise.
        double x = 0.0;
        for (int k = 0; k < 6; ++k) {
          const double jphi = k < 3 ? s.partials[k + 3][b] : -s.partials[k - 3][b];
          x += s.partials[k][a] * jphi;
        }
        const double want = (a < 3 && b == a + 3) ? 1.0 : (a >= 3 && b == a - 3 ? -1.0 : 0.0);
        worst = std::fmax(worst, std::fabs(x - want));
      }
    }
    std::printf("[ figure   ] two-body |Phi^T J Phi - J| at %+8.1f d: %.1e (|Phi| up to %.0f)\n",
                t - EPOCH, worst, scale);
    EXPECT_LT(worst, 1e-11 * scale * scale) << "at " << t;
  }
}

TEST_F(TwoBody, IsTheIdentityAtTheEpochAndRefusesTimesOutsideTheSpan) {
  StateWithPartials s;
  ASSERT_TRUE(vp_.at(EPOCH, s));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(s.partials[i][j], i == j ? 1.0 : 0.0);
  EXPECT_FALSE(vp_.at(vp_.first_mjd() - 1.0, s));
  EXPECT_FALSE(vp_.at(vp_.last_mjd() + 1.0, s));
  EXPECT_TRUE(vp_.at(EPOCH - 6210.0, s));
  EXPECT_TRUE(vp_.at(EPOCH + 370.0, s));
}

TEST(Variational, RefusesWhatItCannotIntegrate) {
  EXPECT_NE(VariationalPropagator(seed_model()).model_error(), nullptr);
  PropagationModel m = kepler_model();
  EXPECT_NE(VariationalPropagator(m, {}, {.a2 = true}).model_error(), nullptr);  // no A2 term
  VariationalPropagator vp(m);
  EXPECT_EQ(vp.integrate(kepler_state(EPOCH), EPOCH + 1.0, EPOCH + 10.0),
            PropagationStatus::bad_request);
  StateWithPartials s;
  EXPECT_FALSE(vp.at(EPOCH + 5.0, s));
  m.constants.gm[SUN] = 0.0;
  VariationalPropagator bad(m);
  EXPECT_EQ(bad.integrate(kepler_state(EPOCH), EPOCH - 1.0, EPOCH + 1.0), PropagationStatus::bad_model);
}

// --- The full model on DE405 -------------------------------------------------

// JPL 218 at 2021-01-01 0h TDB (orbits/apophis-jpl218.orbit).
constexpr double JPL_EPOCH = 59215.0;
constexpr Vec3 JPL_R{-4.098530837957945e-01, 9.070198867765817e-01, 3.267919471926086e-01};
constexpr Vec3 JPL_V{-1.507552412223498e-02, -3.713559924880165e-03, -1.761867984500986e-03};
constexpr NonGravParams JPL_NONGRAV{4.999999873689e-13, -2.901092102547e-14, 0.0};
// The observed arc: the discovery in 2004 March to the end of 2021.
constexpr double ARC_FIRST = 53065.0;  // 2004-03-15
constexpr double ARC_LAST = 59580.0;   // 2022-01-01

class FullModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const EphemerisError e = eph_.open(test_support::de405_ephemeris());
    ASSERT_TRUE(e.ok()) << e.message << "; make it with: bash scripts/setup.sh";
  }
  PropagationModel model(NonGravParams ng = JPL_NONGRAV) {
    return modern_model(eph_, all_force_terms(), ng);
  }
  JplEphemeris eph_;
};

// The riders do not touch the body: its states are those of a Propagator
// with the same model and settings, bit for bit, on both sides.
TEST_F(FullModel, CarriesTheOrbitOfThePropagatorUnchanged) {
  const OrbitState x0{JPL_EPOCH, JPL_R, JPL_V};
  VariationalPropagator vp(model(), {}, {.a1 = true, .a2 = true, .a3 = true});
  ASSERT_EQ(vp.integrate(x0, ARC_FIRST, ARC_LAST), PropagationStatus::ok) << vp.fault_message();
  const double times[] = {ARC_FIRST, 54000.3, 56301.48, 59000.0, JPL_EPOCH, 59279.05, ARC_LAST};
  OrbitState want[7];
  Propagator p(model());
  ASSERT_EQ(p.states_at(x0, times, want), PropagationStatus::ok);
  for (int k = 0; k < 7; ++k) {
    StateWithPartials s;
    OrbitState alone;
    ASSERT_TRUE(vp.at(times[k], s));
    ASSERT_TRUE(vp.state_at(times[k], alone));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.state.r[i], want[k].r[i]) << times[k];
      EXPECT_EQ(s.state.v[i], want[k].v[i]) << times[k];
      EXPECT_EQ(alone.r[i], want[k].r[i]) << times[k];
      EXPECT_EQ(alone.v[i], want[k].v[i]) << times[k];
    }
  }
}

// The partials against central differences of whole propagations, at the
// ends of the arc and at the 2013 and 2021 approaches, at the programs' step
// control (the global rule, epsilon 1e-9).  A difference is limited by its truncation (h^2 times the third
// derivative: it grows with the step and with the lever arm, the 17 years
// back to 2004 and the 2013 pass at 0.097 au) and by the integration noise
// of two separately stepped runs (a few 1e-12 au, divided by 2h: it grows
// as the step shrinks and matters where a column is small, near the epoch).
// So each column is differenced with two steps, 1e-6 au (150 km), 1e-8
// au/day and 1e-12 au/d^2 for A2 (35 times JPL's value), and ten times
// those, and the better agreement counts: measured 4e-7 or better
// everywhere but d r/d A2 64 days from the epoch (2e-6, where the column is
// only 2,000 day^2 and the noise of the smaller step gives 8e-5).  Leaving
// the Sun's relativity out of the Jacobian (its acceleration is 1e-8 of the
// Sun's pull, but it acts for 17 years) gives 3e-4 in 2004.
TEST_F(FullModel, PartialsMatchCentralDifferencesOfWholePropagations) {
  const OrbitState x0{JPL_EPOCH, JPL_R, JPL_V};
  const PropagationSettings fine{};
  VariationalPropagator vp(model(), fine, {.a2 = true});
  ASSERT_EQ(vp.integrate(x0, ARC_FIRST, ARC_LAST), PropagationStatus::ok) << vp.fault_message();
  std::printf("[ figure   ] %ld steps over 2004-2021\n", vp.step_count());
  constexpr int T = 4;
  const double times[T] = {ARC_FIRST, 56301.48, 59279.05, ARC_LAST};
  StateWithPartials s[T];
  for (int k = 0; k < T; ++k) ASSERT_TRUE(vp.at(times[k], s[k]));

  for (int j = 0; j < 7; ++j) {
    double best[T] = {INFINITY, INFINITY, INFINITY, INFINITY};
    double allowance[T] = {};
    for (const double scale : {1.0, 10.0}) {
      const double d = scale * (j < 3 ? 1e-6 : (j < 6 ? 1e-8 : 1e-12));
      OrbitState plus[T];
      OrbitState minus[T];
      for (const double sign : {1.0, -1.0}) {
        OrbitState start = x0;
        NonGravParams ng = JPL_NONGRAV;
        if (j < 6) perturb(start, j, sign * d); else ng.a2 += sign * d;
        Propagator p(model(ng), fine);
        ASSERT_EQ(p.states_at(start, times, sign > 0 ? plus : minus), PropagationStatus::ok);
      }
      for (int k = 0; k < T; ++k) {
        double num = 0.0;
        double den = 0.0;
        for (int i = 0; i < 6; ++i) {
          const double fd = (component(plus[k], i) - component(minus[k], i)) / (2.0 * d);
          const double w = i < 3 ? 1.0 : 365.25;
          num += square(w * (s[k].partials[i][j] - fd));
          den += square(w * fd);
        }
        const double rel = std::sqrt(num / den);
        if (rel < best[k]) {
          best[k] = rel;
          allowance[k] = 1e-6 + 5e-12 / (2.0 * d * std::sqrt(den));
        }
      }
    }
    for (int k = 0; k < T; ++k) {
      std::printf("[ figure   ] column %d at MJD %.2f: %.1e of the differences\n", j, times[k],
                  best[k]);
      EXPECT_LT(best[k], allowance[k]) << "column " << j << " at " << times[k];
    }
  }
}

}  // namespace
}  // namespace apophis

// The modern model on DE405 against JPL: a published end-to-end case of
// the field (JPL's heliocentric ICRF states of Apophis on both sides of the
// 2029 pass), with every term and with each term left out; and the 2029
// minimum of JPL's solution 218, unchanged by a tighter step control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "common/common.h"
#include "dynamics/body_source.h"
#include "dynamics/full_force_test_support.h"
#include "dynamics/propagation.h"
#include "ephemeris/jpl_ephemeris.h"
#include "support/project_files.h"

namespace apophis {
namespace {

using namespace full_force_test;

// JPL's state at JD 2462138.5359989386 TDB and at JD 2462503.0372426095
// TDB, across the pass (au of 149,597,870.700 km, au/day, ICRF), with the
// non-gravitational parameters of that solution.
constexpr double START_JD1 = 2462138.5, START_JD2 = 0.0359989386;
constexpr double END_JD1 = 2462503.0, END_JD2 = 0.0372426095;
constexpr Vec3 START_R{-0.55946538550488512, 0.85647564757574512, 0.30415066217102493};
constexpr Vec3 START_V{-1.3818324735921638e-2, -6.0088275597939191e-3, -2.5805044631309632e-3};
constexpr Vec3 END_R{1.7028330901729331e-2, 1.2193934090901304, 0.47823589236374386};
constexpr NonGravParams JPL_NONGRAV{4.999999873689e-13, -2.901085508711e-14, 0.0};

class Jpl405 : public ::testing::Test {
 protected:
  void SetUp() override {
    const EphemerisError e = eph_.open(test_support::de405_ephemeris());
    ASSERT_TRUE(e.ok()) << e.message << "; make it with: bash scripts/setup.sh";
  }
  JplEphemeris eph_;
};

// The end state of the propagation (au).
Vec3 end_position(JplEphemeris& eph, const ForceTerms& terms,
                  const PropagationSettings& settings = {}) {
  Propagator p(modern_model(eph, terms, JPL_NONGRAV), settings);
  const OrbitState start{mjd_from_jd(START_JD1, START_JD2), START_R, START_V};
  const double t[] = {mjd_from_jd(END_JD1, END_JD2)};
  OrbitState out[1];
  EXPECT_EQ(p.states_at(start, t, out), PropagationStatus::ok) << p.fault_message();
  return out[0].r;
}

double km(const Vec3& a, const Vec3& b) { return norm(sub(a, b)) * IAU_AU_KM; }

struct TermCase {
  const char* name;
  void (*off)(ForceTerms&);
  double from_jpl_km;  // the measured distance from JPL's end position
  double margin_km;
};

class EndToEnd : public Jpl405, public ::testing::WithParamInterface<TermCase> {};

// DE405's Earth differs from that of JPL's current ephemeris by about a
// kilometre, and the pass multiplies that by some 2,500: the full model
// ends about 2,000 km from JPL's position.  Each term left out shows what
// it moves the end by (and so the distance from JPL grows or, when the
// term's push and DE405's error point apart, shrinks).  The margins are
// about 3% of the figures measured.
TEST_P(EndToEnd, EndsWhereJplSaysWithinDE405sReach) {
  const TermCase& c = GetParam();
  ForceTerms terms = all_force_terms();
  c.off(terms);
  const Vec3 all = end_position(eph_, all_force_terms());
  const Vec3 end = end_position(eph_, terms);
  std::printf("[ figure   ] %s: %.1f km from JPL's end position, %.1f km from all terms'\n", c.name,
              km(end, END_R), km(end, all));
  EXPECT_NEAR(km(end, END_R), c.from_jpl_km, c.margin_km);
}

INSTANTIATE_TEST_SUITE_P(
    Terms, EndToEnd,
    ::testing::Values(
        TermCase{"all_terms", [](ForceTerms&) {}, 1957.3, 60.0},
        TermCase{"without_relativity", [](ForceTerms& on) { on.relativity = false; }, 27393.6, 800.0},
        TermCase{"without_nongrav", [](ForceTerms& on) { on.nongrav = false; }, 430.8, 60.0},
        TermCase{"without_earth_figure", [](ForceTerms& on) { on.j2 = on.j3 = on.j4 = false; },
                 3784.7, 110.0},
        TermCase{"without_moon", [](ForceTerms& on) { on.body[MOON] = false; }, 506504.2, 15000.0},
        TermCase{"without_pluto", [](ForceTerms& on) { on.body[PLUTO] = false; }, 1956.8, 60.0}),
    CaseName{});

// The integration's own share of the figure: a step control 1000 times
// tighter, or the seed's rule, moves the end by far less than DE405 does.
TEST_F(Jpl405, EndToEndFigureIsTheModelsNotTheIntegrators) {
  const Vec3 loose = end_position(eph_, all_force_terms());
  const Vec3 tight = end_position(eph_, all_force_terms(), {.epsilon = 1e-12});
  const Vec3 seed_rule = end_position(eph_, all_force_terms(), {.rule = StepRule::seed});
  std::printf("[ figure   ] epsilon 1e-12 against 1e-9: the end moves %.3f km; the seed's rule: %.3f km\n",
              km(loose, tight), km(loose, seed_rule));
  EXPECT_LT(km(loose, tight), 1.0);
  EXPECT_LT(km(loose, seed_rule), 1.0);
}

// Propagations in threads, each with its own copy of the ephemeris and its
// own Propagator, end on the bits of one run alone.
TEST_F(Jpl405, RunsInThreadsOnCopiesOfTheEphemeris) {
  const Vec3 alone = end_position(eph_, all_force_terms());
  constexpr int THREADS = 4;
  JplEphemeris copies[THREADS] = {eph_, eph_, eph_, eph_};
  Vec3 ends[THREADS];
  std::thread threads[THREADS];
  for (int k = 0; k < THREADS; ++k) {
    threads[k] = std::thread(
        [&, k] { ends[k] = end_position(copies[k], all_force_terms()); });
  }
  for (auto& t : threads) t.join();
  for (int k = 0; k < THREADS; ++k) {
    EXPECT_EQ(ends[k].x, alone.x);
    EXPECT_EQ(ends[k].y, alone.y);
    EXPECT_EQ(ends[k].z, alone.z);
  }
}

// --- The 2029 minimum of JPL's solution 218 -------------------------------------

// JPL's solution 218 at JD 2459215.5 TDB (au, au/day, ICRF).
constexpr double SOLUTION_218_JD = 2459215.5;
constexpr Vec3 SOLUTION_218_R{-4.098530837957945e-01, 9.070198867765817e-01, 3.267919471926086e-01};
constexpr Vec3 SOLUTION_218_V{-1.507552412223498e-02, -3.713559924880165e-03,
                              -1.761867984500986e-03};
constexpr NonGravParams SOLUTION_218_NONGRAV{4.999999873689e-13, -2.901092102547e-14, 0.0};

// The smallest geocentric distance inside the steps that cross a window,
// by dense output: the range rate g.g' sampled across each step, each
// change of sign from - to + refined by bisection.
struct MinimumSearch {
  JplEphemeris earth;  // its own copy: the force reads the other
  double from_mjd = 0.0, to_mjd = 0.0;
  double best_km = INFINITY;
  double best_mjd = 0.0;

  // Geocentric position and velocity (au, au/day) of the small body at t.
  bool geocentric(const PropagationStep& step, double t, Vec3& g, Vec3& gv) {
    Vec3 r, v;
    BodyStates b;
    if (!step.state_at(t, r, v) || !earth.states(MJD_TO_JD, t, b)) return false;
    const double au_km = earth.constants().au_km;
    g = sub(r, ephemeris_to_au(sub(b.r[EARTH], b.r[SUN]), au_km));
    gv = sub(v, ephemeris_to_au(sub(b.v[EARTH], b.v[SUN]), au_km));
    return true;
  }
  double range_rate(const PropagationStep& step, double t) {
    Vec3 g, gv;
    return geocentric(step, t, g, gv) ? dot3(g, gv) : std::nan("");
  }
  static bool on_step(void* context, const PropagationStep& step) {
    auto* self = static_cast<MinimumSearch*>(context);
    if (step.mjd_end < self->from_mjd || step.mjd_start > self->to_mjd) return true;
    constexpr int SAMPLES = 16;
    const double h = step.mjd_end - step.mjd_start;
    double t0 = step.mjd_start;
    double f0 = self->range_rate(step, t0);
    for (int k = 1; k <= SAMPLES; ++k) {
      const double t1 = step.mjd_start + h * k / SAMPLES;
      const double f1 = self->range_rate(step, t1);
      if (f0 < 0.0 && f1 >= 0.0) {
        double lo = t0, hi = t1;
        while (hi - lo > 1e-10) {
          const double mid = 0.5 * (lo + hi);
          (self->range_rate(step, mid) < 0.0 ? lo : hi) = mid;
        }
        Vec3 g, gv;
        self->geocentric(step, 0.5 * (lo + hi), g, gv);
        const double d = norm(g) * IAU_AU_KM;
        if (d < self->best_km) {
          self->best_km = d;
          self->best_mjd = 0.5 * (lo + hi);
        }
      }
      t0 = t1;
      f0 = f1;
    }
    return true;
  }
};

// The 2029 minimum by each step rule against the IAS15 peer (REBOUND's
// IAS15 with the same physics, /work/shared/peer: 38,013.323608 km at JD
// 2462240.407092358 TDB, within 0.04 m and 0.1 ms of that at epsilon 1e-10
// to 1e-12), both found by bisecting the range rate.  The seed's rule, with
// its 2,305 steps to the pass, is measured 0.3 m off; the global rule 0.02 m.
struct RuleCase {
  const char* name;
  PropagationSettings settings;
  double metres;  // bound on the distance's difference from the peer's
};

class Minimum2029 : public Jpl405, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(Minimum2029, AgreesWithTheIas15Peer) {
  constexpr double PEER_KM = 38013.323608;
  constexpr double PEER_MJD = 2462240.407092358 - MJD_TO_JD;
  const RuleCase& c = GetParam();
  MinimumSearch search{eph_, 62239.0, 62241.0};
  Propagator p(modern_model(eph_, all_force_terms(), SOLUTION_218_NONGRAV), c.settings);
  const OrbitState start{mjd_from_jd(SOLUTION_218_JD, 0.0), SOLUTION_218_R, SOLUTION_218_V};
  ASSERT_EQ(p.steps(start, 62242.0, StepSink{&MinimumSearch::on_step, &search}),
            PropagationStatus::ok)
      << p.fault_message();
  std::printf("[ figure   ] %s: 2029 minimum %.6f km at MJD %.9f TDB (%ld steps): %+.4f m, "
              "%+.4f ms from the peer\n",
              c.name, search.best_km, search.best_mjd, p.step_count(),
              (search.best_km - PEER_KM) * 1e3, (search.best_mjd - PEER_MJD) * SECONDS_PER_DAY * 1e3);
  EXPECT_LT(std::fabs(search.best_km - PEER_KM) * 1e3, c.metres);
  // The peer's time is printed to 1e-9 day (0.09 ms).
  EXPECT_LT(std::fabs(search.best_mjd - PEER_MJD) * SECONDS_PER_DAY, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Minimum2029,
    ::testing::Values(RuleCase{"global", {}, 0.1},
                      RuleCase{"global_epsilon_1e_12", {.epsilon = 1e-12}, 0.2},
                      RuleCase{"seed_rule", {.rule = StepRule::seed}, 0.5}),
    CaseName{});

}  // namespace
}  // namespace apophis

// The modern model on DE405 against JPL: a published end-to-end case of
// the field (JPL's heliocentric ICRF states of Apophis on both sides of the
// 2029 pass), with every term and with each term left out; and the 2029
// minimum of JPL's solution 218, unchanged by a tighter step control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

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
Vec3 end_position(JplEphemeris& eph, const ForceTerms& terms, double tolerance) {
  Propagator p(modern_model(eph, terms, JPL_NONGRAV), {.tolerance = tolerance});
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
  const Vec3 all = end_position(eph_, all_force_terms(), RADAU_TOLERANCE);
  const Vec3 end = end_position(eph_, terms, RADAU_TOLERANCE);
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

// The integration's own share of the figure: a step control 100 times
// tighter moves the end by far less than DE405 does.
TEST_F(Jpl405, EndToEndFigureIsTheModelsNotTheIntegrators) {
  const Vec3 loose = end_position(eph_, all_force_terms(), RADAU_TOLERANCE);
  const Vec3 tight = end_position(eph_, all_force_terms(), 1e-12);
  std::printf("[ figure   ] tolerance 1e-12 against 1e-10: the end moves %.3f km\n", km(loose, tight));
  EXPECT_LT(km(loose, tight), 1.0);
}

}  // namespace
}  // namespace apophis

// Shifting the time of passage, against the element propagation of
// orbit/elements (mean anomaly advanced by n dt, Kepler's equation solved
// there), and by the group property of the two-body flow.
#include "analysis/time_shift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orbit/elements.h"

namespace apophis {
namespace {

constexpr double MU = GAUSS_K * GAUSS_K;  // AU^3/day^2
// Epoch 0, so that T0 + dt is dt exactly and no rounding of the time enters.
constexpr double T0 = 0.0;

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt(square(a.x - b.x) + square(a.y - b.y) + square(a.z - b.z));
}

struct OrbitCase {
  const char* name;
  ElementTriple aei;
  ElementTriple angles;
};

// Apophis before 2029 (an Aten), a near-circular orbit and a comet-like one.
const OrbitCase ORBITS[] = {
    {"aten", {0.9224, 0.1912, 3.33}, {204.4, 126.4, 180.4}},
    {"near_circular", {1.5, 1e-7, 20.0}, {10.0, 30.0, 300.0}},
    {"eccentric", {3.0, 0.93, 140.0}, {75.0, 280.0, 359.0}},
};

class TimeShiftTest : public ::testing::TestWithParam<OrbitCase> {};

TEST_P(TimeShiftTest, MatchesThePropagationOfTheElements) {
  const OrbitCase& c = GetParam();
  Vec3 r0;
  Vec3 v0;
  elements_to_state(T0, c.aei, c.angles, T0, r0, v0);
  const double period = 2.0 * 3.14159265358979323846 / mean_motion(c.aei[0]);
  // Within a revolution, a tiny step, and several revolutions either way.
  for (const double dt : {1e-6, 0.37, 17.5, -120.0, 0.49 * period, 7.3 * period, -4.6 * period}) {
    SCOPED_TRACE(dt);
    Vec3 r_expected;
    Vec3 v_expected;
    elements_to_state(T0, c.aei, c.angles, T0 + dt, r_expected, v_expected);
    const ShiftedState s = shift_along_orbit(r0, v0, MU, dt);
    ASSERT_EQ(s.status, TimeShiftStatus::ok) << describe(s.status);
    // Bound: a phase error of 1e-13 rad a revolution, times the state's
    // rate of change with the mean anomaly at either end, dr/dM = v / n and
    // dv/dM = (mu / r^2) / n, which is large near the perihelion of an
    // eccentric orbit.  It is the peer's: its angles go through degrees, and
    // for the comet-like orbit at dt = -120 d it is 4.6e-13 AU off a 50-digit
    // evaluation, the shift 6.6e-16 AU.
    const double revs = 1.0 + std::fabs(dt) / period;
    const double n = mean_motion(c.aei[0]);
    const double r = norm3(r_expected);
    const double v = norm3(v_expected);
    const double rate_r = (norm3(v0) + v) / n;
    const double rate_v = (MU / dot3(r0, r0) + MU / (r * r)) / n;
    EXPECT_LT(distance(s.position, r_expected), 1e-13 * revs * (r + rate_r));
    EXPECT_LT(distance(s.velocity, v_expected), 1e-13 * revs * (v + rate_v));
  }
}

TEST_P(TimeShiftTest, ShiftsComposeAndUndo) {
  const OrbitCase& c = GetParam();
  Vec3 r0;
  Vec3 v0;
  elements_to_state(T0, c.aei, c.angles, T0, r0, v0);
  const double dt1 = 233.1;
  const double dt2 = -41.7;
  const ShiftedState a = shift_along_orbit(r0, v0, MU, dt1);
  const ShiftedState ab = shift_along_orbit(a.position, a.velocity, MU, dt2);
  const ShiftedState direct = shift_along_orbit(r0, v0, MU, dt1 + dt2);
  EXPECT_LT(distance(ab.position, direct.position), 1e-13 * norm3(r0));
  EXPECT_LT(distance(ab.velocity, direct.velocity), 1e-13 * norm3(v0));
  const ShiftedState back = shift_along_orbit(a.position, a.velocity, MU, -dt1);
  EXPECT_LT(distance(back.position, r0), 1e-13 * norm3(r0));
  EXPECT_LT(distance(back.velocity, v0), 1e-13 * norm3(v0));
}

TEST_P(TimeShiftTest, NoShiftGivesTheSameBits) {
  // The centre clone of an odd count must be the nominal body itself.
  const OrbitCase& c = GetParam();
  Vec3 r0;
  Vec3 v0;
  elements_to_state(T0, c.aei, c.angles, T0, r0, v0);
  const ShiftedState s = shift_along_orbit(r0, v0, MU, 0.0);
  ASSERT_EQ(s.status, TimeShiftStatus::ok);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(s.position[j], r0[j]);
    EXPECT_EQ(s.velocity[j], v0[j]);
  }
}

INSTANTIATE_TEST_SUITE_P(Orbits, TimeShiftTest, ::testing::ValuesIn(ORBITS),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(TimeShiftErrors, OnlyEllipticFiniteStatesAreShifted) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Vec3 r{1.0, 0.0, 0.0};
  const double escape = std::sqrt(2.0 * MU);
  EXPECT_EQ(shift_along_orbit(r, {0.0, escape, 0.0}, MU, 1.0).status, TimeShiftStatus::not_elliptic);
  EXPECT_EQ(shift_along_orbit(r, {0.0, 1.5 * escape, 0.0}, MU, 1.0).status,
            TimeShiftStatus::not_elliptic);
  EXPECT_EQ(shift_along_orbit({0.0, 0.0, 0.0}, {0.0, 0.01, 0.0}, MU, 1.0).status,
            TimeShiftStatus::invalid_input);
  EXPECT_EQ(shift_along_orbit(r, {0.0, nan, 0.0}, MU, 1.0).status, TimeShiftStatus::invalid_input);
  EXPECT_EQ(shift_along_orbit(r, {0.0, 0.01, 0.0}, 0.0, 1.0).status, TimeShiftStatus::invalid_input);
  EXPECT_EQ(shift_along_orbit(r, {0.0, 0.01, 0.0}, MU, nan).status, TimeShiftStatus::invalid_input);
}

}  // namespace
}  // namespace apophis

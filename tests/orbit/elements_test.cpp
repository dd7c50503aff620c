// Elements <-> state: checked against the two-body facts that any correct
// conversion must satisfy (vis-viva, angular momentum, Kepler's equation,
// periodicity, plane geometry), and against each other by round trips.
#include "orbit/elements.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace apophis::orbit_detail {
// Internal to elements.cpp; declared here to pin its bounded form against
// plain repeated addition.
double raise_angle_degrees(double angle);
}  // namespace apophis::orbit_detail

namespace apophis {
namespace {

constexpr double MU = GAUSS_K * GAUSS_K;
constexpr double T0 = 53442.0;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

struct Elements {
  double a, e, i, node, peri, m;
};

double norm(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Equatorial -> ecliptic components (for checking, not for the code under test).
Vec3 to_ecliptic(const Vec3& v) {
  const double s = std::sin(OBLIQUITY_J2000);
  const double c = std::cos(OBLIQUITY_J2000);
  return {v.x, c * v.y + s * v.z, -s * v.y + c * v.z};
}

Vec3 to_equator(const Vec3& v) {
  const double s = std::sin(OBLIQUITY_J2000);
  const double c = std::cos(OBLIQUITY_J2000);
  return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

void state_of(const Elements& el, double t, Vec3& p, Vec3& v) {
  elements_to_state(T0, {el.a, el.e, el.i}, {el.node, el.peri, el.m}, t, p, v);
}

double period(double a) { return 2.0 * std::numbers::pi * std::sqrt(a * a * a / MU); }

// Difference of two angles in degrees, folded into [-180, 180].
double angle_diff(double x, double y) {
  double d = std::fmod(x - y, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

const Elements APOPHIS{0.922377951, 0.191054854, 3.3309207, 204.4721548, 126.3839707, 183.9470916};

// A spread of elliptic orbits: low and high eccentricity, prograde and
// retrograde, every quadrant of node, perihelion and anomaly.
const Elements ORBITS[] = {
    APOPHIS,
    {1.0, 0.0167, 0.5, 348.7, 114.2, 357.5},
    {2.7675, 0.0758, 10.59, 80.3, 73.6, 77.4},
    {0.3871, 0.2056, 7.005, 48.33, 29.12, 174.8},
    {17.8, 0.8, 162.3, 58.4, 111.3, 38.4},
    {1.5, 0.5, 90.0, 0.0, 270.0, 300.0},
    {0.7, 0.3, 135.0, 200.0, 10.0, 1.0},
    {3.0, 0.6, 45.0, 300.0, 190.0, 200.0},
};

TEST(SolveKepler, SatisfiesKeplersEquationAcrossEccentricitiesAndRevolutions) {
  // Five passes reach rounding for all anomalies up to e = 0.8.
  const double eccentricities[] = {0.0, 0.05, 0.191054854, 0.5, 0.7, 0.8};
  const double anomalies[] = {0.0, 1e-9, 0.3, 1.0, 3.0, 3.14159, -2.0, -0.01, 7.5, 50.0, -123.4};
  for (double e : eccentricities) {
    for (double M : anomalies) {
      SCOPED_TRACE(testing::Message() << "e=" << e << " M=" << M);
      const double E = solve_kepler(e, M);
      EXPECT_NEAR(E - e * std::sin(E), M, 4e-15 * std::fmax(1.0, std::fabs(M)));
      // E stays in the same revolution as M: |E - M| <= e.
      EXPECT_LE(std::fabs(E - M), e + 1e-15);
    }
  }
}

TEST(SolveKepler, CircularOrbitReturnsMeanAnomalyUnchanged) {
  for (double M : {0.0, 0.7, -3.0, 1234.5}) {
    EXPECT_EQ(solve_kepler(0.0, M), M);
  }
}

TEST(MeanMotion, ThirdLawAndGaussianConstant) {
  // At 1 AU the mean motion is k itself; otherwise n^2 a^3 = k^2.
  EXPECT_EQ(mean_motion(1.0), GAUSS_K);
  for (double a : {0.3871, 0.922377951, 5.2, 39.5}) {
    const double n = mean_motion(a);
    EXPECT_NEAR(n * n * a * a * a / MU, 1.0, 1e-15);
  }
}

TEST(ElementsToState, CircularOrbitHasRadiusAAndTransverseCircularSpeed) {
  const Elements circles[] = {
      {1.0, 0.0, 0.0, 0.0, 0.0, 0.0},     {0.922, 0.0, 3.33, 204.5, 126.4, 183.9},
      {2.5, 0.0, 60.0, 10.0, 350.0, 90.0}, {0.4, 0.0, 170.0, 300.0, 45.0, 271.0},
  };
  for (const Elements& el : circles) {
    SCOPED_TRACE(testing::Message() << "a=" << el.a << " i=" << el.i);
    for (double dt : {0.0, 37.25, -1000.0}) {
      Vec3 p, v;
      state_of(el, T0 + dt, p, v);
      EXPECT_NEAR(norm(p), el.a, 1e-15 * el.a);
      EXPECT_NEAR(norm(v), std::sqrt(MU / el.a), 1e-15 * std::sqrt(MU / el.a));
      EXPECT_NEAR(dot3(p, v) / (norm(p) * norm(v)), 0.0, 1e-15);
    }
  }
}

TEST(ElementsToState, EquatorialElementsGiveStateInTheEclipticPlane) {
  // i = 0: the ecliptic z and vz vanish, so the equatorial state has
  // Y = cos(eps) y and Z = sin(eps) y.
  const double ce = std::cos(OBLIQUITY_J2000);
  const double se = std::sin(OBLIQUITY_J2000);
  for (const Elements& base : ORBITS) {
    Elements el = base;
    el.i = 0.0;
    Vec3 p, v;
    state_of(el, T0 + 12.5, p, v);
    const double y = to_ecliptic(p).y;
    const double vy = to_ecliptic(v).y;
    EXPECT_NEAR(p.y, ce * y, 1e-15);
    EXPECT_NEAR(p.z, se * y, 1e-15);
    EXPECT_NEAR(v.y, ce * vy, 1e-17);
    EXPECT_NEAR(v.z, se * vy, 1e-17);
    EXPECT_NEAR(p.z * ce - p.y * se, 0.0, 1e-15);
  }
}

TEST(ElementsToState, ConservesEnergyAndAngularMomentum) {
  for (const Elements& el : ORBITS) {
    SCOPED_TRACE(testing::Message() << "a=" << el.a << " e=" << el.e << " i=" << el.i);
    for (double dt : {0.0, 100.0, -777.7}) {
      Vec3 p, v;
      state_of(el, T0 + dt, p, v);
      const double r = norm(p);
      // Vis-viva.
      EXPECT_NEAR(dot3(v, v) / (MU * (2.0 / r - 1.0 / el.a)), 1.0, 1e-14);
      // |h| = sqrt(mu a (1 - e^2)), and h points to the pole of the orbit,
      // (sin i sin node, -sin i cos node, cos i) in ecliptic axes.
      const Vec3 h = to_ecliptic(cross(p, v));
      const double hn = norm(h);
      EXPECT_NEAR(hn / std::sqrt(MU * el.a * (1.0 - el.e * el.e)), 1.0, 1e-14);
      const double si = std::sin(el.i * DEG_TO_RAD);
      EXPECT_NEAR(h.x / hn, si * std::sin(el.node * DEG_TO_RAD), 1e-14);
      EXPECT_NEAR(h.y / hn, -si * std::cos(el.node * DEG_TO_RAD), 1e-14);
      EXPECT_NEAR(h.z / hn, std::cos(el.i * DEG_TO_RAD), 1e-14);
    }
  }
}

TEST(ElementsToState, PerihelionAndAphelionDistancesAndSpeeds) {
  for (const Elements& base : ORBITS) {
    SCOPED_TRACE(testing::Message() << "a=" << base.a << " e=" << base.e);
    Elements el = base;
    Vec3 p, v;
    el.m = 0.0;
    state_of(el, T0, p, v);
    EXPECT_NEAR(norm(p), el.a * (1.0 - el.e), 1e-15 * el.a);
    EXPECT_NEAR(norm(v), std::sqrt(MU * (1.0 + el.e) / (el.a * (1.0 - el.e))), 1e-15);
    el.m = 180.0;
    state_of(el, T0, p, v);
    EXPECT_NEAR(norm(p), el.a * (1.0 + el.e), 1e-14 * el.a);
    EXPECT_NEAR(dot3(p, v) / (norm(p) * norm(v)), 0.0, 1e-14);
  }
}

TEST(ElementsToState, RepeatsWithTheOrbitalPeriodOverManyRevolutions) {
  // Epoch 0 so that t - t0 carries no rounding of a large MJD.
  for (const Elements& el : ORBITS) {
    SCOPED_TRACE(testing::Message() << "a=" << el.a << " e=" << el.e);
    Vec3 p0, v0;
    elements_to_state(0.0, {el.a, el.e, el.i}, {el.node, el.peri, el.m}, 0.0, p0, v0);
    for (double revs : {1.0, 10.0, 100.0, -250.0}) {
      SCOPED_TRACE(testing::Message() << "revolutions=" << revs);
      Vec3 p, v;
      elements_to_state(0.0, {el.a, el.e, el.i}, {el.node, el.peri, el.m}, revs * period(el.a), p, v);
      // The unreduced anomaly keeps one part in 2^53 of its size; near
      // perihelion a phase error moves the body faster by (1+e)/(1-e).
      const double phase_tol = 4e-16 * (8.0 + std::fabs(revs) * 2.0 * std::numbers::pi);
      const double gain = (1.0 + el.e) / (1.0 - el.e);
      EXPECT_LT(norm({p.x - p0.x, p.y - p0.y, p.z - p0.z}), phase_tol * gain * el.a);
      EXPECT_LT(norm({v.x - v0.x, v.y - v0.y, v.z - v0.z}), phase_tol * gain * gain * norm(v0));
    }
  }
}

TEST(ElementsToState, HalfPeriodLaterTheBodyIsOnTheOtherSideOfTheApsides) {
  // From perihelion, half a period later is aphelion, exactly opposite.
  Elements el = APOPHIS;
  el.m = 0.0;
  Vec3 p0, v0, p1, v1;
  state_of(el, T0, p0, v0);
  state_of(el, T0 + 0.5 * period(el.a), p1, v1);
  EXPECT_NEAR(dot3(p0, p1) / (norm(p0) * norm(p1)), -1.0, 1e-14);
  EXPECT_NEAR(norm(p1), el.a * (1.0 + el.e), 1e-14);
}

// --- state to elements -----------------------------------------------------

TEST(StateToElements, RoundTripAcrossInclinationsAndEccentricities) {
  const double inclinations[] = {0.01, 1.0, 3.3309207, 23.4, 60.0, 89.9, 90.0, 120.0, 165.0, 179.0, 179.99};
  const double eccentricities[] = {0.02, 0.191054854, 0.45, 0.7, 0.8};
  const double anomalies[] = {0.5, 183.9470916, 359.0};
  for (double i : inclinations) {
    for (double e : eccentricities) {
      for (double m : anomalies) {
        const Elements el{1.3, e, i, 204.4721548, 126.3839707, m};
        SCOPED_TRACE(testing::Message() << "i=" << i << " e=" << e << " M=" << m);
        Vec3 p, v;
        state_of(el, T0, p, v);
        ElementTriple aei, ang;
        state_to_elements(T0, p, v, T0, aei, ang);
        EXPECT_NEAR(aei[0], el.a, 1e-13 * el.a);
        EXPECT_NEAR(aei[1], el.e, 1e-14);
        // Inclination (from its cosine) and node degrade as 1/sin i,
        // perihelion and anomaly as 1/e; the constant terms are a few units
        // in the last place of angles of some hundred degrees.
        const double si = std::sin(i * DEG_TO_RAD);
        EXPECT_NEAR(aei[2], el.i, 3e-14 + 3e-14 / si);
        EXPECT_NEAR(ang[0], el.node, 6e-14 + 3e-14 / si);
        EXPECT_NEAR(ang[1], el.peri, 1e-13 + 3e-14 / si + 2e-14 / e);
        EXPECT_NEAR(ang[2], el.m, 1e-13 + 2e-14 / e);
        for (double angle : ang) {
          EXPECT_GE(angle, 0.0);
          EXPECT_LT(angle, 360.0);
        }
        // And back again to the same state.
        Vec3 p2, v2;
        elements_to_state(T0, aei, ang, T0, p2, v2);
        // The inclination error near the ecliptic carries into the state.
        EXPECT_LT(norm({p2.x - p.x, p2.y - p.y, p2.z - p.z}), 2e-14 + 3e-16 / si);
        EXPECT_LT(norm({v2.x - v.x, v2.y - v.y, v2.z - v.z}), 5e-16 + 5e-18 / si);
      }
    }
  }
}

TEST(StateToElements, AnglesAreRaisedIntoOneTurnFromEveryQuadrant) {
  // Node, perihelion and anomaly above 180 come out of atan2 negative and
  // must be raised by 360; inputs given as negative angles come back too.
  const double angles[] = {-170.0, -90.0, -1.0, 10.0, 95.0, 181.0, 269.0, 359.5};
  constexpr int count = sizeof(angles) / sizeof(angles[0]);
  for (int k = 0; k < count; ++k) {
    const double w = angles[k];
    const Elements el{1.1, 0.3, 40.0, w, angles[count - 1 - k], w};
    SCOPED_TRACE(testing::Message() << "angle=" << w);
    Vec3 p, v;
    state_of(el, T0, p, v);
    ElementTriple aei, ang;
    state_to_elements(T0, p, v, T0, aei, ang);
    EXPECT_NEAR(angle_diff(ang[0], el.node), 0.0, 1e-11);
    EXPECT_NEAR(angle_diff(ang[1], el.peri), 0.0, 1e-11);
    EXPECT_NEAR(angle_diff(ang[2], el.m), 0.0, 1e-11);
    for (double a : ang) {
      EXPECT_GE(a, 0.0);
      EXPECT_LT(a, 360.0);
    }
  }
}

TEST(StateToElements, StateInTheEclipticPlaneHasZeroInclinationEitherWay) {
  for (const Elements& base : ORBITS) {
    Elements el = base;
    el.i = 0.0;
    Vec3 p, v;
    state_of(el, T0, p, v);
    for (double sense : {1.0, -1.0}) {  // prograde, then the same path retrograde
      SCOPED_TRACE(testing::Message() << "a=" << el.a << " sense=" << sense);
      const Vec3 vs{sense * v.x, sense * v.y, sense * v.z};
      ElementTriple aei, ang;
      state_to_elements(T0, p, vs, T0, aei, ang);
      EXPECT_EQ(aei[2], 0.0);
      EXPECT_NEAR(aei[0], el.a, 1e-13 * el.a);
      EXPECT_NEAR(aei[1], el.e, 1e-14);
      for (double a : ang) {
        EXPECT_FALSE(std::isinf(a));
      }
    }
  }
}

TEST(StateToElements, ExactlyPlanarStateTerminatesWithInclinationZero) {
  // Position on the equinox line and a velocity whose ecliptic z vanishes
  // exactly: h has no x or y part at all, and the node has no direction.
  const double ce = std::cos(OBLIQUITY_J2000);
  const double se = std::sin(OBLIQUITY_J2000);
  const double k = 0.015625;  // a power of two keeps ce*k and se*k exact
  for (double sense : {1.0, -1.0}) {
    const Vec3 p{1.0, 0.0, 0.0};
    const Vec3 v{0.0, sense * ce * k, sense * se * k};
    ElementTriple aei, ang;
    state_to_elements(T0, p, v, T0, aei, ang);
    EXPECT_EQ(aei[2], 0.0);
    // Aphelion at 1 AU: vis-viva gives a, and a (1 + e) = 1 gives e.  The
    // node, perihelion and anomaly have no direction to come from here (the
    // anomaly comes back as NaN); only termination is asked of them.
    const double a = 1.0 / (2.0 - k * k / MU);
    EXPECT_NEAR(aei[0], a, 1e-14);
    EXPECT_NEAR(aei[1], 1.0 / a - 1.0, 1e-14);
  }
}

TEST(StateToElements, SmallestResolvableInclinationTakesTheNormalPath) {
  // cos i is resolved to one part in 2^53 near 1, so sin i is either 0 (the
  // in-plane guard) or at least 2^-26.  Just above that the inclination
  // comes out of atan2, well below it the guard makes it exactly 0.
  struct Case {
    double inc_rad;
    bool in_plane;
  };
  const Case cases[] = {{1e-12, true}, {1e-9, true}, {2.5e-8, false}, {1e-7, false}, {1e-5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "i=" << c.inc_rad << " rad");
    const double vq = 0.02;
    const Vec3 p{1.0, 0.0, 0.0};
    const Vec3 v = to_equator({0.0, vq * std::cos(c.inc_rad), vq * std::sin(c.inc_rad)});
    ElementTriple aei, ang;
    state_to_elements(T0, p, v, T0, aei, ang);
    if (c.in_plane) {
      EXPECT_EQ(aei[2], 0.0);
    } else {
      EXPECT_GT(aei[2], 0.0);
      EXPECT_NEAR(aei[2], c.inc_rad * RAD_TO_DEG, 0.3 * c.inc_rad * RAD_TO_DEG);
      // On the normal path the ascending node is where the body is: x axis.
      EXPECT_NEAR(angle_diff(ang[0], 0.0), 0.0, 1e-6);
    }
  }
}

TEST(StateToElements, ExactPerihelionInTheEquatorGivesZeroAnomaly) {
  // In the equatorial plane at perihelion on the equinox line, moving east:
  // inclination is the obliquity, the body descends through the ecliptic
  // here so the ascending node is at 180 degrees and perihelion 180 beyond it.
  const double q = 1.5;
  const double vp = 0.015625;
  ElementTriple aei, ang;
  state_to_elements(T0, {q, 0.0, 0.0}, {0.0, vp, 0.0}, T0, aei, ang);
  EXPECT_NEAR(aei[2], OBLIQUITY_J2000 * RAD_TO_DEG, 1e-12);
  EXPECT_NEAR(aei[0] * (1.0 - aei[1]), q, 1e-14);
  EXPECT_NEAR(ang[0], 180.0, 1e-12);
  EXPECT_NEAR(ang[1], 180.0, 1e-12);
  EXPECT_EQ(ang[2], 0.0);
}

TEST(StateToElements, JustBeforePerihelionAnomalyIsJustBelow360) {
  for (const Elements& base : ORBITS) {
    SCOPED_TRACE(testing::Message() << "a=" << base.a << " e=" << base.e);
    Elements el = base;
    el.m = -1e-6;
    Vec3 p, v;
    state_of(el, T0, p, v);
    ElementTriple aei, ang;
    state_to_elements(T0, p, v, T0, aei, ang);
    EXPECT_LT(ang[2], 360.0);
    EXPECT_NEAR(ang[2], 360.0 - 1e-6, 1e-9);
  }
}

TEST(StateToElements, MeanAnomalyCarriedForwardStaysUnreducedBackwardIsRaised) {
  const Elements el{APOPHIS.a, APOPHIS.e, APOPHIS.i, APOPHIS.node, APOPHIS.peri, 100.0};
  Vec3 p, v;
  state_of(el, T0, p, v);
  const double P = period(el.a);
  struct Case {
    double dt;
    double expected;
  };
  // Backward beyond a thousand turns exercises the bounded reduction.
  const Case cases[] = {
      {0.0, 100.0},           {3.0 * P, 1180.0},        {10.25 * P, 3790.0}, {-3.0 * P, 100.0},
      {-0.5 * P, 280.0},      {-2500.0 * P, 100.0},     {-2e6 * P, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dt=" << c.dt);
    ElementTriple aei, ang;
    state_to_elements(T0, p, v, T0 + c.dt, aei, ang);
    EXPECT_NEAR(ang[2], c.expected, 1e-9 * std::fmax(1.0, std::fabs(c.dt / P)));
    // Node and perihelion do not depend on t.
    EXPECT_NEAR(ang[0], el.node, 1e-11);
    EXPECT_NEAR(ang[1], el.peri, 1e-11);
  }
}

TEST(StateToElements, NonFiniteAndNonEllipticInputsTerminate) {
  Vec3 p, v;
  state_of(APOPHIS, T0, p, v);
  ElementTriple aei, ang;

  state_to_elements(T0, {NaN, p.y, p.z}, v, T0, aei, ang);
  EXPECT_TRUE(std::isnan(aei[0]));
  EXPECT_TRUE(std::isnan(ang[2]));

  state_to_elements(T0, p, {v.x, NaN, v.z}, T0, aei, ang);
  EXPECT_TRUE(std::isnan(ang[2]));

  // t at -infinity: the anomaly has no value left, and becomes NaN rather
  // than looping; at +infinity it is left as it is.
  state_to_elements(T0, p, v, -INF, aei, ang);
  EXPECT_TRUE(std::isnan(ang[2]));
  EXPECT_NEAR(aei[0], APOPHIS.a, 1e-13);
  state_to_elements(T0, p, v, INF, aei, ang);
  EXPECT_EQ(ang[2], INF);

  // A huge but finite negative time lands somewhere in one turn.
  state_to_elements(T0, p, v, -1e300, aei, ang);
  EXPECT_GE(ang[2], 0.0);
  EXPECT_LT(ang[2], 360.0);

  // Hyperbolic: escape speed exceeded.
  const Vec3 fast{3.0 * v.x, 3.0 * v.y, 3.0 * v.z};
  state_to_elements(T0, p, fast, T0, aei, ang);
  EXPECT_LT(aei[0], 0.0);
  EXPECT_GT(aei[1], 1.0);
}

// The report's a, e and i alone are those of the whole conversion, bit for
// bit: ellipses, the ecliptic (the stand-in for sin i), a hyperbola and a
// state that is not finite.
TEST(OsculatingAei, SameBitsAsTheWholeConversion) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  std::vector<std::pair<Vec3, Vec3>> states;
  for (const Elements& base : ORBITS) {
    for (double i : {base.i, 0.0, 1e-9, 179.99}) {
      Elements el = base;
      el.i = i;
      Vec3 p, v;
      state_of(el, T0, p, v);
      states.emplace_back(p, v);
      states.emplace_back(p, Vec3{3.0 * v.x, 3.0 * v.y, 3.0 * v.z});
    }
  }
  states.emplace_back(Vec3{NaN, 0.5, 0.1}, Vec3{0.0, 0.01, 0.0});
  for (const auto& [p, v] : states) {
    ElementTriple aei, ang;
    state_to_elements(T0, p, v, T0, aei, ang);
    ElementTriple only;
    osculating_aei(p, v, only);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(bits(only[k]), bits(aei[k])) << "element " << k << " of r = (" << p.x << ", "
                                             << p.y << ", " << p.z << ")";
    }
  }
}

// --- the reduction of angles ---------------------------------------------

double raise_by_repeated_addition(double x) {
  while (x < 0.0) x += 360.0;
  return x;
}

TEST(AngleReduction, BoundedFormMatchesRepeatedAdditionBitForBit) {
  // Either side of the bound, exact multiples of a turn (where fmod would
  // give -0), and values with tiny fractions that round on the last step.
  const double values[] = {
      -0.0,
      -1e-300,
      -1e-17,
      -359.99999999999994,
      -360.0,
      -720.0,
      -360000.0,
      std::nextafter(-360000.0, 0.0),
      std::nextafter(-360000.0, -INF),
      -360000.0 - 1e-10,
      -360360.0,
      -1234567.890123,
      -3.6e7,
      -3.6e7 - std::ldexp(1.0, -28),
      -98765432.1,
      -2.0e8 + 0.5,
      0.0,
      123.0,
      359.99999999999994,
      360.0,
      1e9,
  };
  for (double x : values) {
    SCOPED_TRACE(testing::Message() << "x=" << x);
    const double expected = raise_by_repeated_addition(x);
    const double got = orbit_detail::raise_angle_degrees(x);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(std::signbit(got), std::signbit(expected));
  }
}

TEST(AngleReduction, EndsOnNonFiniteAndHugeValues) {
  EXPECT_TRUE(std::isnan(orbit_detail::raise_angle_degrees(NaN)));
  EXPECT_TRUE(std::isnan(orbit_detail::raise_angle_degrees(-INF)));
  EXPECT_EQ(orbit_detail::raise_angle_degrees(INF), INF);
  for (double x : {-1e17, -1e20, -1e300, -std::numeric_limits<double>::max()}) {
    const double r = orbit_detail::raise_angle_degrees(x);
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 360.0);
  }
}

TEST(Atan2Degrees, QuadrantsAndBranchCut) {
  struct Case {
    double y, x, expected;
  };
  const Case cases[] = {
      {0.0, 1.0, 0.0},    {1.0, 1.0, 45.0},    {1.0, 0.0, 90.0},    {0.0, -1.0, 180.0},
      {-0.0, -1.0, 180.0}, {-1.0, -1.0, 225.0}, {-1.0, 0.0, 270.0},  {-1.0, 1.0, 315.0},
      {1.0, -1e-300, 90.0}, {-1e-3, 1.0, 360.0 - 0.0572957604145},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "y=" << c.y << " x=" << c.x);
    const double got = atan2_degrees(c.y, c.x);
    EXPECT_NEAR(got, c.expected, 1e-11);
    EXPECT_GE(got, 0.0);
  }
  // 360 is added only once, so an angle too small to survive the addition
  // rounds to 360 itself.
  EXPECT_EQ(atan2_degrees(-1e-300, 1.0), 360.0);
}

}  // namespace
}  // namespace apophis

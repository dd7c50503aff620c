// Elements <-> state against an independent construction: Kepler's equation
// solved to convergence in long double, the classical perifocal position and
// velocity, and the frame rotations Rz(-node) Rx(-i) Rz(-peri) and Rx(-eps)
// built by ERFA, with the obliquity from ERFA's IAU 1980 model at J2000.
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "orbit/elements.h"

namespace apophis {
namespace {

constexpr double MU = GAUSS_K * GAUSS_K;
constexpr double T0 = 53442.0;

struct Elements {
  double a, e, i, node, peri, m;
};

void peer_state(const Elements& el, double dt, Vec3& pos, Vec3& vel) {
  const long double a = el.a;
  const long double e = el.e;
  const long double n = std::sqrt(static_cast<long double>(MU) / (a * a * a));
  const long double M = n * dt + static_cast<long double>(el.m) * 0.0174532925199432957692369L;
  long double E = M;
  for (int k = 0; k < 100; ++k) {
    E -= (E - e * std::sin(E) - M) / (1.0L - e * std::cos(E));
  }
  const long double b = a * std::sqrt(1.0L - e * e);
  const long double rdot = n * a / (1.0L - e * std::cos(E));
  double p[3] = {static_cast<double>(a * (std::cos(E) - e)), static_cast<double>(b * std::sin(E)), 0.0};
  double v[3] = {static_cast<double>(-rdot * std::sin(E)),
                 static_cast<double>(rdot * std::sqrt(1.0L - e * e) * std::cos(E)), 0.0};

  double rot[3][3];
  eraIr(rot);
  eraRz(-el.peri * ERFA_DD2R, rot);
  eraRx(-el.i * ERFA_DD2R, rot);
  eraRz(-el.node * ERFA_DD2R, rot);
  eraRx(-eraObl80(ERFA_DJ00, 0.0), rot);

  double pe[3], ve[3];
  eraRxp(rot, p, pe);
  eraRxp(rot, v, ve);
  pos = {pe[0], pe[1], pe[2]};
  vel = {ve[0], ve[1], ve[2]};
}

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt(square(a.x - b.x) + square(a.y - b.y) + square(a.z - b.z));
}
double norm(const Vec3& a) { return std::sqrt(dot3(a, a)); }

const Elements ORBITS[] = {
    {0.922377951, 0.191054854, 3.3309207, 204.4721548, 126.3839707, 183.9470916},
    {0.922377951, 0.191054854, 3.3309207, 204.4721548, 126.3839707, 0.0},
    {1.00000011, 0.01671022, 0.00005, 348.73936, 114.20783, 357.51716},
    {2.7675, 0.0758, 10.59, 80.3, 73.6, 77.4},
    {0.3871, 0.2056, 7.005, 48.33, 29.12, 174.8},
    {17.8, 0.8, 162.3, 58.4, 111.3, 38.4},
    {1.5, 0.5, 90.0, 0.0, 270.0, 300.0},
    {0.7, 0.3, 135.0, 200.0, 10.0, 1.0},
    {3.0, 0.6, 45.0, 300.0, 190.0, 200.0},
    {1.2, 0.05, 179.5, 10.0, 350.0, 90.0},
    {0.8, 0.4, 0.0, 30.0, 60.0, 240.0},
};

TEST(ElementsPeer, StateMatchesPerifocalConstructionWithErfaRotations) {
  // The obliquity constant is the IAU 1980 value at J2000.
  EXPECT_NEAR(OBLIQUITY_J2000, eraObl80(ERFA_DJ00, 0.0), 1e-16);
  for (const Elements& el : ORBITS) {
    for (double dt : {0.0, 0.5, 365.25, -4000.0, 12000.0}) {
      SCOPED_TRACE(testing::Message() << "a=" << el.a << " e=" << el.e << " i=" << el.i << " dt=" << dt);
      Vec3 p, v, pp, vp;
      elements_to_state(T0, {el.a, el.e, el.i}, {el.node, el.peri, el.m}, T0 + dt, p, v);
      peer_state(el, dt, pp, vp);
      // A few units in the last place of the anomaly n*dt, carried to the state.
      const double tol = 1e-15 * (8.0 + std::fabs(dt) * GAUSS_K);
      EXPECT_LT(distance(p, pp), tol * norm(pp) * 4.0);
      EXPECT_LT(distance(v, vp), tol * norm(vp) * 8.0);
    }
  }
}

TEST(ElementsPeer, ElementsRecoveredFromPeerStates) {
  for (const Elements& el : ORBITS) {
    if (el.i < 1.0 || el.i > 179.0) continue;  // node too poorly defined to compare
    SCOPED_TRACE(testing::Message() << "a=" << el.a << " e=" << el.e << " i=" << el.i);
    Vec3 pp, vp;
    peer_state(el, 0.0, pp, vp);
    ElementTriple aei, ang;
    state_to_elements(T0, pp, vp, T0, aei, ang);
    EXPECT_NEAR(aei[0], el.a, 1e-13 * el.a);
    EXPECT_NEAR(aei[1], el.e, 1e-14);
    EXPECT_NEAR(aei[2], el.i, 1e-11);
    const double expected[3] = {el.node, el.peri, el.m};
    for (int k = 0; k < 3; ++k) {
      double d = std::fmod(ang[k] - expected[k] + 540.0, 360.0) - 180.0;
      EXPECT_NEAR(d, 0.0, 1e-10) << "angle " << k;
    }

    // The inclination is the angle between the orbit pole and the ecliptic
    // pole; ERFA gives both in equatorial axes.
    double p3[3] = {pp.x, pp.y, pp.z};
    double v3[3] = {vp.x, vp.y, vp.z};
    double h[3];
    eraPxp(p3, v3, h);
    const double eps = eraObl80(ERFA_DJ00, 0.0);
    double pole[3] = {0.0, -std::sin(eps), std::cos(eps)};
    EXPECT_NEAR(aei[2], eraSepp(h, pole) * ERFA_DR2D, 1e-11);
  }
}

}  // namespace
}  // namespace apophis

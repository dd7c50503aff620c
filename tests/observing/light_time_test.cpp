// The light-time solution against the closed form of a body and an observer
// in straight-line motion: |d - v tau| = c tau is a quadratic in tau.
#include "observing/light_time.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "observing/elementary.h"

namespace apophis {
namespace {

constexpr double C = SPEED_OF_LIGHT_AU_PER_DAY;
// The epoch of the lines: near zero, so that the times of the numerical
// derivatives below keep their digits.
constexpr double T0 = 0.0;

struct Line {
  Vec3 r0;  // AU at T0
  Vec3 v;   // AU/day
  Vec3 at(double t) const { return obs::add(r0, obs::scale(t - T0, v)); }
};

// The light time from the body's line to the observer's point at t:
// with d = r_body(t) - r_obs(t), |d - v tau|^2 = c^2 tau^2, so
// (c^2 - v.v) tau^2 + 2 (d.v) tau - d.d = 0, the positive root taken in the
// form that does not cancel.
double closed_form_tau(const Line& body, const Line& observer, double t, double c) {
  const Vec3 d = obs::sub(body.at(t), observer.at(t));
  const double a = c * c - dot3(body.v, body.v);
  const double b = 2.0 * dot3(d, body.v);
  const double dd = dot3(d, d);
  return 2.0 * dd / (b + std::sqrt(b * b + 4.0 * a * dd));
}

struct Case {
  const char* name;
  Line body;
  Line observer;
};

// Speeds from the Apophis flyby (7 km/s relative, 30 km/s barycentric) up
// to a tenth of the speed of light, where the iteration needs many passes.
const Case CASES[] = {
    {"flyby at 38000 km",
     {{0.98, 0.2, 2.5e-4}, {-0.0035, 0.0170, 0.0040}},
     {{0.98, 0.2, 0.0}, {-0.0034, 0.0169, 0.0}}},
    {"receding at 1 AU", {{2.0, 0.0, 0.1}, {0.0, 0.02, 0.001}}, {{1.0, 0.0, 0.0}, {0.0, 0.017, 0.0}}},
    {"approaching head-on", {{1.5, 0.0, 0.0}, {-0.05, 0.0, 0.0}}, {{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}},
    {"tenth of c across", {{0.0, 0.3, 0.0}, {0.1 * C, 0.0, 0.0}}, {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}}},
    {"tenth of c away", {{0.0, 0.0, 0.4}, {0.0, 0.0, 0.1 * C}}, {{0.0, 0.0, 0.0}, {0.0, 1e-3, 0.0}}},
};

LightTimeStatus solve(const Case& c, double t, LightTimeSolution& out) {
  return solve_light_time(
      [&](double tb, Vec3& r, Vec3& v) {
        r = c.body.at(tb);
        v = c.body.v;
        return true;
      },
      t, c.observer.at(t), c.observer.v, C, out);
}

TEST(LightTime, AgreesWithTheClosedFormOfStraightLineMotion) {
  for (const Case& c : CASES) {
    LightTimeSolution s;
    ASSERT_EQ(solve(c, T0, s), LightTimeStatus::ok) << c.name;
    const double tau = closed_form_tau(c.body, c.observer, T0, C);
    // 1e-12 days is 0.1 microsecond; the contraction (v/c at most 0.1)
    // leaves the last pass far closer than its own step.
    EXPECT_NEAR(s.tau_days, tau, 1e-12) << c.name;
    EXPECT_NEAR(s.distance_au, C * tau, 1e-12 * C) << c.name;
    const Vec3 rho = obs::sub(c.body.at(T0 - tau), c.observer.at(T0));
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(s.rho_au[j], rho[j], 1e-12 * C) << c.name;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(s.body_v_au_per_day[j], c.body.v[j]) << c.name;
    EXPECT_GE(s.iterations, 2) << c.name;
  }
}

// A fourth-order central difference of f at T0, step h.
template <class F>
auto derivative(F f, double h) {
  const auto f1 = f(T0 - 2.0 * h);
  const auto f2 = f(T0 - h);
  const auto f3 = f(T0 + h);
  const auto f4 = f(T0 + 2.0 * h);
  return std::array{f1, f2, f3, f4};
}

TEST(LightTime, RatesAgreeWithTheClosedFormsRateOfChange) {
  // Steps of 8.6 s: the truncation error of the stencil is below 1e-12 of
  // the rate even for the flyby, which turns its line of sight in an hour;
  // the rounding of the differences stays near 1e-9 of it.
  const double h = 1e-4;
  const auto stencil = [h](double f1, double f2, double f3, double f4) {
    return (8.0 * (f3 - f2) - (f4 - f1)) / (12.0 * h);
  };
  for (const Case& c : CASES) {
    LightTimeSolution s;
    ASSERT_EQ(solve(c, T0, s), LightTimeStatus::ok) << c.name;
    const double tolerance = 1e-8 * obs::norm(obs::sub(c.body.v, c.observer.v));

    const auto d = derivative([&](double t) { return C * closed_form_tau(c.body, c.observer, t, C); }, h);
    EXPECT_NEAR(s.range_rate_au_per_day, stencil(d[0], d[1], d[2], d[3]), tolerance) << c.name;

    const auto rho = derivative(
        [&](double t) {
          return obs::sub(c.body.at(t - closed_form_tau(c.body, c.observer, t, C)), c.observer.at(t));
        },
        h);
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(s.rho_dot_au_per_day[j], stencil(rho[0][j], rho[1][j], rho[2][j], rho[3][j]),
                  tolerance)
          << c.name << " axis " << j;
    }
  }
}

TEST(LightTime, SaysWhenTheStateIsMissingOrTheIterationDoesNotContract) {
  LightTimeSolution s;
  // The body's state is refused at the second pass (a time outside the
  // integration).
  int calls = 0;
  EXPECT_EQ(solve_light_time(
                [&](double, Vec3& r, Vec3& v) {
                  r = {1.0, 0.0, 0.0};
                  v = {};
                  return ++calls < 2;
                },
                T0, {}, {}, C, s),
            LightTimeStatus::state_unavailable);

  // A non-finite position is refused too.
  EXPECT_EQ(solve_light_time(
                [&](double, Vec3& r, Vec3& v) {
                  r = {NAN, 0.0, 0.0};
                  v = {};
                  return true;
                },
                T0, {}, {}, C, s),
            LightTimeStatus::state_unavailable);

  // A body approaching faster than light: each pass finds it farther
  // back, and the fixed point runs away.
  const Line runaway{{1.0, 0.0, 0.0}, {-2.0 * C, 0.0, 0.0}};
  EXPECT_EQ(solve_light_time(
                [&](double tb, Vec3& r, Vec3& v) {
                  r = runaway.at(tb);
                  v = runaway.v;
                  return true;
                },
                T0, {}, {}, C, s),
            LightTimeStatus::not_converged);
}

}  // namespace
}  // namespace apophis

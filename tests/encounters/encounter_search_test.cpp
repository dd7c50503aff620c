// The search for minima inside steps, on problems with known answers: the
// real integrator steps a zero, polynomial or Keplerian force, and the
// "other body" is a fixed or uniformly moving point.  No ephemeris.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/seed_encounters.h"
#include "dynamics/radau.h"
#include "dynamics/radau_steps.h"
#include "orbit/magnitude.h"

namespace apophis {
namespace {

// --- The other body: a point moving uniformly ---------------------------

Vec3 body_at_t0;
Vec3 body_velocity;
double body_t0 = 0.0;

void moving_body(double t, Vec3& r, Vec3& v) {
  const double dt = t - body_t0;
  r = {body_at_t0.x + body_velocity.x * dt, body_at_t0.y + body_velocity.y * dt,
       body_at_t0.z + body_velocity.z * dt};
  v = body_velocity;
}

void place_body(const Vec3& r0, const Vec3& v, double t0) {
  body_at_t0 = r0;
  body_velocity = v;
  body_t0 = t0;
}

// --- Forces ---------------------------------------------------------------

struct ZeroForce {
  void operator()(double, const Vec3&, Vec3& acc) const { acc = Vec3{}; }
};

// Depends on time only, linearly: the integrator's polynomial is exact, and
// each step's coefficients differ from the others'.
struct LinearInTimeForce {
  double t0 = 0.0;
  Vec3 rate;  // AU/day^3
  void operator()(double t, const Vec3&, Vec3& acc) const {
    const double s = t - t0;
    acc = {rate.x * s, rate.y * s, rate.z * s};
  }
};

struct TwoBodyForce {
  double mu = square(GAUSS_K);
  void operator()(double, const Vec3& r, Vec3& acc) const {
    const double rho = 1.0 / std::sqrt((square(r.x) + square(r.y)) + square(r.z));
    const double w = ((-mu * rho) * rho) * rho;
    acc = {r.x * w, r.y * w, r.z * w};
  }
};

void collect(const Approach& a, void* context) {
  static_cast<std::vector<Approach>*>(context)->push_back(a);
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double norm(const Vec3& a) { return std::sqrt(dot3(a, a)); }

// Integrates from (t0, r0, v0) with the given force, steps of size h (fixed,
// or adaptive from h on), until t_stop, feeding every step to the search.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    search = std::make_unique<EncounterSearch>();
    encounter_search_init(*search, moving_body, 0.0, collect, &found);
    radau_init_constants();
    radau_reset();
  }

  template <typename Force>
  void integrate(Force force, double t0, const Vec3& r0, const Vec3& v0, double h, bool adaptive,
                 double t_stop) {
    search->t_stop = t_stop;
    RunState s;
    s.t_start = s.t_end = t0;
    s.r_start = s.r_end = r0;
    s.v_start = s.v_end = v0;
    s.h = h;
    while (t_stop - 1e-12 > s.t_end) {
      if (adaptive) {
        radau_step_adaptive_with(force, s.h, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end,
                                 s.v_end);
      } else {
        radau_step_fixed_with(force, h, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
      }
      encounter_search_step(*search, s);
    }
    encounter_search_finish(*search);
  }

  std::unique_ptr<EncounterSearch> search;
  std::vector<Approach> found;
};

constexpr double SECOND = 1.0 / 86400.0;

// --- Straight-line flybys: the minimum in closed form ---------------------

struct FlybyCase {
  const char* name;
  double miss;        // AU, closest distance
  double speed;       // AU/day, relative speed
  double h;           // day
  bool adaptive;      // steps grow by 1.4 from h on
  int expected;       // approaches reported within ENCOUNTER_DISTANCE_LIMIT
};

class Flyby : public SearchTest, public ::testing::WithParamInterface<FlybyCase> {};

// The asteroid moves uniformly (no force) and the body moves uniformly too,
// so the minimum of |g| is that of a straight relative path: at t* with
// distance b and speed |u - w|.  The relative velocity enters through
// g' = v - v_body; ignoring the body's velocity would move t*.
TEST_P(Flyby, TimeDistanceSpeedAndMagnitudeOfTheClosedForm) {
  const FlybyCase& c = GetParam();
  // Times and fixed steps are short binary fractions, so that the
  // integrator's clock keeps exact pace with the analytic path.
  const double t_star = 60000.25;
  const Vec3 body0{1.0, 0.0, 0.0};
  const Vec3 w{0.0, 0.0172, 0.0};  // about the Earth's speed, AU/day
  place_body(body0, w, t_star);
  // Relative path along (0.6, 0.8, 0), through body0 + miss (-0.8, 0.6, 0)
  // at t*: the miss vector is not normal to the body's velocity, so g.v
  // and g.(v - w) differ at t*.
  const Vec3 du{0.6 * c.speed, 0.8 * c.speed, 0.0};
  const Vec3 u{du.x + w.x, du.y + w.y, du.z + w.z};
  const Vec3 at_star{body0.x - 0.8 * c.miss, body0.y + 0.6 * c.miss, body0.z};
  const double t0 = t_star - 3.75;
  const Vec3 r0{at_star.x - u.x * 3.75, at_star.y - u.y * 3.75, at_star.z - u.z * 3.75};

  integrate(ZeroForce{}, t0, r0, u, c.h, c.adaptive, t_star + 4.0);

  ASSERT_EQ(found.size(), static_cast<size_t>(c.expected));
  if (c.expected == 0) return;
  const Approach& a = found[0];
  EXPECT_NEAR(a.t_min, t_star, 0.01 * SECOND);
  EXPECT_NEAR(a.distance, c.miss, 1e-12 + 1e-9 * c.miss);
  EXPECT_NEAR(a.speed, c.speed, 1e-12);
  // The magnitude of the state at the found time (the phase angle turns
  // fast in a close pass, so the time's last milliseconds matter there).
  const double dt = a.t_min - t_star;
  const Vec3 r{at_star.x + u.x * dt, at_star.y + u.y * dt, at_star.z + u.z * dt};
  Vec3 rb;
  Vec3 vb;
  moving_body(a.t_min, rb, vb);
  EXPECT_NEAR(a.magnitude, apparent_magnitude(ABSOLUTE_MAGNITUDE_H, SLOPE_PARAMETER_G, r, sub(r, rb)),
              1e-9);
  EXPECT_FALSE(window_cut(a));
}

const FlybyCase FLYBY_CASES[] = {
    {"grazing_fast_small_steps", 4e-5, 0.02, 1.0 / 128.0, false, 1},
    {"lunar_distance", 0.0025, 0.005, 0.25, false, 1},
    {"slow_long_steps", 0.05, 0.002, 2.5, false, 1},
    {"growing_steps", 0.01, 0.01, 0.0625, true, 1},
    {"just_inside_the_limit", 0.199, 0.01, 1.0, false, 1},
    {"just_outside_the_limit", 0.201, 0.01, 1.0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Flyby, ::testing::ValuesIn(FLYBY_CASES),
                         [](const ::testing::TestParamInfo<FlybyCase>& i) {
                           return std::string(i.param.name);
                         });

// --- A minimum at or near a step boundary ---------------------------------

struct BoundaryCase {
  const char* name;
  double offset;  // day: the minimum's time minus the step boundary
};

class Boundary : public SearchTest, public ::testing::WithParamInterface<BoundaryCase> {};

// Fixed steps of 1/4 day put a boundary at tb.  With the offset 0 every
// number is a short binary fraction: the asteroid reaches x = 1 exactly at
// tb and the range rate there is exactly 0, at the end of one step and the
// start of the next.  Each case must give one approach, not zero or two.
TEST_P(Boundary, MinimumIsFoundOnce) {
  const BoundaryCase& c = GetParam();
  const double tb = 60000.0;
  const double h = 0.25;
  place_body({1.0, 0.0, 0.0}, {}, tb);
  const double t_star = tb + c.offset;
  const Vec3 u{1.0 / 64.0, 0.0, 0.0};
  const Vec3 r0{1.0 - u.x * (2.0 + c.offset), 1.0 / 128.0, 0.0};

  integrate(ZeroForce{}, tb - 2.0, r0, u, h, false, tb + 2.0);

  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].t_min, t_star, 0.01 * SECOND);
  EXPECT_NEAR(found[0].distance, 1.0 / 128.0, 1e-15);
}

const BoundaryCase BOUNDARY_CASES[] = {
    {"on_the_boundary", 0.0},
    {"a_nanoday_after", 1e-9},
    {"a_nanoday_before", -1e-9},
    {"a_second_after", 1.0 / 86400.0},
    {"a_second_before", -1.0 / 86400.0},
    {"on_an_interior_sample", 0.25 / 8.0},
    {"mid_step", 0.125},
};

INSTANTIATE_TEST_SUITE_P(Cases, Boundary, ::testing::ValuesIn(BOUNDARY_CASES),
                         [](const ::testing::TestParamInfo<BoundaryCase>& i) {
                           return std::string(i.param.name);
                         });

// Several minima inside one step: x - 1 = c s (s^2 - 1/4), s = t - tc, has
// three zeros 0.5 day apart, all inside the middle step of 1.2 days, with
// maxima of the distance between them.  The force is linear in time, so
// the integrator's polynomial is exact; the search must sample within the
// step to separate them.
TEST_F(SearchTest, SeveralMinimaInsideOneStepAreEachFound) {
  const double tc = 60000.0;
  const double c = 0.004;
  const double miss = 0.001;
  place_body({1.0, 0.0, 0.0}, {}, tc);
  LinearInTimeForce force;
  force.t0 = tc;
  force.rate = {6.0 * c, 0.0, 0.0};
  const double s0 = -1.8;
  const Vec3 r0{1.0 + c * s0 * (s0 * s0 - 0.25), miss, 0.0};
  const Vec3 v0{c * (3.0 * s0 * s0 - 0.25), 0.0, 0.0};

  integrate(force, tc + s0, r0, v0, 1.2, false, tc + 1.8);

  ASSERT_EQ(found.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(found[k].t_min, tc + 0.5 * (k - 1), 0.01 * SECOND) << k;
    EXPECT_NEAR(found[k].distance, miss, 1e-12) << k;
  }
}

// --- Pericentre of a Kepler orbit ---------------------------------------

// From aphelion the pericentre follows half a period later; the body is the
// attracting centre itself.  Two revolutions give two pericentres and no
// report at the aphelia between them (maxima of the distance).  With the
// body at the Sun the phase angle is 0 and V = H + 10 log10 r.  (At zero
// phase the H-G law's tan(alpha/2)^0.63 turns rounding in alpha into
// magnitude noise of 1e-5, so the brightest moment is checked elsewhere.)
TEST_F(SearchTest, KeplerPericentresAtTheirAnalyticTimes) {
  const double mu = square(GAUSS_K);
  const double a = 1.0;
  const double e = 0.5;
  const double period = 2.0 * M_PI * std::sqrt(a * a * a / mu);
  const double q = a * (1.0 - e);
  const double Q = a * (1.0 + e);
  const double v_peri = std::sqrt(mu * (1.0 + e) / q);
  const double v_aph = std::sqrt(mu * (1.0 - e) / Q);
  const double t0 = 60000.0;
  place_body({}, {}, t0);
  search->distance_limit = 1.0;

  integrate(TwoBodyForce{}, t0, {-Q, 0.0, 0.0}, {0.0, -v_aph, 0.0}, 1.0, true, t0 + 2.0 * period);

  ASSERT_EQ(found.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const Approach& p = found[k];
    const double t_peri = t0 + (0.5 + k) * period;
    EXPECT_NEAR(p.t_min, t_peri, 0.1 * SECOND) << k;
    EXPECT_NEAR(p.distance, q, 1e-9) << k;
    EXPECT_NEAR(p.speed, v_peri, 1e-9) << k;
    EXPECT_NEAR(p.magnitude, ABSOLUTE_MAGNITUDE_H + 10.0 * std::log10(q), 1e-4) << k;
  }
}

// --- The brightest moment, steps before the minimum ------------------------

// Analytic path under LinearInTimeForce from (t0, r0, v0).
Vec3 polynomial_path(const LinearInTimeForce& f, double t0, const Vec3& r0, const Vec3& v0,
                     double t) {
  const double s = t - t0;
  const double s0 = t0 - f.t0;
  Vec3 r;
  for (int c = 0; c < 3; ++c) {
    // a(s) = rate (s0 + s): v = v0 + rate (s0 s + s^2/2), r = r0 + v0 s + rate (s0 s^2/2 + s^3/6)
    r[c] = r0[c] + v0[c] * s + f.rate[c] * (s0 * s * s / 2.0 + s * s * s / 6.0);
  }
  return r;
}

// The asteroid comes in from beyond the body (seen from the Sun at the
// origin), so it is brightest before the minimum, at small phase and
// distance, and fades once it crosses towards the Sun.  Steps of 0.05 day
// put the brightest moment several kept steps back; a peer scan of the
// analytic path at one-second spacing gives the answer.  The force varies
// with time, so each kept step has coefficients of its own.
TEST_F(SearchTest, BrightestBeforeTheMinimumMatchesAScanOfTheAnalyticPath) {
  const double t0 = 60000.0;
  LinearInTimeForce force;
  force.t0 = t0 + 2.0;
  force.rate = {1e-6, -2e-6, 5e-7};
  const Vec3 body{1.0, 0.0, 0.0};
  place_body(body, {}, t0);
  const Vec3 r0{1.04, 0.002, 0.0};
  const Vec3 v0{-0.01, 0.0, 0.0005};

  integrate(force, t0, r0, v0, 0.05, false, t0 + 8.0);

  ASSERT_EQ(found.size(), 1u);
  const Approach& a = found[0];
  EXPECT_FALSE(window_cut(a));
  double best_t = 0.0;
  double best_m = 1e9;
  double min_t = 0.0;
  double min_d = 1e9;
  for (double t = a.t_min - 1.0; t <= a.t_min + 1.0; t += SECOND) {
    const Vec3 r = polynomial_path(force, t0, r0, v0, t);
    const Vec3 g = sub(r, body);
    const double m = apparent_magnitude(ABSOLUTE_MAGNITUDE_H, SLOPE_PARAMETER_G, r, g);
    if (m < best_m) {
      best_m = m;
      best_t = t;
    }
    if (norm(g) < min_d) {
      min_d = norm(g);
      min_t = t;
    }
  }
  EXPECT_NEAR(a.t_min, min_t, 1.0 * SECOND);
  EXPECT_NEAR(a.distance, min_d, 1e-10);
  EXPECT_LT(a.t_brightest, a.t_min - 0.1);  // the case is meant to look back
  EXPECT_NEAR(a.t_brightest, best_t, 1.0 * SECOND);
  EXPECT_NEAR(a.brightest, best_m, 1e-6);
  EXPECT_LE(a.brightest, best_m + 1e-9);
}

// A kept step evaluates later exactly as it did while it was the current one,
// and the current step is left as it was.
TEST_F(SearchTest, KeptStepsEvaluateAsWhenCurrent) {
  LinearInTimeForce force;
  force.t0 = 60000.0;
  force.rate = {1e-4, -3e-4, 2e-4};
  RunState s;
  s.t_start = s.t_end = 60000.0;
  s.r_start = s.r_end = {1.0, 0.1, 0.0};
  s.v_start = s.v_end = {0.0, 0.01, 0.001};
  auto rec = std::make_unique<StepRecord[]>(3);
  Vec3 r_then[3];
  Vec3 v_then[3];
  for (int k = 0; k < 3; ++k) {
    radau_step_fixed_with(force, 0.7, s.t_start, s.r_start, s.v_start, s.t_end, s.r_end, s.v_end);
    record_step(s, rec[k]);
    radau_position_at(0.3, s.r_start, s.v_start, r_then[k], v_then[k]);
  }
  Vec3 r_now;
  Vec3 v_now;
  for (int k = 0; k < 3; ++k) {
    step_state_at(rec[k], 0.3, r_now, v_now);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(r_now[c], r_then[k][c]) << k;
      EXPECT_EQ(v_now[c], v_then[k][c]) << k;
    }
  }
  radau_position_at(0.7, s.r_start, s.v_start, r_now, v_now);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(r_now[c], s.r_end[c]);
}

// --- Windows cut short ------------------------------------------------------

struct WindowCase {
  const char* name;
  double h;           // fixed step, day
  double run_before;  // day of integration before the minimum
  double run_after;   // and after it
  double expect_start_after;  // window_start lies at or after t* + this
  double expect_end_before;   // window_end lies at or before t* + this
};

class Window : public SearchTest, public ::testing::WithParamInterface<WindowCase> {};

// An approach is never dropped for want of steps around it: a run that
// starts or ends within a day of the minimum, or steps so small that the
// ring holds less than the window, cut the window, and the report says so.
TEST_P(Window, CutWindowsAreReportedAndSearchedWithinTheirBounds) {
  const WindowCase& c = GetParam();
  const double t_star = 60000.0;
  place_body({1.0, 0.0, 0.0}, {}, t_star);
  const Vec3 u{-0.01, 0.0, 0.0};
  const Vec3 r0{1.0 - u.x * c.run_before, 0.001, 0.0};

  integrate(ZeroForce{}, t_star - c.run_before, r0, u, c.h, false, t_star + c.run_after);

  ASSERT_EQ(found.size(), 1u);
  const Approach& a = found[0];
  EXPECT_NEAR(a.t_min, t_star, 0.01 * SECOND);
  EXPECT_TRUE(window_cut(a));
  EXPECT_GE(a.window_start, t_star + c.expect_start_after - 1e-9);
  EXPECT_LE(a.window_end, t_star + c.expect_end_before + 1e-9);
  EXPECT_GE(a.t_brightest, a.window_start);
  EXPECT_LE(a.t_brightest, a.window_end);

  std::FILE* f = std::tmpfile();
  print_encounter_line(f, a);
  std::rewind(f);
  char line[512];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr) << "no note on the cut window";
  EXPECT_EQ(line[0], '#');
  EXPECT_NE(std::string(line).find("only"), std::string::npos) << line;
  std::fclose(f);
}

const WindowCase WINDOW_CASES[] = {
    // 1024 steps of 0.001 day reach back 1.024 days from the newest step,
    // which ends a day after the minimum: the window starts near t* - 0.02.
    {"steps_too_small_for_the_ring", 0.001, 1.5, 1.5, -0.03, 1.0},
    {"run_ends_after_half_a_day", 0.125, 1.5, 0.5, -1.0, 0.5},
    {"run_starts_a_quarter_day_before", 0.0625, 0.25, 1.5, -0.25, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, Window, ::testing::ValuesIn(WINDOW_CASES),
                         [](const ::testing::TestParamInfo<WindowCase>& i) {
                           return std::string(i.param.name);
                         });

// A minimum after t_stop (inside the last step, which may end beyond it)
// belongs to no report: the span ends at t_stop.
TEST_F(SearchTest, MinimumPastTheStopTimeIsNotReported) {
  const double t_star = 60000.6;
  place_body({1.0, 0.0, 0.0}, {}, t_star);
  const Vec3 u{-0.01, 0.0, 0.0};
  // Steps of 1 day from 59998: the stop at 60000.5 is served by the step
  // 60000 to 60001, which holds the minimum at 60000.6.
  integrate(ZeroForce{}, 59998.0, {1.0 + 0.01 * 2.6, 0.001, 0.0}, u, 1.0, false, 60000.5);
  EXPECT_TRUE(found.empty());
}

// More open approaches than the search holds: the oldest is completed early,
// none is lost and the order is kept.  A body circling fast makes many
// minima within one day.
TEST_F(SearchTest, ManyMinimaWithinADayAreAllReportedInOrder) {
  const double t0 = 60000.0;
  place_body({1.0, 0.0, 0.0}, {}, t0);
  // The asteroid circles the fixed body at 0.001 AU off-centre: the distance
  // to the body then has one minimum per revolution.  A circle needs a
  // force: the centripetal acceleration towards (1.002, 0, 0).
  struct Circle {
    double omega2;
    void operator()(double, const Vec3& r, Vec3& acc) const {
      acc = {-omega2 * (r.x - 1.002), -omega2 * r.y, 0.0};
    }
  };
  const double period = 0.1;  // day
  const double omega = 2.0 * M_PI / period;
  const double radius = 0.001;
  integrate(Circle{omega * omega}, t0, {1.002 + radius, 0.0, 0.0}, {0.0, omega * radius, 0.0},
            0.002, false, t0 + 2.0);
  // Minima at t0 + period/2 + k period, distance 0.001; 20 of them.
  ASSERT_EQ(found.size(), 20u);
  for (size_t k = 0; k < found.size(); ++k) {
    EXPECT_NEAR(found[k].t_min, t0 + period * (0.5 + static_cast<double>(k)), 1.0 * SECOND) << k;
    EXPECT_NEAR(found[k].distance, 0.001, 1e-9) << k;
  }
}

}  // namespace
}  // namespace apophis

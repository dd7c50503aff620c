// Events: the refinement of extrema and crossings against closed forms,
// and the events of a whole pass against a brute-force scan of the same
// observations at one-second steps.
#include "observing/events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "observing/elementary.h"
#include "observing/pass_events.h"
#include "observing/straight_line_world.h"

namespace apophis {
namespace {

constexpr double SECOND = 1.0 / SECONDS_PER_DAY;  // days

// A wave with a closed form: f(t) = sin(w (t - t0)) + 0.2, period 0.9 day.
constexpr double T0 = 62239.6;
constexpr double W = obs::TWO_PI / 0.9;
double wave(double t) { return std::sin(W * (t - T0)) + 0.2; }

TEST(Events, CrossingsOfALevelAgreeWithTheClosedForm) {
  const auto f = [](double t) { return wave(t); };
  const double level = 0.5;  // sin = 0.3
  const std::vector<Sample> samples = sample_function(f, T0, T0 + 2.0, 96);
  const std::vector<Crossing> c = level_crossings(f, samples, level);
  // Upward at asin(0.3)/w + k P, downward at (pi - asin(0.3))/w + k P.
  const double up = std::asin(0.3) / W;
  const double down = (obs::PI - std::asin(0.3)) / W;
  const double expected[] = {up, down, up + 0.9, down + 0.9, up + 1.8};
  ASSERT_EQ(c.size(), 5u);
  for (std::size_t k = 0; k < c.size(); ++k) {
    EXPECT_NEAR(c[k].t, T0 + expected[k], EVENT_TOLERANCE_DAYS) << k;
    EXPECT_EQ(c[k].rising, k % 2 == 0) << k;
  }
}

TEST(Events, AGrazeBetweenTwoSamplesIsFoundFromItsExtremum) {
  const auto f = [](double t) { return wave(t); };
  // Samples 0.042 day apart, none within 0.003 day of a top or a bottom;
  // above 1.1999 only for 0.004 day around each top (sin >= 0.9999), and
  // below -0.7999 as briefly around each bottom.
  const std::vector<Sample> samples = sample_function(f, T0 + 0.02, T0 + 2.02, 48);
  EXPECT_TRUE(level_crossings(f, samples, 1.1999).empty());
  EXPECT_TRUE(level_crossings(f, samples, -0.7999).empty());
  const double a = std::asin(0.9999) / W;
  for (const auto& [level, first, second] : {std::tuple{1.1999, a, obs::PI / W - a},
                                             std::tuple{-0.7999, obs::PI / W + a, 2.0 * obs::PI / W - a}}) {
    const std::vector<Crossing> c = level_crossings_with_grazes(f, samples, level);
    ASSERT_EQ(c.size(), 4u) << level;
    for (std::size_t k = 0; k < c.size(); ++k) {
      const double expected = T0 + (k % 2 == 0 ? first : second) + 0.9 * static_cast<double>(k / 2);
      EXPECT_NEAR(c[k].t, expected, EVENT_TOLERANCE_DAYS) << level << " " << k;
      EXPECT_EQ(c[k].rising, (k % 2 == 0) == (level > 0.0)) << level << " " << k;
    }
  }
}

TEST(Events, ExtremaAgreeWithTheClosedFormAndTheSpanEndsCount) {
  const auto f = [](double t) { return wave(t); };
  const std::vector<Sample> samples = sample_function(f, T0, T0 + 2.0, 50);
  const std::vector<ExtremumEvent> maxima = local_extrema(f, samples, Extremum::maximum);
  const std::vector<ExtremumEvent> minima = local_extrema(f, samples, Extremum::minimum);
  ASSERT_EQ(maxima.size(), 2u);
  ASSERT_EQ(minima.size(), 2u);
  for (std::size_t k = 0; k < maxima.size(); ++k) {
    // Golden-section search on a parabolic top: time to 1e-6 day, height
    // to the square of it.
    EXPECT_NEAR(maxima[k].t, T0 + 0.225 + 0.9 * static_cast<double>(k), 2 * EVENT_TOLERANCE_DAYS);
    EXPECT_NEAR(maxima[k].value, 1.2, 1e-9);
    EXPECT_FALSE(maxima[k].at_span_end);
  }
  for (std::size_t k = 0; k < minima.size(); ++k) {
    EXPECT_NEAR(minima[k].t, T0 + 0.675 + 0.9 * static_cast<double>(k), 2 * EVENT_TOLERANCE_DAYS);
    EXPECT_NEAR(minima[k].value, -0.8, 1e-9);
  }

  // On a rising stretch the span's extrema are its ends.
  const std::vector<Sample> rising = sample_function(f, T0 - 0.2, T0 + 0.2, 10);
  ExtremumEvent lowest;
  ExtremumEvent highest;
  ASSERT_TRUE(span_extremum(f, rising, Extremum::minimum, lowest));
  ASSERT_TRUE(span_extremum(f, rising, Extremum::maximum, highest));
  EXPECT_TRUE(lowest.at_span_end);
  EXPECT_EQ(lowest.t, T0 - 0.2);
  EXPECT_TRUE(highest.at_span_end);
  EXPECT_EQ(highest.t, T0 + 0.2);
}

TEST(Events, GapsFlatRunsAndEmptySpansAreHandled) {
  // No value in the middle of the span: crossings and extrema beside the
  // gap are not invented, those away from it are still found.
  const auto gappy = [](double t) {
    return (t > T0 + 0.8 && t < T0 + 1.0) ? std::numeric_limits<double>::quiet_NaN() : wave(t);
  };
  const std::vector<Sample> samples = sample_function(gappy, T0, T0 + 2.0, 96);
  const std::vector<Crossing> c = level_crossings(gappy, samples, 0.5);
  for (const Crossing& x : c) EXPECT_FALSE(x.t > T0 + 0.8 && x.t < T0 + 1.0);
  EXPECT_EQ(c.size(), 4u);  // the rise at 0.9 + 0.034 falls in the gap

  // A flat top counts once.
  const auto flat = [](double t) { return std::fmin(wave(t), 1.0); };
  const std::vector<Sample> flat_samples = sample_function(flat, T0, T0 + 0.9, 90);
  EXPECT_EQ(local_extrema(flat, flat_samples, Extremum::maximum).size(), 1u);

  // Nothing to find.
  EXPECT_TRUE(sample_function(flat, T0, T0 + 1.0, 0).empty());
  ExtremumEvent e;
  EXPECT_FALSE(span_extremum(flat, {}, Extremum::minimum, e));
  const auto nothing = [](double) { return std::numeric_limits<double>::quiet_NaN(); };
  EXPECT_FALSE(span_extremum(nothing, sample_function(nothing, T0, T0 + 1.0, 4),
                             Extremum::maximum, e));
}

// ---- A whole pass against a brute-force scan ----

// The body passes 38000 km from the Earth's centre at 21:46 TDB at
// 7.4 km/s: from Lisbon it rises at 18:51 UTC, culminates at 76 degrees and
// sets at 23:36, brightest (magnitude 3.4) before closest (31900 km).
const line_world::Line PASS =
    line_world::flyby(62239.9072, 38000.0, {-0.5, 0.35, 0.79}, 7.4, {0.8, 0.5, -0.3});

const auto planets = [](double t, BodyStates& s) { return line_world::planets(t, s); };
const auto body = [](double t, Vec3& r, Vec3& v) {
  r = PASS.at(t);
  v = PASS.v;
  return true;
};

struct Scan {
  double closest_t = 0, closest = INFINITY;
  double highest_t = 0, highest = -INFINITY;
  double brightest_t = 0, brightest = INFINITY;
  std::vector<double> crossings;
};

// Every second of the span observed, the events read off the samples.
Scan brute_force(const Observer& observer, const PassSpan& span, const ObservingOptions& options,
                 double min_altitude) {
  Scan s;
  double previous = NAN;
  const long n = std::lround((span.to_utc_mjd - span.from_utc_mjd) / SECOND);
  for (long k = 0; k <= n; ++k) {
    const double t = span.from_utc_mjd + static_cast<double>(k) * SECOND;
    Observation o;
    EXPECT_EQ(observe(observer, pass_time(span, t), body, planets, options, o), ObserveStatus::ok);
    if (o.distance_au < s.closest) {
      s.closest_t = t;
      s.closest = o.distance_au;
    }
    if (o.observed_altitude_rad > s.highest) {
      s.highest_t = t;
      s.highest = o.observed_altitude_rad;
    }
    if (o.magnitude < s.brightest) {
      s.brightest_t = t;
      s.brightest = o.magnitude;
    }
    const double a = o.observed_altitude_rad - min_altitude;
    if (k > 0 && (a >= 0.0) != (previous >= 0.0)) s.crossings.push_back(t - 0.5 * SECOND);
    previous = a;
  }
  return s;
}

struct PassCase {
  const char* name;
  double lon_deg, lat_deg;
  double min_altitude_deg;
  bool refraction;
};

const PassCase PASS_CASES[] = {
    {"Lisbon, horizon", -9.14, 38.72, 0.0, false},
    {"Lisbon, 20 degrees refracted", -9.14, 38.72, 20.0, true},
    {"Cape Town, 10 degrees", 18.42, -33.92, 10.0, false},
    {"Nairobi, refracted horizon", 36.82, -1.29, 0.0, true},
};

TEST(PassEvents, AgreeWithABruteForceScanToASecond) {
  for (const PassCase& c : PASS_CASES) {
    const Observer observer = make_observer({c.lon_deg * DEG_TO_RAD, c.lat_deg * DEG_TO_RAD, 0.0});
    ObservingOptions options;
    options.refraction = c.refraction;
    options.refraction_constants = refraction_constants({10.0, 1010.0, 0.5, 0.574});
    const PassSpan span{62239.70, 62240.02, 5.0 / 1440.0, line_world::TT_MINUS_UTC_S, 0.1};
    const double min_altitude = c.min_altitude_deg * DEG_TO_RAD;
    PassEvents events;
    ASSERT_EQ(find_pass_events(observer, span, body, planets, options, min_altitude, events),
              ObserveStatus::ok);
    const Scan scan = brute_force(observer, span, options, min_altitude);

    ASSERT_EQ(events.horizon.size(), scan.crossings.size()) << c.name;
    ASSERT_GE(events.horizon.size(), 2u) << c.name;
    for (std::size_t k = 0; k < scan.crossings.size(); ++k) {
      EXPECT_NEAR(events.horizon[k].t, scan.crossings[k], SECOND) << c.name << " crossing " << k;
    }
    EXPECT_TRUE(events.horizon.front().rising) << c.name;
    EXPECT_NEAR(events.closest.t, scan.closest_t, SECOND) << c.name;
    EXPECT_LE(events.closest.value, scan.closest) << c.name;
    EXPECT_NEAR(events.highest.t, scan.highest_t, SECOND) << c.name;
    EXPECT_GE(events.highest.value, scan.highest) << c.name;
    EXPECT_NEAR(events.brightest.t, scan.brightest_t, SECOND) << c.name;
    EXPECT_LE(events.brightest.value, scan.brightest) << c.name;
    EXPECT_FALSE(events.closest.at_span_end) << c.name;
  }
}

// The refinement's stated 1e-6 day (0.09 s), not the scan's second: each
// crossing bisected here to 1e-10 day on the same observations, each
// extremum read off a 0.01 s scan about the second found above; the
// events' values are those of the observations at their times.
TEST(PassEvents, AreRefinedToATenthOfASecondWithTheirValues) {
  constexpr double FINE = 0.01 * SECOND;
  for (const PassCase& c : PASS_CASES) {
    SCOPED_TRACE(c.name);
    const Observer observer = make_observer({c.lon_deg * DEG_TO_RAD, c.lat_deg * DEG_TO_RAD, 0.0});
    ObservingOptions options;
    options.refraction = c.refraction;
    options.refraction_constants = refraction_constants({10.0, 1010.0, 0.5, 0.574});
    const PassSpan span{62239.70, 62240.02, 5.0 / 1440.0, line_world::TT_MINUS_UTC_S, 0.1};
    const double min_altitude = c.min_altitude_deg * DEG_TO_RAD;
    PassEvents events;
    ASSERT_EQ(find_pass_events(observer, span, body, planets, options, min_altitude, events),
              ObserveStatus::ok);
    const Scan scan = brute_force(observer, span, options, min_altitude);
    const auto at = [&](double t) {
      Observation o;
      EXPECT_EQ(observe(observer, pass_time(span, t), body, planets, options, o), ObserveStatus::ok);
      return o;
    };

    ASSERT_EQ(events.horizon.size(), scan.crossings.size());
    for (std::size_t k = 0; k < scan.crossings.size(); ++k) {
      double lo = scan.crossings[k] - SECOND;
      double hi = scan.crossings[k] + SECOND;
      const bool lo_above = at(lo).observed_altitude_rad >= min_altitude;
      while (hi - lo > 1e-10) {
        const double mid = 0.5 * (lo + hi);
        ((at(mid).observed_altitude_rad >= min_altitude) == lo_above ? lo : hi) = mid;
      }
      EXPECT_NEAR(events.horizon[k].t, 0.5 * (lo + hi), EVENT_TOLERANCE_DAYS) << "crossing " << k;
    }

    // The extremum of `value` over a 0.01 s scan of +-2 s about t.
    const auto fine_extremum = [&](double t, double sign, auto value) {
      double best_t = t;
      double best = INFINITY;
      for (int k = -200; k <= 200; ++k) {
        const double u = t + k * FINE;
        const double v = sign * value(at(u));
        if (v < best) {
          best = v;
          best_t = u;
        }
      }
      return std::pair{best_t, sign * best};
    };
    const auto [closest_t, closest] =
        fine_extremum(scan.closest_t, 1.0, [](const Observation& o) { return o.distance_au; });
    EXPECT_NEAR(events.closest.t, closest_t, EVENT_TOLERANCE_DAYS + FINE);
    // Values within what 0.09 s from the extremum changes: f'' dt^2 / 2.
    EXPECT_NEAR(events.closest.value, closest, 1e-10 * closest);
    EXPECT_EQ(events.closest.value, at(events.closest.t).distance_au);
    const auto [highest_t, highest] =
        fine_extremum(scan.highest_t, -1.0, [](const Observation& o) { return o.observed_altitude_rad; });
    EXPECT_NEAR(events.highest.t, highest_t, EVENT_TOLERANCE_DAYS + FINE);
    EXPECT_NEAR(events.highest.value, highest, 1e-9);  // radians: 0.0002"
    EXPECT_EQ(events.highest.value, at(events.highest.t).observed_altitude_rad);
    const auto [brightest_t, brightest] =
        fine_extremum(scan.brightest_t, 1.0, [](const Observation& o) { return o.magnitude; });
    EXPECT_NEAR(events.brightest.t, brightest_t, EVENT_TOLERANCE_DAYS + FINE);
    EXPECT_NEAR(events.brightest.value, brightest, 1e-9);
  }
}

TEST(PassEvents, RefusesSpansThatCannotBeSampledAndReportsMissingStates) {
  const PassSpan good{62239.7, 62240.1, 1.0 / 1440.0, 69.184, 0.0};
  EXPECT_EQ(pass_span_error(good), nullptr);
  EXPECT_EQ(pass_step_count(good), 576);
  PassSpan s = good;
  s.step_days = 0.0;
  EXPECT_NE(pass_span_error(s), nullptr);
  s.step_days = -1.0;
  EXPECT_NE(pass_span_error(s), nullptr);
  s = good;
  s.to_utc_mjd = s.from_utc_mjd - 0.1;
  EXPECT_NE(pass_span_error(s), nullptr);
  s = good;
  s.step_days = 1e-9;
  EXPECT_NE(pass_span_error(s), nullptr);
  s = good;
  s.ut1_minus_utc_s = NAN;
  EXPECT_NE(pass_span_error(s), nullptr);
  // A last step shorter than the others.
  s = good;
  s.to_utc_mjd = s.from_utc_mjd + 10.5 / 1440.0;
  EXPECT_EQ(pass_step_count(s), 11);

  // A span that runs past the end of the body's states.
  const auto short_body = [](double t, Vec3& r, Vec3& v) {
    r = PASS.at(t);
    v = PASS.v;
    return t < 62240.0;
  };
  const Observer observer = make_observer({0.0, 0.7, 0.0});
  PassEvents events;
  EXPECT_EQ(find_pass_events(observer, good, short_body, planets, ObservingOptions{}, 0.0, events),
            ObserveStatus::body_unavailable);
}

}  // namespace
}  // namespace apophis

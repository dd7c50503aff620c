// Events over a span, from a scalar function of time sampled on a grid and
// refined between the samples: minima and maxima (closest approach,
// highest altitude, greatest brightness) by golden-section search, and
// crossings of a level (rise and set above a given altitude) by bisection.
//
// Times are MJDs (any scale, the caller's); the function returns a value,
// or NaN where it cannot be evaluated (refinement then stops at the last
// good bracket).  The sampling step must be shorter than the features
// sought: two minima or two crossings within one step are not told apart.
// Results are found to tolerance_days (1e-6 d, 0.09 s, by default).
#pragma once

#include <span>
#include <vector>

#include "observing/function_ref.h"

namespace apophis {

using ScalarFunction = FunctionRef<double(double t)>;

struct Sample {
  double t = 0.0;
  double value = 0.0;
};

constexpr double EVENT_TOLERANCE_DAYS = 1e-6;

enum class Extremum { minimum, maximum };

struct ExtremumEvent {
  double t = 0.0;
  double value = 0.0;
  bool at_span_end = false;  // the extreme value of the span lies at its first or last sample
};

// Samples f at n + 1 evenly spaced times from t0 to t1 (n >= 1).
std::vector<Sample> sample_function(ScalarFunction f, double t0, double t1, int n);

// Golden-section search for the extremum of f bracketed by a < b < c
// (f(b) no worse than f(a) and f(c)); writes its value.  A NaN of f ends
// the search at the best point so far; an infinity is a value like others.
double refine_extremum(ScalarFunction f, Extremum kind, double a, double b, double c,
                       double tolerance_days, double& value);

// Every interior local extremum of the samples, refined; in time order.
std::vector<ExtremumEvent> local_extrema(ScalarFunction f, std::span<const Sample> samples,
                                         Extremum kind,
                                         double tolerance_days = EVENT_TOLERANCE_DAYS);

// The extremum of the whole span: the best refined interior extremum, or
// the better end of the span when no interior one beats it.  False when no
// sample is finite.
bool span_extremum(ScalarFunction f, std::span<const Sample> samples, Extremum kind,
                   ExtremumEvent& event, double tolerance_days = EVENT_TOLERANCE_DAYS);

struct Crossing {
  double t = 0.0;
  bool rising = false;  // f goes from below the level to above it
};

// Every crossing of level between consecutive samples, by bisection; in time
// order.  A sample exactly at the level counts as above it.
std::vector<Crossing> level_crossings(ScalarFunction f, std::span<const Sample> samples,
                                      double level,
                                      double tolerance_days = EVENT_TOLERANCE_DAYS);

// level_crossings, and also the two crossings of a feature narrower than
// the step: an interior maximum whose three samples lie below the level but
// whose refined value reaches it (a graze), or the same for a minimum above
// it.  In time order.
std::vector<Crossing> level_crossings_with_grazes(ScalarFunction f, std::span<const Sample> samples,
                                                  double level,
                                                  double tolerance_days = EVENT_TOLERANCE_DAYS);

}  // namespace apophis

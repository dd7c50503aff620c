/*
 * Finds extrema and level crossings of a scalar function of time in two stages: a coarse grid of
 * samples brackets an event, then further calls of the function narrow the bracket. The samples
 * must come from the same function and run forward in time, since their times become the ends of
 * the brackets. Maxima are sought as minima of the negated value, so one direction of comparison
 * serves both kinds. The graze search joins both stages: it splits the steps around a sample at a
 * refined extremum and bisects each side.
 */
#include "observing/events.h"

#include <cmath>
#include <algorithm>
#include <cstddef>

namespace apophis {

namespace {

constexpr double INV_PHI = 0.6180339887498949;  // 1/phi, the golden section

// Values compared as minima: a maximum of f is a minimum of -f.
double oriented(Extremum kind, double v) { return kind == Extremum::minimum ? v : -v; }

}  // namespace

std::vector<Sample> sample_function(ScalarFunction f, double t0, double t1, int n) {
  std::vector<Sample> samples;
  if (n < 1) return samples;
  samples.reserve(static_cast<std::size_t>(n) + 1);
  const double step = (t1 - t0) / n;
  for (int k = 0; k <= n; ++k) {
    // The last time is t1 itself, because t0 + n * step can round to a value slightly off it.
    const double t = k == n ? t1 : t0 + k * step;
    samples.push_back({t, f(t)});
  }
  return samples;
}

// The probes x1 < x2 cut [a, c] in the golden ratio, so the probe that survives a cut already sits
// where the next pass needs it and one new call of f is enough. A pass keeps 0.618 of the width: 1
// day shrinks to 1e-6 in 29 passes. The result is b or one of the last two probes.
double refine_extremum(ScalarFunction f, Extremum kind, double a, double b, double c,
                       double tolerance_days, double& value) {
  // Golden-section search on [a, c], keeping the best point seen.
  double best_t = b;
  double best = oriented(kind, f(b));
  double x1 = c - INV_PHI * (c - a);
  double x2 = a + INV_PHI * (c - a);
  double f1 = oriented(kind, f(x1));
  double f2 = oriented(kind, f(x2));
  while (c - a > tolerance_days) {
    // NaN ends the search; an infinity is only a value worse than any other.
    if (std::isnan(f1) || std::isnan(f2)) break;
    // With f1 = 2 and f2 = 3 the part beyond x2 is dropped; equal values, two infinities among
    // them, drop the part before x1.
    if (f1 < f2) {
      c = x2;
      x2 = x1;
      f2 = f1;
      x1 = c - INV_PHI * (c - a);
      f1 = oriented(kind, f(x1));
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + INV_PHI * (c - a);
      f2 = oriented(kind, f(x2));
    }
  }
  for (const auto& [t, v] : {std::pair{x1, f1}, std::pair{x2, f2}}) {
    // Written as !(v >= best) so that a finite probe also replaces a NaN found at b.
    if (std::isfinite(v) && !(v >= best)) {
      best = v;
      best_t = t;
    }
  }
  value = oriented(kind, best);
  return best_t;
}

std::vector<ExtremumEvent> local_extrema(ScalarFunction f, std::span<const Sample> samples,
                                         Extremum kind, double tolerance_days) {
  std::vector<ExtremumEvent> events;
  for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
    // For a minimum in 3, 1, 1, 2 the first 1 passes (1 < 3 and not 1 > 1), while the second fails
    // at 1 < 1.
    const double before = oriented(kind, samples[k - 1].value);
    const double here = oriented(kind, samples[k].value);
    const double after = oriented(kind, samples[k + 1].value);
    if (!std::isfinite(before) || !std::isfinite(here) || !std::isfinite(after)) continue;
    // A flat run counts once, at its first sample.
    if (!(here < before) || here > after) continue;
    ExtremumEvent e;
    e.t = refine_extremum(f, kind, samples[k - 1].t, samples[k].t, samples[k + 1].t,
                          tolerance_days, e.value);
    events.push_back(e);
  }
  return events;
}

// An end of the span replaces an interior event only when strictly better, so a tie stays
// interior. When nothing is found, event keeps what the caller had in it.
bool span_extremum(ScalarFunction f, std::span<const Sample> samples, Extremum kind,
                   ExtremumEvent& event, double tolerance_days) {
  bool found = false;
  for (const ExtremumEvent& e : local_extrema(f, samples, kind, tolerance_days)) {
    if (!found || oriented(kind, e.value) < oriented(kind, event.value)) {
      event = e;
      found = true;
    }
  }
  // For an empty span size() - 1 wraps, so the empty() test has to come before samples[k] is read.
  for (const std::size_t k : {std::size_t{0}, samples.size() - 1}) {
    if (samples.empty() || !std::isfinite(samples[k].value)) continue;
    if (!found || oriented(kind, samples[k].value) < oriented(kind, event.value)) {
      event = {samples[k].t, samples[k].value, true};
      found = true;
    }
  }
  return found;
}

std::vector<Crossing> level_crossings(ScalarFunction f, std::span<const Sample> samples,
                                      double level, double tolerance_days) {
  std::vector<Crossing> crossings;
  for (std::size_t k = 1; k < samples.size(); ++k) {
    const double v0 = samples[k - 1].value;
    const double v1 = samples[k].value;
    if (!std::isfinite(v0) || !std::isfinite(v1)) continue;
    const bool above0 = v0 >= level;
    const bool above1 = v1 >= level;
    if (above0 == above1) continue;
    // Keep a below the level and b at or above it (or the reverse).
    double a = samples[k - 1].t;
    double b = samples[k].t;
    // Halving keeps the ends on opposite sides of the level; a step of 0.01 day takes 14 halvings
    // to get below 1e-6. If f has no finite value at the midpoint, the crossing is the middle of
    // the bracket reached so far.
    while (b - a > tolerance_days) {
      const double m = 0.5 * (a + b);
      const double vm = f(m);
      if (!std::isfinite(vm)) break;
      if ((vm >= level) == above0) {
        a = m;
      } else {
        b = m;
      }
    }
    crossings.push_back({0.5 * (a + b), !above0});
  }
  return crossings;
}

std::vector<Crossing> level_crossings_with_grazes(ScalarFunction f, std::span<const Sample> samples,
                                                  double level, double tolerance_days) {
  std::vector<Crossing> crossings = level_crossings(f, samples, level, tolerance_days);
  const std::size_t found = crossings.size();
  // Only triples wholly on one side of the level count; level_crossings found nothing in their
  // steps, so none of its crossings is repeated.
  for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
    const Sample& a = samples[k - 1];
    const Sample& b = samples[k];
    const Sample& c = samples[k + 1];
    if (!std::isfinite(a.value) || !std::isfinite(b.value) || !std::isfinite(c.value)) continue;
    const bool below = a.value < level && b.value < level && c.value < level;
    const bool above = a.value >= level && b.value >= level && c.value >= level;
    Extremum kind;
    if (below && b.value > a.value && b.value >= c.value) {
      kind = Extremum::maximum;
    } else if (above && b.value < a.value && b.value <= c.value) {
      kind = Extremum::minimum;
    } else {
      continue;
    }
    Sample peak;
    peak.t = refine_extremum(f, kind, a.t, b.t, c.t, tolerance_days, peak.value);
    // With level 10, samples 8, 9.5, 9 and a refined peak of 10.2 give a rise before the peak and
    // a fall after it; a peak of 9.9 is still on the samples' side and is dropped.
    if (!std::isfinite(peak.value) || ((peak.value >= level) == above)) continue;
    const Sample before[2] = {a, peak};
    const Sample after[2] = {peak, c};
    for (const Crossing& x : level_crossings(f, before, level, tolerance_days)) crossings.push_back(x);
    for (const Crossing& x : level_crossings(f, after, level, tolerance_days)) crossings.push_back(x);
  }
  if (crossings.size() != found) {
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& x, const Crossing& y) { return x.t < y.t; });
  }
  return crossings;
}

}  // namespace apophis

#include "analysis/keyholes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/clones.h"
#include "analysis/parallel_for.h"

namespace apophis {

namespace {

constexpr double OUTSIDE = std::numeric_limits<double>::infinity();  // no such return
// Golden-section passes are stopped by the tolerance; the bound only guarantees an end.
constexpr int MAX_PASSES = 200;

// A return: the span of the times of its approaches over the grid.
struct Return {
  double first = 0.0;
  double last = 0.0;
};

struct Margin {
  double value = OUTSIDE;  // b / b_capture - 1
  ReturnApproach approach;
};

// The approach of `list` that belongs to return r (the deepest, if more do).
Margin margin_in(const ReturnList& list, const Return& r, double same_return_days) {
  Margin best;
  for (const ReturnApproach& a : list) {
    if (a.time < r.first - same_return_days || a.time > r.last + same_return_days ||
        !(a.capture_radius_km > 0.0)) {
      continue;
    }
    const double m = a.b_km / a.capture_radius_km - 1.0;
    if (m < best.value) {
      best = {m, a};
    }
  }
  return best;
}

std::vector<Return> group_returns(const std::vector<ReturnList>& grid, double same_return_days) {
  std::vector<double> times;
  for (const ReturnList& list : grid) {
    for (const ReturnApproach& a : list) {
      times.push_back(a.time);
    }
  }
  std::sort(times.begin(), times.end());
  std::vector<Return> returns;
  for (const double t : times) {
    if (returns.empty() || t - returns.back().last >= same_return_days) {
      returns.push_back({t, t});
    } else {
      returns.back().last = t;
    }
  }
  return returns;
}

// A piece of line to refine for one return: either a sample inside with its
// outside neighbours (bisect both edges), or a bracket around a local
// minimum (search it first).
struct Candidate {
  std::size_t return_index = 0;
  double low = 0.0;     // outside, or the line's start (clipped)
  double high = 0.0;    // outside, or the line's end (clipped)
  double inside_low = 0.0;   // the first and last samples inside (when known)
  double inside_high = 0.0;
  bool inside_known = false;
  bool clipped_low = false;
  bool clipped_high = false;
};

struct Refined {
  bool found = false;
  Keyhole keyhole;
};

class Refiner {
 public:
  Refiner(const KeyholeScan& scan, const std::vector<Return>& returns, const ReturnsFn& fn)
      : scan_(scan), returns_(returns), fn_(fn) {}

  Margin margin(std::size_t r, double zeta) const {
    return margin_in(fn_(zeta), returns_[r], scan_.same_return_days);
  }

  // Golden-section search for the smallest margin on [a, b].
  double minimise(std::size_t r, double a, double b) const {
    constexpr double INV_PHI = 0.6180339887498949;
    double x1 = b - INV_PHI * (b - a);
    double x2 = a + INV_PHI * (b - a);
    double f1 = margin(r, x1).value;
    double f2 = margin(r, x2).value;
    for (int pass = 0; pass < MAX_PASSES && b - a > scan_.tolerance_km; ++pass) {
      if (f1 < 0.0) {
        return x1;
      }
      if (f2 < 0.0) {
        return x2;
      }
      if (f1 <= f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - INV_PHI * (b - a);
        f1 = margin(r, x1).value;
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + INV_PHI * (b - a);
        f2 = margin(r, x2).value;
      }
    }
    return f1 <= f2 ? x1 : x2;
  }

  // The edge between a point outside and one inside, to the tolerance; the
  // point returned is the last one found inside.
  double edge(std::size_t r, double outside, double inside) const {
    for (int pass = 0; pass < MAX_PASSES && std::fabs(inside - outside) > scan_.tolerance_km;
         ++pass) {
      const double mid = 0.5 * (outside + inside);
      if (margin(r, mid).value < 0.0) {
        inside = mid;
      } else {
        outside = mid;
      }
    }
    return inside;
  }

  Refined refine(const Candidate& c) const {
    Refined out;
    double inside_low = c.inside_low;
    double inside_high = c.inside_high;
    if (!c.inside_known) {
      inside_low = minimise(c.return_index, c.low, c.high);
      if (!(margin(c.return_index, inside_low).value < 0.0)) {
        return out;
      }
      inside_high = inside_low;
    }
    Keyhole& k = out.keyhole;
    k.clipped_low = c.clipped_low;
    k.clipped_high = c.clipped_high;
    k.zeta_low_km = c.clipped_low ? c.low : edge(c.return_index, c.low, inside_low);
    k.zeta_high_km = c.clipped_high ? c.high : edge(c.return_index, c.high, inside_high);
    k.width_m = (k.zeta_high_km - k.zeta_low_km) * 1000.0;
    const double centre = 0.5 * (k.zeta_low_km + k.zeta_high_km);
    const Margin at_centre = margin(c.return_index, centre);
    k.return_time = at_centre.approach.time;
    k.centre_b_km = at_centre.approach.b_km;
    k.capture_radius_km = at_centre.approach.capture_radius_km;
    const double probe = scan_.probe_km > 0.0 ? scan_.probe_km : 10.0 * scan_.tolerance_km;
    k.checked = at_centre.value < 0.0 &&
                (c.clipped_low || !(margin(c.return_index, k.zeta_low_km - probe).value < 0.0)) &&
                (c.clipped_high || !(margin(c.return_index, k.zeta_high_km + probe).value < 0.0));
    out.found = true;
    return out;
  }

 private:
  const KeyholeScan& scan_;
  const std::vector<Return>& returns_;
  const ReturnsFn& fn_;
};

}  // namespace

std::string check_scan(const KeyholeScan& scan) {
  if (!std::isfinite(scan.zeta_centre_km)) {
    return "the nominal zeta is not a finite number";
  }
  if (!(scan.half_span_km > 0.0) || !std::isfinite(scan.half_span_km)) {
    return "the zeta span must be a positive distance (km)";
  }
  if (scan.samples < 3) {
    return "a keyhole scan needs at least 3 samples along zeta";
  }
  if (!(scan.tolerance_km > 0.0) || !std::isfinite(scan.tolerance_km)) {
    return "the keyhole edge tolerance must be a positive distance (km)";
  }
  if (!(scan.same_return_days > 0.0) || !std::isfinite(scan.same_return_days)) {
    return "the time that separates two returns must be positive (days)";
  }
  if (scan.probe_km < 0.0 || !std::isfinite(scan.probe_km)) {
    return "the self-check probe distance must not be negative (km)";
  }
  return "";
}

double keyhole_grid_point(const KeyholeScan& scan, std::uint64_t i) {
  return scan.zeta_centre_km + zeta_offset(i, scan.samples, scan.half_span_km);
}

KeyholeResult find_keyholes(const KeyholeScan& scan, const std::vector<ReturnList>& grid,
                            const ReturnsFn& returns) {
  KeyholeResult result;
  result.error = check_scan(scan);
  if (!result.ok()) {
    return result;
  }
  if (grid.size() != scan.samples) {
    result.error = "the grid has " + std::to_string(grid.size()) + " samples, the scan " +
                   std::to_string(scan.samples);
    return result;
  }
  const std::vector<Return> groups = group_returns(grid, scan.same_return_days);
  const std::size_t n = grid.size();
  std::vector<double> zeta(n);
  for (std::size_t i = 0; i < n; ++i) {
    zeta[i] = keyhole_grid_point(scan, i);
  }

  std::vector<Candidate> candidates;
  std::vector<double> m(n);
  for (std::size_t r = 0; r < groups.size(); ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      m[i] = margin_in(grid[i], groups[r], scan.same_return_days).value;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (m[i] < 0.0) {
        // A run of samples inside.
        std::size_t j = i;
        while (j + 1 < n && m[j + 1] < 0.0) {
          ++j;
        }
        Candidate c;
        c.return_index = r;
        c.inside_low = zeta[i];
        c.inside_high = zeta[j];
        c.inside_known = true;
        c.clipped_low = i == 0;
        c.clipped_high = j == n - 1;
        c.low = c.clipped_low ? zeta[0] : zeta[i - 1];
        c.high = c.clipped_high ? zeta[n - 1] : zeta[j + 1];
        candidates.push_back(c);
        i = j;
        continue;
      }
      // A local minimum among samples all outside (the ends with their one
      // neighbour): the bracket of its neighbours.
      const std::size_t lo = i == 0 ? 0 : i - 1;
      const std::size_t hi = i == n - 1 ? n - 1 : i + 1;
      if (!std::isfinite(m[i]) || m[lo] < 0.0 || m[hi] < 0.0 || m[i] > m[lo] || m[i] > m[hi]) {
        continue;
      }
      if ((i > 0 && m[i] == m[lo] && i + 1 < n && m[i] == m[hi])) {
        continue;  // flat: no dip
      }
      Candidate c;
      c.return_index = r;
      c.low = zeta[lo];
      c.high = zeta[hi];
      candidates.push_back(c);
    }
  }

  const Refiner refiner(scan, groups, returns);
  std::vector<Refined> refined(candidates.size());
  parallel_for(candidates.size(), scan.threads,
               [&](std::size_t i) { refined[i] = refiner.refine(candidates[i]); });
  for (const Refined& r : refined) {
    if (r.found) {
      result.keyholes.push_back(r.keyhole);
    }
  }
  std::sort(result.keyholes.begin(), result.keyholes.end(), [](const Keyhole& a, const Keyhole& b) {
    return a.zeta_low_km != b.zeta_low_km ? a.zeta_low_km < b.zeta_low_km
                                          : a.return_time < b.return_time;
  });
  // The same keyhole reached from two neighbouring minima (a dip that spans
  // a grid point): keep one.
  std::vector<Keyhole> unique;
  for (const Keyhole& k : result.keyholes) {
    if (!unique.empty() && k.zeta_low_km <= unique.back().zeta_high_km &&
        std::fabs(k.return_time - unique.back().return_time) < scan.same_return_days) {
      continue;
    }
    unique.push_back(k);
  }
  result.keyholes = std::move(unique);
  return result;
}

}  // namespace apophis

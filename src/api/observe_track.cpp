#include "api/observe_track.h"

#include <algorithm>
#include <cmath>

namespace apophis {

namespace {

struct Keeper {
  const ModelSetup* run = nullptr;
  double lo = 0.0;
  double hi = 0.0;
  std::vector<KeptStep>* steps = nullptr;
};

// The integrator's coefficients are in the model's own units; the step's
// ends come converted to au for the modern model and go back the same way.
Vec3 to_native(const ModelSetup& run, const Vec3& x) {
  return run.choice == ForceModelChoice::SEED ? x : au_to_ephemeris(x, run.au_km);
}

bool keep_step(void* context, const PropagationStep& step) {
  Keeper& k = *static_cast<Keeper*>(context);
  const double a = std::min(step.mjd_start, step.mjd_end);
  const double b = std::max(step.mjd_start, step.mjd_end);
  if (b >= k.lo && a <= k.hi) {
    KeptStep s;
    s.t_start = step.mjd_start;
    s.t_end = step.mjd_end;
    s.r_start = to_native(*k.run, step.r_start);
    s.v_start = to_native(*k.run, step.v_start);
    s.poly = step.owner->integrator().state();
    k.steps->push_back(s);
  }
  return true;
}

double earlier_end(const KeptStep& s) { return std::min(s.t_start, s.t_end); }
double later_end(const KeptStep& s) { return std::max(s.t_start, s.t_end); }

}  // namespace

bool StepTrack::build(ModelSetup& run, double t_from, double t_to, std::string& error) {
  steps_.clear();
  last_ = 0;
  from_ = t_from;
  to_ = t_to;
  Propagator propagator(run.model, run.propagation);
  Keeper keeper{&run, t_from, t_to, &steps_};
  const double epoch = run.initial.mjd;
  // Each leg runs from the epoch until a step passes its end.
  double ends[2];
  int legs = 0;
  if (t_from < epoch) ends[legs++] = t_from;
  if (t_to > epoch || legs == 0) ends[legs++] = t_to;
  std::size_t backward = 0;
  for (int i = 0; i < legs; ++i) {
    const PropagationStatus st = propagator.steps(run.initial, ends[i], StepSink{keep_step, &keeper});
    if (st != PropagationStatus::ok) {
      error = std::string(propagation_status_name(st)) + ": " + propagator.fault_message();
      return false;
    }
    if (ends[i] < epoch) backward = steps_.size();
  }
  // The backward leg's steps come in descending time and the forward leg's
  // in ascending time: reversing the first run orders them all (a sort of
  // these 2 kB records costs as much as a fifth of the propagation).
  std::reverse(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(backward));
  const auto by_earlier_end = [](const KeptStep& a, const KeptStep& b) { return earlier_end(a) < earlier_end(b); };
  if (!std::is_sorted(steps_.begin(), steps_.end(), by_earlier_end)) {
    std::sort(steps_.begin(), steps_.end(), by_earlier_end);
  }
  if (steps_.empty()) {
    error = "the propagation kept no step over the span";
    return false;
  }
  return true;
}

void StepTrack::adopt(std::vector<KeptStep>&& steps, double t_from, double t_to) {
  steps_ = std::move(steps);
  last_ = 0;
  from_ = t_from;
  to_ = t_to;
}

bool StepTrack::state_at(double t, Vec3& r, Vec3& v) const {
  if (steps_.empty() || !std::isfinite(t)) return false;
  const KeptStep* s = &steps_[std::min(last_, steps_.size() - 1)];
  if (!(t >= earlier_end(*s) && t <= later_end(*s))) {
    // The first step whose later end is not before t.
    const auto it = std::lower_bound(steps_.begin(), steps_.end(), t,
                                     [](const KeptStep& k, double x) { return later_end(k) < x; });
    if (it == steps_.end() || t < earlier_end(*it)) return false;
    last_ = static_cast<std::size_t>(it - steps_.begin());
    s = &*it;
  }
  radau_position_at(s->poly, t - s->t_start, s->r_start, s->v_start, r, v);
  return true;
}

}  // namespace apophis

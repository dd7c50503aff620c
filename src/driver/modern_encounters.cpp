#include "driver/modern_encounters.h"

#include <memory>

namespace apophis {

namespace {

// The first step of an integration restarted at --from before the epoch:
// short, so that the restart is as good as the steps around it even next
// to an approach (the adaptive steps grow from it by at most 1.4 a step).
constexpr double RESTART_STEP = 1e-3;  // day

struct SearchContext {
  ModernRun* run = nullptr;
  EncounterSearch* search = nullptr;
  std::vector<Approach>* found = nullptr;
  double t_from = 0.0;
  StepRecord record;
};

bool earth_at(void* context, double t, Vec3& r, Vec3& v) {
  return earth_state_native(*static_cast<ModernRun*>(context), t, r, v);
}

void keep(const Approach& a, void* context) {
  SearchContext& c = *static_cast<SearchContext*>(context);
  if (a.t_min >= c.t_from) c.found->push_back(a);
}

// Into the model's own units, in which the integrator's coefficients are.
Vec3 to_native(const ModernRun& run, const Vec3& x) {
  return run.choice == ForceModelChoice::SEED ? x : au_to_ephemeris(x, run.au_km);
}

bool on_step(void* context, const PropagationStep& step) {
  SearchContext& c = *static_cast<SearchContext*>(context);
  if (step.mjd_end <= c.t_from) return true;  // before the span
  StepRecord& rec = c.record;
  rec.t_start = step.mjd_start;
  rec.t_end = step.mjd_end;
  rec.r_start = to_native(*c.run, step.r_start);
  rec.v_start = to_native(*c.run, step.v_start);
  rec.r_end = to_native(*c.run, step.r_end);
  rec.v_end = to_native(*c.run, step.v_end);
  rec.poly = step.owner->integrator().state();
  encounter_search_step(*c.search, rec);
  return !c.search->body_failed;
}

}  // namespace

bool find_approaches(ModernRun& run, double t_from, double t_to, std::vector<Approach>& found,
                     std::string& error) {
  // From the epoch on, the search follows the one integration from the
  // orbit's epoch (the steps that propagate takes too) and skips the steps
  // before t_from.  A span that begins before the epoch is reached
  // backwards first and integrated forwards from there.
  OrbitState start = run.initial;
  PropagationSettings settings;
  if (t_from < run.initial.mjd) {
    Propagator back(run.model);
    const double times[] = {t_from};
    OrbitState out[1];
    const PropagationStatus st = back.states_at(run.initial, times, out);
    if (st != PropagationStatus::ok) {
      error = std::string(propagation_status_name(st)) + ": " + back.fault_message();
      return false;
    }
    start = out[0];
    settings.initial_step = RESTART_STEP;
  }
  Propagator propagator(run.model, settings);

  auto search = std::make_unique<EncounterSearch>();
  auto context = std::make_unique<SearchContext>();
  context->run = &run;
  context->search = search.get();
  context->found = &found;
  context->t_from = t_from;
  encounter_search_init(*search, earth_at, &run, t_to, keep, context.get());
  search->H = run.orbit.H;
  search->G = run.orbit.G;

  const PropagationStatus st = propagator.steps(start, t_to, StepSink{on_step, context.get()});
  if (search->body_failed) {
    error = "the Earth's state is outside the ephemeris in the span searched";
    return false;
  }
  if (st != PropagationStatus::ok) {
    error = std::string(propagation_status_name(st)) + ": " + propagator.fault_message();
    return false;
  }
  encounter_search_finish(*search);
  return true;
}

}  // namespace apophis

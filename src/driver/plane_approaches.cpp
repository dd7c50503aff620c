/*
 * Steps one orbit through the minimum search and adds to each approach the target plane computed
 * from the geocentric state at its minimum. The integration drives the work: on_step hands each
 * converted step to the search, the search calls keep, and keep appends to the result through the
 * shared SearchContext. A pool lends out ModernRun objects so that threads need not share one.
 */
#include "driver/plane_approaches.h"

namespace apophis {

namespace {

struct SearchContext {
  ModernRun* run = nullptr;
  EncounterSearch* search = nullptr;
  std::vector<PlaneApproach>* found = nullptr;
  StepRecord record;
};

bool earth_at(void* context, double t, Vec3& r, Vec3& v) {
  return earth_state_native(*static_cast<ModernRun*>(context), t, r, v);
}

// The body's state at t from the kept step that spans it (the ring holds a
// day and more either side of every minimum it reports).
bool body_state_in_ring(const EncounterSearch& s, double t, Vec3& r, Vec3& v) {
  for (int k = 0; k < s.ring_count; ++k) {
    const StepRecord& rec = s.ring[k];
    // A step integrated backwards ends before it starts, so the ends are ordered for the test. The
    // offset passed on stays relative to t_start and may be negative.
    const double lo = rec.t_start < rec.t_end ? rec.t_start : rec.t_end;
    const double hi = rec.t_start < rec.t_end ? rec.t_end : rec.t_start;
    if (t >= lo && t <= hi) {
      step_state_at(rec, t - rec.t_start, r, v);
      return true;
    }
  }
  return false;
}

void keep(const Approach& a, void* context) {
  SearchContext& c = *static_cast<SearchContext*>(context);
  PlaneApproach p;
  p.approach = a;
  Vec3 r, v, re, ve;
  // If no step in the ring spans the minimum, or the Earth's state fails, the approach is still
  // kept and its plane stays as constructed.
  if (body_state_in_ring(*c.search, a.t_min, r, v) && earth_state_native(*c.run, a.t_min, re, ve)) {
    const Vec3 g{r.x - re.x, r.y - re.y, r.z - re.z};
    const Vec3 gv{v.x - ve.x, v.y - ve.y, v.z - ve.z};
    p.plane = target_plane_au(g, gv, earth_gm_native(*c.run), EARTH_RADIUS_KM, ve);
  }
  c.found->push_back(p);
}

bool on_step(void* context, const PropagationStep& step) {
  SearchContext& c = *static_cast<SearchContext*>(context);
  StepRecord& rec = c.record;
  // The modern model's states are in au; the coefficients in the ephemeris's AU.
  rec.t_start = step.mjd_start;
  rec.t_end = step.mjd_end;
  rec.r_start = au_to_ephemeris(step.r_start, c.run->au_km);
  rec.v_start = au_to_ephemeris(step.v_start, c.run->au_km);
  rec.r_end = au_to_ephemeris(step.r_end, c.run->au_km);
  rec.v_end = au_to_ephemeris(step.v_end, c.run->au_km);
  rec.poly = step.owner->integrator().state();
  encounter_search_step(*c.search, rec);
  return !c.search->body_failed;
}

}  // namespace

double earth_gm_native(const ModernRun& run) { return run.jpl.constants().gm[EARTH]; }

ApproachRun find_plane_approaches(ModernRun& run, const OrbitState& start, double t_to) {
  ApproachRun out;
  if (run.choice == ForceModelChoice::SEED) {
    // on_step converts every state from au, which does not fit the seed's states, so that model is
    // refused before anything runs.
    out.error = "target planes need the full or the newtonian model";
    return out;
  }
  Propagator propagator(run.model);
  auto search = std::make_unique<EncounterSearch>();
  auto context = std::make_unique<SearchContext>();
  // The search receives the context's address before its fields are set. They must be filled
  // before steps runs, because on_step and keep read them.
  encounter_search_init(*search, earth_at, &run, t_to, keep, context.get());
  search->H = run.orbit.H;
  search->G = run.orbit.G;
  context->run = &run;
  context->search = search.get();
  context->found = &out.approaches;

  const PropagationStatus st = propagator.steps(start, t_to, StepSink{on_step, context.get()});
  // Tested before the status: on_step returns false after this failure, and the status of the
  // interrupted integration would hide the cause.
  if (search->body_failed) {
    out.error = "the Earth's state is outside the ephemeris in the span searched";
  } else if (st != PropagationStatus::ok) {
    out.error = std::string(propagation_status_name(st)) + ": " + propagator.fault_message();
  } else {
    out.completed = true;
  }
  // Approaches still open (a collision that stalled the integration just
  // after its minimum among them) are completed with their windows cut.
  encounter_search_finish(*search);
  return out;
}

// Reuses the run given back last. The lock covers only the list, so threads that find it empty set
// up their runs at the same time.
std::unique_ptr<ModernRun> RunPool::take(std::string& error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<ModernRun> run = std::move(free_.back());
      free_.pop_back();
      return run;
    }
  }
  if (options_.model == ForceModelChoice::SEED) {
    error = "the seed's model has one global reader: clones and scans need --model full or newtonian";
    return nullptr;
  }
  auto run = std::make_unique<ModernRun>();
  if (!set_up_modern_run(options_, terms_, *run, error)) return nullptr;
  return run;
}

void RunPool::give_back(std::unique_ptr<ModernRun> run) {
  if (!run) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(run));
}

}  // namespace apophis

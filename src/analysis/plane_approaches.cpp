#include "analysis/plane_approaches.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "analysis/clones.h"
#include "analysis/time_shift.h"

namespace apophis {

namespace {

// The first step of an integration restarted at t_from before the start:
// short, as the steps around it are even next to an approach.
constexpr double RESTART_STEP = 1e-3;  // day

// The Earth's state at the last time asked for: the search's last sample
// of a step is at the step's end, where the impact check looks next.
struct EarthAt {
  ModelSetup* run = nullptr;
  double t = std::numeric_limits<double>::quiet_NaN();
  Vec3 r, v;
};

bool earth_state(EarthAt& e, double t, Vec3& r, Vec3& v) {
  if (t == e.t) {
    r = e.r;
    v = e.v;
    return true;
  }
  if (!earth_state_native(*e.run, t, r, v)) return false;
  e.t = t;
  e.r = r;
  e.v = v;
  return true;
}

struct SearchContext {
  ModelSetup* run = nullptr;
  EarthAt earth;
  EncounterSearch* search = nullptr;
  std::vector<PlaneApproach>* found = nullptr;
  double t_from = 0.0;
  bool planes = true;  // false for the seed's model: its own masses and UTC time
  bool impact = false;
  double t_to = 0.0;
  bool search_done = false;  // the step that reaches t_to has been searched
  ApproachStepObserver* observer = nullptr;
  StepRecord record;
};

bool earth_at(void* context, double t, Vec3& r, Vec3& v) {
  return earth_state(*static_cast<EarthAt*>(context), t, r, v);
}

// The body's state at t from the kept step that spans it (the ring holds a
// day and more either side of every minimum it reports).
bool body_state_in_ring(const EncounterSearch& s, double t, Vec3& r, Vec3& v) {
  for (int k = 0; k < s.ring_count; ++k) {
    const StepRecord& rec = s.ring[k];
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
  if (a.t_min < c.t_from) return;
  if (c.observer != nullptr) c.observer->on_approach(a);
  PlaneApproach p;
  p.approach = a;
  Vec3 r, v, re, ve;
  if (c.planes && body_state_in_ring(*c.search, a.t_min, r, v) &&
      earth_state(c.earth, a.t_min, re, ve)) {
    const Vec3 g{r.x - re.x, r.y - re.y, r.z - re.z};
    const Vec3 gv{v.x - ve.x, v.y - ve.y, v.z - ve.z};
    p.plane = target_plane_au(g, gv, earth_gm_native(*c.run), EARTH_RADIUS_KM, ve);
  }
  c.found->push_back(p);
}

// A step that enters the Earth (the geocentric distance below its
// equatorial radius at one of the step's sample times) ends the
// integration: the point-mass Earth would carry the body through its centre
// and out again.  The impact is an approach of its own, at the first sample
// inside, with the target plane of the hyperbola there (b < b_E).
bool check_impact(SearchContext& c, const StepRecord& rec) {
  const double radius = EARTH_RADIUS_KM / c.run->au_km;
  Vec3 re, ve;
  if (!earth_state(c.earth, rec.t_end, re, ve)) return false;
  const Vec3 d{rec.r_end.x - re.x, rec.r_end.y - re.y, rec.r_end.z - re.z};
  // Only a step that ends near the Earth can have entered it (a step is
  // far shorter than the time to cross 0.01 au at the speeds of an encounter).
  if (dot3(d, d) > 1e-4) return false;
  const int samples = ENCOUNTER_SAMPLES_PER_STEP;
  const double h = rec.t_end - rec.t_start;
  for (int j = 1; j <= samples; ++j) {
    const double dt = h * static_cast<double>(j) / samples;
    Vec3 r, v;
    step_state_at(rec, dt, r, v);
    if (!earth_state(c.earth, rec.t_start + dt, re, ve)) return false;
    const Vec3 g{r.x - re.x, r.y - re.y, r.z - re.z};
    const Vec3 gv{v.x - ve.x, v.y - ve.y, v.z - ve.z};
    const double dist = std::sqrt(dot3(g, g));
    if (dist >= radius) continue;
    PlaneApproach p;
    Approach& a = p.approach;
    a.t_min = rec.t_start + dt;
    a.distance = dist;
    a.speed = std::sqrt(dot3(gv, gv));
    a.magnitude = std::nan("");
    a.t_brightest = a.t_min;
    a.brightest = std::nan("");
    a.window_start = a.t_min;
    a.window_end = a.t_min;
    p.plane = target_plane_au(g, gv, earth_gm_native(*c.run), EARTH_RADIUS_KM, ve);
    c.found->push_back(p);
    c.impact = true;
    return true;
  }
  return false;
}

// Into the model's own units, in which the integrator's coefficients are:
// the modern models' states are in au, their coefficients in the
// ephemeris's AU; the seed's are in its AU throughout.
Vec3 to_native(const ModelSetup& run, const Vec3& x) {
  return run.choice == ForceModelChoice::SEED ? x : au_to_ephemeris(x, run.au_km);
}

bool on_step(void* context, const PropagationStep& step) {
  SearchContext& c = *static_cast<SearchContext*>(context);
  if (step.mjd_end <= c.t_from && c.observer == nullptr) return true;  // before the span
  StepRecord& rec = c.record;
  rec.t_start = step.mjd_start;
  rec.t_end = step.mjd_end;
  rec.r_start = to_native(*c.run, step.r_start);
  rec.v_start = to_native(*c.run, step.v_start);
  rec.r_end = to_native(*c.run, step.r_end);
  rec.v_end = to_native(*c.run, step.v_end);
  rec.poly = step.owner->integrator().state();
  if (c.observer != nullptr) {
    c.observer->on_step(rec);
    if (c.search_done || step.mjd_end <= c.t_from) return true;
  }
  encounter_search_step(*c.search, rec);
  if (c.search->body_failed) return false;
  if (c.planes && check_impact(c, rec)) return false;
  c.search_done = step.mjd_end >= c.t_to;
  return true;
}

}  // namespace

double earth_gm_native(const ModelSetup& run) { return run.jpl.constants().gm[EARTH]; }

ApproachRun find_plane_approaches(ModelSetup& run, const OrbitState& start_state, double t_to,
                                  double t_from, ApproachStepObserver* observer) {
  ApproachRun out;
  // From the start on, the search follows the one integration from it and
  // skips the steps before t_from (a restart at t_from with a fresh first
  // step would not be the same path next to an approach).  A span that
  // begins before the start is reached backwards first and integrated
  // forwards from there with a short first step.
  const bool from_given = !std::isnan(t_from);
  OrbitState start = start_state;
  PropagationSettings settings = run.propagation;
  if (from_given && t_from < start_state.mjd) {
    Propagator back(run.model, run.propagation);
    const double times[] = {t_from};
    OrbitState reached[1];
    const PropagationStatus st = back.states_at(start_state, times, reached);
    if (st != PropagationStatus::ok) {
      out.error = std::string(propagation_status_name(st)) + ": " + back.fault_message();
      return out;
    }
    start = reached[0];
    settings.initial_step = RESTART_STEP;
  }
  Propagator propagator(run.model, settings);
  auto search = std::make_unique<EncounterSearch>();
  auto context = std::make_unique<SearchContext>();
  context->earth.run = &run;
  encounter_search_init(*search, earth_at, &context->earth, t_to, keep, context.get());
  search->H = run.orbit.H;
  search->G = run.orbit.G;
  context->run = &run;
  context->search = search.get();
  context->found = &out.approaches;
  context->t_from = from_given ? t_from : start.mjd;
  context->planes = run.choice != ForceModelChoice::SEED;
  context->t_to = t_to;
  // The observer's extra steps go on from the same integration (its steps
  // do not depend on where it is to end); only forward runs have them.
  const bool extend = observer != nullptr && t_to > start.mjd;
  context->observer = extend ? observer : nullptr;
  const double t_end = extend ? t_to + observer->extension_days() : t_to;

  PropagationStatus st = propagator.steps(start, t_end, StepSink{on_step, context.get()});
  if (context->search_done && !context->impact) st = PropagationStatus::ok;
  out.impact = context->impact;
  if (context->impact) {
    out.completed = true;  // ended by the impact, as it should
  } else if (search->body_failed ||
             (st == PropagationStatus::ephemeris_fault && !within_ephemeris(run, t_to, out.error))) {
    out.outside_ephemeris = true;
    out.error = outside_ephemeris_message(run, t_to);
  } else if (st != PropagationStatus::ok) {
    out.error = std::string(propagation_status_name(st)) + ": " + propagator.fault_message();
  } else {
    out.completed = true;
  }
  // Approaches still open (a collision that stalled the integration just
  // after its minimum among them) are completed with their windows cut.
  encounter_search_finish(*search);
  // The impact was listed at once, the approaches before it as their
  // windows closed.
  std::stable_sort(out.approaches.begin(), out.approaches.end(),
                   [](const PlaneApproach& x, const PlaneApproach& y) {
                     return x.approach.t_min < y.approach.t_min;
                   });
  return out;
}

bool find_encounter(ModelSetup& run, double date, double window_days, PlaneApproach& out,
                    std::string& error) {
  const ApproachRun nominal = find_plane_approaches(run, run.initial, date + window_days);
  if (!nominal.completed) {
    error = "the nominal orbit to the encounter: " + nominal.error;
    return false;
  }
  const PlaneApproach* best = nullptr;
  for (const PlaneApproach& p : nominal.approaches) {
    const double d = std::fabs(p.approach.t_min - date);
    if (d <= window_days && (best == nullptr || d < std::fabs(best->approach.t_min - date))) {
      best = &p;
    }
  }
  if (best == nullptr) {
    error = "no approach within 0.2 au and " + std::to_string(static_cast<int>(window_days)) +
            " days of the encounter's date";
    return false;
  }
  if (best->plane.status != TargetPlaneStatus::ok) {
    error = std::string("the encounter has no target plane: ") + describe(best->plane.status);
    return false;
  }
  out = *best;
  return true;
}

bool measured_zeta_rate(ModelSetup& run, const PlaneApproach& enc, double probe_km, double& rate,
                        std::string& error, ModelSetup* second) {
  double zeta[2] = {0.0, 0.0};
  std::string why[2];
  const double offsets[2] = {-probe_km, probe_km};
  auto probe = [&](ModelSetup& on, int k) {
    const double dt = time_shift_for_zeta(offsets[k], enc.plane.zeta_per_delay_km_s);
    const ShiftedState s = shift_along_orbit(run.initial.r, run.initial.v, GAUSS_K * GAUSS_K, dt);
    if (s.status != TimeShiftStatus::ok) {
      why[k] = std::string("the epoch state cannot be shifted along its orbit: ") + describe(s.status);
      return;
    }
    const OrbitState start{run.initial.mjd, s.position, s.velocity};
    const ApproachRun r = find_plane_approaches(on, start, enc.approach.t_min + 10.0);
    const PlaneApproach* best = nullptr;
    for (const PlaneApproach& p : r.approaches) {
      if (std::fabs(p.approach.t_min - enc.approach.t_min) < 10.0 &&
          p.plane.status == TargetPlaneStatus::ok) {
        best = &p;
      }
    }
    if (!r.completed || best == nullptr) {
      why[k] = "a shifted orbit does not reach the encounter: " + r.error;
      return;
    }
    zeta[k] = best->plane.zeta_km;
  };
  // The two probes are independent integrations: on a second run they go
  // side by side, with the same results.
  if (second != nullptr) {
    std::thread plus([&] { probe(*second, 1); });
    probe(run, 0);
    plus.join();
  } else {
    probe(run, 0);
    probe(run, 1);
  }
  for (const std::string& w : why) {
    if (!w.empty()) {
      error = w;
      return false;
    }
  }
  const double moved = (zeta[1] - zeta[0]) / (2.0 * probe_km);
  if (!(moved > 0.0) || !std::isfinite(moved)) {
    error = "shifts along the orbit do not move the encounter along zeta";
    return false;
  }
  rate = enc.plane.zeta_per_delay_km_s * moved;
  return true;
}

std::unique_ptr<ModelSetup> RunPool::take(std::string& error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!free_.empty()) {
      std::unique_ptr<ModelSetup> run = std::move(free_.back());
      free_.pop_back();
      return run;
    }
  }
  if (options_.model == ForceModelChoice::SEED) {
    error = "the seed's model has one global reader: clones and scans need --model full or newtonian";
    return nullptr;
  }
  auto run = std::make_unique<ModelSetup>();
  if (!set_up_model(options_, terms_, *run, error)) return nullptr;
  run->propagation = propagation_;
  return run;
}

void RunPool::give_back(std::unique_ptr<ModelSetup> run) {
  if (!run) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  free_.push_back(std::move(run));
}

}  // namespace apophis

/*
 * Carries an initial state to requested times, or over a span step by step, by driving the Radau
 * integrator with either the seed's force or the full one. states_at and steps check the model and
 * the request, with_force builds the force, and run_leg steps in one direction, reading requested
 * times from the dense output and handing each step to the sink. The integrator works in the
 * force's units, so states are converted on the way in and out. A failure ends the run with a
 * status and a text in fault_.
 */
#include "dynamics/propagation.h"

#include <cmath>
#include <cstdio>

#include "dynamics/force_model.h"
#include "ephemeris/ephemeris_file.h"

namespace apophis {

namespace {

bool finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

}  // namespace

PropagationModel seed_model() {
  PropagationModel m;
  m.seed = true;
  m.terms = point_mass_terms();
  return m;
}

const char* propagation_status_name(PropagationStatus status) {
  switch (status) {
    case PropagationStatus::ok: return "ok";
    case PropagationStatus::bad_model: return "bad model";
    case PropagationStatus::bad_request: return "bad request";
    case PropagationStatus::ephemeris_fault: return "ephemeris fault";
    case PropagationStatus::stalled: return "stalled";
    case PropagationStatus::not_finite: return "not finite";
    case PropagationStatus::stopped: return "stopped";
  }
  return "unknown";
}

// The answer comes from the owner's last completed step, not from a copy in this object, so it
// covers t to t_new only until the owner steps again.
bool PropagationStep::state_at(double mjd, Vec3& r, Vec3& v) const {
  return owner != nullptr && owner->state_at(mjd, r, v);
}

const char* propagation_model_error(const PropagationModel& model,
                                    const PropagationSettings& settings) {
  if (!(std::isfinite(settings.tolerance) && settings.tolerance > 0.0)) {
    return "the tolerance is not a positive number";
  }
  if (!(std::isfinite(settings.epsilon) && settings.epsilon > 0.0)) {
    return "the epsilon of the step-size rule is not a positive number";
  }
  // A criterion given for the rule that is not used would be ignored.
  if (!model.seed && settings.rule == StepRule::global && settings.tolerance != RADAU_TOLERANCE) {
    return "a tolerance is the seed's step rule's: the global rule takes an epsilon";
  }
  if ((model.seed || settings.rule == StepRule::seed) && settings.epsilon != RADAU_EPSILON) {
    return "an epsilon is the global step rule's: the seed's rule takes a tolerance";
  }
  if (!(std::isfinite(settings.initial_step) && std::fabs(settings.initial_step) > RADAU_MIN_STEP)) {
    return "the initial step is not a number above 1e-12 day";
  }
  if (model.seed) return nullptr;
  if (const char* e = force_constants_error(model.constants, model.terms, model.nongrav)) return e;
  bool needs_bodies = model.terms.earth_figure();
  // The Sun alone needs no source: the frame is heliocentric, so its central term depends on r
  // only.
  for (int i = 1; i < SUN; ++i) needs_bodies = needs_bodies || model.terms.body[i];
  if (needs_bodies && model.bodies.positions == nullptr) {
    return "the terms need the bodies and the model has no source of them";
  }
  return nullptr;
}

// The order of the tests matters. A step whose force failed leaves both ends at the previous one,
// so t_new == t would report it as stalled if force_ok were not tested first. text is written only
// on a failure.
PropagationStatus step_outcome(bool force_ok, bool state_finite, double t, double t_new, double h,
                               const char* scale, char* text, std::size_t size,
                               const BodySource* bodies) {
  if (!force_ok) {
    char damage[512] = "";
    if (bodies != nullptr && bodies->damage != nullptr) {
      bodies->damage(bodies->context, damage, sizeof damage);
    }
    std::snprintf(text, size, "the force could not have the bodies in the step from MJD %.6f (%s): %s",
                  t, scale,
                  damage[0] != '\0' ? damage : "a time outside the ephemeris, or a failed read");
    return PropagationStatus::ephemeris_fault;
  }
  if (!std::isfinite(t_new) || !state_finite || !std::isfinite(h)) {
    std::snprintf(text, size, "the state is not finite after the step from MJD %.6f", t);
    return PropagationStatus::not_finite;
  }
  // A step below the minimum size only accepts the previous end, so without this test run_leg
  // could loop for ever.
  if (t_new == t) {
    std::snprintf(text, size, "no progress at MJD %.6f: the step size %.3e day is below 1e-12 day",
                  t, h);
    return PropagationStatus::stalled;
  }
  return PropagationStatus::ok;
}

RadauSettings radau_settings(const PropagationModel& model, const PropagationSettings& settings) {
  return {.rule = model.seed ? StepRule::seed : settings.rule,
          .tolerance = settings.tolerance,
          .epsilon = settings.epsilon};
}

// A bad model does not throw here: the text is kept, and states_at and steps return it as
// bad_model before integrating.
Propagator::Propagator(const PropagationModel& model, const PropagationSettings& settings)
    : model_(model), settings_(settings), integrator_(radau_settings(model, settings)) {
  model_error_ = propagation_model_error(model_, settings_);
}

PropagationStatus Propagator::fail(PropagationStatus status, const char* why) {
  fault_ = why;
  return status;
}

bool Propagator::state_at(double mjd, Vec3& r, Vec3& v) const {
  Vec3 ri;
  Vec3 vi;
  if (!integrator_.state_at(mjd, ri, vi)) return false;
  if (model_.seed) {
    r = ri;
    v = vi;
  } else {
    r = ephemeris_to_au(ri, model_.constants.au_km);
    v = ephemeris_to_au(vi, model_.constants.au_km);
  }
  return true;
}

// The leg is a generic lambda called with either force type, so run_leg is compiled for both. The
// force is built anew for each run and lives only for this call.
template <typename Leg>
PropagationStatus Propagator::with_force(Leg&& leg) {
  if (model_.seed) {
    // run_leg asks ephemeris_healthy after every step of a seed run, so the faults of earlier runs
    // are cleared first.
    clear_ephemeris_faults();
    SeedForce force;
    return leg(force);
  }
  FullForce force(model_.constants, model_.bodies, model_.terms, model_.nongrav);
  return leg(force);
}

// One direction: from the initial state until a step ends at or beyond
// mjd_end (sign +1 forward, -1 backward), serving the requested times
// index[0 .. count) of mjd/out as the steps pass them.
template <typename Force>
PropagationStatus Propagator::run_leg(Force& force, const OrbitState& initial, double mjd_end,
                                      double sign, std::span<const double> mjd,
                                      std::span<OrbitState> out, StepSink sink) {
  const bool seed = model_.seed;
  const double au_km = model_.constants.au_km;
  auto to_model = [&](const Vec3& x) { return seed ? x : au_to_ephemeris(x, au_km); };
  auto to_au = [&](const Vec3& x) { return seed ? x : ephemeris_to_au(x, au_km); };

  // The coefficients of an earlier run or of the opposite leg must not feed the predictor.
  integrator_.reset();
  double t = initial.mjd;
  double t_new = t;
  Vec3 r = to_model(initial.r);
  Vec3 v = to_model(initial.v);
  // Each step begins by accepting the new triple as its start, so it must hold the initial state
  // before the first one.
  Vec3 r_new = r;
  Vec3 v_new = v;
  double h = sign * std::fabs(settings_.initial_step);

  // The requested times of this leg, in the order the leg reaches them.
  std::size_t next = 0;
  const std::size_t count = mjd.size();
  // The times ascend, so a backward leg takes them from the end: with three times, k = 0, 1, 2
  // gives 2, 1, 0.
  auto index_of = [&](std::size_t k) { return sign > 0.0 ? k : count - 1 - k; };

  bool first = true;
  for (;;) {
    // step_fixed leaves h as it is, so the first adaptive step tries the same size again.
    const bool ok = first ? integrator_.step_fixed(force, h, t, r, v, t_new, r_new, v_new)
                          : integrator_.step_adaptive(force, h, t, r, v, t_new, r_new, v_new);
    first = false;
    const bool healthy = !seed || ephemeris_healthy();
    const PropagationStatus outcome =
        step_outcome(ok && healthy, finite(r_new) && finite(v_new), t, t_new, h,
                     seed ? "UTC" : "TDB", fault_text_, sizeof fault_text_,
                     seed ? nullptr : &model_.bodies);
    if (outcome != PropagationStatus::ok) return fail(outcome, fault_text_);
    ++step_count_;

    while (next < count) {
      const std::size_t i = index_of(next);
      // The factor sign makes one test serve both directions. Stepping from 100 to 108, times 101
      // and 108 are served and 109 waits, as 109 - 108 > 0; from 100 back to 92, time 95 is
      // served, as -1 * 3 < 0.
      if (sign * (mjd[i] - t_new) > 0.0) break;
      Vec3 ro;
      Vec3 vo;
      // The time lies inside this step, because earlier steps have served the times they reached.
      integrator_.state_at(mjd[i], ro, vo);
      out[i] = OrbitState{mjd[i], to_au(ro), to_au(vo)};
      ++next;
    }
    if (sink.on_step != nullptr) {
      const PropagationStep step{t, t_new, to_au(r), to_au(v), to_au(r_new), to_au(v_new), this};
      if (!sink.on_step(sink.context, step)) return fail(PropagationStatus::stopped, "stopped by the step sink");
    }
    // The last step is not cut to mjd_end: it may end beyond it, and the sink sees its full end.
    if (sign * (t_new - mjd_end) >= 0.0) return PropagationStatus::ok;
  }
}

PropagationStatus Propagator::states_at(const OrbitState& initial, std::span<const double> mjd,
                                        std::span<OrbitState> out, StepSink sink) {
  fault_ = "";
  step_count_ = 0;
  if (model_error_ != nullptr) return fail(PropagationStatus::bad_model, model_error_);
  if (mjd.size() != out.size()) return fail(PropagationStatus::bad_request, "as many states as times are needed");
  if (!std::isfinite(initial.mjd) || !finite(initial.r) || !finite(initial.v)) {
    return fail(PropagationStatus::bad_request, "the initial state is not finite");
  }
  for (std::size_t i = 0; i < mjd.size(); ++i) {
    if (!std::isfinite(mjd[i])) return fail(PropagationStatus::bad_request, "a requested time is not finite");
    if (i > 0 && !(mjd[i] >= mjd[i - 1])) {
      return fail(PropagationStatus::bad_request, "the requested times are not in ascending order");
    }
  }
  // [0, before) precede the epoch, [before, after) are the epoch itself,
  // [after, size) follow it.
  std::size_t before = 0;
  while (before < mjd.size() && mjd[before] < initial.mjd) ++before;
  // Times equal to the epoch get the initial state itself, with no integration or conversion. For
  // epoch 100 and times 90, 95, 100, 100, 110, before is 2 and after becomes 4.
  std::size_t after = before;
  while (after < mjd.size() && mjd[after] == initial.mjd) out[after++] = initial;

  return with_force([&](auto& force) {
    if (before > 0) {
      const PropagationStatus st = run_leg(force, initial, mjd[0], -1.0, mjd.first(before),
                                           out.first(before), sink);
      if (st != PropagationStatus::ok) return st;
    }
    if (after < mjd.size()) {
      return run_leg(force, initial, mjd[mjd.size() - 1], 1.0, mjd.subspan(after),
                     out.subspan(after), sink);
    }
    return PropagationStatus::ok;
  });
}

PropagationStatus Propagator::steps(const OrbitState& initial, double mjd_end, StepSink sink) {
  fault_ = "";
  step_count_ = 0;
  if (model_error_ != nullptr) return fail(PropagationStatus::bad_model, model_error_);
  if (!std::isfinite(initial.mjd) || !finite(initial.r) || !finite(initial.v) ||
      !std::isfinite(mjd_end)) {
    return fail(PropagationStatus::bad_request, "the initial state or the end is not finite");
  }
  // No step is taken here, so the sink is not called.
  if (mjd_end == initial.mjd) return PropagationStatus::ok;
  const double sign = mjd_end > initial.mjd ? 1.0 : -1.0;
  return with_force([&](auto& force) {
    // The empty spans leave run_leg's serving loop nothing to do; the steps go to the sink.
    return run_leg(force, initial, mjd_end, sign, std::span<const double>{},
                   std::span<OrbitState>{}, sink);
  });
}

}  // namespace apophis

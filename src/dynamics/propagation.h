// A small body's orbit integrated from an initial state: the states at
// requested times by dense output, and the stream of the integrator's steps
// for searches that need the motion between them (encounters).
//
// Models:
//   - the modern one (modern_model): the full force object (full_force.h)
//     with the chosen terms on a JplEphemeris (DE405, DE200), integrated in
//     TDB.  States are heliocentric, in the ephemeris's frame (the ICRF for
//     DE405), in au of 149,597,870.700 km (IAU_AU_KM, JPL's small-body
//     unit) and au/day; they are converted exactly to the ephemeris's own AU
//     and back, through the kilometre.  A1..A3 in au/day^2.
//   - the seed's (seed_model): the seed's Newtonian force (force_model.h) on
//     the seed's ephemeris reader, which the caller opens (open_ephemeris,
//     init_body_gm), with MJD UTC as the integration's time variable and the
//     seed's AU (AU_KM), the states unconverted: the steps of close_approach,
//     bit for bit.  It reads the seed's global reader, so only one seed
//     propagation runs at a time.
//
// Times are MJDs (days) in the model's time scale: TDB for the modern model,
// UTC for the seed's.  A TDB Julian Date in two parts (jd1 + jd2, ERFA's
// convention) converts with mjd_from_jd; a double MJD near 2029 resolves
// 0.6 microseconds.
//
// The schedule is close_approach's: from the initial state one fixed step
// of initial_step days (signed by the direction), then adaptive steps, each
// step ending where the step-size rule puts it (the last one passes the
// final time; no step is cut short).  The seed's model steps by the seed's
// rule; a modern model by the rule of its settings, the global one unless
// asked otherwise.  Requested times before the epoch are
// reached by a backward integration, those after it by a forward one, each
// from the initial state with a fresh integrator.
//
// Threads: a Propagator owns its integrator and its force; a modern
// model's JplEphemeris is read through its record cache, so each thread
// needs its own Propagator and its own JplEphemeris.  No allocation while
// stepping.
//
//   JplEphemeris eph;  eph.open("thouseph/de405.eph");
//   Propagator p(modern_model(eph, all_force_terms(), {5e-13, -2.9e-14, 0}));
//   const OrbitState start{mjd_from_jd(2459215.5, 0.0), r_au, v_au_day};
//   double times[] = {62240.0, 62241.0};
//   OrbitState out[2];
//   if (p.states_at(start, times, out) != PropagationStatus::ok) puts(p.fault_message());
#pragma once

#include <cstddef>
#include <span>

#include "common/common.h"
#include "dynamics/full_force.h"
#include "dynamics/integrator.h"

namespace apophis {

class JplEphemeris;

// A TDB (or UTC) Julian Date in two parts as an MJD of the same scale:
// (jd1 - 2400000.5) + jd2, exact in its first difference when jd1 is a
// whole or half day.
constexpr double mjd_from_jd(double jd1, double jd2) { return (jd1 - MJD_TO_JD) + jd2; }

// A heliocentric state at a time (see the units of each model above).
struct OrbitState {
  double mjd = 0.0;  // TDB (modern model) or UTC (seed model)
  Vec3 r{};          // au
  Vec3 v{};          // au/day
};

// What is integrated.  Build it with modern_model or seed_model; a test may
// give the modern force any source of bodies and any constants.
struct PropagationModel {
  bool seed = false;
  // The modern model: the ephemeris's constants, its bodies (body_source.h
  // makes a source of a JplEphemeris), the terms and A1..A3 (au/day^2).
  EphemerisConstants constants{};
  BodySource bodies{};
  ForceTerms terms{};
  NonGravParams nongrav{};
};

// The modern model on an open ephemeris, kept by reference: it must
// outlive the Propagator, and after an ephemeris_fault its fault_message()
// says which time and why.
PropagationModel modern_model(JplEphemeris& ephemeris, const ForceTerms& terms,
                              const NonGravParams& nongrav = {});
// The seed's model (the seed's reader must be open).
PropagationModel seed_model();

struct PropagationSettings {
  // The step-size rule of a modern model (radau.h): the global rule by
  // default; the seed's model always takes the seed's rule (its steps are
  // close_approach's).
  StepRule rule = StepRule::global;
  // The seed's rule's local truncation criterion (1e-10 is the seed's);
  // smaller values give shorter steps, as tolerance^(1/5).
  double tolerance = RADAU_TOLERANCE;
  // The global rule's epsilon; smaller values give shorter steps, as
  // epsilon^(1/7).
  double epsilon = RADAU_EPSILON;
  // The first, fixed step, days (its sign follows the direction).
  double initial_step = 1.0;
};

// The integrator's settings for a model: the seed's model always steps by
// the seed's rule.
RadauSettings radau_settings(const PropagationModel& model, const PropagationSettings& settings);

// Why the model and settings cannot be integrated, or nullptr (also when
// the settings give a criterion of the rule that is not used).
const char* propagation_model_error(const PropagationModel& model,
                                    const PropagationSettings& settings);

enum class PropagationStatus {
  ok,
  bad_model,        // the constants do not serve the terms, or no source of bodies
  bad_request,      // times not in ascending order, not finite, or sizes that differ
  ephemeris_fault,  // the force asked for a time outside the ephemeris, or a read failed
  stalled,          // a step that does not move the time (the size below 1e-12 day)
  not_finite,       // a state that is not finite
  stopped,          // the step sink asked to stop
};
const char* propagation_status_name(PropagationStatus status);

// Whether a step went well: ok, or the status of its failure with the reason
// written to text (the force could not have the bodies, the state is not
// finite, the time did not move).  t is the step's start, h its size, scale
// the name of the time scale; bodies, when given, says why the force could
// not have them if its ephemeris is at fault (a damaged record).
PropagationStatus step_outcome(bool force_ok, bool state_finite, double t, double t_new, double h,
                               const char* scale, char* text, std::size_t size,
                               const BodySource* bodies = nullptr);

class Propagator;

// One completed step, as the sink sees it: its span and its two ends (the
// model's time scale and units), and dense output anywhere inside it while
// the sink runs.  mjd_end < mjd_start on a backward integration.
struct PropagationStep {
  double mjd_start = 0.0;
  double mjd_end = 0.0;
  Vec3 r_start{}, v_start{};
  Vec3 r_end{}, v_end{};
  const Propagator* owner = nullptr;

  // The state at mjd inside [start, end] (either order): false outside.
  bool state_at(double mjd, Vec3& r, Vec3& v) const;
};

// Called after every step; returns false to stop the propagation (status
// stopped).
struct StepSink {
  bool (*on_step)(void* context, const PropagationStep& step) = nullptr;
  void* context = nullptr;
};

class Propagator {
 public:
  explicit Propagator(const PropagationModel& model, const PropagationSettings& settings = {});

  // Why the model cannot be integrated, or nullptr.
  const char* model_error() const { return model_error_; }

  // The states at the requested times (ascending, any side of the epoch;
  // out has the same size), each step handed to sink.  A time equal to the
  // epoch gives the initial state.  On failure the states not reached are
  // left as they were and fault_message() says why.
  PropagationStatus states_at(const OrbitState& initial, std::span<const double> mjd,
                              std::span<OrbitState> out, StepSink sink = {});

  // The step stream alone: steps from the initial state until a step ends
  // at or beyond mjd_end (before it, when mjd_end precedes the epoch).
  PropagationStatus steps(const OrbitState& initial, double mjd_end, StepSink sink);

  // Dense output in the last completed step (the same as the sink's
  // PropagationStep::state_at), in the model's units.
  bool state_at(double mjd, Vec3& r, Vec3& v) const;

  // What went wrong in the last failed call (empty after success).
  const char* fault_message() const { return fault_; }

  // The integrator: its state() holds the last completed step's
  // coefficients, in the model's own units (the ephemeris's AU for the
  // modern model), for searches that keep steps to evaluate them later
  // (radau_position_at on a copy, from the step's start converted back to
  // those units).
  const RadauIntegrator& integrator() const { return integrator_; }

  const PropagationModel& model() const { return model_; }
  const PropagationSettings& settings() const { return settings_; }
  // Steps taken by the last call (both directions; a step the global rule
  // redid counts once).
  long step_count() const { return step_count_; }
  // The rule this propagator steps by.
  StepRule step_rule() const { return integrator_.settings().rule; }

 private:
  template <typename Force>
  PropagationStatus run_leg(Force& force, const OrbitState& initial, double mjd_end, double sign,
                            std::span<const double> mjd, std::span<OrbitState> out,
                            StepSink sink);
  template <typename Leg>
  PropagationStatus with_force(Leg&& leg);
  PropagationStatus fail(PropagationStatus status, const char* why);

  PropagationModel model_;
  PropagationSettings settings_;
  const char* model_error_ = nullptr;
  RadauIntegrator integrator_;
  const char* fault_ = "";
  char fault_text_[640] = {};
  long step_count_ = 0;
};

}  // namespace apophis

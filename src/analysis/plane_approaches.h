// Close approaches to the Earth with their target-plane coordinates, from
// any initial state of a model set-up (the orbit's epoch, a clone, a keyhole
// scan's sample).
//
// Every step of the propagation (dynamics/propagation.h), forward from the
// start, goes to the minimum search of approach_search.h, which keeps the steps'
// coefficients in its ring and searches them for minima of the geocentric
// distance and for the brightest magnitude around each.  For each minimum
// the body's state is read from the step that holds it (the ring) and
// turned into the osculating geocentric hyperbola's b-plane
// (analysis/target_plane.h): v_inf, b, xi, zeta and the capture radius
// b_E = R sqrt(1 + 2 GM / (R v_inf^2)), R the Earth's equatorial radius
// and GM the Earth's alone (without the Moon) from the ephemeris.
//
// Times are the model's (TDB MJD; UTC MJD for the seed's model); the
// approaches' distances and speeds in the model's own AU and per day, the
// target planes in km and km/s.  The seed's model (its own
// masses and UTC time variable) gives the approaches without target planes
// (plane left at its default) and without the impact check, on exactly the
// steps of close_approach.
//
// Threads: each call builds its own propagator and search; the run (its
// ephemeris reader) must be used by one thread at a time (RunPool gives
// every thread its own).
#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/approach_search.h"
#include "analysis/target_plane.h"
#include "model/model_setup.h"

namespace apophis {

struct PlaneApproach {
  Approach approach;  // the model's time (TDB MJD) and units
  TargetPlane plane;  // status ok or frame_undefined: b, v_inf valid
};

struct ApproachRun {
  std::vector<PlaneApproach> approaches;  // in order of time
  bool completed = false;  // the propagation reached t_to, or ended in an impact
  bool impact = false;     // the last approach is an impact: the body entered the Earth
  bool outside_ephemeris = false;  // stopped where the ephemeris ends (error says which times)
  std::string error;       // why not
};

// Sees the steps of a search's propagation: every step from the start on
// (those before t_from too), then, past the step that reaches t_to (the
// last the search gets), steps for extension_days more, so that the
// surroundings of an approach near t_to are covered; and each approach as
// the search reports it.  A failure in those extra steps leaves the search's
// result as it was.
class ApproachStepObserver {
 public:
  virtual ~ApproachStepObserver() = default;
  virtual double extension_days() const = 0;
  virtual void on_step(const StepRecord& step) = 0;  // the model's units, as the search's
  virtual void on_approach(const Approach& a) = 0;
};

// Impacts: a body that enters the Earth (closer than its equatorial radius
// at a step's sample time) ends there; the impact is its last approach, at
// that time and distance, with the target plane of the state there.
//
// Propagates `start` (the run's model and units, the orbit's epoch or any
// time) forward to t_to and lists the approaches with minima up to t_to,
// searched from t_from on (reached from start first when it differs; NaN:
// from start).  After a failure (an integration that stalls in a
// collision, a time outside the ephemeris) the approaches completed before
// it are kept.
ApproachRun find_plane_approaches(ModelSetup& run, const OrbitState& start, double t_to,
                                  double t_from = std::numeric_limits<double>::quiet_NaN(),
                                  ApproachStepObserver* observer = nullptr);

// The approach of the nominal orbit nearest `date` (TDB MJD) within
// window_days, with a target plane that has its axes; false with a message.
bool find_encounter(ModelSetup& run, double date, double window_days, PlaneApproach& out,
                    std::string& error);

// The Earth's GM (without the Moon) in the model's AU^3/day^2.
double earth_gm_native(const ModelSetup& run);

// The rate d zeta / d delay that a shift of the epoch state along its
// orbit (time_shift.h) actually gives at the encounter `enc`, measured by
// integrating the nominal state shifted by the times that the plane's
// geometric rate |V_P x eta| gives for zeta offsets of -probe_km and
// +probe_km: the geometric rate times the zeta moved over the zeta asked
// for.  (Between the epoch and the encounter the shifted body's heliocentric
// path and the Earth's pull on it differ; for JPL 218 and 2029 the
// geometric rate moves zeta by about two thirds of the offset asked for.)
// False with a message.  With a second run (the same options, its own
// ephemeris reader) the two integrations run on two threads, with the same
// result.
bool measured_zeta_rate(ModelSetup& run, const PlaneApproach& enc, double probe_km, double& rate,
                        std::string& error, ModelSetup* second = nullptr);

// Model set-ups for threads: each thread takes one, uses it alone and gives
// it back; the runs are built from the same options as needed (one
// ephemeris reader each).  The seed's model has one global reader and
// cannot be pooled: set_up fails for it.
class RunPool {
 public:
  RunPool(const CommonOptions& options, std::string terms,
          const PropagationSettings& propagation = {})
      : options_(options), terms_(std::move(terms)), propagation_(propagation) {}

  // A run to use alone; nullptr with `error` when it cannot be set up.
  std::unique_ptr<ModelSetup> take(std::string& error);
  void give_back(std::unique_ptr<ModelSetup> run);

 private:
  CommonOptions options_;
  std::string terms_;
  PropagationSettings propagation_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ModelSetup>> free_;
};

}  // namespace apophis

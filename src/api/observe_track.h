// The body's motion over a span, kept from one propagation: the integrator's
// steps that cover the span, each with its polynomial, so that the state at
// any time inside comes from dense output (the light-time iteration and the
// refinement of events ask for arbitrary times).
//
// Times are MJDs in the model's time scale (TDB for the modern model, the
// seed's UTC variable for the seed's); states heliocentric, in the model's
// own length unit (the ephemeris's AU for the modern model, the seed's AU
// for the seed's) and per day.  A span on both sides of the orbit's epoch
// is covered by a backward and a forward leg.
//
// Built once; allocation happens while it is built, none while it is read.
#pragma once

#include <string>
#include <vector>

#include "common/common.h"
#include "dynamics/radau.h"
#include "model/model_setup.h"

namespace apophis {

struct KeptStep {
  double t_start = 0.0;  // either order (a backward leg runs down)
  double t_end = 0.0;
  Vec3 r_start{};        // the model's own units
  Vec3 v_start{};
  RadauState poly{};
};

class StepTrack {
 public:
  // Propagates the run's orbit over [t_from, t_to] (model time), keeping
  // every step that overlaps it.  False with a message on failure (a time
  // outside the ephemeris, an integration that fails).
  bool build(ModelSetup& run, double t_from, double t_to, std::string& error);
  // The same track from steps already integrated: those of a forward
  // propagation from the orbit's epoch that overlap [t_from, t_to], up to the
  // first that reaches t_to, in time order (what build keeps when t_from is
  // not before the epoch).
  void adopt(std::vector<KeptStep>&& steps, double t_from, double t_to);

  // Dense output at t in the model's own units; false outside the steps kept.
  bool state_at(double t, Vec3& r, Vec3& v) const;

  double from() const { return from_; }
  double to() const { return to_; }
  std::size_t step_count() const { return steps_.size(); }

 private:
  std::vector<KeptStep> steps_;  // ascending by their earlier end
  double from_ = 0.0;
  double to_ = 0.0;
  mutable std::size_t last_ = 0;  // the step found last: the next call is most often in it
};

}  // namespace apophis

// The Gauss-Radau integrator as an object: its own RadauState and settings,
// the same step code as the seed's global integrator (radau_steps.h), any
// right-hand side.
//
// Units are those of the force: the time variable t in days (whatever scale
// the force takes, MJD UTC for the seed's model, MJD TDB for the full model),
// positions and velocities in the force's length unit and per day.  The
// caller owns the two state triples, as with the seed's functions: every step
// first accepts the previous end (t_new, r_new, v_new) as its start (t, r, v).
//
// Many objects may integrate at once (one per thread): an object touches no
// module state; only its force may (the seed's force reads the seed's global
// ephemeris, so seed integrations run one at a time).
//
//   RadauIntegrator integ({.rule = StepRule::global, .epsilon = 1e-9});
//   t = t_new = t0; r = r_new = r0; v = v_new = v0;
//   integ.step_fixed(force, h, t, r, v, t_new, r_new, v_new);
//   while (...) if (!integ.step_adaptive(force, h, t, r, v, t_new, r_new, v_new)) break;
//   integ.state_at(t_out, r_out, v_out);     // dense output inside the last step
#pragma once

#include "dynamics/radau.h"
#include "dynamics/radau_steps.h"

namespace apophis {

class RadauIntegrator {
 public:
  explicit RadauIntegrator(const RadauSettings& settings = {}) : settings_(settings) {
    radau_init_constants(state_);
    radau_reset(state_);
  }

  // Forgets the coefficients and the predictor's history (start of a new
  // integration or of a new direction); the next adaptive step is a first one.
  void reset() {
    radau_reset(state_);
    carry_ = RadauCarry{};
    has_step_ = false;
  }

  // One step of the given signed size (days), with four passes (seed's
  // rule) or passes to convergence (global rule); a size below
  // RADAU_MIN_STEP only accepts the previous end.  False when the force
  // failed: both triples then hold the previous end; reset before going on.
  template <typename Force>
  bool step_fixed(Force&& force, double step, double& t, Vec3& r, Vec3& v, double& t_new,
                  Vec3& r_new, Vec3& v_new) {
    const bool ok =
        radau_detail::step_fixed(state_, &carry_, settings_.rule, force, step, t, r, v, t_new, r_new,
                                 v_new);
    remember(ok, t, r, v, t_new);
    return ok;
  }

  // One step of the size in step (days, signed); on return step holds the
  // size proposed for the next call.  The seed's rule: six passes on the
  // first adaptive step after a reset, two afterwards.  The global rule may
  // redo the step shorter (t_new - t then differs from the size asked for).
  // False as for step_fixed (step unchanged).
  template <typename Force>
  bool step_adaptive(Force&& force, double& step, double& t, Vec3& r, Vec3& v, double& t_new,
                     Vec3& r_new, Vec3& v_new) {
    const bool ok = radau_detail::step_adaptive(state_, &carry_, settings_, force, step, t, r, v,
                                                t_new, r_new, v_new);
    remember(ok, t, r, v, t_new);
    return ok;
  }

  // Position and velocity at the offset dt (days) from the start
  // (r_start, v_start) of the last completed step: the seed's
  // radau_position_at on this object's coefficients.
  void position_at(double dt, const Vec3& r_start, const Vec3& v_start, Vec3& r_out,
                   Vec3& v_out) const {
    radau_position_at(state_, dt, r_start, v_start, r_out, v_out);
  }

  // Dense output at the time t_out of the last completed step, its ends
  // included (the same arithmetic as position_at from the step's start).
  // False, and the outputs untouched, when there is no completed step or
  // t_out lies outside it.
  bool state_at(double t_out, Vec3& r_out, Vec3& v_out) const {
    if (!has_step_) return false;
    const bool inside = step_end_ >= step_start_ ? (t_out >= step_start_ && t_out <= step_end_)
                                                 : (t_out <= step_start_ && t_out >= step_end_);
    if (!inside) return false;
    radau_position_at(state_, t_out - step_start_, r_start_, v_start_, r_out, v_out);
    return true;
  }

  const RadauState& state() const { return state_; }
  const RadauSettings& settings() const { return settings_; }

 private:
  void remember(bool ok, double t, const Vec3& r, const Vec3& v, double t_new) {
    if (!ok) {
      has_step_ = false;
    } else if (t_new != t) {  // a step was taken, not only the previous end accepted
      has_step_ = true;
      step_start_ = t;
      step_end_ = t_new;
      r_start_ = r;
      v_start_ = v;
    }
  }

  RadauState state_{};
  RadauCarry carry_{};
  RadauSettings settings_;
  // The last completed step, for state_at.
  bool has_step_ = false;
  double step_start_ = 0.0;
  double step_end_ = 0.0;
  Vec3 r_start_{};
  Vec3 v_start_{};
};

}  // namespace apophis

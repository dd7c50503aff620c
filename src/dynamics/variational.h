// The variational equations of the full model, integrated with the orbit:
// the state transition matrix and the sensitivities to Marsden's A1, A2, A3,
// at any time of the span, from the dense output of the same Gauss-Radau
// steps.
//
// With y = (r, v) and the parameters p, the partials Phi = d y(t) / d y(t0)
// and S = d y(t) / d p obey
//   d^2/dt^2 (d r) = (d a/d r) (d r) + (d a/d v) (d v) [+ d a/d p],
// a second-order equation of the same shape as the orbit's.  Each column of
// Phi and S is such a "variational particle": it rides with the body
// through the integrator's steps (radau_steps.h), on the body's node times,
// with the force's Jacobian (FullForce::jacobian) at the body's node states.
// The step-size rule sees the body alone, so the orbit is bit for bit the
// one of a Propagator with the same model and settings.
//
// Units: the states as the Propagator's (au of 149,597,870.700 km, au/day,
// TDB MJD); the partials are invariant under the choice of length unit:
// d r/d r0 and d v/d v0 are dimensionless, d r/d v0 in days, d v/d r0 in
// 1/day, d r/d A in day^2, d v/d A in days (A in au/day^2).
//
// Every step of both directions is kept (2.7 kB each; 770 steps over
// 2004-2021 at the default step control, 2 MB): an integration allocates
// while it first grows its store, and a new integration on the same object
// reuses it.  An object
// serves one thread (its ephemeris's record cache, as for the Propagator).
//
//   VariationalPropagator vp(modern_model(eph, all_force_terms(), ng), {}, {.a2 = true});
//   vp.integrate(start, mjd_from_jd(2453000.5, 0), mjd_from_jd(2459500.5, 0));
//   StateWithPartials s;
//   vp.at(t, s);  // s.state, s.partials[row][column]
#pragma once

#include <vector>

#include "dynamics/propagation.h"

namespace apophis {

// The columns after the state's six, in this order when chosen.
struct SensitivityParameters {
  bool a1 = false;
  bool a2 = false;
  bool a3 = false;
  int count() const { return int{a1} + int{a2} + int{a3}; }
};

constexpr int MAX_PARTIAL_COLUMNS = 9;

struct StateWithPartials {
  OrbitState state;
  int columns = 6;  // 6 + the chosen parameters
  // Row i: x, y, z, vx, vy, vz at the time; column j: x0 .. vz0 at the
  // epoch, then the chosen A1, A2, A3.
  double partials[6][MAX_PARTIAL_COLUMNS] = {};
};

class VariationalPropagator {
 public:
  // Only the full model (not the seed's) has a Jacobian.
  VariationalPropagator(const PropagationModel& model, const PropagationSettings& settings = {},
                        SensitivityParameters parameters = {});

  const char* model_error() const { return model_error_; }

  // The non-gravitational parameters of the next integration (an orbit
  // fit changes A1, A2 between its corrections); the store is kept.
  void set_nongrav(const NonGravParams& nongrav) { model_.nongrav = nongrav; }

  // Integrates the orbit and its partials from the initial state (Phi = I,
  // S = 0 there) back to mjd_first and on to mjd_last (mjd_first <=
  // initial.mjd <= mjd_last), keeping the steps.  On failure fault_message()
  // says why, and nothing is kept.
  PropagationStatus integrate(const OrbitState& initial, double mjd_first, double mjd_last);

  // The state and partials at mjd by dense output: false outside the span
  // covered by the last successful integration.
  bool at(double mjd, StateWithPartials& out) const;
  // The state alone (for light-time iterations), the same bits as at().
  bool state_at(double mjd, OrbitState& out) const;

  const char* fault_message() const { return fault_; }
  long step_count() const { return static_cast<long>(backward_.size() + forward_.size()); }
  int columns() const { return columns_; }
  // The time span the kept steps cover.
  double first_mjd() const;
  double last_mjd() const;

  // One kept step: its span, the body's start state and coefficients and
  // those of the partials, in the ephemeris's AU (radau.h's layout).
  struct KeptStep {
    double t_start, t_end;
    Vec3 r, v;
    double b[RADAU_NODES + 1][4];
    double dr[3 * MAX_PARTIAL_COLUMNS], dv[3 * MAX_PARTIAL_COLUMNS];
    double db[RADAU_NODES + 1][3 * MAX_PARTIAL_COLUMNS];
  };

 private:
  PropagationStatus leg(const OrbitState& initial, double mjd_end, double sign,
                        std::vector<KeptStep>& kept);
  PropagationStatus fail(PropagationStatus status, const char* why);
  const KeptStep* step_holding(double mjd) const;

  PropagationModel model_;
  PropagationSettings settings_;
  SensitivityParameters parameters_;
  int columns_ = 6;
  const char* model_error_ = nullptr;
  OrbitState epoch_{};
  bool integrated_ = false;
  std::vector<KeptStep> backward_;  // in the order taken, away from the epoch
  std::vector<KeptStep> forward_;
  const char* fault_ = "";
  char fault_text_[640] = {};
};

}  // namespace apophis

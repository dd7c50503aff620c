// The fixed and adaptive Gauss-Radau steps over any right-hand side and any
// RadauState.
//
// The seed's run uses radau_step_fixed / radau_step_adaptive (radau.h),
// which call these templates on the global state with the seed's force
// model; an integrator object (dynamics/integrator.h) calls the same
// templates on its own state.  A right-hand side is any callable of one of
// these shapes (t in the integration's time variable, days):
//
//   force(t, r, acc)            the acceleration depends on the position only
//   force(t, r, v, acc)         it also depends on the velocity
//
// and may return bool instead of void: false (a time outside the ephemeris,
// say) ends the step at once and the step reports the failure.
//
// A right-hand side whose time-dependent part can be computed apart (a split
// force: field(t, f) gathers what depends on t alone, sum(f, r, acc) or
// sum(f, r, v, acc) the rest) has that part computed once per node and step:
// every pass visits the same node times with new positions only.  The
// accelerations, and so every bit of the step, are those of the plain call.
//
// When the force needs the velocity, each node gets it from the same
// polynomial as the position (radau_position_at), so that it is predicted
// and corrected with the positions, pass after pass.  A force of position
// alone gets the positions only, as the seed's run always has.
#pragma once

#include <cmath>
#include <concepts>
#include <type_traits>

#include "dynamics/radau.h"

namespace apophis {

template <typename F>
concept SplitForce = requires(F& f, double t, const Vec3& r, Vec3& acc, typename F::Field& field) {
  f.field(t, field);
  f.sum(field, r, acc);
};

template <typename F>
concept SplitVelocityForce =
    requires(F& f, double t, const Vec3& r, const Vec3& v, Vec3& acc, typename F::Field& field) {
      f.field(t, field);
      f.sum(field, r, v, acc);
    };

template <typename F>
concept VelocityForce = requires(F& f, double t, const Vec3& r, const Vec3& v, Vec3& acc) {
  f(t, r, v, acc);
};

// Whether the nodes must carry velocities for this right-hand side.
template <typename F>
constexpr bool force_needs_velocity = SplitVelocityForce<F> || (VelocityForce<F> && !SplitForce<F>);

// Extra variables integrated with the body by the same steps (the
// variational equations, variational.h): a rider sees the step's nodes, the
// body's position and velocity at each of them in its last pass and the
// force's per-node field, and makes as many passes of its own, on its own
// coefficients, on the body's node times.  A rider type has
// `static constexpr bool active = true` and the calls, in the order a step
// makes them:
//   accept()                             its previous end becomes its start
//   start(s, field_1, r, v)              node 1, the step's start
//   predict(s, t)                        after the body's predictor
//   node_state(j, r_j, v_j)              each node of each of the body's passes
//   integrate(s, fields, passes)         its own passes, after the body's
//   finish(s, h); push_history(s)        its end state; before the body's push
// It does not feed back: the body's steps, and every bit of its state, are
// those of an integration without riders.  NoRiders is the plain integration.
struct NoRiders {
  static constexpr bool active = false;
};

namespace radau_detail {

// The per-node part of a split right-hand side; an empty stand-in otherwise.
template <typename F>
struct FieldOf {
  struct type {};
};
template <typename F>
  requires SplitForce<F> || SplitVelocityForce<F>
struct FieldOf<F> {
  using type = typename F::Field;
};

// A call that may return bool (false: failed) or nothing (cannot fail).
template <typename Call>
inline bool succeeded(Call&& call) {
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return true;
  } else {
    return static_cast<bool>(call());
  }
}

// The position half of radau_position_at, for the nodes of a force that does
// not need the velocity: the same Horner sum, in the same order.
inline Vec3 node_position(const RadauState& s, double dt, const Vec3& r_start,
                          const Vec3& v_start) {
  Vec3 r_out;
  for (int c = 1; c <= 3; ++c) {
    double P = s.pos_coef[RADAU_NODES] * s.b[RADAU_NODES][c];
    for (int k = RADAU_NODES - 1; k >= 1; --k) {
      P = s.pos_coef[k] * s.b[k][c] + P * dt;
    }
    r_out[c - 1] = (P * dt + v_start[c - 1]) * dt + r_start[c - 1];
  }
  return r_out;
}

inline Vec3 node_position(double dt, const Vec3& r_start, const Vec3& v_start) {
  return node_position(radau, dt, r_start, v_start);
}

// One complete step of size h from (t, r, v), with the given number of passes
// over the nodes; leaves the end state in (t_new, r_new, v_new) and b, g and
// the history describing the step.  False when the force failed: the end
// state is then untouched, the history not pushed, and b and g are spoilt
// (reset before stepping on).
template <typename Force, typename Riders = NoRiders>
bool integrate_step(RadauState& s, Force& force, double h, int passes, double t, const Vec3& r,
                    const Vec3& v, double& t_new, Vec3& r_new, Vec3& v_new,
                    Riders* riders = nullptr) {
  using F = std::remove_const_t<Force>;
  radau_prepare_step(s, h);

  // What the force needs of the time alone, per node; filled in the first
  // pass.
  typename FieldOf<F>::type node_field[RADAU_NODES + 1];
  auto evaluate = [&](int j, double tj, const Vec3& rj, const Vec3& vj, Vec3& acc,
                      bool first_pass) -> bool {
    if constexpr (SplitVelocityForce<F> || SplitForce<F>) {
      if (first_pass && !succeeded([&] { return force.field(tj, node_field[j]); })) return false;
      if constexpr (SplitVelocityForce<F>) {
        return succeeded([&] { return force.sum(node_field[j], rj, vj, acc); });
      } else {
        (void)vj;
        return succeeded([&] { return force.sum(node_field[j], rj, acc); });
      }
    } else if constexpr (VelocityForce<F>) {
      (void)j;
      (void)first_pass;
      return succeeded([&] { return force(tj, rj, vj, acc); });
    } else {
      (void)j;
      (void)vj;
      (void)first_pass;
      return succeeded([&] { return force(tj, rj, acc); });
    }
  };

  // The start acceleration is evaluated afresh in every step.
  Vec3 f1;
  if (!evaluate(1, t, r, v, f1, true)) return false;
  for (int c = 1; c <= 3; ++c) {
    s.b[1][c] = f1[c - 1];
  }
  if constexpr (Riders::active) riders->start(s, node_field[1], r, v);
  radau_predict(s, t);
  if constexpr (Riders::active) riders->predict(s, t);

  // No convergence test: a fixed number of passes, each node using b as
  // refreshed after the node before it.
  for (int pass = 0; pass < passes; ++pass) {
    for (int j = 2; j <= RADAU_NODES; ++j) {
      Vec3 rj;
      Vec3 vj;
      if constexpr (force_needs_velocity<F>) {
        radau_position_at(s, s.node_time[j], r, v, rj, vj);
      } else {
        rj = node_position(s, s.node_time[j], r, v);
      }
      Vec3 fj;
      if (!evaluate(j, t + s.node_time[j], rj, vj, fj, pass == 0)) return false;

      // Divided differences of the node accelerations, rows 2..j-1 already
      // taken from this pass.
      double d = 1.0 / s.node_time[j];
      for (int c = 1; c <= 3; ++c) {
        s.g[j][c] = (fj[c - 1] - f1[c - 1]) * d;
      }
      for (int l = 3; l <= j; ++l) {
        d = 1.0 / (s.node_time[j] - s.node_time[l - 1]);
        for (int c = 1; c <= 3; ++c) {
          s.g[j][c] = (s.g[j][c] - s.g[l - 1][c]) * d;
        }
      }
      radau_g_to_b(s, j);
      if constexpr (Riders::active) riders->node_state(j, rj, vj);
    }
  }
  // The riders' own passes, on the body's node states of its last pass.
  if constexpr (Riders::active) riders->integrate(s, node_field, passes);

  t_new = t + h;
  radau_position_at(s, h, r, v, r_new, v_new);
  if constexpr (Riders::active) {
    riders->finish(s, h);
    riders->push_history(s);
  }
  radau_push_history(s, t);
  return true;
}

// Accepts the previous end (t_new, r_new, v_new) as the new start (t, r, v)
// and takes one step of the given signed size with four passes.  A size
// below RADAU_MIN_STEP only accepts.  False when the force failed.
// Riders accept their previous end with the body.
template <typename Force, typename Riders = NoRiders>
bool step_fixed(RadauState& s, Force& force, double step, double& t, Vec3& r, Vec3& v,
                double& t_new, Vec3& r_new, Vec3& v_new, Riders* riders = nullptr) {
  radau_accept(t, r, v, t_new, r_new, v_new);
  if constexpr (Riders::active) riders->accept();
  if (std::fabs(step) < RADAU_MIN_STEP) {
    return true;
  }
  return integrate_step(s, force, step, RADAU_PASSES_FIXED, t, r, v, t_new, r_new, v_new, riders);
}

// As the fixed step with the size read from step; six passes on the first
// adaptive step after a reset and two afterwards.  On return step holds the
// size proposed for the next call, by the rule with the given tolerance; the
// step just taken is never repeated.  After a failure step is unchanged.
template <typename Force, typename Riders = NoRiders>
bool step_adaptive(RadauState& s, double tolerance, Force& force, double& step, double& t,
                   Vec3& r, Vec3& v, double& t_new, Vec3& r_new, Vec3& v_new,
                   Riders* riders = nullptr) {
  const double h = step;
  radau_accept(t, r, v, t_new, r_new, v_new);
  if constexpr (Riders::active) riders->accept();
  if (std::fabs(h) < RADAU_MIN_STEP) {
    return true;
  }
  int passes = RADAU_PASSES_ADAPTIVE;
  if (s.first_step_done == 0) {
    passes = RADAU_PASSES_FIRST_ADAPTIVE;
    s.first_step_done = 1;
  }
  if (!integrate_step(s, force, h, passes, t, r, v, t_new, r_new, v_new, riders)) return false;
  radau_next_stepsize(s, tolerance, h, step);
  return true;
}

}  // namespace radau_detail

// The seed's steps on the global state, with any right-hand side.
template <typename Force>
void radau_step_fixed_with(Force&& force, double step, double& t, Vec3& r, Vec3& v,
                           double& t_new, Vec3& r_new, Vec3& v_new) {
  radau_detail::step_fixed(radau, force, step, t, r, v, t_new, r_new, v_new);
}

template <typename Force>
void radau_step_adaptive_with(Force&& force, double& step, double& t, Vec3& r, Vec3& v,
                              double& t_new, Vec3& r_new, Vec3& v_new) {
  radau_detail::step_adaptive(radau, RADAU_TOLERANCE, force, step, t, r, v, t_new, r_new, v_new);
}

}  // namespace apophis

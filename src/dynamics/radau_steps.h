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
#include <cstddef>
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
//   predict(s, t)                        after the body's predictor (seed's rule)
//   shift_predict(s, carry)              after the body's shifted one (global rule)
//   node_state(j, r_j, v_j)              each node of each of the body's passes
//   integrate(s, fields, passes)         its own passes, after the body's
//   finish(s, h); push_history(s)        its end state; before the body's push
//   keep_step()                          the global rule accepted the step
// A step the global rule redoes calls start .. push_history again from the
// same start.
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

// The power-form rows 1..8 of p, components [lo, hi), re-expanded about
// s = step (a Taylor shift by repeated synthetic division): the polynomial
// of the step that follows, in the offset from its own start.
template <std::size_t W>
void shifted_rows(const double (&p)[RADAU_NODES + 1][W], int lo, int hi, double step,
                  double (&out)[RADAU_NODES + 1][W]) {
  for (int k = 1; k <= RADAU_NODES; ++k) {
    for (int m = lo; m < hi; ++m) out[k][m] = p[k][m];
  }
  for (int i = 1; i < RADAU_NODES; ++i) {
    for (int k = RADAU_NODES - 1; k >= i; --k) {
      for (int m = lo; m < hi; ++m) out[k][m] = step * out[k + 1][m] + out[k][m];
    }
  }
}

// The Newton form g[2..8] of the power form b[2..8] on the node times of s
// (the inverse of radau_g_to_b: b[k] = g[k] + sum_{j > k} conv[j-1][k-1] g[j]).
template <std::size_t W>
void b_to_g(const RadauState& s, const double (&b)[RADAU_NODES + 1][W],
            double (&g)[RADAU_NODES + 1][W], int lo, int hi) {
  for (int m = lo; m < hi; ++m) g[RADAU_NODES][m] = b[RADAU_NODES][m];
  for (int k = RADAU_NODES - 1; k >= 2; --k) {
    for (int m = lo; m < hi; ++m) {
      double x = b[k][m];
      for (int j = k + 1; j <= RADAU_NODES; ++j) x -= s.conv[j - 1][k - 1] * g[j][m];
      g[k][m] = x;
    }
  }
}

// One complete step of size h from (t, r, v), with the given number of passes
// over the nodes; leaves the end state in (t_new, r_new, v_new) and b, g and
// the history describing the step.  False when the force failed: the end
// state is then untouched, the history not pushed, and b and g are spoilt
// (reset before stepping on).
//
// The seed's rule makes exactly `passes` passes after its linear predictor
// (carry may be null); the global rule starts from the last step's
// polynomial (carry) shifted over and repeats the passes until the change of b[8] h^7 relative to the largest
// component of the last node's acceleration falls below RADAU_CONVERGED,
// stops shrinking (after two passes), or RADAU_MAX_PASSES were made.  The
// riders make as many passes as the body.  Returns the passes made, 0 when
// the force failed.
template <StepRule Rule, typename Force, typename Riders = NoRiders>
int integrate_step(RadauState& s, const RadauCarry* carry, Force& force, double h, int passes,
                   double t, const Vec3& r, const Vec3& v, double& t_new, Vec3& r_new,
                   Vec3& v_new, Riders* riders = nullptr) {
  constexpr bool global = Rule == StepRule::global;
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
  if (!evaluate(1, t, r, v, f1, true)) return 0;
  for (int c = 1; c <= 3; ++c) {
    s.b[1][c] = f1[c - 1];
  }
  if constexpr (Riders::active) riders->start(s, node_field[1], r, v);
  if constexpr (global) {
    radau_shift_predict(s, *carry);
    if constexpr (Riders::active) riders->shift_predict(s, *carry);
  } else {
    radau_predict(s, t);
    if constexpr (Riders::active) riders->predict(s, t);
  }

  // Each node uses b as refreshed after the node before it.
  double h7 = 0.0;
  if constexpr (global) {
    h7 = std::fabs(h);
    h7 = h7 * h7 * h7 * h7 * h7 * h7 * h7;
  }
  double change = HUGE_VAL;
  double change_before = HUGE_VAL;
  int done = 0;
  for (;;) {
    if constexpr (!global) {
      if (done == passes) break;
    } else {
      if (change < RADAU_CONVERGED || done == RADAU_MAX_PASSES) break;
      if (done >= 2 && change >= change_before) break;
      change_before = change;
    }
    const bool first_pass = done == 0;
    ++done;
    for (int j = 2; j <= RADAU_NODES; ++j) {
      Vec3 rj;
      Vec3 vj;
      if constexpr (force_needs_velocity<F>) {
        radau_position_at(s, s.node_time[j], r, v, rj, vj);
      } else {
        rj = node_position(s, s.node_time[j], r, v);
      }
      Vec3 fj;
      if (!evaluate(j, t + s.node_time[j], rj, vj, fj, first_pass)) return 0;
      double g8_before[4];
      if (global && j == RADAU_NODES) {
        for (int c = 1; c <= 3; ++c) g8_before[c] = s.g[RADAU_NODES][c];
      }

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
      if (global && j == RADAU_NODES) {
        double moved = 0.0;
        double scale = 0.0;
        for (int c = 1; c <= 3; ++c) {
          moved = std::fmax(moved, std::fabs(s.g[RADAU_NODES][c] - g8_before[c]));
          scale = std::fmax(scale, std::fabs(fj[c - 1]));
        }
        change = moved * h7 / scale;
      }
    }
  }
  // The riders' own passes, on the body's node states of its last pass.
  if constexpr (Riders::active) riders->integrate(s, node_field, done);

  t_new = t + h;
  radau_position_at(s, h, r, v, r_new, v_new);
  if constexpr (Riders::active) {
    riders->finish(s, h);
    riders->push_history(s);
  }
  radau_push_history(s, t);
  return done;
}

// Accepts the previous end (t_new, r_new, v_new) as the new start (t, r, v)
// and takes one step of the given signed size: four passes under the
// seed's rule, passes to convergence under the global rule (which keeps the
// step in carry as its predictor's base).  A size below RADAU_MIN_STEP only accepts.
// False when the force failed.  Riders accept their previous end with the
// body.
template <typename Force, typename Riders = NoRiders>
bool step_fixed(RadauState& s, RadauCarry* carry, StepRule rule, Force& force, double step,
                double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new, Vec3& v_new,
                Riders* riders = nullptr) {
  radau_accept(t, r, v, t_new, r_new, v_new);
  if constexpr (Riders::active) riders->accept();
  if (std::fabs(step) < RADAU_MIN_STEP) {
    return true;
  }
  if (rule == StepRule::seed) {
    return integrate_step<StepRule::seed>(s, carry, force, step, RADAU_PASSES_FIXED, t, r, v,
                                          t_new, r_new, v_new, riders) != 0;
  }
  if (integrate_step<StepRule::global>(s, carry, force, step, RADAU_MAX_PASSES, t, r, v, t_new,
                                       r_new, v_new, riders) == 0) {
    return false;
  }
  radau_keep_step(s, step, *carry);
  if constexpr (Riders::active) riders->keep_step();
  return true;
}

// As the fixed step with the size read from step.  On return step holds the
// size proposed for the next call.  After a failure step is unchanged.  The
// global rule needs carry (its predictor's base, kept from step to step);
// the seed's rule ignores it.
//   seed:   six passes on the first adaptive step after a reset and two
//           afterwards; the step just taken is never repeated.
//   global: passes to convergence; a step for which the rule proposes less
//           than RADAU_SAFETY of its size is redone at the proposed size
//           (from the same start and the same predictor), so t_new may lie
//           short of t + step.  Each redo is at least four times shorter,
//           so the redos end, at the latest below RADAU_MIN_STEP, where the
//           end stays the start (the caller sees a step that did not move).
template <typename Force, typename Riders = NoRiders>
bool step_adaptive(RadauState& s, RadauCarry* carry, const RadauSettings& settings, Force& force,
                   double& step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                   Vec3& v_new, Riders* riders = nullptr) {
  double h = step;
  radau_accept(t, r, v, t_new, r_new, v_new);
  if constexpr (Riders::active) riders->accept();
  if (settings.rule == StepRule::seed) {
    if (std::fabs(h) < RADAU_MIN_STEP) {
      return true;
    }
    int passes = RADAU_PASSES_ADAPTIVE;
    if (s.first_step_done == 0) {
      passes = RADAU_PASSES_FIRST_ADAPTIVE;
      s.first_step_done = 1;
    }
    if (integrate_step<StepRule::seed>(s, carry, force, h, passes, t, r, v, t_new, r_new, v_new,
                                       riders) == 0) {
      return false;
    }
    radau_next_stepsize(s, settings.tolerance, h, step);
    return true;
  }
  for (;;) {
    if (std::fabs(h) < RADAU_MIN_STEP) {
      step = h;
      return true;
    }
    if (integrate_step<StepRule::global>(s, carry, force, h, RADAU_MAX_PASSES, t, r, v, t_new,
                                         r_new, v_new, riders) == 0) {
      return false;
    }
    const double next = radau_global_stepsize(s, settings.epsilon, h);
    if (std::fabs(next) < RADAU_SAFETY * std::fabs(h)) {
      h = next;
      continue;
    }
    radau_keep_step(s, h, *carry);
    if constexpr (Riders::active) riders->keep_step();
    step = next;
    return true;
  }
}

}  // namespace radau_detail

// The seed's steps on the global state, with any right-hand side.
template <typename Force>
void radau_step_fixed_with(Force&& force, double step, double& t, Vec3& r, Vec3& v,
                           double& t_new, Vec3& r_new, Vec3& v_new) {
  radau_detail::step_fixed(radau, nullptr, StepRule::seed, force, step, t, r, v, t_new, r_new,
                           v_new);
}

template <typename Force>
void radau_step_adaptive_with(Force&& force, double& step, double& t, Vec3& r, Vec3& v,
                              double& t_new, Vec3& r_new, Vec3& v_new) {
  radau_detail::step_adaptive(radau, nullptr, RadauSettings{}, force, step, t, r, v, t_new, r_new,
                              v_new);
}

}  // namespace apophis

// The fixed and adaptive Gauss-Radau steps over any right-hand side.
//
// The run uses radau_step_fixed / radau_step_adaptive (radau.h), which call
// these templates with the force model.  Other right-hand sides (test
// problems, counting wrappers, two-body benchmarks) pass any callable
//   force(double t, const Vec3& r, Vec3& acc)
// and get exactly the same arithmetic.  The velocity never enters the force.
//
// A right-hand side whose time-dependent part can be computed apart (a
// SplitForce: field(t, f) gathers what depends on t alone, sum(f, r, acc)
// the rest) has that part computed once per node and step: every pass
// visits the same node times with new positions only.  The accelerations,
// and so every bit of the step, are those of force(t, r, acc).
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

namespace radau_detail {

// The per-node part of a split right-hand side; an empty stand-in otherwise.
template <typename F>
struct FieldOf {
  struct type {};
};
template <SplitForce F>
struct FieldOf<F> {
  using type = typename F::Field;
};

// The position half of radau_position_at, for the nodes, whose velocity the
// force does not need: the same Horner sum, in the same order.
inline Vec3 node_position(double dt, const Vec3& r_start, const Vec3& v_start) {
  const RadauState& s = radau;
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

// One complete step of size h from (t, r, v), with the given number of passes
// over the nodes; leaves the end state in (t_new, r_new, v_new) and b, g and
// the history describing the step.
template <typename Force>
void integrate_step(Force& force, double h, int passes, double t, const Vec3& r, const Vec3& v,
                    double& t_new, Vec3& r_new, Vec3& v_new) {
  RadauState& s = radau;
  radau_prepare_step(h);

  // What the force needs of the time alone, per node; filled in the first
  // pass.
  typename FieldOf<std::remove_const_t<Force>>::type node_field[RADAU_NODES + 1];
  auto evaluate = [&](int j, double tj, const Vec3& rj, Vec3& acc, bool first_pass) {
    if constexpr (SplitForce<std::remove_const_t<Force>>) {
      if (first_pass) force.field(tj, node_field[j]);
      force.sum(node_field[j], rj, acc);
    } else {
      (void)j;
      (void)first_pass;
      force(tj, rj, acc);
    }
  };

  // The start acceleration is evaluated afresh in every step.
  Vec3 f1;
  evaluate(1, t, r, f1, true);
  for (int c = 1; c <= 3; ++c) {
    s.b[1][c] = f1[c - 1];
  }
  radau_predict(t);

  // No convergence test: a fixed number of passes, each node using b as
  // refreshed after the node before it.
  for (int pass = 0; pass < passes; ++pass) {
    for (int j = 2; j <= RADAU_NODES; ++j) {
      const Vec3 rj = node_position(s.node_time[j], r, v);
      Vec3 fj;
      evaluate(j, t + s.node_time[j], rj, fj, pass == 0);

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
      radau_g_to_b(j);
    }
  }

  t_new = t + h;
  radau_position_at(h, r, v, r_new, v_new);
  radau_push_history(t);
}

}  // namespace radau_detail

// Accepts the previous end (t_new, r_new, v_new) as the new start (t, r, v)
// and takes one step of the given signed size with four passes.
template <typename Force>
void radau_step_fixed_with(Force&& force, double step, double& t, Vec3& r, Vec3& v,
                           double& t_new, Vec3& r_new, Vec3& v_new) {
  radau_accept(t, r, v, t_new, r_new, v_new);
  if (std::fabs(step) < RADAU_MIN_STEP) {
    return;
  }
  radau_detail::integrate_step(force, step, RADAU_PASSES_FIXED, t, r, v, t_new, r_new, v_new);
}

// As the fixed step with the size read from step; six passes on the first
// adaptive step after a reset and two afterwards.  On return step holds the
// size proposed for the next call; the step just taken is never repeated.
template <typename Force>
void radau_step_adaptive_with(Force&& force, double& step, double& t, Vec3& r, Vec3& v,
                              double& t_new, Vec3& r_new, Vec3& v_new) {
  const double h = step;
  radau_accept(t, r, v, t_new, r_new, v_new);
  if (std::fabs(h) < RADAU_MIN_STEP) {
    return;
  }
  int passes = RADAU_PASSES_ADAPTIVE;
  if (radau.first_step_done == 0) {
    passes = RADAU_PASSES_FIRST_ADAPTIVE;
    radau.first_step_done = 1;
  }
  radau_detail::integrate_step(force, h, passes, t, r, v, t_new, r_new, v_new);
  radau_next_stepsize(h, step);
}

}  // namespace apophis

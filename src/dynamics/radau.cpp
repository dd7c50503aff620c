#include "dynamics/radau.h"

#include <cmath>

#include "common/cr_math.h"
#include "dynamics/force_model.h"
#include "dynamics/radau_steps.h"

namespace apophis {

RadauState radau;

namespace {

// The seven roots in (0, 1) of P7(2x - 1) + P8(2x - 1) and the fixed node at
// the step's start, to double precision.
constexpr double RADAU_SPACING[RADAU_NODES + 1] = {
    0.0,  // unused
    0.0,
    0.05626256053692215,
    0.18024069173689236,
    0.3526247171131696,
    0.5471536263305554,
    0.7342101772154105,
    0.8853209468390958,
    0.9775206135612875,
};


}  // namespace

void radau_init_constants(RadauState& s) {
  for (int k = 1; k <= RADAU_NODES; ++k) {
    s.spacing[k] = RADAU_SPACING[k];
    s.vel_coef[k] = 1.0 / static_cast<double>(k);
    s.pos_coef[k] = 1.0 / (static_cast<double>(k) * static_cast<double>(k + 1));
  }
}

void radau_reset(RadauState& s) {
  s.first_step_done = 0;
  for (int k = 0; k <= RADAU_NODES; ++k) {
    for (int c = 0; c <= 3; ++c) {
      s.b[k][c] = 0.0;
      s.g[k][c] = 0.0;
    }
  }
  for (int row = 0; row <= 2; ++row) {
    for (int col = 0; col <= 4; ++col) {
      s.history[row][col] = 0.0;
    }
  }
  s.history_count = 0;
}

void radau_prepare_step(RadauState& s, double step) {
  s.node_time[1] = 0.0;
  for (int i = 2; i <= RADAU_NODES; ++i) {
    s.node_time[i] = s.spacing[i] * step;
  }
  for (int i = 1; i <= RADAU_NODES; ++i) {
    for (int j = 1; j <= RADAU_NODES; ++j) {
      s.conv[i][j] = 0.0;
    }
    s.conv[i][i] = 1.0;
  }
  // Row i: coefficients of (s - T2)...(s - Ti), constant term first.
  for (int i = 2; i <= RADAU_NODES; ++i) {
    s.conv[i][1] = -s.node_time[i] * s.conv[i - 1][1];
  }
  for (int i = 3; i <= RADAU_NODES; ++i) {
    for (int j = 2; j <= i - 1; ++j) {
      s.conv[i][j] = s.conv[i - 1][j - 1] - s.node_time[i] * s.conv[i - 1][j];
    }
  }
}

void radau_g_to_b(RadauState& s, int n) {
  // b[k] depends on g[k..8] only, so rows 2..n are those that a change of
  // g[n] affects.
  for (int c = 1; c <= 3; ++c) {
    for (int k = 2; k <= n; ++k) {
      s.b[k][c] = s.g[k][c];
      for (int j = k + 1; j <= RADAU_NODES; ++j) {
        s.b[k][c] = s.conv[j - 1][k - 1] * s.g[j][c] + s.b[k][c];
      }
    }
  }
}

void radau_predict(RadauState& s, double t_start) {
  if (s.history_count < 2) {
    return;
  }
  const double t1 = s.history[1][4];
  const double t2 = s.history[2][4];
  // Two recorded steps with the same start time (steps too small to move the
  // time value) give no slope: keep g and b as they are.
  if (t2 == t1) {
    return;
  }
  // Linear extrapolation of g[2] in the step start time; g[3..8] and b[3..8]
  // keep the previous step's values as the first guess.
  const double f = (t_start - t2) / (t2 - t1);
  for (int c = 1; c <= 3; ++c) {
    s.g[2][c] = (s.history[2][c] - s.history[1][c]) * f + s.history[2][c];
  }
  radau_g_to_b(s, 2);
}

void radau_push_history(RadauState& s, double t_start) {
  s.history_count = s.history_count + 1;
  if (s.history_count == 3) {
    for (int col = 1; col <= 4; ++col) {
      s.history[1][col] = s.history[2][col];
    }
    s.history_count = 2;
  }
  const int row = s.history_count;
  for (int c = 1; c <= 3; ++c) {
    s.history[row][c] = s.g[2][c];
  }
  s.history[row][4] = t_start;
}

void radau_position_at(const RadauState& s, double dt, const Vec3& r_start, const Vec3& v_start,
                       Vec3& r_out, Vec3& v_out) {
  // Horner sums of v = v0 + sum b[k] dt^k / k and
  // r = r0 + v0 dt + sum b[k] dt^(k+1) / (k(k+1)).  Computed into locals so
  // that the outputs may be the inputs.
  Vec3 r_end;
  Vec3 v_end;
  for (int c = 1; c <= 3; ++c) {
    double A = s.vel_coef[RADAU_NODES] * s.b[RADAU_NODES][c];
    double P = s.pos_coef[RADAU_NODES] * s.b[RADAU_NODES][c];
    for (int k = RADAU_NODES - 1; k >= 1; --k) {
      A = s.vel_coef[k] * s.b[k][c] + A * dt;
      P = s.pos_coef[k] * s.b[k][c] + P * dt;
    }
    v_end[c - 1] = A * dt + v_start[c - 1];
    r_end[c - 1] = (P * dt + v_start[c - 1]) * dt + r_start[c - 1];
  }
  r_out = r_end;
  v_out = v_end;
}

void radau_next_stepsize(const RadauState& s, double tolerance, double step, double& next) {
  // Row 4, the s^3 coefficient of the acceleration, measures the error.
  double m = 0.0;
  for (int c = 1; c <= 3; ++c) {
    if (std::fabs(s.b[4][c]) > m) {
      m = std::fabs(s.b[4][c]);
    }
  }
  m = m / (30.0 * cr::pow(std::fabs(step), 4.0));
  if (m == 0.0) {
    next = RADAU_MAX_GROWTH * step;
    return;
  }
  double proposed = cr::pow(tolerance / m, 1.0 / 9.0);
  if (step < 0.0) {
    proposed = -proposed;
  }
  if (std::fabs(proposed / step) > RADAU_MAX_GROWTH) {
    proposed = RADAU_MAX_GROWTH * step;
  }
  next = proposed;
}

double radau_global_stepsize(const RadauState& s, double epsilon, double step) {
  // The acceleration at the step's end and its first two derivatives times
  // step and step^2: with x_k = b[k] step^(k-1), a = sum x_k,
  // step a' = sum (k-1) x_k, step^2 a'' = sum (k-1)(k-2) x_k.
  double y2 = 0.0;
  double y3 = 0.0;
  double y4 = 0.0;
  for (int c = 1; c <= 3; ++c) {
    double a = 0.0;
    double da = 0.0;
    double dda = 0.0;
    double power = 1.0;
    for (int k = 1; k <= RADAU_NODES; ++k) {
      const double x = s.b[k][c] * power;
      const double m = static_cast<double>(k - 1);
      a += x;
      da += m * x;
      dda += m * (m - 1.0) * x;
      power *= step;
    }
    y2 += a * a;
    y3 += da * da;
    y4 += dda * dda;
  }
  // tau^2 in units of the step squared.
  const double tau2 = 2.0 * y2 / (y3 + std::sqrt(y4 * y2));
  const double growth_cap = step / RADAU_SAFETY;
  if (!std::isnormal(tau2)) {
    return growth_cap;
  }
  const double next = std::sqrt(tau2) * step * cr::pow(5040.0 * epsilon, 1.0 / 7.0);
  if (std::fabs(next) > std::fabs(growth_cap)) {
    return growth_cap;
  }
  return next;
}

void radau_shift_predict(RadauState& s, const RadauCarry& carry) {
  if (carry.step == 0.0) {
    return;
  }
  double p[RADAU_NODES + 1][4];
  radau_detail::shifted_rows(carry.b, 1, 4, carry.step, p);
  for (int k = 2; k <= RADAU_NODES; ++k) {
    for (int c = 1; c <= 3; ++c) {
      s.b[k][c] = p[k][c];
    }
  }
  radau_detail::b_to_g(s, s.b, s.g, 1, 4);
}

void radau_keep_step(const RadauState& s, double step, RadauCarry& carry) {
  for (int k = 1; k <= RADAU_NODES; ++k) {
    for (int c = 1; c <= 3; ++c) {
      carry.b[k][c] = s.b[k][c];
    }
  }
  carry.step = step;
}

void radau_accept(double& t, Vec3& r, Vec3& v, double t_new, const Vec3& r_new,
                  const Vec3& v_new) {
  t = t_new;
  r = r_new;
  v = v_new;
}

// --- The seed's functions: the global state ---------------------------------

void radau_init_constants() { radau_init_constants(radau); }
void radau_reset() { radau_reset(radau); }
void radau_prepare_step(double step) { radau_prepare_step(radau, step); }
void radau_g_to_b(int n) { radau_g_to_b(radau, n); }
void radau_predict(double t_start) { radau_predict(radau, t_start); }
void radau_push_history(double t_start) { radau_push_history(radau, t_start); }

void radau_position_at(double dt, const Vec3& r_start, const Vec3& v_start, Vec3& r_out,
                       Vec3& v_out) {
  radau_position_at(radau, dt, r_start, v_start, r_out, v_out);
}

void radau_next_stepsize(double step, double& next) {
  radau_next_stepsize(radau, RADAU_TOLERANCE, step, next);
}

// The run's right-hand side is the seed's force model, in its two halves: the
// bodies at each node time are evaluated once per step, not once per pass.
void radau_step_fixed(double step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                      Vec3& v_new) {
  radau_step_fixed_with(SeedForce{}, step, t, r, v, t_new, r_new, v_new);
}

void radau_step_adaptive(double& step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                         Vec3& v_new) {
  radau_step_adaptive_with(SeedForce{}, step, t, r, v, t_new, r_new, v_new);
}

}  // namespace apophis

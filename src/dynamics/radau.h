// Everhart's 15th-order Gauss-Radau integrator for r'' = a(t, r) or a(t, r, v).
//
// Over one step the acceleration is a polynomial of degree 7 in the time
// offset s (days, signed) from the step's start, fitted at the start and the
// seven interior Radau nodes and integrated twice in closed form.  It is
// held in two equivalent forms:
//   power form   a(s) = b[1] + b[2] s + ... + b[8] s^7,   b[1] = F1
//   Newton form  a(s) = F1 + g[2] s + g[3] s (s - T2) + ...
//                       + g[8] s (s - T2) ... (s - T7)
// with T_i = node_time[i].  Everything that persists between steps lives in
// a RadauState; the caller owns the state vectors.  The seed's run keeps one
// global state (`radau`); other integrations each own one.
//
// The tables keep the 1-based numbering of the formulas: every array is one
// longer than needed and index 0 is unused (b[k][c] is coefficient k,
// component c, with k = 1..8 and c = 1..3; history[row][col] has rows 1..2
// and columns 1..4).  Component c of the tables is component c - 1 of a Vec3.
#pragma once

#include "common/common.h"

namespace apophis {

constexpr int RADAU_NODES = 8;

struct RadauState {
  int first_step_done;                   // 0 until the first adaptive step after a reset
  double spacing[RADAU_NODES + 1];       // node positions as fractions of a step, [1] = 0
  double vel_coef[RADAU_NODES + 1];      // 1/k
  double pos_coef[RADAU_NODES + 1];      // 1/(k(k+1))
  double node_time[RADAU_NODES + 1];     // spacing[i] * step, days, signed
  double conv[RADAU_NODES + 1][RADAU_NODES + 1];  // Newton -> power form
  double b[RADAU_NODES + 1][4];          // power-form coefficients, rows 1..8
  double g[RADAU_NODES + 1][4];          // Newton-form coefficients, rows 2..8
  double history[3][5];                  // rows 1..2: g[2][1..3] and step start time
  int history_count;                     // valid history rows, 0..2; row 2 the newer
};

// What the global rule carries from one step to the next beside the
// RadauState (which searches copy with every step they keep): the power
// form of the last accepted step and its signed size (0 before the first).
struct RadauCarry {
  double b[RADAU_NODES + 1][4] = {};
  double step = 0.0;
};

// The seed's integrator state; zero at program start.
extern RadauState radau;

// Step sizes below this (days) only accept the previous end state.
constexpr double RADAU_MIN_STEP = 1e-12;
// Local truncation criterion of the step-size rule and its growth limit.
constexpr double RADAU_TOLERANCE = 1e-10;
constexpr double RADAU_MAX_GROWTH = 1.4;
// Passes over the nodes.
constexpr int RADAU_PASSES_FIXED = 4;
constexpr int RADAU_PASSES_FIRST_ADAPTIVE = 6;
constexpr int RADAU_PASSES_ADAPTIVE = 2;

// How the integrator sizes its steps.
//   seed:   the seed's rule, max|b4| / (30 h^4) against a tolerance, two
//           passes a step after a first adaptive one of six, a linear
//           predictor of g[2]: close_approach's steps, bit for bit.
//   global: a timescale of the acceleration at the step's end and its first
//           two derivatives (the criterion of Pham, Rein & Spiegel 2023),
//           next = tau h (7! epsilon)^(1/7); passes repeated until the
//           highest coefficient settles; the last step's polynomial shifted
//           over as the predictor; a step redone when the rule asks for less
//           than a quarter of it.
enum class StepRule { seed, global };

// The global rule's epsilon (IAS15's customary 1e-9), the bound of a
// proposal against the step just taken (below this fraction the step is
// redone; above its inverse the size grows by that much only), the cap on
// passes and the change of the highest coefficient, relative to the
// acceleration, at which the passes have converged.
constexpr double RADAU_EPSILON = 1e-9;
constexpr double RADAU_SAFETY = 0.25;
constexpr int RADAU_MAX_PASSES = 12;
constexpr double RADAU_CONVERGED = 1e-16;

// The step control of an integration: the rule and its criterion (the
// seed's tolerance, or the global rule's epsilon; smaller values give
// shorter steps, as tolerance^(1/5) and epsilon^(1/7)).
struct RadauSettings {
  StepRule rule = StepRule::seed;
  double tolerance = RADAU_TOLERANCE;
  double epsilon = RADAU_EPSILON;
};

// --- State and constants, on any RadauState --------------------------------
//
// The operations of one integration, on the state passed in; the seed's run
// uses them on the global `radau` through the functions further down, an
// integrator object (dynamics/integrator.h) on its own state.

void radau_init_constants(RadauState& s);
void radau_reset(RadauState& s);
void radau_prepare_step(RadauState& s, double step);
void radau_g_to_b(RadauState& s, int n);
void radau_predict(RadauState& s, double t_start);
void radau_push_history(RadauState& s, double t_start);
// Position (AU) and velocity (AU/day) at the offset dt (days) from the start
// (r_start, v_start) of the step that s describes.  The outputs may be the
// inputs.
void radau_position_at(const RadauState& s, double dt, const Vec3& r_start, const Vec3& v_start,
                       Vec3& r_out, Vec3& v_out);
// The step-size rule after a step of signed size step (days), for the given
// local truncation criterion.
void radau_next_stepsize(const RadauState& s, double tolerance, double step, double& next);

// The global rule's proposal after a step of signed size step from the
// step's own polynomial: tau * step * (7! epsilon)^(1/7), at most
// 1 / RADAU_SAFETY times the step (also when the acceleration gives no
// timescale).
double radau_global_stepsize(const RadauState& s, double epsilon, double step);
// The global rule's predictor, after radau_prepare_step and with b[1] the
// new start's acceleration: the last accepted step's polynomial shifted to
// its end (a Taylor shift by carry.step) gives b[2..8], and g from it for
// the new node times.  Nothing is changed before the first accepted step.
void radau_shift_predict(RadauState& s, const RadauCarry& carry);
// Keeps the step just taken (size step) as the predictor's base.
void radau_keep_step(const RadauState& s, double step, RadauCarry& carry);

// --- The seed's integrator: the same operations on the global state -------

void radau_init_constants();
void radau_reset();
void radau_prepare_step(double step);
void radau_g_to_b(int n);
void radau_predict(double t_start);
void radau_push_history(double t_start);

// Steps and interpolation (right-hand side: the seed's force model, UTC).
void radau_step_fixed(double step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                      Vec3& v_new);
void radau_step_adaptive(double& step, double& t, Vec3& r, Vec3& v, double& t_new, Vec3& r_new,
                         Vec3& v_new);
void radau_position_at(double dt, const Vec3& r_start, const Vec3& v_start, Vec3& r_out,
                       Vec3& v_out);
void radau_next_stepsize(double step, double& next);
void radau_accept(double& t, Vec3& r, Vec3& v, double t_new, const Vec3& r_new,
                  const Vec3& v_new);

}  // namespace apophis

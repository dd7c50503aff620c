/*
 * Integrates an orbit together with its partial derivatives and serves both at chosen times from
 * stored step polynomials. The integrate() call runs leg() backward and forward from the epoch;
 * each leg drives the Radau step functions with a VariationalRiders object, whose columns travel
 * on the body's nodes. Each accepted step is copied into a KeptStep list ordered away from the
 * epoch. Queries find the step that reaches the time and evaluate its polynomial, so they need a
 * successful integrate() first; a failure empties both lists.
 */
#include "dynamics/variational.h"

#include <algorithm>
#include <cmath>

#include "dynamics/full_force.h"
#include "dynamics/radau_steps.h"

namespace apophis {

namespace {

// Components are stored column by column: component i of column c sits at 3 * c + i, so 9 columns
// take 27 places.
constexpr int MAX_COMPONENTS = 3 * MAX_PARTIAL_COLUMNS;

// The columns of Phi and S as riders of the body's steps (radau_steps.h):
// the same predictor, passes and divided differences as the body's own
// coefficients (radau.cpp), for n = 3 x columns components, on the body's
// node times and conversion table.  Their equation is linear, with the
// force's Jacobian at the body's node states: those of its last pass, so
// each step evaluates the Jacobian once per node.
struct VariationalRiders {
  static constexpr bool active = true;

  const FullForce* force = nullptr;
  int columns = 6;
  // Must stay 3 * columns: the passes, copies and finiteness test run over n, while rhs() runs
  // over columns.
  int n = 18;
  int parameter[3] = {};  // which A (0, 1, 2) each parameter column is

  double dr0[MAX_COMPONENTS], dv0[MAX_COMPONENTS];  // the step's start
  double dr1[MAX_COMPONENTS], dv1[MAX_COMPONENTS];  // its end
  // Rows count from 1: b[k] multiplies dt^(k-1) in the acceleration, so b[1] is the acceleration
  // at the step's start. Row 0 takes no part in the sums. g holds the same polynomial as divided
  // differences.
  double b[RADAU_NODES + 1][MAX_COMPONENTS];
  double g[RADAU_NODES + 1][MAX_COMPONENTS];
  // The g[2] rows of the last two pushed steps, the older in row 1 and the newer in row 2.
  double history[3][MAX_COMPONENTS];
  double last_b[RADAU_NODES + 1][MAX_COMPONENTS];  // the global rule's predictor base
  double f1[MAX_COMPONENTS];
  Vec3 node_r[RADAU_NODES + 1];
  Vec3 node_v[RADAU_NODES + 1];
  ForceJacobian jac[RADAU_NODES + 1];

  // The zeros serve as the first step's guess: integrate() reads the b and g rows of nodes it has
  // not reached yet.
  void reset() {
    for (int k = 0; k <= RADAU_NODES; ++k) {
      std::fill(b[k], b[k] + MAX_COMPONENTS, 0.0);
      std::fill(g[k], g[k] + MAX_COMPONENTS, 0.0);
    }
    for (auto& row : history) std::fill(row, row + MAX_COMPONENTS, 0.0);
    for (auto& row : last_b) std::fill(row, row + MAX_COMPONENTS, 0.0);
  }

  // Phi = I, S = 0 at the epoch.
  void start_at_epoch() {
    // The epoch values go into the end arrays, because accept() copies an end into the next start;
    // dr0 and dv0 hold nothing until it has run.
    std::fill(dr1, dr1 + MAX_COMPONENTS, 0.0);
    std::fill(dv1, dv1 + MAX_COMPONENTS, 0.0);
    // Columns 0 to 2 are the initial positions and 3 to 5 the initial velocities. For c = 1,
    // dr1[4] is the y of column 1 and dv1[13] the vy of column 4. Parameter columns stay zero.
    for (int c = 0; c < 3; ++c) {
      dr1[3 * c + c] = 1.0;
      dv1[3 * (c + 3) + c] = 1.0;
    }
  }

  void accept() {
    std::copy(dr1, dr1 + n, dr0);
    std::copy(dv1, dv1 + n, dv0);
  }

  // The variational accelerations of all columns with the Jacobian of a node.
  void rhs(const ForceJacobian& jn, const double* xr, const double* xv, double* acc) const {
    for (int c = 0; c < columns; ++c) {
      const double* x = xr + 3 * c;
      const double* y = xv + 3 * c;
      for (int i = 0; i < 3; ++i) {
        double a = (jn.dr.a[i][0] * x[0] + jn.dr.a[i][1] * x[1]) + jn.dr.a[i][2] * x[2];
        a += (jn.dv.a[i][0] * y[0] + jn.dv.a[i][1] * y[1]) + jn.dv.a[i][2] * y[2];
        // Parameter columns alone have a source term, the acceleration's direct derivative by
        // their A; without it they would stay zero from their zero start.
        if (c >= 6) a += jn.da[parameter[c - 6]][i];
        acc[3 * c + i] = a;
      }
    }
  }

  // Rebuilds rows 2 to upto of b from g. Row 1 is left alone because start() sets it. Each row
  // sums over the g rows above it, so those must be current even when upto is 2.
  void g_to_b(const RadauState& s, int upto) {
    for (int k = 2; k <= upto; ++k) {
      for (int m = 0; m < n; ++m) b[k][m] = g[k][m];
      for (int j = k + 1; j <= RADAU_NODES; ++j) {
        const double c = s.conv[j - 1][k - 1];
        for (int m = 0; m < n; ++m) b[k][m] = c * g[j][m] + b[k][m];
      }
    }
  }

  void position_at(const RadauState& s, double dt, double* xr, double* xv) const {
    for (int m = 0; m < n; ++m) {
      double A = s.vel_coef[RADAU_NODES] * b[RADAU_NODES][m];
      double P = s.pos_coef[RADAU_NODES] * b[RADAU_NODES][m];
      // Horner's scheme from the highest row down. With b[1] alone nonzero it reduces to dv0 + b1
      // dt and dr0 + dv0 dt + b1 dt^2 / 2.
      for (int k = RADAU_NODES - 1; k >= 1; --k) {
        A = s.vel_coef[k] * b[k][m] + A * dt;
        P = s.pos_coef[k] * b[k][m] + P * dt;
      }
      xv[m] = A * dt + dv0[m];
      xr[m] = (P * dt + dv0[m]) * dt + dr0[m];
    }
  }

  // Node 1 is the step's start, so its Jacobian, f1 and b[1] do not change during the passes. It
  // reads dr0 and dv0, so accept() must come first.
  void start(const RadauState&, const FullForceField& f, const Vec3& r, const Vec3& v) {
    force->jacobian(f, r, v, jac[1]);
    rhs(jac[1], dr0, dv0, f1);
    for (int m = 0; m < n; ++m) b[1][m] = f1[m];
  }

  void predict(const RadauState& s, double t_start) {
    // A line needs two past values; with fewer, g and b keep what they held as the guess.
    if (s.history_count < 2) return;
    const double t1 = s.history[1][4];
    const double t2 = s.history[2][4];
    if (t2 == t1) return;
    // Linear extrapolation in time from the newer value. With t1 = 10, t2 = 12 and t_start = 13, f
    // is 0.5: the newer g[2] plus half of the last change.
    const double f = (t_start - t2) / (t2 - t1);
    for (int m = 0; m < n; ++m) g[2][m] = (history[2][m] - history[1][m]) * f + history[2][m];
    // Among the b rows, only row 2 contains g[2], so the others need no rebuilding.
    g_to_b(s, 2);
  }

  // The global rule's predictor, as the body's (radau_shift_predict): the
  // last accepted step's polynomial shifted by its size.
  void shift_predict(const RadauState& s, const RadauCarry& carry) {
    if (carry.step == 0.0) return;
    double p[RADAU_NODES + 1][MAX_COMPONENTS];
    radau_detail::shifted_rows(last_b, 0, n, carry.step, p);
    // Row 1 is left out, since start() takes it from the force itself.
    for (int k = 2; k <= RADAU_NODES; ++k) std::copy(p[k], p[k] + n, b[k]);
    // g must describe the same polynomial as b, because integrate() corrects b by the change in g.
    radau_detail::b_to_g(s, b, g, 0, n);
  }

  void keep_step() {
    for (int k = 1; k <= RADAU_NODES; ++k) std::copy(b[k], b[k] + n, last_b[k]);
  }

  // A later call for the same node overwrites the earlier one, so the states of the body's last
  // pass are those that integrate() uses.
  void node_state(int j, const Vec3& rj, const Vec3& vj) {
    node_r[j] = rj;
    node_v[j] = vj;
  }

  // The body's passes done, the Jacobian at each node is final: the
  // columns' passes, as the body's (radau_steps.h), on it.
  template <typename Field>
  void integrate(const RadauState& s, const Field* field, int passes) {
    // Starts at node 2, as start() has already filled jac[1]. The Jacobians do not depend on the
    // columns, so they are evaluated once, outside the pass loop.
    for (int j = 2; j <= RADAU_NODES; ++j) force->jacobian(field[j], node_r[j], node_v[j], jac[j]);
    for (int pass = 0; pass < passes; ++pass) {
      for (int j = 2; j <= RADAU_NODES; ++j) {
        double xr[MAX_COMPONENTS];
        double xv[MAX_COMPONENTS];
        double fj[MAX_COMPONENTS];
        // Uses b as corrected by the nodes before this one in the same pass, so the node order
        // matters.
        position_at(s, s.node_time[j], xr, xv);
        rhs(jac[j], xr, xv, fj);
        double old[MAX_COMPONENTS];
        std::copy(g[j], g[j] + n, old);
        double d = 1.0 / s.node_time[j];
        // Newton's divided differences, built up one earlier node at a time. For j = 3 the result
        // is ((f3 - f1) / t3 - g[2]) / (t3 - t2), which needs g[2] already updated in this pass.
        for (int m = 0; m < n; ++m) g[j][m] = (fj[m] - f1[m]) * d;
        for (int l = 3; l <= j; ++l) {
          d = 1.0 / (s.node_time[j] - s.node_time[l - 1]);
          for (int m = 0; m < n; ++m) g[j][m] = (g[j][m] - g[l - 1][m]) * d;
        }
        // b[k] = g[k] + sum_{i > k} conv[i-1][k-1] g[i]: rows below j were
        // made from the current g at the node before, so only g[j]'s change
        // enters them; row j is made afresh (rows above keep their guess, as
        // the body's).
        for (int k = 2; k < j; ++k) {
          const double c = s.conv[j - 1][k - 1];
          for (int m = 0; m < n; ++m) b[k][m] = c * (g[j][m] - old[m]) + b[k][m];
        }
        for (int m = 0; m < n; ++m) b[j][m] = g[j][m];
        for (int i = j + 1; i <= RADAU_NODES; ++i) {
          const double c = s.conv[i - 1][j - 1];
          for (int m = 0; m < n; ++m) b[j][m] = c * g[i][m] + b[j][m];
        }
      }
    }
  }

  void finish(const RadauState& s, double h) { position_at(s, h, dr1, dv1); }

  // Before the body's own push: its history_count is still the old one.
  void push_history(const RadauState& s) {
    // Counts 0 and 1 fill rows 1 and 2. At count 2 the row would be 3, past the array, so the
    // newer entry moves down to row 1 and row 2 is overwritten.
    int row = s.history_count + 1;
    if (row == 3) {
      std::copy(history[2], history[2] + n, history[1]);
      row = 2;
    }
    std::copy(g[2], g[2] + n, history[row]);
  }

  bool finite() const {
    for (int m = 0; m < n; ++m) {
      if (!std::isfinite(dr1[m]) || !std::isfinite(dv1[m])) return false;
    }
    return true;
  }
};

// Dense output of a kept step at the offset dt, as radau_position_at: the
// body, and the n components of the partials when xr is given.
void evaluate(const VariationalPropagator::KeptStep& k, int n, double dt, Vec3& r, Vec3& v,
              double* xr, double* xv) {
  double vel_coef[RADAU_NODES + 1];
  double pos_coef[RADAU_NODES + 1];
  for (int i = 1; i <= RADAU_NODES; ++i) {
    // Integrating dt^(i-1) once gives dt^i / i, and twice dt^(i+1) / (i (i + 1)): for i = 2 the
    // factors are 1/2 and 1/6.
    vel_coef[i] = 1.0 / static_cast<double>(i);
    pos_coef[i] = 1.0 / (static_cast<double>(i) * static_cast<double>(i + 1));
  }
  // The body's coefficients use columns 1 to 3, while Vec3 counts from 0; the partials below count
  // from 0 throughout.
  for (int c = 1; c <= 3; ++c) {
    double A = vel_coef[RADAU_NODES] * k.b[RADAU_NODES][c];
    double P = pos_coef[RADAU_NODES] * k.b[RADAU_NODES][c];
    for (int i = RADAU_NODES - 1; i >= 1; --i) {
      A = vel_coef[i] * k.b[i][c] + A * dt;
      P = pos_coef[i] * k.b[i][c] + P * dt;
    }
    v[c - 1] = A * dt + k.v[c - 1];
    r[c - 1] = (P * dt + k.v[c - 1]) * dt + k.r[c - 1];
  }
  if (xr == nullptr) return;
  for (int m = 0; m < n; ++m) {
    double A = vel_coef[RADAU_NODES] * k.db[RADAU_NODES][m];
    double P = pos_coef[RADAU_NODES] * k.db[RADAU_NODES][m];
    for (int i = RADAU_NODES - 1; i >= 1; --i) {
      A = vel_coef[i] * k.db[i][m] + A * dt;
      P = pos_coef[i] * k.db[i][m] + P * dt;
    }
    xv[m] = A * dt + k.dv[m];
    xr[m] = (P * dt + k.dv[m]) * dt + k.dr[m];
  }
}

}  // namespace

VariationalPropagator::VariationalPropagator(const PropagationModel& model,
                                             const PropagationSettings& settings,
                                             SensitivityParameters parameters)
    : model_(model), settings_(settings), parameters_(parameters),
      columns_(6 + parameters.count()) {
  if (model_.seed) {
    // The constructor reports a bad model through model_error_, and integrate() then refuses to
    // run. Returning here keeps this message from being replaced by the check below.
    model_error_ = "the variational equations need the full model, not the seed's";
    return;
  }
  model_error_ = propagation_model_error(model_, settings_);
  if (model_error_ == nullptr && parameters_.count() > 0 && !model_.terms.nongrav) {
    model_error_ = "sensitivities to A1..A3 need the non-gravitational terms switched on";
  }
}

// Drops both directions, so a failed second leg does not leave half a span behind. fault_ keeps
// the pointer and not a copy, so the text must outlive the call: a literal, or the member buffer
// fault_text_.
PropagationStatus VariationalPropagator::fail(PropagationStatus status, const char* why) {
  fault_ = why;
  backward_.clear();
  forward_.clear();
  integrated_ = false;
  return status;
}

double VariationalPropagator::first_mjd() const {
  // Backward steps are stored in the order taken, so the last one ends earliest. That end may lie
  // before the requested mjd_first, since steps are not cut to fit.
  return backward_.empty() ? epoch_.mjd : backward_.back().t_end;
}

double VariationalPropagator::last_mjd() const {
  return forward_.empty() ? epoch_.mjd : forward_.back().t_end;
}

// Integrates one direction from the epoch, appending each good step to kept until mjd_end is
// reached or passed. The integrator state, carry and riders are local, so neither direction
// inherits predictors from the other.
PropagationStatus VariationalPropagator::leg(const OrbitState& initial, double mjd_end,
                                             double sign, std::vector<KeptStep>& kept) {
  const double au_km = model_.constants.au_km;
  FullForce force(model_.constants, model_.bodies, model_.terms, model_.nongrav);
  RadauState s;
  radau_init_constants(s);
  radau_reset(s);
  RadauCarry carry;
  VariationalRiders riders;
  riders.force = &force;
  riders.columns = columns_;
  riders.n = 3 * columns_;
  int p = 0;
  // Packs the chosen parameters without gaps: with a1 and a3 set, column 6 belongs to A1 and
  // column 7 to A3.
  if (parameters_.a1) riders.parameter[p++] = 0;
  if (parameters_.a2) riders.parameter[p++] = 1;
  if (parameters_.a3) riders.parameter[p++] = 2;
  riders.reset();
  riders.start_at_epoch();

  double t = initial.mjd;
  double t_new = t;
  Vec3 r = au_to_ephemeris(initial.r, au_km);
  Vec3 v = au_to_ephemeris(initial.v, au_km);
  Vec3 r_new = r;
  Vec3 v_new = v;
  // The direction comes from sign alone; the sign of the configured step is dropped.
  double h = sign * std::fabs(settings_.initial_step);
  const RadauSettings control = radau_settings(model_, settings_);
  bool first = true;
  for (;;) {
    // The first step is taken at the given size, the later ones under step control. After either
    // call t, r and v are the start of the step just taken, and t_new, r_new and v_new its end.
    const bool ok =
        first ? radau_detail::step_fixed(s, &carry, control.rule, force, h, t, r, v, t_new, r_new,
                                         v_new, &riders)
              : radau_detail::step_adaptive(s, &carry, control, force, h, t, r, v, t_new, r_new,
                                            v_new, &riders);
    first = false;
    // A state whose partials are not finite is not finite either.
    const PropagationStatus outcome =
        step_outcome(ok, finite3(r_new) && finite3(v_new) && riders.finite(), t, t_new, h, "TDB",
                     fault_text_, sizeof fault_text_, &model_.bodies);
    // Tested before the step is stored, so a step with a bad outcome never enters the list.
    if (outcome != PropagationStatus::ok) return fail(outcome, fault_text_);
    KeptStep& k = kept.emplace_back();
    k.t_start = t;
    k.t_end = t_new;
    k.r = r;
    k.v = v;
    std::copy(&s.b[0][0], &s.b[0][0] + (RADAU_NODES + 1) * 4, &k.b[0][0]);
    std::copy(riders.dr0, riders.dr0 + MAX_COMPONENTS, k.dr);
    std::copy(riders.dv0, riders.dv0 + MAX_COMPONENTS, k.dv);
    std::copy(&riders.b[0][0], &riders.b[0][0] + (RADAU_NODES + 1) * MAX_COMPONENTS, &k.db[0][0]);
    // The sign makes one test serve both directions: backward to 100, a step ending at 99.5 gives
    // -1 * -0.5 = 0.5 and ends the leg.
    if (sign * (t_new - mjd_end) >= 0.0) return PropagationStatus::ok;
  }
}

// The old result is dropped before the request is checked, so even a rejected request leaves
// nothing to query.
PropagationStatus VariationalPropagator::integrate(const OrbitState& initial, double mjd_first,
                                                   double mjd_last) {
  fault_ = "";
  backward_.clear();
  forward_.clear();
  integrated_ = false;
  if (model_error_ != nullptr) return fail(PropagationStatus::bad_model, model_error_);
  if (!std::isfinite(initial.mjd) || !finite3(initial.r) || !finite3(initial.v) ||
      !std::isfinite(mjd_first) || !std::isfinite(mjd_last)) {
    return fail(PropagationStatus::bad_request, "the initial state or the span is not finite");
  }
  if (!(mjd_first <= initial.mjd && initial.mjd <= mjd_last)) {
    return fail(PropagationStatus::bad_request, "the span does not hold the epoch");
  }
  epoch_ = initial;
  // Strict comparisons: a span that ends at the epoch takes no step on that side, and an empty
  // list then stands for the epoch itself.
  if (mjd_first < initial.mjd) {
    const PropagationStatus st = leg(initial, mjd_first, -1.0, backward_);
    if (st != PropagationStatus::ok) return st;
  }
  if (mjd_last > initial.mjd) {
    const PropagationStatus st = leg(initial, mjd_last, 1.0, forward_);
    if (st != PropagationStatus::ok) return st;
  }
  integrated_ = true;
  return PropagationStatus::ok;
}

// Returns null at the epoch, which callers answer from epoch_, and beyond the kept steps. The
// pointer goes into the step list, so it holds until the next integration.
const VariationalPropagator::KeptStep* VariationalPropagator::step_holding(double mjd) const {
  if (!integrated_ || !std::isfinite(mjd) || mjd == epoch_.mjd) return nullptr;
  const std::vector<KeptStep>& steps = mjd > epoch_.mjd ? forward_ : backward_;
  // The first step whose end reaches mjd (as the Propagator serves times).
  const double sign = mjd > epoch_.mjd ? 1.0 : -1.0;
  // The binary search relies on the ends moving steadily away from the epoch. With forward ends
  // 10, 12 and 15, time 12 finds the second step and 13 the third.
  const auto it = std::partition_point(steps.begin(), steps.end(), [&](const KeptStep& k) {
    return sign * (mjd - k.t_end) > 0.0;
  });
  return it == steps.end() ? nullptr : &*it;
}

bool VariationalPropagator::state_at(double mjd, OrbitState& out) const {
  if (integrated_ && mjd == epoch_.mjd) {
    out = epoch_;
    return true;
  }
  const KeptStep* k = step_holding(mjd);
  if (k == nullptr) return false;
  Vec3 r;
  Vec3 v;
  // The offset is negative in backward steps, whose t_start is their end nearer the epoch. Zero
  // components and null arrays skip the partials.
  evaluate(*k, 0, mjd - k->t_start, r, v, nullptr, nullptr);
  const double au_km = model_.constants.au_km;
  out = OrbitState{mjd, ephemeris_to_au(r, au_km), ephemeris_to_au(v, au_km)};
  return true;
}

bool VariationalPropagator::at(double mjd, StateWithPartials& out) const {
  if (integrated_ && mjd == epoch_.mjd) {
    out.columns = columns_;
    out.state = epoch_;
    for (auto& row : out.partials) std::fill(row, row + MAX_PARTIAL_COLUMNS, 0.0);
    // At the epoch the state's block is the identity and the parameter columns stay zero, matching
    // start_at_epoch().
    for (int i = 0; i < 6; ++i) out.partials[i][i] = 1.0;
    return true;
  }
  const KeptStep* k = step_holding(mjd);
  if (k == nullptr) return false;
  Vec3 r;
  Vec3 v;
  double xr[MAX_COMPONENTS];
  double xv[MAX_COMPONENTS];
  evaluate(*k, 3 * columns_, mjd - k->t_start, r, v, xr, xv);
  const double au_km = model_.constants.au_km;
  out.columns = columns_;
  out.state = OrbitState{mjd, ephemeris_to_au(r, au_km), ephemeris_to_au(v, au_km)};
  // Turns the column-wise storage into rows by state component: xr[23], the z of column 7, goes to
  // partials[2][7]. Unlike the state, the partials need no length conversion.
  for (int c = 0; c < columns_; ++c) {
    for (int i = 0; i < 3; ++i) {
      out.partials[i][c] = xr[3 * c + i];
      out.partials[3 + i][c] = xv[3 * c + i];
    }
  }
  return true;
}

}  // namespace apophis

/*
 * Carries an orbit file's covariance C0 from its epoch to other times and turns it into errors of
 * a position or of an encounter's target plane. The constructor validates C0, then integrates the
 * orbit once together with its partials J. The const methods read J at the time asked and combine
 * it with C0, so they can be called in any order. line_of_variations needs the mapping and also
 * the uncertainty that approach() gave for the same encounter. Quantities stay in au and au/day
 * until approach() goes over to km and km/s.
 */
#include "api/uncertainty.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/plane_approaches.h"

namespace apophis {

namespace {

// Half the interval of the central difference that gives the geocentric
// acceleration at a minimum, days: against the 2029 pass's time scale of
// 0.06 day its truncation is 1e-6 of the acceleration.
constexpr double ACCELERATION_STEP_DAYS = 1e-4;

// Takes an MJD but prints a JD; six decimals of a day resolve about 0.09 s.
std::string time_text(double t_tdb) {
  char text[64];
  std::snprintf(text, sizeof text, "JD %.6f TDB", t_tdb + MJD_TO_JD);
  return text;
}

}  // namespace

std::string no_covariance_message(const ModelSetup& run, const std::string& what) {
  return what + " needs the orbit's covariance, and the orbit file " + run.orbit_path +
         " has none (add its 'covariance' key, as an orbit fit writes it)";
}

// Only the leading size x size block is copied, and covariance_problem judges that copy, so a
// caller gets a matrix that passed or an exception. The a1, a2 and a3 flags travel with it because
// they tell which parameters follow the six of the state.
ParameterCovariance orbit_covariance(const ModelSetup& run) {
  if (!run.orbit.has_covariance) throw Error(ErrorKind::input, no_covariance_message(run, "an uncertainty"));
  ParameterCovariance c;
  c.size = run.orbit.covariance_size;
  c.a1 = run.orbit.covariance_a1;
  c.a2 = run.orbit.covariance_a2;
  c.a3 = run.orbit.covariance_a3;
  for (int i = 0; i < c.size; ++i) {
    for (int j = 0; j < c.size; ++j) c.c[i][j] = run.orbit.full_covariance[i][j];
  }
  const std::string problem = covariance_problem(c);
  if (!problem.empty()) {
    throw Error(ErrorKind::input, "the covariance of the orbit file " + run.orbit_path +
                                      " cannot be used: " + problem);
  }
  return c;
}

// The model is tested first, so a run with the seed's model hears of the model even when its file
// also lacks a covariance. The matrix from orbit_covariance is dropped: the call is made for its
// exceptions.
void check_uncertainty_model(const ModelSetup& run) {
  if (run.choice == ForceModelChoice::SEED) {
    throw Error(ErrorKind::input,
                "the seed's model has no variational equations: the uncertainties need the full "
                "or the newtonian model");
  }
  orbit_covariance(run);
}

CovarianceMapping::CovarianceMapping(ModelSetup& run, double from_tdb, double to_tdb)
    : c0_(orbit_covariance(run)) {
  check_uncertainty_model(run);
  SensitivityParameters p;
  // The propagator must carry the same parameters as C0: column k of J is later multiplied with
  // row k of C0 by index alone.
  p.a1 = c0_.a1;
  p.a2 = c0_.a2;
  p.a3 = c0_.a3;
  vp_ = std::make_unique<VariationalPropagator>(run.model, run.propagation, p);
  if (vp_->model_error() != nullptr) throw Error(ErrorKind::input, vp_->model_error());
  // C0 holds at the orbit's epoch, so the span must reach it: with the epoch at 100 and a request
  // for 120 to 130, the integration covers 100 to 130.
  const double first = std::min(from_tdb, run.initial.mjd);
  const double last = std::max(to_tdb, run.initial.mjd);
  const PropagationStatus st = vp_->integrate(run.initial, first, last);
  if (st != PropagationStatus::ok) {
    const ErrorKind kind = st == PropagationStatus::ephemeris_fault ? ErrorKind::ephemeris
                                                                    : ErrorKind::integration;
    throw Error(kind, std::string("the variational equations: ") + propagation_status_name(st) +
                          ": " + vp_->fault_message());
  }
}

MappedState CovarianceMapping::at(double t_tdb) const {
  StateWithPartials s;
  if (!vp_->at(t_tdb, s)) {
    throw Error(ErrorKind::bad_value, "the covariance is mapped from " + time_text(first_tdb()) +
                                          " to " + time_text(last_tdb()) + ", not at " +
                                          time_text(t_tdb));
  }
  MappedState out;
  out.state = s.state;
  out.covariance = map_covariance(s.partials, c0_);
  return out;
}

std::array<double, MAX_FIT_PARAMETERS> CovarianceMapping::epoch_direction(
    double t_tdb, const std::array<double, 6>& w) const {
  StateWithPartials s;
  if (!vp_->at(t_tdb, s)) throw Error(ErrorKind::bad_value, "outside the mapped span: " + time_text(t_tdb));
  // Forming J^T w first and C0 times that afterwards needs only vectors, no matrix product.
  // Entries from c0_.size on stay zero, so a covariance of the state alone gives no step in A1 to
  // A3.
  double jw[MAX_FIT_PARAMETERS] = {};
  for (int k = 0; k < c0_.size; ++k) {
    for (int i = 0; i < 6; ++i) jw[k] += s.partials[i][k] * w[i];
  }
  std::array<double, MAX_FIT_PARAMETERS> d{};
  for (int m = 0; m < c0_.size; ++m) {
    for (int k = 0; k < c0_.size; ++k) d[m] += c0_.c[m][k] * jw[k];
  }
  return d;
}

// Nothing is propagated again: the result is strictly linear in dp, so twice dp gives twice the
// displacement even where the true motion would bend. Entries of dp from c0_.size on are ignored.
std::array<double, 6> CovarianceMapping::displacement(
    double t_tdb, const std::array<double, MAX_FIT_PARAMETERS>& dp) const {
  StateWithPartials s;
  if (!vp_->at(t_tdb, s)) throw Error(ErrorKind::bad_value, "outside the mapped span: " + time_text(t_tdb));
  std::array<double, 6> d{};
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < c0_.size; ++k) d[i] += s.partials[i][k] * dp[k];
  }
  return d;
}

ApproachUncertainty CovarianceMapping::approach(ModelSetup& run, const Approach& a) const {
  const MappedState s = at(a.t_min);
  const double h = ACCELERATION_STEP_DAYS;
  OrbitState before;
  OrbitState after;
  Vec3 re, ve, rb, vb, ra, va;
  // At an end of the span the step is cut there and the difference becomes one-sided. The Earth is
  // therefore read at before.mjd and after.mjd, not at t_min -+ h, so that both bodies belong to
  // the same moments.
  if (!vp_->state_at(std::max(a.t_min - h, first_tdb()), before) ||
      !vp_->state_at(std::min(a.t_min + h, last_tdb()), after) ||
      !earth_state_native(run, a.t_min, re, ve) ||
      !earth_state_native(run, before.mjd, rb, vb) || !earth_state_native(run, after.mjd, ra, va)) {
    throw Error(ErrorKind::ephemeris, "the Earth's state near " + time_text(a.t_min) +
                                          " is outside the ephemeris");
  }
  const double km = run.au_km;
  const double km_s = run.au_km / SECONDS_PER_DAY;
  // Normally 2e-4 day, or 17.28 s; 8.64 s when t_min lies on an end of the span. A fixed 2h would
  // halve the acceleration there.
  const double dt_s = (after.mjd - before.mjd) * SECONDS_PER_DAY;
  Vec3 g, gv, ga;
  for (int i = 0; i < 3; ++i) {
    g[i] = (s.state.r[i] - re[i]) * km;
    gv[i] = (s.state.v[i] - ve[i]) * km_s;
    ga[i] = ((after.v[i] - va[i]) - (before.v[i] - vb[i])) * km_s / dt_s;
  }
  // The Earth's state carries no uncertainty: the geocentric covariance is
  // the heliocentric one, in km and km/s.
  Matrix6x6 c{};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      // Each index brings its own factor: position terms get km * km, velocity terms km_s * km_s
      // and mixed terms km * km_s.
      c[i][j] = s.covariance[i][j] * (i < 3 ? km : km_s) * (j < 3 ? km : km_s);
    }
  }
  const double gm_km3_s2 = earth_gm_native(run) * km * km * km / (SECONDS_PER_DAY * SECONDS_PER_DAY);
  const Vec3 earth_v_km_s{ve.x * km_s, ve.y * km_s, ve.z * km_s};
  return approach_uncertainty(g, gv, ga, c, gm_km3_s2, EARTH_RADIUS_KM, earth_v_km_s);
}

// Without a target plane both steps stay zero, so a caller stepping along them would only repeat
// the nominal orbit. Otherwise one step moves zeta by w . J C0 J^T w / sigma_zeta = sigma_zeta^2 /
// sigma_zeta, which is one sigma.
LineOfVariations line_of_variations(ModelSetup& run, const CovarianceMapping& mapping,
                                    const Approach& a, const ApproachUncertainty& u) {
  LineOfVariations lov;
  if (!u.has_plane) return lov;
  // d zeta / d (heliocentric state at t_min) in km per au and per au/day.
  std::array<double, 6> w{};
  for (int i = 0; i < 6; ++i) {
    // plane_partials are per km and per km/s, while epoch_direction works in au and au/day; row 1
    // is zeta, row 0 xi.
    w[i] = u.plane_partials[1][i] * (i < 3 ? run.au_km : run.au_km / SECONDS_PER_DAY);
  }
  const double sigma_zeta = std::sqrt(u.plane_covariance[1][1]);
  const std::array<double, MAX_FIT_PARAMETERS> d = mapping.epoch_direction(a.t_min, w);
  for (int k = 0; k < MAX_FIT_PARAMETERS; ++k) lov.epoch_step[k] = d[k] / sigma_zeta;
  // With C_xi_zeta = 1 and C_zeta_zeta = 4 km^2, sigma_zeta is 2 km and the step on the plane is
  // (0.5, 2) km.
  lov.plane_step_km[0] = u.plane_covariance[0][1] / sigma_zeta;
  lov.plane_step_km[1] = sigma_zeta;
  return lov;
}

PositionUncertainty position_uncertainty(const MappedState& s, const Vec3& from_point_au) {
  return position_uncertainty(s.covariance, s.state.r, from_point_au);
}

}  // namespace apophis

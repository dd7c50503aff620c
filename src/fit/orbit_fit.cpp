/*
 * Turns a trial vector of orbit parameters into residuals and their derivatives, and drives the
 * least-squares core with them. fit_orbit evaluates the start first, because the sigmas are read
 * from the stored residual records, then runs the core, then evaluates once more at the solution
 * for the records it returns. An evaluation sets the forces, integrates, has the residuals
 * computed through callbacks to body() and planets(), and multiplies each observation's geometry
 * by the state's partials. The integrated orbit stays in vp_ and the last good records in
 * residuals_, so what the accessors return depends on the evaluation before them.
 */
#include "fit/orbit_fit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "fit/observation_partials.h"
#include "observations/data_error.h"
#include "observing/light_time.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

// Beyond the observations' span, for the light time (Apophis stays within
// 2.5 au of the Earth: under 0.015 day) and the echo.
constexpr double SPAN_MARGIN_DAYS = 0.05;

Vec3 scaled(const Vec3& x, double f) { return {x.x * f, x.y * f, x.z * f}; }
Vec3 sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and a plain char may be negative;
  // hence the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One observation's rows of d C / d p: its partials in the barycentric state
// at emission times that state's partials in the parameters.
void chain(const ObservationPartials& h, const StateWithPartials& s, double scale, int columns,
           Eigen::MatrixXd& partials, int first_row) {
  // The geometry is per unit of the observation model's AU and the state's partials are in the
  // propagator's au, so scale joins the two. It applies to the A1 and A2 columns as well: what is
  // converted is the length of the state, not the parameter.
  for (int row = 0; row < h.rows; ++row) {
    for (int j = 0; j < columns; ++j) {
      double x = 0.0;
      for (int i = 0; i < 6; ++i) x += h.d[row][i] * s.partials[i][j];
      partials(first_row + row, j) = x * scale;
    }
  }
}

}  // namespace

// Writes out only on success, so a refused list leaves the caller's choice as it was. Blanks are
// not trimmed: "state, a2" fails on " a2".
bool parse_fitted_parameters(const std::string& text, FittedParameters& out, std::string& error) {
  FittedParameters f;
  // The struct starts with a2 on; without clearing it, "state" alone would still fit A2.
  f.a1 = false;
  f.a2 = false;
  bool state = false;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const std::string name = lower(item);
    if (name == "state") {
      state = true;
    } else if (name == "a1") {
      f.a1 = true;
    } else if (name == "a2") {
      f.a2 = true;
    } else {
      error = "unknown parameter \"" + item + "\" (known: state, a1, a2)";
      return false;
    }
  }
  if (!state) {
    error = "the state is always fitted: give state, state,a2 or state,a1,a2 (got \"" + text + "\")";
    return false;
  }
  out = f;
  return true;
}

std::string fitted_parameters_text(const FittedParameters& f) {
  std::string s = "state";
  if (f.a1) s += ",a1";
  if (f.a2) s += ",a2";
  return s;
}

OrbitFitModel::OrbitFitModel(const OrbitFitProblem& problem)
    : problem_(problem),
      vp_(problem.run->model, problem.run->propagation, SensitivityParameters{problem.fitted.a1, problem.fitted.a2, false}),
      scale_(IAU_AU_KM / AU_KM) {
  const obs::ObservationSpan span = obs::observation_span(problem_.observations);
  // The epoch must lie inside the span too, since the integration starts there. With the epoch at
  // 100 and observations from 200 to 300 the span is 100 to 300.05: the margin widens only an end
  // set by the observations.
  span_first_ = std::min(problem_.start.mjd, span.first_tdb - SPAN_MARGIN_DAYS);
  span_last_ = std::max(problem_.start.mjd, span.last_tdb + SPAN_MARGIN_DAYS);
}

// Index 6 is A1 only when A1 is fitted; with "state,a2" it is A2, and with "state,a1,a2" A2 moves
// to 7. start_parameters and nongrav_of count the same way, so a change of order has to be made in
// all three.
std::string OrbitFitModel::parameter_name(int k) const {
  static const char* const state[] = {"x", "y", "z", "vx", "vy", "vz"};
  if (k < 6) return state[k];
  if (k == 6 && problem_.fitted.a1) return "A1";
  return "A2";
}

Eigen::VectorXd OrbitFitModel::start_parameters() const {
  Eigen::VectorXd p(parameter_count());
  const OrbitState& s = problem_.start;
  p << s.r.x, s.r.y, s.r.z, s.v.x, s.v.y, s.v.z, Eigen::VectorXd::Zero(parameter_count() - 6);
  int k = 6;
  if (problem_.fitted.a1) p(k++) = problem_.nongrav.a1;
  if (problem_.fitted.a2) p(k++) = problem_.nongrav.a2;
  return p;
}

OrbitState OrbitFitModel::state_of(const Eigen::VectorXd& p) const {
  return OrbitState{problem_.start.mjd, {p(0), p(1), p(2)}, {p(3), p(4), p(5)}};
}

NonGravParams OrbitFitModel::nongrav_of(const Eigen::VectorXd& p) const {
  // Starts from the problem's values, so A3 and whichever of A1 and A2 is not fitted still act on
  // the orbit at their given size.
  NonGravParams n = problem_.nongrav;
  int k = 6;
  if (problem_.fitted.a1) n.a1 = p(k++);
  if (problem_.fitted.a2) n.a2 = p(k++);
  return n;
}

// The propagated state is heliocentric; adding the Sun's own state from the ephemeris moves it to
// the ephemeris's origin, where the planets' states are given too. Works only after vp_ has been
// integrated, and fails when t is outside that orbit or the ephemeris.
bool OrbitFitModel::body(double t, Vec3& r, Vec3& v) {
  OrbitState s;
  if (!vp_.state_at(t, s)) return false;
  Vec3 p_km;
  Vec3 v_km;
  if (!problem_.run->jpl.file_body_km(SUN, MJD_TO_JD, t, p_km, v_km)) return false;
  r = sum(scaled(s.r, scale_), scaled(p_km, 1.0 / AU_KM));
  v = sum(scaled(s.v, scale_), scaled(v_km, 1.0 / AU_KM));
  return true;
}

bool OrbitFitModel::planets(double t, BodyStates& states) {
  ModelSetup& run = *problem_.run;
  if (!run.jpl.states(MJD_TO_JD, t, states)) return false;
  // The ephemeris's AU may differ from the observation model's. Only the Earth, the Moon and the
  // Sun are converted; the other entries stay in the ephemeris's unit and must not be mixed with
  // these.
  const double f = run.au_km / AU_KM;
  if (f != 1.0) {
    for (int b : {EARTH, MOON, SUN}) {
      states.r[b] = scaled(states.r[b], f);
      states.v[b] = scaled(states.v[b], f);
    }
  }
  return true;
}

// For the Doppler's partials, accelerations good to a per cent: the Sun's
// pull on the body at the bounce; on the transmitter the Sun's pull on the
// Earth and the Earth's turning about its axis (the site's distance from
// the axis taken on the ephemeris's equator: precession since J2000 tilts
// it by a fraction of a degree).
bool OrbitFitModel::accelerations(const obs::RadarComputed& c, Vec3& body, Vec3& transmitter) {
  constexpr double EARTH_TURNS_PER_DAY = 1.00273781191135448;
  const double mu = GAUSS_K * GAUSS_K;
  // Gives -mu d / |d|^3, d running from the Sun to the body, so the result points at the Sun. At 1
  // au its size is mu itself, about 0.000296 au/day^2.
  const auto sun_pull = [mu](const Vec3& x, const Vec3& sun) {
    const Vec3 d{x.x - sun.x, x.y - sun.y, x.z - sun.z};
    const double r2 = d.x * d.x + d.y * d.y + d.z * d.z;
    return scaled(d, -mu / (r2 * std::sqrt(r2)));
  };
  BodyStates at_bounce;
  BodyStates at_transmit;
  if (!planets(c.t_bounce_tdb, at_bounce) || !planets(c.transmitter.tdb_mjd, at_transmit)) return false;
  body = sun_pull(c.body_r_au, at_bounce.r[SUN]);
  const Vec3& earth = at_transmit.r[EARTH];
  const double w = 2.0 * 3.14159265358979323846 * EARTH_TURNS_PER_DAY;  // rad/day
  // With z dropped, x and y are the offset from the turning axis, and -w^2 times it is the
  // centripetal acceleration. For a site on the equator, about 0.0000426 au out, w near 6.30
  // rad/day gives some 0.0017 au/day^2, more than the Sun's pull on the Earth.
  const Vec3 site{c.transmitter.r_au.x - earth.x, c.transmitter.r_au.y - earth.y, 0.0};
  transmitter = sum(sun_pull(earth, at_transmit.r[SUN]), scaled(site, -w * w));
  return true;
}

// On failure residual and partials may be partly overwritten and should not be used, while
// residuals_ keeps the last good evaluation. Both must already have residual_rows() rows, since
// nothing here resizes them.
bool OrbitFitModel::evaluate(const Eigen::VectorXd& p, Eigen::VectorXd& residual,
                             Eigen::MatrixXd& partials, std::string& why) {
  // The forces are set before integrating because A1 and A2 shape the orbit itself; the callbacks
  // below then read that orbit.
  vp_.set_nongrav(nongrav_of(p));
  if (vp_.integrate(state_of(p), span_first_, span_last_) != PropagationStatus::ok) {
    why = std::string("the orbit cannot be integrated: ") + vp_.fault_message();
    return false;
  }
  const auto body_fn = [this](double t, Vec3& r, Vec3& v) { return body(t, r, v); };
  const auto planets_fn = [this](double t, BodyStates& s) { return planets(t, s); };
  const obs::ModelSources sources{body_fn, planets_fn, problem_.run->jpl.icrf()};
  std::vector<obs::Residual> computed;
  try {
    computed = obs::compute_residuals(problem_.observations, sources);
  } catch (const obs::DataError& e) {
    why = e.what();
    return false;
  }
  const double c = sources.c_au_per_day;
  const int columns = parameter_count();
  int row = 0;
  std::size_t radar_index = 0;  // residuals come optical first, then radar in input order
  StateWithPartials s;
  for (const obs::Residual& r : computed) {
    ObservationPartials h;
    double t = 0.0;
    if (r.kind == obs::ResidualKind::optical) {
      h = optical_partials(r.optical_model, c);
      t = r.optical_model.t_emitted_tdb;
      residual(row) = r.d_ra_arcsec;
      residual(row + 1) = r.d_dec_arcsec;
    } else {
      if (r.kind == obs::ResidualKind::delay) {
        h = delay_partials(r.radar_model, c);
      } else {
        // The carrier frequency is taken from the input record, so radar_index has to advance for
        // delays as well as Doppler shifts; otherwise a Doppler following a delay would get the
        // wrong record.
        const obs::RadarObservation& o = (*problem_.observations.radar)[radar_index];
        Vec3 body_acceleration;
        Vec3 transmitter_acceleration;
        if (!accelerations(r.radar_model, body_acceleration, transmitter_acceleration)) {
          why = "the Sun or the Earth at a radar observation's time is not in the ephemeris";
          return false;
        }
        h = doppler_partials(r.radar_model, o.frequency_mhz * 1e6, c, body_acceleration,
                             transmitter_acceleration);
      }
      ++radar_index;
      t = r.radar_model.t_bounce_tdb;
      residual(row) = r.o_c;
    }
    // The partials are taken when the light left the body, or when the radar signal bounced, not
    // when it was received, because that is the state the observation depends on.
    if (!vp_.at(t, s)) {
      why = "an observation's emission time lies outside the integrated span";
      return false;
    }
    chain(h, s, scale_, columns, partials, row);
    row += h.rows;
  }
  // Stored only once every row is filled, so a failed trial step cannot replace good records.
  residuals_ = std::move(computed);
  return true;
}

// A missing list counts as empty. Three optical and two radar observations give 2 * 3 + 2 = 8
// rows, the radar ones being rows 6 and 7.
int OrbitFitModel::residual_rows() const {
  const std::size_t optical = problem_.observations.optical ? problem_.observations.optical->size() : 0;
  const std::size_t radar = problem_.observations.radar ? problem_.observations.radar->size() : 0;
  return static_cast<int>(2 * optical + radar);
}

// Reads residuals_, so it returns an empty list before the first successful evaluation. Its order
// is that of the residual rows, which ties each sigma to its row.
std::vector<FitObservation> OrbitFitModel::fit_observations() const {
  std::vector<FitObservation> out;
  out.reserve(residuals_.size());
  for (const obs::Residual& r : residuals_) {
    FitObservation o;
    if (r.kind == obs::ResidualKind::optical) {
      o.rows = 2;
      o.sigma[0] = r.sigma_ra_arcsec;
      o.sigma[1] = r.sigma_dec_arcsec;
    } else {
      o.rows = 1;
      o.sigma[0] = r.sigma;
    }
    out.push_back(o);
  }
  return out;
}

OrbitFitOutcome fit_orbit(const OrbitFitProblem& problem, const FitSettings& settings) {
  OrbitFitOutcome out;
  out.fitted = problem.fitted;
  OrbitFitModel model(problem);
  for (int k = 0; k < model.parameter_count(); ++k) out.parameter_names.push_back(model.parameter_name(k));
  if (model.residual_rows() == 0) {
    out.fit.status = FitStatus::too_few_observations;
    out.fit.message = "no observations to fit";
    return out;
  }
  const Eigen::VectorXd p0 = model.start_parameters();
  // One evaluation at the start gives the sigmas (they do not depend on the orbit).
  Eigen::VectorXd residual = Eigen::VectorXd::Zero(model.residual_rows());
  Eigen::MatrixXd partials = Eigen::MatrixXd::Zero(model.residual_rows(), model.parameter_count());
  std::string why;
  if (!model.evaluate(p0, residual, partials, why)) {
    out.fit.status = FitStatus::model_failed;
    out.fit.message = "at the start: " + why;
    return out;
  }
  out.fit = fit_least_squares(model, model.fit_observations(), p0, settings);
  // The core's status and message pass through as they are; residuals, state and nongrav then keep
  // their defaults, so callers check fit.status first.
  if (!out.fit.ok()) return out;
  // The residual records at the solution, the outliers flagged.
  if (!model.evaluate(out.fit.parameters, residual, partials, why)) {
    out.fit.status = FitStatus::model_failed;
    out.fit.message = "at the solution: " + why;
    return out;
  }
  out.residuals = model.residuals();
  for (std::size_t k = 0; k < out.residuals.size(); ++k) {
    // rejected is indexed by observation, not by row: an optical observation's two rows are
    // flagged together.
    if (out.fit.rejected[k]) {
      out.residuals[k].flags |= obs::FLAG_REJECTED;
      out.residuals[k].in_use = false;
    }
  }
  out.state = model.state_of(out.fit.parameters);
  out.nongrav = model.nongrav_of(out.fit.parameters);
  return out;
}

double semimajor_axis_drift(const OrbitState& s, double a2) {
  const double mu = GAUSS_K * GAUSS_K;
  const double r = std::sqrt(s.r.x * s.r.x + s.r.y * s.r.y + s.r.z * s.r.z);
  const double v2 = s.v.x * s.v.x + s.v.y * s.v.y + s.v.z * s.v.z;
  // The vis-viva relation solved for a. The orbit must be bound, v2 < 2 mu / r, for a to be
  // positive and n real.
  const double a = 1.0 / (2.0 / r - v2 / mu);
  const Vec3 h{s.r.y * s.v.z - s.r.z * s.v.y, s.r.z * s.v.x - s.r.x * s.v.z, s.r.x * s.v.y - s.r.y * s.v.x};
  const double h2 = h.x * h.x + h.y * h.y + h.z * h.z;
  // From h^2 = mu a (1 - e^2), which avoids finding e. For a circular orbit at r = 1, v2 = mu
  // gives a = 1, h2 = mu and a factor of 1, so the drift is 2 a2 / GAUSS_K.
  const double one_minus_e2 = h2 / (mu * a);
  const double n = std::sqrt(mu / (a * a * a));
  return 2.0 * a2 / (n * a * a * one_minus_e2);
}

}  // namespace apophis

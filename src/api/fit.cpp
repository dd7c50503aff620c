/*
 * Fits an orbit to observations and writes it as orbit-file text. The records read are filtered by
 * flag and time span into local vectors, which the least-squares problem refers to by pointer
 * while the solver runs. The start is first brought to the requested epoch; a converged solution
 * then yields station counts, the semimajor axis drift and an orbit with its covariance. A fit
 * without observations or convergence returns early with those parts unfilled, so the outcome must
 * be checked before the text is made.
 */
#include "api/fit.h"

#include <cstdio>
#include <cstdlib>

#include "dynamics/propagation.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

constexpr double METRES_PER_AU = IAU_AU_KM * 1000.0;
constexpr double DAYS_PER_YEAR = 365.25;

// Where the conversion fails, the UTC number stands in for TDB; the scales then differ by under a
// minute, which matters only for a record at the very edge of the span.
double tdb_of(const obs::UtcEpoch& t) {
  double tdb = 0.0;
  if (!convert_time(t.mjd(), TimeScale::UTC, TimeScale::TDB, tdb)) tdb = t.mjd();  // before 1972
  return tdb;
}

// Both ends count as inside, and the default infinite bounds keep every finite time.
bool inside(double t, const FitRequest& q) { return t >= q.from_tdb_mjd && t <= q.until_tdb_mjd; }

// Optical residuals count under the bare station; other kinds add their name, so one station's
// different measurements are tallied apart.
std::string station_key(const obs::Residual& r) {
  return r.kind == obs::ResidualKind::optical ? r.station : r.station + " " + obs::residual_kind_name(r.kind);
}

// The shortest of 15 to 17 digits that reads back to the same double.
void append_number(std::string& s, double x) {
  char text[40];
  // 0.1 stops at 15 digits, while 0.1 + 0.2 needs all 17 (0.30000000000000004). Seventeen digits
  // recover any finite double, so the loop's last pass needs no further test.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, x);
    if (std::strtod(text, nullptr) == x) break;
  }
  s += text;
}

}  // namespace

FitOrbitResult fit_orbit(ModelSetup& run, const FitRequest& q) {
  if (run.choice == ForceModelChoice::SEED) {
    throw Error(ErrorKind::bad_value,
                "--model seed: the fit needs the partial derivatives of the full or newtonian model");
  }
  if ((q.fitted.a1 || q.fitted.a2) && !run.model.terms.nongrav) {
    throw Error(ErrorKind::bad_value,
                "--fit " + fitted_parameters_text(q.fitted) +
                    ": A1 and A2 need the non-gravitational terms (--model full, or --terms with nongrav); "
                    "--fit state fits the state alone");
  }
  FitOrbitResult result;
  result.start_name = run.orbit.name;
  result.notes.orbit = run.orbit.name + " (" + run.orbit_path + ")";
  char epoch[48];
  std::snprintf(epoch, sizeof epoch, "TDB JD %.6f", q.epoch_tdb_mjd + MJD_TO_JD);
  result.notes.epoch = epoch;
  result.notes.model = model_description(run);
  result.notes.ephemeris = run.ephemeris_path;

  const ObservationFiles files = read_observation_files(q.files);
  result.notes.paths = files.paths;
  result.notes.eop = files.eop_path;
  result.optical_read = static_cast<int>(files.optical.size());
  result.radar_read = static_cast<int>(files.radar.size());

  // The records the fit sees: in use, inside the span.
  std::vector<obs::OpticalObservation> optical;
  std::vector<obs::RadarObservation> radar;
  for (const obs::OpticalObservation& o : files.optical) {
    if (!o.in_use()) {
      // Flags are tested before the span, so a record failing both is counted once, as flagged,
      // and the counts add up to the records read.
      ++result.left_out_flagged;
    } else if (!inside(tdb_of(o.time), q)) {
      ++result.left_out_span;
    } else {
      optical.push_back(o);
    }
  }
  for (const obs::RadarObservation& o : files.radar) {
    if (o.flags != 0) {
      ++result.left_out_flagged;
    } else if (!inside(tdb_of(o.time), q)) {
      ++result.left_out_span;
    } else {
      radar.push_back(o);
    }
  }

  // The problem keeps the addresses of optical, radar and files, so these must stay alive and
  // unchanged until the solver returns.
  OrbitFitProblem problem = fit_problem(run, files, optical, radar, q.fitted);
  if (optical.empty() && radar.empty()) {
    result.outcome.fitted = q.fitted;
    result.outcome.fit.status = FitStatus::too_few_observations;
    result.outcome.fit.message = "no observations to fit (every record is left out, or outside --from/--until)";
    return result;
  }
  double t0 = 0.0;
  double t1 = 0.0;
  observation_model_span(run, problem.observations, t0, t1);

  // The start at the fit's epoch.
  if (!std::isfinite(q.epoch_tdb_mjd)) throw Error(ErrorKind::bad_value, "--epoch: not a time");
  // fit_problem already set the start to run.initial; with equal epochs that state is used bit for
  // bit, without an integration.
  if (run.initial.mjd != q.epoch_tdb_mjd) {
    Propagator p(run.model, run.propagation);
    const double times[] = {q.epoch_tdb_mjd};
    OrbitState at[1];
    if (p.states_at(run.initial, times, at) != PropagationStatus::ok) {
      throw Error(ErrorKind::integration,
                  std::string("the start orbit cannot be propagated to the epoch: ") + p.fault_message());
    }
    problem.start = at[0];
  }

  // The overload taking a problem is the solver itself, not a recursive call.
  result.outcome = fit_orbit(problem, q.settings);
  if (!result.ok()) return result;
  const OrbitFitOutcome& out = result.outcome;

  result.summary = obs::summarise(out.residuals);
  for (const obs::Residual& r : out.residuals) {
    StationFitCounts& c = result.stations[station_key(r)];
    if (r.in_use) ++c.used; else ++c.rejected;
  }
  // From au per day to metres per year: 1e-12 au/day is about 54.6 m/yr.
  const double drift = semimajor_axis_drift(out.state, out.nongrav.a2) * METRES_PER_AU * DAYS_PER_YEAR;
  result.da_dt_m_per_yr = drift;
  if (q.fitted.a2) {
    // Covariance rows 0 to 5 are the state, followed by the fitted parameters: A2 is row 7 behind
    // A1, or row 6 without it.
    const int k = q.fitted.a1 ? 7 : 6;
    // The drift is taken as linear in A2, so its value at A2 = 1 is the derivative that scales
    // A2's sigma. The state's own uncertainty does not enter.
    const double per_a2 = semimajor_axis_drift(out.state, 1.0) * METRES_PER_AU * DAYS_PER_YEAR;
    result.da_dt_sigma_m_per_yr = std::fabs(per_a2) * std::sqrt(out.fit.covariance(k, k));
  }

  OrbitFile& f = result.orbit;
  f.name = run.orbit.name + ", fitted";
  f.epoch_tdb_jd = out.state.mjd + MJD_TO_JD;
  f.position_au = out.state.r;
  f.velocity_au_per_day = out.state.v;
  f.A1 = out.nongrav.a1;
  f.A2 = out.nongrav.a2;
  f.A3 = out.nongrav.a3;
  // Magnitude parameters are carried over from the start orbit.
  f.has_magnitude = run.orbit.has_magnitude;
  f.H = run.orbit.H;
  f.G = run.orbit.G;
  f.has_covariance = true;
  // n is 6 for the state alone, plus one for each of A1 and A2 fitted.
  const int n = static_cast<int>(out.fit.covariance.rows());
  f.covariance_size = n;
  f.covariance_a1 = q.fitted.a1;
  f.covariance_a2 = q.fitted.a2;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Symmetric to the bit: the lower triangle is what the file keeps.
      const double c = i >= j ? out.fit.covariance(i, j) : out.fit.covariance(j, i);
      f.full_covariance[i][j] = c;
      if (i < 6 && j < 6) f.covariance[i][j] = c;
    }
  }
  return result;
}

OrbitFitProblem fit_problem(ModelSetup& run, const ObservationFiles& files,
                            const std::vector<obs::OpticalObservation>& optical,
                            const std::vector<obs::RadarObservation>& radar, FittedParameters fitted) {
  OrbitFitProblem p;
  p.run = &run;
  p.fitted = fitted;
  p.nongrav = run.model.nongrav;
  p.start = run.initial;
  p.observations.optical = &optical;
  p.observations.radar = &radar;
  p.observations.observatories = &files.observatories;
  // Null tells the solver that no table was read.
  p.observations.eop = files.has_eop ? &files.eop : nullptr;
  p.observations.paths = files.paths;
  return p;
}

std::string fitted_orbit_text(const FitOrbitResult& r) {
  const OrbitFile& f = r.orbit;
  const OrbitFitOutcome& o = r.outcome;
  std::string s;
  char line[200];
  s += "# 99942 Apophis: the orbit fitted by `fit` (" + fitted_parameters_text(o.fitted) + ") to ";
  // Rejected means residuals not used: 100 residuals with 97 used print 3.
  std::snprintf(line, sizeof line, "%d observations (%d rejected as outliers),\n", o.fit.observations_used,
                static_cast<int>(o.residuals.size()) - o.fit.observations_used);
  s += line;
  std::snprintf(line, sizeof line, "# normalised RMS %.5f, from %s; model %s.\n", o.fit.normalized_rms,
                r.notes.orbit.c_str(), r.notes.model.c_str());
  s += line;
  s += "# State: heliocentric, equatorial ICRF axes, au and au/day; A1..A3 au/day^2.\n";
  s += "name  = " + f.name + "\n";
  s += "epoch = ";
  append_number(s, f.epoch_tdb_jd);
  s += "   # TDB Julian Date\n\n";
  const char* const keys[] = {"x ", "y ", "z ", "vx", "vy", "vz"};
  const double values[] = {f.position_au.x, f.position_au.y, f.position_au.z,
                           f.velocity_au_per_day.x, f.velocity_au_per_day.y, f.velocity_au_per_day.z};
  for (int k = 0; k < 6; ++k) {
    s += std::string(keys[k]) + " = ";
    append_number(s, values[k]);
    s += "\n";
  }
  s += "\nA1 = ";
  append_number(s, f.A1);
  s += "\nA2 = ";
  append_number(s, f.A2);
  s += "\nA3 = ";
  append_number(s, f.A3);
  s += "\n";
  // Without a magnitude both lines are omitted, so a reader finds no H or G rather than a
  // placeholder.
  if (f.has_magnitude) {
    s += "\nH = ";
    append_number(s, f.H);
    s += "\nG = ";
    append_number(s, f.G);
    s += "\n";
  }
  s += "\ncovariance_parameters = " + covariance_parameter_names(f) + "\n";
  s += "# the lower triangle, row by row\ncovariance =";
  for (int i = 0; i < f.covariance_size; ++i) {
    // Stopping at the diagonal writes n(n+1)/2 numbers, 28 for n = 7, in the parameter order named
    // on the line before.
    for (int j = 0; j <= i; ++j) {
      s += " ";
      append_number(s, f.full_covariance[i][j]);
    }
  }
  s += "\n";
  return s;
}

}  // namespace apophis

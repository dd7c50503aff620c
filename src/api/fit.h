// fit: the orbit determined from the observations, by weighted least
// squares with outlier rejection (fit/orbit_fit.h): the state at an epoch
// and A2 (optionally A1, or the state alone), from a start orbit, on the
// observations of the shipped (or given) files.  No printing, no exit.
//
// Files as for residuals (api/residuals.h): the superseded and duplicated
// records are read, flagged and left out of the fit; --from/--until keep
// the observations of a part of the arc (UTC of the observation, as TDB
// MJDs here).  The start orbit is moved to the epoch first when its own
// epoch differs (by the same model).
//
// Errors (api/error.h) for inputs that cannot be used: a data file, an
// unknown station, an observation outside the ephemeris, the seed's model
// (it has no Jacobian), a start that cannot be propagated to the epoch.  A
// fit that does not converge is a result (ok() false, the reason in
// message), never an exception: the caller prints why and writes nothing.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "api/error.h"
#include "api/residuals.h"
#include "fit/fit_report.h"

namespace apophis {

constexpr double DEFAULT_FIT_EPOCH_TDB_MJD = 59215.0;  // 2021-01-01 0h TDB, JPL 218's

inline FitSettings orbit_fit_settings() {
  FitSettings s;
  s.convergence = 1e-2;
  return s;
}

struct FitRequest {
  ResidualsRequest files;
  FittedParameters fitted;
  double epoch_tdb_mjd = DEFAULT_FIT_EPOCH_TDB_MJD;
  double from_tdb_mjd = -INFINITY;   // observations at or after
  double until_tdb_mjd = INFINITY;   // observations at or before
  // Converged when a correction is below 0.01 formal sigma: below that, a
  // step changes chi^2 by less than the integration's own noise (a new
  // orbit takes other steps), and a damped step cannot show a decrease.
  FitSettings settings = orbit_fit_settings();
};

FitOrbitResult fit_orbit(ModelSetup& run, const FitRequest& request);

// The fit's problem over records read: the run's start at its own epoch
// and its A1..A3, the optical and radar records given (held by pointer:
// they and `files` must outlive the problem), the stations and IERS table
// of `files`.
OrbitFitProblem fit_problem(ModelSetup& run, const ObservationFiles& files,
                            const std::vector<obs::OpticalObservation>& optical,
                            const std::vector<obs::RadarObservation>& radar, FittedParameters fitted);

// The fitted orbit as an orbit file's text (every number to 17 digits,
// read back bit for bit), with comments on how it was fitted.
std::string fitted_orbit_text(const FitOrbitResult& result);

}  // namespace apophis

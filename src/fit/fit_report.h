// What an orbit fit reports beyond the least-squares solution: the counts
// of the observations read and left out, the residuals' RMS at the solution
// by kind and station, the numbers used and rejected by station, the
// semi-major axis drift, and the fitted orbit with its covariance, ready to
// be written as an orbit file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fit/orbit_fit.h"
#include "observations/residuals.h"
#include "orbit/orbit_file.h"

namespace apophis {

// Where the fit came from, for the report's notes.
struct FitNotes {
  std::string orbit;               // the start: name (path)
  std::string model;
  std::string ephemeris;
  std::string eop;                 // the file, or "none"
  std::vector<std::string> paths;  // the observation files by source index
  std::string epoch;               // the epoch, as text
};

struct StationFitCounts {
  int used = 0;
  int rejected = 0;
};

struct FitOrbitResult {
  OrbitFitOutcome outcome;
  bool ok() const { return outcome.fit.ok(); }
  const std::string& message() const { return outcome.fit.message; }

  int optical_read = 0;        // records read (with the re-reductions' replacements)
  int radar_read = 0;
  int left_out_flagged = 0;    // superseded or duplicated
  int left_out_span = 0;       // outside --from/--until
  obs::ResidualSummary summary;                     // at the solution, over the records in use
  std::map<std::string, StationFitCounts> stations;  // optical by station; radar as "251 delay"
  double da_dt_m_per_yr = 0.0;
  double da_dt_sigma_m_per_yr = 0.0;  // from A2's sigma alone (0 when A2 is not fitted)
  OrbitFile orbit;                    // the fitted orbit with its covariance (when ok)
  FitNotes notes;
  std::string start_name;
};

}  // namespace apophis

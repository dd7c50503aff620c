// residuals: observed minus computed for every observation of an object, for
// one orbit and model.  The files are read (optical MPC 80-column or ADES
// PSV, the high-precision reductions with their sigmas, the radar table, the
// observatory codes, the IERS finals), the orbit is propagated once over the
// observations' span (both sides of the epoch, every step kept for dense
// output: api/observe_track.h), and each observation gets its computed
// value, O-C and weight (observations/residuals.h).  No printing, no exit.
//
// Default files are the shipped ones, relative to build/ (data/README.md);
// "none" as a file name leaves that input out (radar "none": optical only;
// eop "none": UT1 = UTC, no polar motion).
//
// Errors (api/error.h): a data file that cannot be used, a record with an
// unknown station, a time outside the EOP file, no observation at all
// (input, the message names the file and line); an observation outside the
// ephemeris (ephemeris, naming the record); a propagation that fails
// (integration).
#pragma once

#include <string>
#include <vector>

#include "api/error.h"
#include "model/model_setup.h"
#include "observations/residuals.h"
#include "report/residual_tables.h"

namespace apophis {

struct ResidualsRequest {
  std::vector<std::string> observation_paths;  // empty: the shipped optical file
  std::string reductions_path;                 // empty: the shipped re-reductions; "none"
  std::string reduction_sigmas_path;           // empty: the shipped sigmas
  std::string radar_path;                      // empty: the shipped radar table; "none"
  std::string observatories_path;              // empty: the shipped codes
  std::string eop_path;                        // empty: the shipped finals; "none"
};

// The files of a request, read: the optical records with the re-reductions
// joined (the originals they replace and repeated records flagged
// duplicate), the radar table, the observatory codes and the IERS table.
// Throws Error(input) naming the file and line.
struct ObservationFiles {
  std::vector<obs::OpticalObservation> optical;
  std::vector<obs::RadarObservation> radar;
  obs::ObservatoryTable observatories;
  obs::EopTable eop;
  bool has_eop = false;
  std::vector<std::string> paths;  // the observation files by source index
  std::string eop_path;            // the file, or "none"
  int duplicates_flagged = 0;
};
ObservationFiles read_observation_files(const ResidualsRequest& request);

// The model-time span [t0, t1] that the observations need (their TDB span
// and a margin for the light time), checked against the ephemeris: throws
// Error(ephemeris) naming the record outside it, Error(input) for one
// before 1972.
void observation_model_span(ModelSetup& run, const obs::ResidualInput& input, double& t0, double& t1);

struct ResidualsResult {
  std::vector<obs::Residual> residuals;  // optical in file order, then radar
  obs::ResidualSummary summary;
  ResidualNotes notes;                   // the orbit, model, files, for the tables
  int duplicates_flagged = 0;            // records marked duplicate on reading
  long propagation_steps = 0;            // steps kept over the span
};

ResidualsResult compute_residuals(ModelSetup& run, const ResidualsRequest& request);

}  // namespace apophis

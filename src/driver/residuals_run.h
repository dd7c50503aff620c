// The residuals of an object's observations for one orbit and model: the
// files read (optical MPC 80-column or ADES PSV, the high-precision
// reductions with their sigmas, the radar table, the observatory codes, the
// IERS finals), one propagation over the observations' span (both sides of
// the epoch, dense output kept), and the computed values, O-C and weights of
// observations/residuals.h.  No printing, no exit.
//
// Default files are the shipped ones, relative to build/ (data/README.md).
// "none" as a file name leaves that input out (--radar none: optical only).
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "observations/residuals.h"

namespace apophis {

struct ResidualsRequest {
  CommonOptions common;                     // --orbit, --ephemeris, --model, --format
  std::string terms;                        // --terms
  std::vector<std::string> observation_paths;  // empty: the shipped optical file
  std::string reductions_path;              // empty: the shipped re-reductions; "none"
  std::string reduction_sigmas_path;        // empty: the shipped sigmas
  std::string radar_path;                   // empty: the shipped radar table; "none"
  std::string observatories_path;           // empty: the shipped codes
  std::string eop_path;                     // empty: the shipped finals; "none": UT1 = UTC, no polar motion
};

struct ResidualsResult {
  std::vector<obs::Residual> residuals;
  obs::ResidualSummary summary;
  std::vector<std::string> paths;  // the observation files by source index
  // For the notes above the table.
  std::string orbit;               // name (path)
  std::string model;               // model_description
  std::string ephemeris;
  std::string eop;                 // the file, or "none"
  std::string warnings;            // for standard error
  int duplicates_flagged = 0;
  long propagation_steps = 0;
};

// Status: 0, or EXIT_SETUP_FAILED (2: an orbit, ephemeris or data file
// cannot be used, with the file, line and reason), EXIT_PROPAGATION_FAILED
// (3: an observation outside the ephemeris, a propagation that fails).
int compute_residuals_run(const ResidualsRequest& request, ResidualsResult& result, std::string& error);

}  // namespace apophis

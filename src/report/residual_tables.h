// The residuals as tables: one row per observation, then the summary (by
// kind, by station, by year), for text, CSV and JSON (cli/table.h).
//
// Residual columns (CSV keys in brackets' units): time (UTC), station, kind
// (optical, delay, doppler), the optical observed and computed RA and Dec
// (deg), O-C in RA x cos Dec and in Dec (arcsec), their sigmas (arcsec);
// the radar observed and computed value, O-C and sigma (radar_unit: us for
// a delay, Hz for a Doppler shift); the normalised residuals (O-C / sigma:
// norm_ra, norm_dec, norm_radar); use (yes, or why the record is left out
// of the RMS: superseded, duplicate, rejected); sigma_rule (where the
// sigma comes from, with the batch factor); source (file:line).  Cells that
// do not apply to a kind are blank (empty in CSV, null in JSON).
//
// CSV is the residual table alone (one table); text prints the summary
// after an empty line; JSON is {"residuals": {...}, "summary": {...}}.
#pragma once

#include <string>

#include <vector>

#include "cli/table.h"
#include "observations/residuals.h"

namespace apophis {

// Where the residuals come from, for the notes above the table.
struct ResidualNotes {
  std::string orbit;               // name (path)
  std::string model;               // model_description
  std::string ephemeris;
  std::string eop;                 // the file, or "none"
  std::vector<std::string> paths;  // the observation files by source index
};

Table residual_table(const std::vector<obs::Residual>& residuals, const ResidualNotes& notes);
Table summary_table(const obs::ResidualSummary& summary);
std::string residuals_output(const std::vector<obs::Residual>& residuals, const obs::ResidualSummary& summary,
                             const ResidualNotes& notes, OutputFormat format);

}  // namespace apophis

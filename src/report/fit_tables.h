// The fit's report: the iterations (chi^2, normalised RMS, rejected), the
// solution with its 1-sigma uncertainties, A2 with the semi-major axis
// drift, the residuals' RMS by kind at the solution, and the numbers used
// and rejected by station.  Text: the tables one after another, an empty
// line between (CSV as text: four tables); JSON: {"iterations", "solution", "residuals", "stations"}.
#pragma once

#include <string>

#include "fit/fit_report.h"
#include "cli/table.h"

namespace apophis {

Table fit_iteration_table(const FitOrbitResult& r);
Table fit_solution_table(const FitOrbitResult& r);
Table fit_residual_table(const FitOrbitResult& r);
Table fit_station_table(const FitOrbitResult& r);
std::string fit_output(const FitOrbitResult& r, OutputFormat format);

}  // namespace apophis

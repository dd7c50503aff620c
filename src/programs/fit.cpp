// fit: the orbit of an object determined from its optical and radar
// observations by weighted least squares, with outliers rejected and
// recovered: the state at an epoch and Yarkovsky's A2 (optionally A1, or
// the state alone), their covariance, the residuals' statistics, and an
// orbit file of the solution.  Run from build/; the defaults are the
// shipped observations (../data/), JPL 218's orbit as the start, DE405 and
// the full model.
//
//   fit [--orbit START] [--observations FILES...] [--radar FILE] [--fit state,a2]
//       [--epoch DATE] [--from DATE] [--until DATE] [--out FILE.orbit] [--residuals FILE.csv]
//       [--format text|json]
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "api/fit.h"
#include "api/model.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "report/fit_tables.h"
#include "report/residual_tables.h"

namespace apophis {
namespace {

// Turns the command line into a fit request, opens the force model, has the library fit the orbit
// and delivers the result as a report and up to two files. Data flows from the option texts
// through the checking callback into the request, then from the fit's result into finished
// strings, which are written only after all of them exist. Library errors become exit statuses,
// and a fit that does not converge ends the run before any file is written. The order of the
// writes matters: files first, standard output last.
constexpr const char* PROGRAM = "fit";
constexpr int EXIT_FIT_FAILED = 4;  // the fit did not converge: nothing written

int run(int argc, char** argv) {
  CommonOptions common;
  std::string terms;
  FitRequest q;
  // The default is a text like the user's own, so it goes through the same parse_fitted_parameters
  // call whether or not --fit is given.
  std::string fit_text = "state,a2";
  std::string epoch_text;
  std::string from_text;
  std::string until_text;
  std::string out_path;
  std::string residuals_path;
  CLI::App app{
      "Fits the orbit to the optical and radar observations by weighted least squares (Gauss-Newton "
      "with a Levenberg-Marquardt safeguard, partials from the variational equations), rejecting "
      "and recovering outliers by the chi^2 of each residual: prints the iterations, the solution "
      "with its 1-sigma uncertainties, A2 with the semi-major axis drift, the residuals' RMS and "
      "the numbers used and rejected by station; --out writes the orbit with its covariance.",
      PROGRAM};
  add_orbit_option(app, common);
  add_ephemeris_option(app, common);
  add_model_option(app, common);
  add_terms_option(app, terms);
  // CLI11 keeps a reference to each bound variable and fills it while parsing, so a path whose
  // option is absent keeps the value FitRequest gave it.
  app.add_option("--observations", q.files.observation_paths,
                 "optical observations: MPC 80-column files, or ADES PSV (*.psv); default "
                 "../data/observations/99942-optical.mpc80; none for radar only");
  app.add_option("--reductions", q.files.reductions_path,
                 "high-precision re-reductions with their own sigmas; default the shipped 2013 set; none");
  app.add_option("--reduction-sigmas", q.files.reduction_sigmas_path, "their sigmas; default the shipped file");
  app.add_option("--radar", q.files.radar_path, "JPL radar table; default ../data/observations/99942-radar.txt; none");
  app.add_option("--observatories", q.files.observatories_path, "MPC observatory codes; default ../data/observatories.txt");
  app.add_option("--eop", q.files.eop_path, "IERS finals (IAU 1980); default ../data/eop/finals-1980.txt; none");
  app.add_option("--fit", fit_text, "the parameters: state, state,a2 (default) or state,a1,a2");
  app.add_option("--epoch", epoch_text, "the epoch of the fitted state, TDB (default 2021-01-01, JPL 218's)");
  app.add_option("--from", from_text, "fit the observations from this UTC time on");
  app.add_option("--until", until_text, "fit the observations up to this UTC time");
  app.add_option("--out", out_path, "write the fitted orbit with its covariance to this orbit file");
  app.add_option("--residuals", residuals_path,
                 "write the residuals at the solution to this CSV file (residuals' columns; use "
                 "'rejected' for the outliers)");
  add_text_json_format_option(app, common);
  app.footer(
      "Exit status: 0 the fit converged (and the orbit file, if asked for, is written); 1 wrong "
      "options; 2 an orbit, ephemeris or data file cannot be used; 3 an observation outside the "
      "ephemeris, or the propagation failed; 4 the fit did not converge (too few observations, a "
      "singular normal matrix, corrections or rejections that do not settle): the reason is printed "
      "and no orbit file is written; 5 the report or the orbit file could not be written.");

  const int parsed = parse_command_line(
      app, argc, argv,
      [&] {
        check_terms_option(common, terms);
        std::string error;
        if (!parse_fitted_parameters(fit_text, q.fitted, error)) throw CLI::ValidationError("--fit", error);
        // The epoch is read as TDB but the two observation limits as UTC. An option left out keeps
        // the request's own default, since an empty text is never converted.
        if (!epoch_text.empty()) q.epoch_tdb_mjd = tdb_from_option("--epoch", epoch_text, TimeScale::TDB);
        if (!from_text.empty()) q.from_tdb_mjd = tdb_from_option("--from", from_text, TimeScale::UTC);
        if (!until_text.empty()) q.until_tdb_mjd = tdb_from_option("--until", until_text, TimeScale::UTC);
        // The fields are compared even when just one option was given, so a lone --from is tested
        // against the default end. Equal limits pass.
        if (q.from_tdb_mjd > q.until_tdb_mjd) throw CLI::ValidationError("--until", "is before --from");
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  // Declared outside the try block and filled inside it: an Error thrown while one is being built
  // is reported before any file or standard output has been touched.
  std::string text;
  std::string orbit_text;
  std::string residuals_csv;
  try {
    const std::unique_ptr<ModelSetup> model = open_model(common, terms);
    std::fputs(model->warnings.c_str(), stderr);
    const FitOrbitResult r = fit_orbit(*model, q);
    // Without convergence the iterations, if there were any, go to standard output and the reason
    // to standard error. Returning here keeps an unconverged orbit out of the --out file.
    if (!r.ok()) {
      // The corrections taken, to show how far it came.
      if (!r.outcome.fit.iterations.empty()) fit_iteration_table(r).print(stdout, common.format);
      std::fprintf(stderr, "%s: the fit did not converge (%s): %s%s\n", PROGRAM,
                   fit_status_name(r.outcome.fit.status), r.message().c_str(),
                   out_path.empty() ? "" : "; no orbit file written");
      return EXIT_FIT_FAILED;
    }
    text = fit_output(r, common.format);
    if (!out_path.empty()) orbit_text = fitted_orbit_text(r);
    if (!residuals_path.empty()) {
      const ResidualNotes notes{r.notes.orbit + ", fitted", r.notes.model, r.notes.ephemeris, r.notes.eop,
                                r.notes.paths};
      // Always CSV: --format governs the report, not this file.
      residuals_csv = residual_table(r.outcome.residuals, notes).to_string(OutputFormat::CSV);
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, e.what());
    return exit_status(e.kind());
  }
  // The || stops at the first failure, so the residuals are not attempted after a failed orbit
  // file, and the report is not printed after either. An orbit file already written stays in place
  // when the residuals then fail.
  if ((!out_path.empty() && !write_output_file(PROGRAM, "--out", out_path, orbit_text)) ||
      (!residuals_path.empty() && !write_output_file(PROGRAM, "--residuals", residuals_path, residuals_csv))) {
    return EXIT_OUTPUT_FAILED;
  }
  // ISO C does not require fwrite to set errno, so it is cleared first to keep an older error from
  // being reported. If it is still 0 after a short write, EIO stands in.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    report_write_failure(stderr, PROGRAM, errno != 0 ? errno : EIO);
    return EXIT_OUTPUT_FAILED;
  }
  return 0;
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  // The function run is passed uncalled, so the stream checks and the final status are left to the
  // shared wrapper instead of being spelled out here.
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}

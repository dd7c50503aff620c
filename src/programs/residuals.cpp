// residuals: observed minus computed for every optical and radar observation
// of an object, for one orbit and model, with the sigmas that weight them and
// a summary (counts, RMS by kind, station and year).  Run from build/; the
// defaults are the shipped observations (../data/), JPL 218's orbit
// (../orbits/apophis-jpl218.orbit), DE405 and the full model.
//
//   residuals [--orbit FILE] [--observations FILES...] [--radar FILE] [--eop FILE] [--format csv]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "api/model.h"
#include "api/residuals.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "report/residual_tables.h"

namespace apophis {
namespace {

// Given to the app, the error messages and main(), so that the name is the same in all of them.
constexpr const char* PROGRAM = "residuals";

// The parser fills the request directly, the model is opened from the common options, and
// compute_residuals() does the work on both. The result is first formatted into a string and
// printed only after the try block, so an Error leaves standard output empty.
int run(int argc, char** argv) {
  CommonOptions common;
  std::string terms;
  // Its members hold the default paths, and the options below write over them in place, so it is
  // declared before the app that refers to it.
  ResidualsRequest q;
  CLI::App app{
      "Observed minus computed for every optical position (astrometric place, light time, no "
      "aberration) and radar delay and Doppler shift of an object, for one orbit: per observation "
      "the time, station, observed and computed values, O-C (RA x cos Dec and Dec in arcsec, delay "
      "in microseconds, Doppler in Hz), the sigma used and the normalised residual; then counts and "
      "RMS by kind, station and year.",
      PROGRAM};
  add_orbit_option(app, common);
  add_ephemeris_option(app, common);
  add_model_option(app, common);
  add_terms_option(app, terms);
  // This and the path options below pass their text on unchanged: "none" gets no special handling
  // here and reaches compute_residuals() like any path.
  app.add_option("--observations", q.observation_paths,
                 "optical observations: MPC 80-column files, or ADES PSV (*.psv); default "
                 "../data/observations/99942-optical.mpc80; none for radar only");
  app.add_option("--reductions", q.reductions_path,
                 "high-precision re-reductions (MPC 80-column) whose records take their own sigmas; "
                 "default the shipped 2013 set; none to leave them out");
  app.add_option("--reduction-sigmas", q.reduction_sigmas_path,
                 "their sigmas (six numbers a line); default the shipped file");
  app.add_option("--radar", q.radar_path, "JPL radar table; default ../data/observations/99942-radar.txt; none");
  app.add_option("--observatories", q.observatories_path, "MPC observatory codes; default ../data/observatories.txt");
  app.add_option("--eop", q.eop_path,
                 "IERS finals (IAU 1980): UT1-UTC, polar motion, dPsi, dEps; default "
                 "../data/eop/finals-1980.txt; none for UT1 = UTC without polar motion");
  add_format_option(app, common);
  app.footer(model_help_footer(
      true,
      "--observations ../data/observations/99942-optical.mpc80, --reductions and "
      "--reduction-sigmas the shipped 2013 set, --radar ../data/observations/99942-radar.txt, "
      "--observatories ../data/observatories.txt, --eop ../data/eop/finals-1980.txt, --format text; "
      "a data file that cannot be used (a malformed line, an unknown station, a time outside the "
      "EOP file) is status 2 with its file, line and reason",
      ""));
  set_usage(app, "residuals [--orbit FILE] [--observations FILES] [--radar FILE] [options]");

  // Only the force terms are checked against the common options at this stage. The data files are
  // not opened yet, so trouble with them appears later, as an Error from compute_residuals().
  const int parsed = parse_command_line(
      app, argc, argv, [&] { check_terms_option(common, terms); }, std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  std::string text;
  try {
    const std::unique_ptr<ModelSetup> model = open_model(common, terms);
    // Sent to standard error to keep the report on standard output free of other text.
    std::fputs(model->warnings.c_str(), stderr);
    const ResidualsResult r = compute_residuals(*model, q);
    // The residuals, their summary and the notes go into one text in the chosen format.
    text = residuals_output(r.residuals, r.summary, r.notes, common.format);
  } catch (const Error& e) {
    // Only Error is handled here, its kind giving the exit status; an exception of another type
    // leaves run() for its caller.
    std::fprintf(stderr, "%s: %s\n", PROGRAM, e.what());
    return exit_status(e.kind());
  }
  return write_report(PROGRAM, stdout, text);
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}

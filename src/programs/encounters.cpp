// encounters: the close approaches of a small body to the Earth.
//
//   encounters [EPHEMERIS]   the run of close_approach (the 2005 orbit, the
//                            seed's model), its fixed table, as it always was
//   encounters --orbit FILE [--ephemeris PATH] [--model full|newtonian|seed]
//              [--terms ...] [--from T] [--to T] [--scale utc|tt|tdb]
//              [--format text|csv|json] [--clones N [--clone-rule zeta|gaussian]
//              [--clone-encounter DATE] [--clone-span D] [--seed S] [--threads T]
//              [--shard K/N | --merge FILES...]]
//                            the modern search: any orbit file, the full
//                            model on DE405 by default, a table in three
//                            formats
//
// Any option selects the modern search; its defaults are the JPL 218
// orbit, DE405, the full model, from the orbit's epoch to 2038-01-01.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "api/clone_runs.h"
#include "api/encounters.h"
#include "api/model.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "driver/seed_encounters.h"
#include "ephemeris/ephemeris_file.h"
#include "report/plane_table.h"
#include "report/run_tables.h"
#include "report/uncertainty_columns.h"
#include "time/time_text.h"

namespace apophis {
namespace {

constexpr const char* PROGRAM = "encounters";
constexpr const char* DEFAULT_END = "2038-01-01";

// The table of the approaches, with its notes, on standard output; a run
// that stopped early says so in it.  0, or EXIT_OUTPUT_FAILED (reported).
int print_table(const EncountersResult& r, const CommonOptions& o, const ModelSetup& run,
                bool cloned, bool uncertainty) {
  std::string span_from;
  std::string span_to;
  format_iso_time(r.from_tdb, TimeScale::TDB, 0, span_from);
  format_iso_time(r.to_tdb, TimeScale::TDB, 0, span_to);
  Table table = uncertainty ? with_columns(encounter_plane_table(false, true),
                                           approach_uncertainty_columns())
                            : encounter_plane_table(cloned, !cloned);
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("ephemeris", run.ephemeris_path);
  table.add_note("span", span_from + " to " + span_to + " TDB; approaches within 0.2 au");
  if (cloned) table.add_note("clones", r.clone_note);
  if (uncertainty) {
    table.add_note("uncertainty",
                   "the orbit file's covariance of " + covariance_parameter_names(run.orbit) +
                       " mapped linearly by the variational equations to each minimum: 1 sigma of "
                       "the distance and the time, their 3-sigma ranges, and the target plane's "
                       "1-sigma ellipse (angle of its major axis from xi towards zeta)");
  }
  const Photometry photometry = photometry_of(run);
  for (const EncounterRow& row : r.rows) {
    const Approach& a = row.approach;
    const PassSurroundings* surroundings = row.has_surroundings ? &row.surroundings : nullptr;
    if (row.has_uncertainty) {
      std::vector<Cell> cells = encounter_plane_cells(a, row.has_plane ? &row.plane : nullptr,
                                                      r.au_km, photometry, false, 0, true,
                                                      surroundings);
      append_approach_uncertainty(cells, a, r.au_km, row.uncertainty);
      table.add_row(std::move(cells));
    } else {
      add_encounter_plane_row(table, a, row.has_plane ? &row.plane : nullptr, r.au_km, photometry,
                              cloned, row.clone, !cloned, surroundings);
    }
    if (!cloned && window_cut(a)) {
      // Near the span's ends the day either side of the minimum is not all integrated.
      char text[160];
      std::snprintf(text, sizeof text,
                    "the brightest of the approach at JD %.6f (%s) searched from %+.3f to %+.3f "
                    "day of it only",
                    a.t_min + MJD_TO_JD, time_scale_name(r.model_scale), a.window_start - a.t_min,
                    a.window_end - a.t_min);
      table.add_note("window", text);
    }
  }
  if (r.incomplete_clones > 0) {
    table.add_note("incomplete clones", std::to_string(r.incomplete_clones) +
                                            " integrations stopped before the end (a collision, "
                                            "or outside the ephemeris)");
  }
  if (!r.completed) table.set_stopped(r.stop_reason);
  return write_report(PROGRAM, stdout, table.to_string(o.format));
}

int run_modern(int argc, char** argv) {
  CommonOptions o;
  std::string terms;
  CloneOptions co;
  CLI::App app{
      "The close approaches of a small body to the Earth within 0.2 au: for each, the time of "
      "the minimum distance (TDB Julian Date and UTC, to 0.01 s), the distance (km, to 1 m), "
      "the relative speed, the magnitude and the target plane of the osculating geocentric "
      "hyperbola (v_inf, b, xi, zeta, the capture radius b_E).  With --clones, the same for "
      "each clone of the orbit.  Without options: the seed's run, as "
      "'encounters [EPHEMERIS]' always printed it.",
      "encounters"};
  app.footer(model_help_footer());
  add_orbit_option(app, o);
  add_ephemeris_option(app, o);
  add_model_option(app, o);
  add_terms_option(app, terms);
  add_span_options(app, o);
  add_scale_option(app, o);
  add_format_option(app, o);
  add_clone_options(app, co);
  bool uncertainty_flag = false;
  app.add_flag("--uncertainty", uncertainty_flag,
               "each approach's uncertainty from the orbit file's covariance (the default when the "
               "file has one): sigma and 3-sigma range of the distance and of the time of the "
               "minimum, the target plane's 1-sigma ellipse")
      ->excludes(app.get_option("--clones"));
  set_usage(app, "encounters [EPHEMERIS]  or  encounters --orbit FILE [options]");

  double from_tdb = 0.0;
  double to_tdb = 0.0;
  bool from_given = false;
  const int parsed = parse_command_line(
      app, argc, argv,
      [&] {
        check_terms_option(o, terms);
        from_given = !o.from_text.empty();
        if (from_given) from_tdb = tdb_from_option("--from", o.from_text, o.scale);
        to_tdb = tdb_from_option("--to", o.to_text.empty() ? DEFAULT_END : o.to_text, o.scale);
        if (from_given && !(to_tdb > from_tdb)) {
          throw CLI::ValidationError("--to", "the end must follow the start (--from)");
        }
        check_clone_options(app, co, o);
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  try {
    const std::unique_ptr<ModelSetup> model = open_model(o, terms);
    std::fputs(model->warnings.c_str(), stderr);
    EncountersRequest request;
    if (from_given) request.from_tdb = from_tdb;
    request.to_tdb = to_tdb;
    request.clones = co;
    // Uncertainties when asked for, or by default for a nominal orbit with
    // a covariance (not with the seed's model, which has no partials).
    request.uncertainty = uncertainty_flag ||
                          (co.count == 0 && model->orbit.has_covariance &&
                           model->choice != ForceModelChoice::SEED);
    const EncountersResult r = find_encounters(*model, request);
    if (!r.shard_text.empty()) return write_report(PROGRAM, stdout, r.shard_text);
    const int written = print_table(r, o, *model, co.count > 0, request.uncertainty);
    if (!r.completed) {
      std::fprintf(stderr, "encounters: %s\n", r.stop_reason.c_str());
      return written != 0 ? written : EXIT_PROPAGATION_FAILED;
    }
    return written;
  } catch (const Error& e) {
    std::fprintf(stderr, "encounters: %s\n", e.what());
    return exit_status(e.kind());
  }
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  if (!apophis::standard_streams_ready()) {
    apophis::report_closed_output(apophis::PROGRAM);
    return apophis::EXIT_OUTPUT_FAILED;
  }
  // No argument, or one that is a path: the seed's run and its table.
  int status = 0;
  if (argc == 1) {
    status = apophis::run_encounters(apophis::EPHEMERIS_PATH, stdout, stderr);
  } else if (argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') {
    status = apophis::run_encounters(argv[1], stdout, stderr);
  } else {
    status = apophis::run_modern(argc, argv);
  }
  return apophis::finish_standard_output(apophis::PROGRAM, status);
}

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
#include "time/time_text.h"

namespace apophis {
namespace {

constexpr const char* PROGRAM = "encounters";
constexpr const char* DEFAULT_END = "2038-01-01";

std::string usage_line() {
  return "usage: encounters [EPHEMERIS]  or  encounters --orbit FILE [options] (--help for all)";
}

// The table of the approaches, with its notes, on standard output (a
// failed write is found at the end, by finish_standard_output).
void print_table(const EncountersResult& r, const CommonOptions& o, const ModelSetup& run,
                 bool cloned) {
  std::string span_from;
  std::string span_to;
  format_iso_time(r.from_tdb, TimeScale::TDB, 0, span_from);
  format_iso_time(r.to_tdb, TimeScale::TDB, 0, span_to);
  Table table = encounter_plane_table(cloned, !cloned);
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("ephemeris", run.ephemeris_path);
  table.add_note("span", span_from + " to " + span_to + " TDB; approaches within 0.2 au");
  if (cloned) table.add_note("clones", r.clone_note);
  const Photometry photometry = photometry_of(run);
  for (const EncounterRow& row : r.rows) {
    const Approach& a = row.approach;
    add_encounter_plane_row(table, a, row.has_plane ? &row.plane : nullptr, r.au_km, photometry,
                            cloned, row.clone, !cloned, row.has_surroundings ? &row.surroundings : nullptr);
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
  table.print(stdout, o.format);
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
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string(e.what()) + "\n" + usage_line() + "\n";
  });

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
    const EncountersResult r = find_encounters(*model, request);
    if (!r.shard_text.empty()) {
      std::fputs(r.shard_text.c_str(), stdout);
      return 0;
    }
    print_table(r, o, *model, co.count > 0);
    if (!r.completed) {
      std::fprintf(stderr, "encounters: %s\n", r.stop_reason.c_str());
      return EXIT_PROPAGATION_FAILED;
    }
    return 0;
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

// encounters: the close approaches of a small body to the Earth.
//
//   encounters [EPHEMERIS]   the run of close_approach (the 2005 orbit, the
//                            seed's model), its fixed table, as it always was
//   encounters --orbit FILE [--ephemeris PATH] [--model full|newtonian|seed]
//              [--terms ...] [--from T] [--to T] [--scale utc|tt|tdb]
//              [--format text|csv|json]
//                            the modern search: any orbit file, the full
//                            model on DE405 by default, a table in three
//                            formats
//
// Any option selects the modern search; its defaults are the JPL 218
// orbit, DE405, the full model, from the orbit's epoch to 2038-01-01.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "driver/encounters.h"
#include "driver/modern_encounters.h"
#include "driver/modern_report.h"
#include "driver/modern_run.h"
#include "driver/program_io.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_text.h"

namespace apophis {
namespace {

constexpr const char* PROGRAM = "encounters";
constexpr const char* DEFAULT_END = "2038-01-01";

std::string usage_line() {
  return "usage: encounters [EPHEMERIS]  or  encounters --orbit FILE [options] (--help for all)";
}

int run_modern(int argc, char** argv) {
  CommonOptions o;
  std::string terms;
  CLI::App app{
      "The close approaches of a small body to the Earth within 0.2 au: for each, the time of "
      "the minimum distance (TDB Julian Date and UTC, to 0.01 s), the distance (km, to 1 m), "
      "the relative speed and the magnitude.  Without options: the seed's run, as "
      "'encounters [EPHEMERIS]' always printed it.",
      "encounters"};
  app.footer(modern_help_footer());
  add_orbit_option(app, o);
  add_ephemeris_option(app, o);
  add_model_option(app, o);
  app.add_option("--terms", terms,
                 "terms beyond the point masses: gr, j2, j3, j4, nongrav (a list), or none");
  add_span_options(app, o);
  add_scale_option(app, o);
  add_format_option(app, o);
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
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  ModernRun run;
  std::string error;
  if (!set_up_modern_run(o, terms, run, error)) {
    std::fprintf(stderr, "encounters: %s\n", error.c_str());
    return EXIT_SETUP_FAILED;
  }
  std::fputs(run.warnings.c_str(), stderr);
  if (!from_given) from_tdb = run.orbit.epoch_tdb_jd - MJD_TO_JD;
  if (!(to_tdb > from_tdb)) {
    std::fprintf(stderr, "encounters: --to must follow the orbit's epoch (JD %.6f TDB) or --from\n",
                 run.orbit.epoch_tdb_jd);
    return EXIT_USAGE;
  }
  const TimeScale scale = model_scale(run);
  double from = 0.0;
  double to = 0.0;
  if (!convert_time(from_tdb, TimeScale::TDB, scale, from) ||
      !convert_time(to_tdb, TimeScale::TDB, scale, to)) {
    std::fprintf(stderr, "encounters: a time before 1972 for the seed's UTC time variable\n");
    return EXIT_USAGE;
  }
  // By default the epoch itself, on the model's time variable (the seed's
  // takes the epoch as UTC): no conversion may put it a hair before.
  if (!from_given) from = run.initial.mjd;

  std::vector<Approach> found;
  const bool ok = find_approaches(run, from, to, found, error);

  Table table = encounter_table();
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("ephemeris", run.ephemeris_path);
  std::string span_from;
  std::string span_to;
  format_iso_time(from_tdb, TimeScale::TDB, 0, span_from);
  format_iso_time(to_tdb, TimeScale::TDB, 0, span_to);
  table.add_note("span", span_from + " to " + span_to + " TDB; approaches within 0.2 au");
  const Photometry photometry{run.orbit.has_magnitude, run.orbit.H, run.orbit.G};
  for (Approach a : found) {
    convert_time(a.t_min, scale, TimeScale::TDB, a.t_min);
    convert_time(a.t_brightest, scale, TimeScale::TDB, a.t_brightest);
    add_encounter_row(table, a, run.au_km, photometry);
    if (window_cut(a)) {
      // Near the span's ends the day either side of the minimum is not all integrated.
      char text[160];
      std::snprintf(text, sizeof text,
                    "the brightest of the approach at JD %.6f (%s) searched from %+.3f to %+.3f "
                    "day of it only",
                    a.t_min + MJD_TO_JD, time_scale_name(scale), a.window_start - a.t_min,
                    a.window_end - a.t_min);
      table.add_note("window", text);
    }
  }
  table.print(stdout, o.format);  // a failed write is found at the end, by finish_standard_output
  if (!ok) {
    std::fprintf(stderr, "encounters: %s\n", error.c_str());
    return EXIT_PROPAGATION_FAILED;
  }
  return 0;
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

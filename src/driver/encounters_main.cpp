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

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/clones.h"
#include "analysis/run_items.h"
#include "analysis/shards.h"
#include "cli/options.h"
#include "driver/clone_runs.h"
#include "driver/encounters.h"
#include "driver/modern_report.h"
#include "driver/modern_run.h"
#include "driver/plane_approaches.h"
#include "driver/plane_report.h"
#include "driver/program_io.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_text.h"

namespace apophis {
namespace {

// Searches for a small body's close approaches to the Earth and prints them as a table. main picks
// between the run on a fixed table and the modern run by the shape of the arguments. run_modern
// settles the options and the time span first, then integrates either the nominal orbit or a set
// of clones. Clone results are integrated here or read back from shard files, and both ways end in
// the same table. clone_row and parse_clone_rows are the two ends of one text layout, so a change
// to one needs the same change in the other.
constexpr const char* PROGRAM = "encounters";
// Kept as text because it goes through the same conversion as a given --to, and so is read on the
// scale chosen with --scale.
constexpr const char* DEFAULT_END = "2038-01-01";

// A clone's approaches as one line of shard text, every number exact.
struct CloneResult {
  std::vector<PlaneApproach> approaches;
  // False when the integration stopped before the end of the span; the approaches found up to then
  // are still kept and printed.
  bool completed = true;
};

// The row is "k completed n" followed by 14 numbers per approach: eight for the approach, the
// plane's status, and five for the plane. A clone with two approaches thus has 3 + 2 * 14 = 31
// fields.
std::string clone_row(std::uint64_t k, const CloneResult& c) {
  std::string row = std::to_string(k) + " " + (c.completed ? "1" : "0") + " " +
                    std::to_string(c.approaches.size());
  for (const PlaneApproach& p : c.approaches) {
    const Approach& a = p.approach;
    const TargetPlane& t = p.plane;
    // These are fields 0 to 7 of an approach in parse_clone_rows, which tells them apart by
    // position alone.
    for (const double x : {a.t_min, a.distance, a.speed, a.magnitude, a.t_brightest, a.brightest,
                           a.window_start, a.window_end}) {
      row += ' ';
      row += exact_number(x);
    }
    row += ' ';
    // The enumerator's number is what the shard file holds, so renumbering TargetPlaneStatus would
    // change the meaning of files already written.
    row += std::to_string(static_cast<int>(t.status));
    for (const double x : {t.v_inf_km_s, t.b_km, t.xi_km, t.zeta_km, t.capture_radius_km}) {
      row += ' ';
      row += exact_number(x);
    }
  }
  return row;
}

// Fills out with one entry per clone, indexed by clone number, whatever the order of the rows. On
// false, error holds the reason and out may be partly filled.
bool parse_clone_rows(const std::string& text, std::uint64_t count, std::vector<CloneResult>& out,
                      std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the header
  std::getline(in, line);  // the title
  out.assign(count, CloneResult{});
  // A clone without approaches and a clone without a row would both look like a default
  // CloneResult; this record tells them apart.
  std::vector<bool> seen(count, false);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::uint64_t k = 0;
    int completed = 0;
    std::size_t n = 0;
    // The order of the tests matters: k must have been read before it is compared, and be below
    // count before it indexes seen. A second row for the same clone is refused too.
    if (!(row >> k >> completed >> n) || k >= count || seen[k]) {
      error = "a clone row that does not belong to this run: " + line.substr(0, 60);
      return false;
    }
    seen[k] = true;
    out[k].completed = completed != 0;
    for (std::size_t j = 0; j < n; ++j) {
      // The numbers are read as words and converted by strtod, which also takes nan and inf;
      // extracting a double from the stream would fail on those.
      std::string f[14];
      for (std::string& x : f) {
        if (!(row >> x)) {
          error = "a clone row cut short: clone " + std::to_string(k);
          return false;
        }
      }
      auto d = [&](int i) { return std::strtod(f[i].c_str(), nullptr); };
      PlaneApproach p;
      p.approach = {d(0), d(1), d(2), d(3), d(4), d(5), d(6), d(7)};
      p.plane.status = static_cast<TargetPlaneStatus>(std::atoi(f[8].c_str()));
      p.plane.v_inf_km_s = d(9);
      p.plane.b_km = d(10);
      p.plane.xi_km = d(11);
      p.plane.zeta_km = d(12);
      p.plane.capture_radius_km = d(13);
      out[k].approaches.push_back(p);
    }
  }
  for (std::uint64_t k = 0; k < count; ++k) {
    if (!seen[k]) {
      error = "clone " + std::to_string(k) + " is missing from the merged shards";
      return false;
    }
  }
  return true;
}

// Returns the program's exit status. Reports go to stdout, warnings and errors to stderr, so a
// redirected table or shard file holds nothing else.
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
  app.footer(modern_help_footer());
  add_orbit_option(app, o);
  add_ephemeris_option(app, o);
  add_model_option(app, o);
  add_terms_option(app, terms);
  add_span_options(app, o);
  add_scale_option(app, o);
  add_format_option(app, o);
  add_clone_options(app, co);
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
        // Without --from the start is the orbit's epoch, which is known only once the orbit file
        // has been read; that case is checked after the set-up.
        if (from_given && !(to_tdb > from_tdb)) {
          throw CLI::ValidationError("--to", "the end must follow the start (--from)");
        }
        check_clone_options(app, co, o);
      },
      std::cout, std::cerr);
  // Anything but CONTINUE is already the exit status.
  if (parsed != CONTINUE) return parsed;

  ModernRun run;
  std::string error;
  if (!set_up_modern_run(o, terms, run, error)) {
    std::fprintf(stderr, "encounters: %s\n", error.c_str());
    return EXIT_SETUP_FAILED;
  }
  std::fputs(run.warnings.c_str(), stderr);
  // The epoch is a Julian Date while the span is kept as MJD: JD 2459000.5 becomes 59000.0.
  if (!from_given) from_tdb = run.orbit.epoch_tdb_jd - MJD_TO_JD;
  // Written as a negated comparison so that a NaN on either side is refused as well.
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
  const bool seed = run.choice == ForceModelChoice::SEED;
  const bool cloned = co.count > 0;

  std::string span_from;
  std::string span_to;
  format_iso_time(from_tdb, TimeScale::TDB, 0, span_from);
  format_iso_time(to_tdb, TimeScale::TDB, 0, span_to);
  Table table = encounter_plane_table(cloned);
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("ephemeris", run.ephemeris_path);
  table.add_note("span", span_from + " to " + span_to + " TDB; approaches within 0.2 au");
  const Photometry photometry{run.orbit.has_magnitude, run.orbit.H, run.orbit.G};

  if (!cloned) {
    // The nominal orbit: the seed's model has no target planes (its own
    // masses and UTC time variable), the modern ones have.
    ApproachRun r = find_plane_approaches(run, run.initial, to, from);
    const bool ok = r.completed;
    error = r.error;
    std::vector<PlaneApproach> found = std::move(r.approaches);
    for (PlaneApproach& p : found) {
      Approach a = p.approach;
      // The integration starts at the orbit's epoch, so it can meet approaches before a later
      // --from. The test has to precede the conversion below, because from is on the model's time
      // variable.
      if (a.t_min < from) continue;
      convert_time(a.t_min, scale, TimeScale::TDB, a.t_min);
      convert_time(a.t_brightest, scale, TimeScale::TDB, a.t_brightest);
      add_encounter_plane_row(table, a, seed ? nullptr : &p.plane, run.au_km, photometry, false, 0);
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
    if (!ok) table.set_stopped(error);
    // The table is written even after an early stop, with the approaches found so far. A failed
    // write then decides the exit status ahead of the failed propagation.
    const int written = write_report(PROGRAM, stdout, table.to_string(o.format));
    if (!ok) {
      std::fprintf(stderr, "encounters: %s\n", error.c_str());
      return written != 0 ? written : EXIT_PROPAGATION_FAILED;
    }
    return written;
  }

  // Clones: their start from the rule, each integrated on a run of its own.
  if (!within_ephemeris(run, to, error)) {
    std::fprintf(stderr, "encounters: --to: %s\n", error.c_str());
    return EXIT_PROPAGATION_FAILED;
  }
  CloneSetup setup;
  std::string clone_note;
  // Zero means the clones are ready; any other value is returned as the exit status.
  const int set_up = set_up_clones(run, co, setup, clone_note, error);
  if (set_up != 0) {
    std::fprintf(stderr, "encounters: %s\n", error.c_str());
    return set_up;
  }
  table.add_note("clones", clone_note);

  // The hash is written with a shard's rows and handed to the merge, to tie shard files to one
  // run. The span is part of it because from and to decide which approaches a row holds.
  const std::uint64_t hash = clone_run_hash(
      run, setup, clone_note,
      "encounters from=" + exact_number(from) + " to=" + exact_number(to));
  // Exactly one title line: parse_clone_rows skips the header and one line more before it expects
  // rows.
  const std::vector<std::string> titles{
      "# clone completed approaches (t_min distance speed mag t_brightest brightest window "
      "window status v_inf b xi zeta b_E)..."};

  // Indexed by clone number for a whole or merged run, but by position within the slice for a
  // shard.
  std::vector<CloneResult> results;
  if (!co.merge_files.empty()) {
    std::string merged;
    if (!merge_shard_files(co.merge_files, hash, merged, error) ||
        !parse_clone_rows(merged, setup.count, results, error)) {
      std::fprintf(stderr, "encounters: --merge: %s\n", error.c_str());
      return EXIT_SETUP_FAILED;
    }
  } else {
    // Each clone borrows a run from the pool for its integration, so clones on different threads
    // do not share one.
    RunPool pool(o, terms);
    try {
      results = run_items(setup.count, co.shard, static_cast<unsigned>(co.threads), [&](std::uint64_t k) {
        const OrbitState start = clone_state(run, setup, k);
        std::string why;
        // A null run comes with its reason in why; the exception carries it to the handler below,
        // which ends the program without a table.
        std::unique_ptr<ModernRun> own = pool.take(why);
        if (!own) throw std::runtime_error(why);
        ApproachRun r = find_plane_approaches(*own, start, to, from);
        pool.give_back(std::move(own));
        // Leaving the ephemeris ends the whole run, whereas a clone stopped for another reason is
        // kept and counted as incomplete.
        if (r.outside_ephemeris) throw std::runtime_error("clone " + std::to_string(k) + ": " + r.error);
        CloneResult c;
        c.completed = r.completed;
        for (const PlaneApproach& p : r.approaches) {
          // The cut at the start is made here, before rows are formed, so shard files already hold
          // just the approaches that the table will list.
          if (p.approach.t_min >= from) c.approaches.push_back(p);
        }
        return c;
      });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "encounters: %s\n", e.what());
      return EXIT_PROPAGATION_FAILED;
    }
    // A shard stops after writing its rows: the table, and with it --format, waits for the merge.
    if (co.shard.count > 1) {
      // results[j] belongs to clone items[j], not to clone j. With --shard 2/3 the slice is clones
      // 1, 4, 7 and so on, so results[1] is clone 4.
      const std::vector<std::uint64_t> items = owned_items(setup.count, co.shard);
      std::vector<std::string> rows;
      for (std::size_t j = 0; j < items.size(); ++j) rows.push_back(clone_row(items[j], results[j]));
      return write_report(PROGRAM, stdout, format_rows(co.shard, hash, titles, rows));
    }
  }

  // The rows are added in order of clone number, so the order in which threads finished does not
  // show. Incomplete clones contribute their approaches and are also counted for the note.
  std::size_t incomplete = 0;
  for (std::uint64_t k = 0; k < results.size(); ++k) {
    if (!results[k].completed) ++incomplete;
    for (const PlaneApproach& p : results[k].approaches) {
      add_encounter_plane_row(table, p.approach, &p.plane, run.au_km, photometry, true, k);
    }
  }
  if (incomplete > 0) {
    table.add_note("incomplete clones", std::to_string(incomplete) +
                                            " integrations stopped before the end (a collision, "
                                            "or outside the ephemeris)");
  }
  return write_report(PROGRAM, stdout, table.to_string(o.format));
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  // Tested before either run starts, so no integration is spent on a report that has nowhere to
  // go.
  if (!apophis::standard_streams_ready()) {
    apophis::report_closed_output(apophis::PROGRAM);
    return apophis::EXIT_OUTPUT_FAILED;
  }
  // No argument, or one that is a path: the seed's run and its table.
  int status = 0;
  // A single argument counts as a path unless it is empty or begins with '-'. "encounters eph.bin"
  // takes the fixed run, while "encounters --model seed" and a path followed by options go to the
  // modern parser.
  if (argc == 1) {
    status = apophis::run_encounters(apophis::EPHEMERIS_PATH, stdout, stderr);
  } else if (argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') {
    status = apophis::run_encounters(argv[1], stdout, stderr);
  } else {
    status = apophis::run_modern(argc, argv);
  }
  return apophis::finish_standard_output(apophis::PROGRAM, status);
}

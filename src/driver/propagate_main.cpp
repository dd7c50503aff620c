// propagate: the state of a small body at requested times, from an orbit
// file, with the modern force model (or the seed's), as a table in text,
// CSV or JSON.  Run from build/ as the other programs are; the defaults are
// ../orbits/apophis-jpl218.orbit, ../thouseph/de405.eph and the full model.
//
//   propagate --orbit ../orbits/apophis-jpl218.orbit --center earth
//             --from 2029-04-13T18:00 --to 2029-04-14T02:00 --step 1h
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/run_items.h"
#include "cli/options.h"
#include "driver/clone_runs.h"
#include "driver/modern_report.h"
#include "driver/modern_run.h"
#include "driver/plane_approaches.h"

namespace apophis {
namespace {

constexpr std::size_t MAX_TIMES = 1000000;
// At this limit the states alone take 1e7 x 6 x 8 bytes, or 480 MB.
constexpr double MAX_CLONE_ROWS = 1e7;  // clones x times: each row is six exact numbers kept
constexpr double END_SLACK_DAYS = 1e-9;  // a last time within 0.1 ms of --to is kept

// times and times_tdb are parallel: resolve_times fills both, index by index. The first is later
// converted to the model's scale for the integration, the second goes into the rows of the table.
struct PropagateOptions {
  CommonOptions common;
  std::string terms;
  std::string step_text;
  std::vector<std::string> at_texts;
  Center center = Center::SUN;
  std::vector<double> times;      // resolved, MJDs on the scale of the options
  std::vector<double> times_tdb;  // the same in TDB
};

// The requested times on the scale of the options, then in TDB: either the
// --at times, or --from, --from + step, ... up to --to.  Each time is
// counted on its own scale (so 1h steps from 18:00 UTC print whole UTC
// hours) and converted alone.
void resolve_times(PropagateOptions& o) {
  const CommonOptions& c = o.common;
  if (!o.at_texts.empty()) {
    for (const std::string& at : o.at_texts) {
      o.times.push_back(mjd_from_option("--at", at, c.scale));
      o.times_tdb.push_back(tdb_from_option("--at", at, c.scale));
    }
    for (std::size_t k = 1; k < o.times_tdb.size(); ++k) {
      // Only a step back is refused, so the same time may be given twice in a row.
      if (o.times_tdb[k] < o.times_tdb[k - 1]) {
        throw CLI::ValidationError("--at", "the times must be in ascending order");
      }
    }
    return;
  }
  if (c.from_text.empty() || c.to_text.empty() || o.step_text.empty()) {
    throw CLI::ValidationError("--from/--to/--step",
                               "give --from, --to and --step, or one or more --at");
  }
  const double from = mjd_from_option("--from", c.from_text, c.scale);
  const double to = mjd_from_option("--to", c.to_text, c.scale);
  const double step = step_from_option("--step", o.step_text);
  // Written as a negation so that a NaN on either side is refused too.
  if (!(to > from)) throw CLI::ValidationError("--to", "the end must follow the start (--from)");
  const double count = (to - from) / step;
  // From 18:00 to 02:00 in steps of 1h, count is 8 and the loop below gives 9 times, both ends
  // included. The negated test also refuses an infinite or NaN count, with which that loop would
  // not end.
  if (!(count < static_cast<double>(MAX_TIMES))) {
    throw CLI::ValidationError("--step", "more than a million times: take a longer step");
  }
  for (std::size_t k = 0;; ++k) {
    // Multiplied out from the start instead of added up, so that rounding errors do not grow with
    // the number of steps.
    const double t = from + static_cast<double>(k) * step;
    // Rounding can put the last multiple just past --to. Near MJD 62000 neighbouring doubles are
    // about 7e-12 day apart, far less than the slack, so the end time is not lost.
    if (t > to + END_SLACK_DAYS) break;
    double tdb = 0.0;
    if (!convert_time(t, c.scale, TimeScale::TDB, tdb)) {
      throw CLI::ValidationError("--from/--to", "a time outside the UTC this program models");
    }
    o.times.push_back(t);
    o.times_tdb.push_back(tdb);
  }
}

// Earth's state at each time (the model's time), au; false outside the ephemeris.
bool earth_states(ModernRun& run, const std::vector<double>& times, std::vector<Vec3>& er,
                  std::vector<Vec3>& ev) {
  er.resize(times.size());
  ev.resize(times.size());
  for (std::size_t k = 0; k < times.size(); ++k) {
    Vec3 r, v;
    if (!earth_state_native(run, times[k], r, v)) {
      std::fprintf(stderr, "propagate: the Earth's state at MJD %.6f is outside the ephemeris\n",
                   times[k]);
      return false;
    }
    er[k] = native_to_au(run, r);
    ev[k] = native_to_au(run, v);
  }
  return true;
}

void add_notes(Table& table, const PropagateOptions& o, const ModernRun& run) {
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("ephemeris", run.ephemeris_path);
  table.add_note("center", o.center == Center::EARTH ? "earth (geocentric states)" : "sun (heliocentric states)");
  table.add_note("units", "au = 149597870.700 km, au/day; equatorial ICRF axes; elements "
                          "heliocentric, ecliptic and equinox of J2000");
}

// The states of N clones at the times: one row per clone and time, a first
// column `clone`; on threads, in shards, or merged from shards.
int run_clones(const PropagateOptions& o, const CloneOptions& co, ModernRun& run,
               const std::vector<double>& times) {
  CloneSetup setup;
  std::string note;
  std::string error;
  const int set_up = set_up_clones(run, co, setup, note, error);
  if (set_up != 0) {
    std::fprintf(stderr, "propagate: %s\n", error.c_str());
    return set_up;
  }
  // The rows of a shard carry neither the center nor the times, so both go into the hash that the
  // merge is given. The times are written as exact numbers, so even a change in the last digit
  // makes another run.
  std::string extra = "propagate center=" + std::string(o.center == Center::EARTH ? "earth" : "sun");
  for (const double t : times) extra += " " + exact_number(t);
  const std::uint64_t hash = clone_run_hash(run, setup, note, extra);
  const std::size_t n = times.size();

  // Each clone's states, six numbers a time.
  std::vector<std::vector<double>> states;
  // There are three ways through from here. A merge reads the states back and integrates nothing,
  // a shard integrates its own clones and prints raw rows, and an undivided run integrates all of
  // them. Only the first and the last go on to the table.
  if (!co.merge_files.empty()) {
    std::string merged;
    if (!merge_shard_files(co.merge_files, hash, merged, error)) {
      std::fprintf(stderr, "propagate: --merge: %s\n", error.c_str());
      return EXIT_SETUP_FAILED;
    }
    // One empty list per clone, so that rows can arrive in any order and still land under their
    // clone's number.
    states.assign(setup.count, {});
    std::istringstream in(merged);
    std::string line;
    // The first two lines of the merged text are headings and are dropped unread.
    std::getline(in, line);
    std::getline(in, line);
    std::vector<bool> seen(setup.count, false);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::uint64_t k = 0;
      // The order of the tests matters: k must have been read and be below the count before it may
      // index seen. A clone that appears twice is refused, as its numbers would be appended to the
      // first set.
      if (!(row >> k) || k >= setup.count || seen[k]) {
        std::fprintf(stderr, "propagate: --merge: a row of another run: %.60s\n", line.c_str());
        return EXIT_SETUP_FAILED;
      }
      seen[k] = true;
      std::string x;
      while (row >> x) states[k].push_back(std::strtod(x.c_str(), nullptr));
      // With 3 times a row must hold exactly 18 numbers. The table below indexes them without a
      // further check, so a short row would be read past its end.
      if (states[k].size() != 6 * n) {
        std::fprintf(stderr, "propagate: --merge: clone %llu has %zu numbers, not %zu\n",
                     static_cast<unsigned long long>(k), states[k].size(), 6 * n);
        return EXIT_SETUP_FAILED;
      }
    }
    // A clone without a row would leave an empty list, which the table would read as if it were
    // full.
    for (std::uint64_t k = 0; k < setup.count; ++k) {
      if (!seen[k]) {
        std::fprintf(stderr, "propagate: --merge: clone %llu is missing\n",
                     static_cast<unsigned long long>(k));
        return EXIT_SETUP_FAILED;
      }
    }
  } else {
    RunPool pool(o.common, o.terms);
    try {
      // Each item borrows a ModernRun for its own propagation, so that two threads never integrate
      // with the same model at once. The run set up by the caller serves here only to make the
      // clone's starting state.
      states = run_items(setup.count, co.shard, static_cast<unsigned>(co.threads), [&](std::uint64_t k) {
        const OrbitState start = clone_state(run, setup, k);
        std::string why;
        std::unique_ptr<ModernRun> own = pool.take(why);
        if (!own) throw std::runtime_error(why);
        std::vector<OrbitState> out(n);
        Propagator propagator(own->model);
        const PropagationStatus st = propagator.states_at(start, times, out);
        // Given back before the status is examined, so that a clone whose propagation fails
        // returns its run as well.
        pool.give_back(std::move(own));
        if (st != PropagationStatus::ok) {
          throw std::runtime_error("clone " + std::to_string(k) + ": " +
                                   propagation_status_name(st) + ": " + propagator.fault_message());
        }
        // Flattened as x y z vx vy vz for each time, just as the propagation gives them.
        // propagated_to_au is applied only when the table is built, so merged and freshly
        // integrated states take the same path from there.
        std::vector<double> x;
        for (const OrbitState& s : out) {
          for (const Vec3& w : {s.r, s.v}) {
            x.push_back(w.x);
            x.push_back(w.y);
            x.push_back(w.z);
          }
        }
        return x;
      });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "propagate: %s\n", e.what());
      return EXIT_PROPAGATION_FAILED;
    }
    if (co.shard.count > 1) {
      // In a shard, states holds only the shard's own clones, in the order of owned_items. So j is
      // a position and items[j] the clone's number, and the row must begin with the latter for the
      // merge to place it.
      const std::vector<std::uint64_t> items = owned_items(setup.count, co.shard);
      std::vector<std::string> rows;
      for (std::size_t j = 0; j < items.size(); ++j) {
        std::string row = std::to_string(items[j]);
        for (const double x : states[j]) {
          row += ' ';
          row += exact_number(x);
        }
        rows.push_back(std::move(row));
      }
      const std::vector<std::string> titles{"# clone (x y z vx vy vz at each time, au, au/day)..."};
      return write_report("propagate", stdout, format_rows(co.shard, hash, titles, rows));
    }
  }

  std::vector<Vec3> er, ev;
  // The times are the same for every clone, so the Earth is looked up once per time: 100 clones at
  // 9 times need 9 lookups, not 900.
  if (!earth_states(run, times, er, ev)) return EXIT_PROPAGATION_FAILED;
  std::vector<Column> columns{{"clone", "", Column::Style::FIXED, 0}};
  // Made only for its columns. The rows below must keep the same order, the clone's number first
  // and then the cells of state_cells.
  const Table base = state_table();
  for (const Column& c : base.columns()) columns.push_back(c);
  Table table{columns};
  add_notes(table, o, run);
  table.add_note("clones", note);
  const Photometry photometry{run.orbit.has_magnitude, run.orbit.H, run.orbit.G};
  for (std::uint64_t k = 0; k < states.size(); ++k) {
    for (std::size_t j = 0; j < n; ++j) {
      // Time j begins at 6 * j: for j = 2 the position is in numbers 12 to 14 and the velocity in
      // 15 to 17.
      const double* x = &states[k][6 * j];
      BodyAndEarth s;
      s.t_tdb_mjd = o.times_tdb[j];
      s.r_au = propagated_to_au(run, {x[0], x[1], x[2]});
      s.v_au_per_day = propagated_to_au(run, {x[3], x[4], x[5]});
      s.earth_r_au = er[j];
      s.earth_v_au_per_day = ev[j];
      std::vector<Cell> cells{static_cast<double>(k)};
      for (Cell& c : state_cells(s, o.center, photometry)) cells.push_back(std::move(c));
      table.add_row(std::move(cells));
    }
  }
  return write_report("propagate", stdout, table.to_string(o.common.format));
}

// Checks the options and times before any setup, then sets up the model, brings the times onto its
// scale and either hands over to run_clones or propagates the one nominal orbit. Each failure
// returns its own kind of exit code, with the message on stderr.
int run(int argc, char** argv) {
  PropagateOptions o;
  CLI::App app{
      "The state of a small body at requested times: position and velocity (au, au/day, ICRF "
      "axes, about the Sun or the Earth), the heliocentric osculating elements (ecliptic J2000), "
      "the distance from the Earth and the apparent magnitude.",
      "propagate"};
  app.footer(modern_help_footer());
  set_usage(app, "propagate [--orbit FILE] --from T --to T --step D  or  propagate --at T ...");
  add_orbit_option(app, o.common);
  add_ephemeris_option(app, o.common);
  add_model_option(app, o.common);
  add_terms_option(app, o.terms);
  add_span_options(app, o.common);
  app.add_option("--step", o.step_text, "interval between --from and --to: 30s, 5m, 1h, 1d or days");
  auto* at = app.add_option("--at", o.at_texts, "one time (repeat for more), instead of --from/--to/--step");
  // get_option throws for a name that is not yet registered, so the span options and --step must
  // be added before this. Without the exclusions, resolve_times would take the --at times and
  // silently ignore the others.
  at->excludes(app.get_option("--from"))->excludes(app.get_option("--to"))
      ->excludes(app.get_option("--step"));
  std::string center = "sun";
  app.add_option("--center", center, "origin of the states: sun (default) or earth")
      ->check(CLI::IsMember({"sun", "earth"}, CLI::ignore_case));
  add_scale_option(app, o.common);
  add_format_option(app, o.common);
  CloneOptions co;
  add_clone_options(app, co);

  const int parsed = parse_command_line(
      app, argc, argv,
      [&] {
        check_terms_option(o.common, o.terms);
        // The check accepts any case but leaves the text as typed, so it is lowered before the
        // comparison.
        o.center = CLI::detail::to_lower(center) == "earth" ? Center::EARTH : Center::SUN;
        resolve_times(o);
        check_clone_options(app, co, o.common);
        // resolve_times must have run by now, since the product needs the number of times. It is
        // formed in double so that a huge clone count cannot wrap around. 1000 clones at 10000
        // times is exactly the limit and passes.
        if (static_cast<double>(co.count) * static_cast<double>(o.times.size()) > MAX_CLONE_ROWS) {
          throw CLI::ValidationError("--clones", "clones x times must not exceed 10 million rows");
        }
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  ModernRun run_;
  std::string error;
  if (!set_up_modern_run(o.common, o.terms, run_, error)) {
    std::fprintf(stderr, "propagate: %s\n", error.c_str());
    return EXIT_SETUP_FAILED;
  }
  // Sent to stderr so that stdout holds nothing but the report, which may be CSV or JSON read by
  // another program.
  std::fputs(run_.warnings.c_str(), stderr);

  const TimeScale scale = model_scale(run_);
  // The third form of the times, on the model's own scale. The integration and the Earth's lookup
  // use these, while the rows show times_tdb; all three share one index.
  std::vector<double> times(o.times_tdb.size());
  for (std::size_t k = 0; k < times.size(); ++k) {
    // From the scale of the options straight to the model's (the seed's UTC
    // times stay as given).
    if (!convert_time(o.times[k], o.common.scale, scale, times[k])) {
      std::fprintf(stderr, "propagate: a time before 1972 for the seed's UTC time variable\n");
      return EXIT_USAGE;
    }
  }
  if (co.count > 0) return run_clones(o, co, run_, times);
  std::vector<OrbitState> states(times.size());
  Propagator propagator(run_.model);
  // All times go into one call, and states, sized beforehand, receives the state for times[k] at
  // index k.
  const PropagationStatus st = propagator.states_at(run_.initial, times, states);
  if (st != PropagationStatus::ok) {
    std::fprintf(stderr, "propagate: %s: %s\n", propagation_status_name(st),
                 propagator.fault_message());
    // A model that cannot be used counts as a failed setup, so that callers can tell it from an
    // integration that broke down on the way.
    return st == PropagationStatus::bad_model ? EXIT_SETUP_FAILED : EXIT_PROPAGATION_FAILED;
  }

  Table table = state_table();
  table.add_note("orbit", run_.orbit.name + " (" + run_.orbit_path + ")");
  table.add_note("model", model_description(run_));
  table.add_note("ephemeris", run_.ephemeris_path);
  table.add_note("center", o.center == Center::EARTH ? "earth (geocentric states)" : "sun (heliocentric states)");
  table.add_note("units", "au = 149597870.700 km, au/day; equatorial ICRF axes; elements "
                          "heliocentric, ecliptic and equinox of J2000");
  const Photometry photometry{run_.orbit.has_magnitude, run_.orbit.H, run_.orbit.G};
  for (std::size_t k = 0; k < states.size(); ++k) {
    Vec3 er;
    Vec3 ev;
    // The table is written only after the loop, so a failure at a late time leaves no partial
    // table on stdout.
    if (!earth_state_native(run_, times[k], er, ev)) {
      std::fprintf(stderr, "propagate: the Earth's state at MJD %.6f is outside the ephemeris\n",
                   times[k]);
      return EXIT_PROPAGATION_FAILED;
    }
    BodyAndEarth s;
    s.t_tdb_mjd = o.times_tdb[k];
    // The body and the Earth need different conversions: the first comes from the propagation, the
    // second in the ephemeris's native units. Swapping the two would spoil the geocentric
    // difference.
    s.r_au = propagated_to_au(run_, states[k].r);
    s.v_au_per_day = propagated_to_au(run_, states[k].v);
    s.earth_r_au = native_to_au(run_, er);
    s.earth_v_au_per_day = native_to_au(run_, ev);
    add_state_row(table, s, o.center, photometry);
  }
  return write_report("propagate", stdout, table.to_string(o.common.format));
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output("propagate", apophis::run, argc, argv);
}

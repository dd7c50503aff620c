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

#include "api/clone_runs.h"
#include "api/model.h"
#include "api/propagate.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "report/run_tables.h"
#include "report/uncertainty_columns.h"

namespace apophis {
namespace {

constexpr std::size_t MAX_TIMES = 1000000;
constexpr double END_SLACK_DAYS = 1e-9;  // a last time within 0.1 ms of --to is kept
constexpr double MAX_CLONE_ROWS = 1e7;  // clones x times: each row is six exact numbers kept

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
  if (!(to > from)) throw CLI::ValidationError("--to", "the end must follow the start (--from)");
  const double count = (to - from) / step;
  if (!(count < static_cast<double>(MAX_TIMES))) {
    throw CLI::ValidationError("--step", "more than a million times: take a longer step");
  }
  for (std::size_t k = 0;; ++k) {
    const double t = from + static_cast<double>(k) * step;
    if (t > to + END_SLACK_DAYS) break;
    double tdb = 0.0;
    if (!convert_time(t, c.scale, TimeScale::TDB, tdb)) {
      throw CLI::ValidationError("--from/--to", "a time outside the UTC this program models");
    }
    o.times.push_back(t);
    o.times_tdb.push_back(tdb);
  }
}

void add_notes(Table& table, const PropagateOptions& o, const ModelSetup& run) {
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("ephemeris", run.ephemeris_path);
  table.add_note("center", o.center == Center::EARTH ? "earth (geocentric states)" : "sun (heliocentric states)");
  table.add_note("units", "au = 149597870.700 km, au/day; equatorial ICRF axes; elements "
                          "heliocentric, ecliptic and equinox of J2000");
}

// The table of the states: for clone runs a first column, the clone.
Table propagate_table(bool cloned) {
  if (!cloned) return state_table();
  std::vector<Column> columns{{"clone", "", Column::Style::FIXED, 0}};
  const Table base = state_table();
  for (const Column& c : base.columns()) columns.push_back(c);
  return Table{columns};
}

int run(int argc, char** argv) {
  PropagateOptions o;
  CLI::App app{
      "The state of a small body at requested times: position and velocity (au, au/day, ICRF "
      "axes, about the Sun or the Earth), the heliocentric osculating elements (ecliptic J2000), "
      "the distance from the Earth and the apparent magnitude.",
      "propagate"};
  app.footer(model_help_footer());
  set_usage(app, "propagate [--orbit FILE] --from T --to T --step D  or  propagate --at T ...");
  add_orbit_option(app, o.common);
  add_ephemeris_option(app, o.common);
  add_model_option(app, o.common);
  add_terms_option(app, o.terms);
  add_span_options(app, o.common);
  app.add_option("--step", o.step_text, "interval between --from and --to: 30s, 5m, 1h, 1d or days");
  auto* at = app.add_option("--at", o.at_texts, "one time (repeat for more), instead of --from/--to/--step");
  at->excludes(app.get_option("--from"))->excludes(app.get_option("--to"))
      ->excludes(app.get_option("--step"));
  std::string center = "sun";
  app.add_option("--center", center, "origin of the states: sun (default) or earth")
      ->check(CLI::IsMember({"sun", "earth"}, CLI::ignore_case));
  add_scale_option(app, o.common);
  add_format_option(app, o.common);
  CloneOptions co;
  add_clone_options(app, co);
  bool uncertainty = false;
  app.add_flag("--uncertainty", uncertainty,
               "the orbit file's covariance mapped to each time: sigma of x, y, z, the 1-sigma "
               "ellipsoid's semi-axes (km), sigma of the velocity (m/s) and of the distance from "
               "the Earth (km)")
      ->excludes(app.get_option("--clones"));

  const int parsed = parse_command_line(
      app, argc, argv,
      [&] {
        check_terms_option(o.common, o.terms);
        o.center = CLI::detail::to_lower(center) == "earth" ? Center::EARTH : Center::SUN;
        resolve_times(o);
        check_clone_options(app, co, o.common);
        if (static_cast<double>(co.count) * static_cast<double>(o.times.size()) > MAX_CLONE_ROWS) {
          throw CLI::ValidationError("--clones", "clones x times must not exceed 10 million rows");
        }
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  try {
    const std::unique_ptr<ModelSetup> model = open_model(o.common, o.terms);
    std::fputs(model->warnings.c_str(), stderr);
    PropagateRequest request;
    request.times = o.times;
    request.times_tdb = o.times_tdb;
    request.scale = o.common.scale;
    request.center = o.center;
    request.clones = co;
    request.uncertainty = uncertainty;
    request.earth_velocity = o.center == Center::EARTH;  // geocentric velocities
    const bool cloned = co.count > 0;
    Table table = uncertainty ? with_columns(state_table(), position_uncertainty_columns())
                              : propagate_table(cloned);
    add_notes(table, o, *model);
    const Photometry photometry = photometry_of(*model);
    const PropagateResult r = propagate(*model, request, [&](const StateRow& row) {
      if (row.has_uncertainty) {
        std::vector<Cell> cells = state_cells(row.state, o.center, photometry);
        append_position_uncertainty(cells, row.uncertainty);
        table.add_row(std::move(cells));
        return;
      }
      if (!cloned) {
        add_state_row(table, row.state, o.center, photometry);
        return;
      }
      std::vector<Cell> cells{static_cast<double>(row.clone)};
      for (Cell& c : state_cells(row.state, o.center, photometry)) cells.push_back(std::move(c));
      table.add_row(std::move(cells));
    });
    if (!r.shard_text.empty()) return write_report("propagate", stdout, r.shard_text);
    if (cloned) table.add_note("clones", r.clone_note);
    if (uncertainty) {
      table.add_note("uncertainty", "the orbit file's covariance of " +
                                        covariance_parameter_names(model->orbit) +
                                        " mapped linearly by the variational equations; 1 sigma");
    }
    return write_report("propagate", stdout, table.to_string(o.common.format));
  } catch (const Error& e) {
    std::fprintf(stderr, "propagate: %s\n", e.what());
    return exit_status(e.kind());
  }
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output("propagate", apophis::run, argc, argv);
}

// visibility: where on the Earth a small body can be seen over a night, on
// a world grid: at each point the hours during which it stands above an
// altitude with the Sun below another and (optionally) brighter than a
// magnitude, the first and last such moments, the best one (highest) with
// its altitude, azimuth and magnitude (api/visibility.h); and, with
// --track, the ground track (the sub-body point) over the same night.  Run
// from build/ as the other programs are; the defaults are
// ../orbits/apophis-jpl218.orbit, ../thouseph/de405.eph and the full model.
//
//   visibility --from 2029-04-13T17:00 --to 2029-04-14T02:00 --format csv > grid.csv
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/model.h"
#include "api/visibility.h"
#include "cli/options.h"
#include "cli/program_io.h"
#include "cli/table.h"
#include "report/observe_tables.h"
#include "report/visibility_tables.h"

namespace apophis {
namespace {

// The one name used by the app, the messages and main().
constexpr const char* PROGRAM = "visibility";

// The altitudes stay here in degrees, as typed, beside the radians in the request: the range
// checks and the table's notes use the degrees, the computation uses the radians.
struct VisibilityOptions {
  CommonOptions common;
  std::string terms;
  std::string step_text = "1m";
  double min_altitude_deg = 10.0;
  double sun_altitude_deg = -12.0;
  // Infinity stands for no limit, since every finite magnitude is below it.
  double magnitude_limit = std::numeric_limits<double>::infinity();
  std::string track_path;
  std::string track_step_text = "5m";
  // Signed and wide, so that a negative number can be recognised and refused before it is cast to
  // the request's unsigned count.
  long long threads = 0;
  // One slice of one, which is the whole grid.
  std::string shard_text = "1/1";
  VisibilityRequest request;
};

// Completes o.request from the texts and then has it checked as a whole. The grid step and UT1-UTC
// are not set here: the caller must have put them into the request first, or the final check would
// judge the defaults. Each refusal is a CLI::ValidationError that names the option.
void resolve(VisibilityOptions& o) {
  check_terms_option(o.common, o.terms);
  VisibilityRequest& r = o.request;
  if (o.common.from_text.empty() || o.common.to_text.empty()) {
    throw CLI::ValidationError("--from/--to", "give the night as --from and --to (UTC)");
  }
  r.from_utc = mjd_from_option("--from", o.common.from_text, TimeScale::UTC);
  r.to_utc = mjd_from_option("--to", o.common.to_text, TimeScale::UTC);
  r.step_days = step_from_option("--step", o.step_text);
  // Read only when a track is wanted, so without --track the text of --track-step is not even
  // examined.
  if (!o.track_path.empty()) r.track_step_days = step_from_option("--track-step", o.track_step_text);
  // The request takes radians: the default 10 degrees becomes about 0.1745, and -12 degrees for
  // the Sun about -0.2094.
  r.criteria.min_altitude_rad = o.min_altitude_deg * DEG_TO_RAD;
  r.criteria.max_sun_altitude_rad = o.sun_altitude_deg * DEG_TO_RAD;
  r.criteria.magnitude_limit = o.magnitude_limit;
  // The degree limits here, so that 90 is not lost to the rounding of pi/2.
  if (!(std::fabs(o.min_altitude_deg) <= 90.0)) {
    // The test is written as "not within 90", so a NaN, for which every comparison is false, is
    // refused as well.
    throw CLI::ValidationError("--min-altitude", "the altitude must lie within -90 ... 90 degrees");
  }
  if (!(std::fabs(o.sun_altitude_deg) <= 90.0)) {
    throw CLI::ValidationError("--sun-altitude", "the altitude must lie within -90 ... 90 degrees");
  }
  // Must precede the cast below, which would turn -1 into a huge number of threads.
  if (o.threads < 0) throw CLI::ValidationError("--threads", "a number of threads >= 0 (0: all cores)");
  r.threads = static_cast<unsigned>(o.threads);
  const ShardParse sp = parse_shard(o.shard_text);
  if (!sp.ok()) throw CLI::ValidationError("--shard", sp.error);
  r.shard = sp.shard;
  // Needs the shard parsed just above. A count above 1 means that this run covers a slice of the
  // grid, and merge files mean that it joins earlier slices.
  if (!o.track_path.empty() && (r.shard.count > 1 || !r.merge_files.empty())) {
    throw CLI::ValidationError("--track", "the ground track is written by a whole run, not by a shard or a merge");
  }
  // The reason comes as one text, "option: explanation", cut at the first colon and space. From
  // "--step: too long" the colon is at 6, so characters 0 to 5 give "--step" and those from 8 on
  // give "too long". Every such message must contain that separator for the cut to work.
  if (const char* why = visibility_request_error(r)) {
    const std::string text = why;
    const std::size_t colon = text.find(": ");
    throw CLI::ValidationError(text.substr(0, colon), text.substr(colon + 2));
  }
}

// The values are matched by position, so their order must follow the fields of
// VisibilityTableNotes. The altitudes come from the options and not from the request, which saves
// a trip through radians and its rounding.
VisibilityTableNotes table_notes(const VisibilityOptions& o) {
  const VisibilityRequest& r = o.request;
  return {r.from_utc, r.to_utc, r.step_days, r.ut1_minus_utc_s, o.min_altitude_deg, o.sun_altitude_deg,
          o.magnitude_limit};
}

// The cells of each row must keep the order of the columns declared here. Angles are converted
// from radians to degrees, while height and distance are already in kilometres. An empty track
// gives a table with its header and note but no rows.
Table track_table(const std::vector<TrackPoint>& track) {
  using S = Column::Style;
  Table t({{"time", "UTC", S::TEXT, 0},
           {"latitude", "deg", S::FIXED, 4},
           {"longitude", "deg", S::FIXED, 4},
           {"height", "km", S::FIXED, 1},
           {"distance", "km", S::FIXED, 1}});
  t.add_note("track", "the sub-body point: the WGS84 geodetic point that sees the body at the zenith, "
                      "light time included; height above the ellipsoid, distance from the Earth's centre");
  for (const TrackPoint& p : track) {
    const SubPoint& s = p.sub_point;
    t.add_row({utc_text(p.utc_mjd), s.point.latitude_rad * RAD_TO_DEG, s.point.longitude_rad * RAD_TO_DEG,
               s.point.height_km, s.distance_km});
  }
  return t;
}

// After parsing, map_visibility() computes the grid and the track in one call. The track goes to
// its own file first, then the grid or the shard's text goes to standard output, once nothing is
// left that could raise an Error.
int run(int argc, char** argv) {
  VisibilityOptions o;
  double grid_step_deg = 1.0;
  double ut1_minus_utc_s = 0.0;
  CLI::App app{
      "Where on the Earth a small body can be seen over a night: on a world grid, the hours "
      "during which it stands above --min-altitude with the Sun below --sun-altitude (and "
      "brighter than --magnitude, and out of the Earth's umbra), the first and last such "
      "moments, and the best (highest) one with its altitude, azimuth and magnitude.",
      PROGRAM};
  add_orbit_option(app, o.common);
  add_ephemeris_option(app, o.common);
  add_model_option(app, o.common);
  add_terms_option(app, o.terms);
  add_span_options(app, o.common);
  // The span options must exist by now, because get_option() throws for a name it does not know.
  app.get_option("--from")->description("start of the night: ISO 8601 date or Julian Date, UTC (required)");
  app.get_option("--to")->description("end of the night, at most 48 hours after --from (required)");
  app.add_option("--step", o.step_text, "sampling step: 30s, 1m ... up to 10m (default 1m)");
  app.add_option("--grid-step", grid_step_deg, "grid spacing in latitude and longitude, degrees (default 1)");
  app.add_option("--min-altitude", o.min_altitude_deg, "the body's least altitude, degrees (default 10)");
  app.add_option("--sun-altitude", o.sun_altitude_deg, "the Sun's highest altitude, degrees (default -12)");
  app.add_option("--magnitude", o.magnitude_limit, "only while brighter than this magnitude (default: no limit)");
  app.add_option("--ut1-utc", ut1_minus_utc_s, "UT1-UTC, seconds (default 0)");
  app.add_option("--track", o.track_path, "also write the ground track (sub-body point) to this file");
  app.add_option("--track-step", o.track_step_text, "interval of the ground track (default 5m)");
  app.add_option("--threads", o.threads, "threads (default: all cores); the output does not change");
  app.add_option("--shard", o.shard_text, "K/N: compute only the K-th of N slices of the grid's points");
  app.add_option("--merge", o.request.merge_files, "shard outputs to join (the same options)");
  // The exclusion keeps the shard at its default 1/1 during a merge, so a merged run prints the
  // full grid table at the end.
  app.get_option("--merge")->excludes(app.get_option("--shard"));
  add_format_option(app, o.common);
  app.footer(model_help_footer(
      true,
      "--step 1m, --grid-step 1, --min-altitude 10, --sun-altitude -12, --track-step 5m, "
      "--threads 0 (all cores), --format text",
      ""));
  set_usage(app, "visibility --from T --to T [options]");

  const int parsed = parse_command_line(app, argc, argv,
                                        [&] {
                                          // Both values are copied before resolve(), whose last
                                          // step examines the complete request.
                                          o.request.grid.step_deg = grid_step_deg;
                                          o.request.ut1_minus_utc_s = ut1_minus_utc_s;
                                          resolve(o);
                                        },
                                        std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  std::string text;
  try {
    const std::unique_ptr<ModelSetup> model = open_model(o.common, o.terms);
    std::fputs(model->warnings.c_str(), stderr);
    const VisibilityResult r = map_visibility(*model, o.request);
    if (!o.track_path.empty()) {
      // A track that cannot be written ends the run before the grid is printed, so the exit status
      // does not come with a report that looks complete.
      if (!write_output_file(PROGRAM, "--track", o.track_path, track_table(r.track).to_string(o.common.format))) {
        return EXIT_OUTPUT_FAILED;
      }
    }
    // A slice is printed as the text map_visibility() prepared, whatever --format says, for a
    // later --merge to read. A whole or merged run builds the grid table in the chosen format.
    text = o.request.shard.count > 1 ? r.shard_text : visibility_grid_table(o.request.grid, r.cells, r.magnitude_known, table_notes(o), *model).to_string(o.common.format);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, e.what());
    // The kind of the Error decides the exit status, as in the other programs.
    return exit_status(e.kind());
  }
  return write_report(PROGRAM, stdout, text);
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}

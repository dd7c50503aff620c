// visibility: where on the Earth a small body can be seen over a night, on
// a world grid: at each point the hours during which it stands above an
// altitude with the Sun below another and (optionally) brighter than a
// magnitude, the first and last such moments, the best one (highest) with
// its altitude, azimuth and magnitude; and, with --track, the ground track
// (the sub-body point) over the same span.  Run from build/ as the other
// programs are; the defaults are ../orbits/apophis-jpl218.orbit,
// ../thouseph/de405.eph and the full model.
//
//   visibility --from 2029-04-13T17:00 --to 2029-04-14T02:00 --format csv > grid.csv
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/run_items.h"
#include "analysis/shards.h"
#include "cli/options.h"
#include "cli/table.h"
#include "api/clone_runs.h"
#include "api/observe_sources.h"
#include "api/observe_track.h"
#include "cli/program_io.h"
#include "model/model_setup.h"
#include "report/observe_tables.h"
#include "ephemeris/ephemeris_file.h"
#include "observing/ground_track.h"
#include "observing/visibility.h"
#include "time/utc.h"

namespace apophis {
namespace {

constexpr const char* PROGRAM = "visibility";
// A night with its twilights, and room: longer spans are the work of
// `observe` at one site.
constexpr double MAX_SPAN_DAYS = 2.0;
// The sampling step: short enough for the straight lines between samples
// (visibility.h) to place a boundary to about a second.
constexpr double MIN_STEP_DAYS = 1.0 / 86400.0;
constexpr double MAX_STEP_DAYS = 10.0 / 1440.0;
constexpr double TRACK_MARGIN_DAYS = 0.05;
constexpr double MAX_UT1_MINUS_UTC_S = 0.9;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct VisibilityOptions {
  CommonOptions common;
  std::string terms;
  std::string step_text = "1m";
  double grid_step_deg = 1.0;
  double min_altitude_deg = 10.0;
  double sun_altitude_deg = -12.0;
  double magnitude_limit = std::numeric_limits<double>::infinity();
  double ut1_minus_utc_s = 0.0;
  std::string track_path;
  std::string track_step_text = "5m";
  long long threads = 0;
  std::string shard_text = "1/1";
  std::vector<std::string> merge_files;
  // Resolved.
  double from_utc = 0.0;
  double to_utc = 0.0;
  double step_days = 0.0;
  double track_step_days = 0.0;
  Shard shard;
  WorldGrid grid;
  VisibilityCriteria criteria;
};

void resolve(VisibilityOptions& o) {
  check_terms_option(o.common, o.terms);
  if (o.common.from_text.empty() || o.common.to_text.empty()) {
    throw CLI::ValidationError("--from/--to", "give the night as --from and --to (UTC)");
  }
  o.from_utc = mjd_from_option("--from", o.common.from_text, TimeScale::UTC);
  o.to_utc = mjd_from_option("--to", o.common.to_text, TimeScale::UTC);
  if (!(o.to_utc > o.from_utc)) throw CLI::ValidationError("--to", "the end must follow the start (--from)");
  if (!(o.to_utc - o.from_utc <= MAX_SPAN_DAYS)) {
    throw CLI::ValidationError("--to", "the span is longer than 48 hours: a night is asked for");
  }
  o.step_days = step_from_option("--step", o.step_text);
  if (!(o.step_days >= MIN_STEP_DAYS && o.step_days <= MAX_STEP_DAYS)) {
    throw CLI::ValidationError("--step", "the sampling step must lie within 1 second ... 10 minutes");
  }
  o.track_step_days = step_from_option("--track-step", o.track_step_text);
  if (!((o.to_utc - o.from_utc) / o.track_step_days < 1e5)) {
    throw CLI::ValidationError("--track-step", "more than 100,000 times: take a longer step");
  }
  o.grid.step_deg = o.grid_step_deg;
  if (const char* why = world_grid_error(o.grid)) throw CLI::ValidationError("--grid-step", why);
  if (!(std::fabs(o.min_altitude_deg) <= 90.0)) {
    throw CLI::ValidationError("--min-altitude", "the altitude must lie within -90 ... 90 degrees");
  }
  if (!(std::fabs(o.sun_altitude_deg) <= 90.0)) {
    throw CLI::ValidationError("--sun-altitude", "the altitude must lie within -90 ... 90 degrees");
  }
  if (std::isnan(o.magnitude_limit)) throw CLI::ValidationError("--magnitude", "a magnitude is a number");
  o.criteria.min_altitude_rad = o.min_altitude_deg * DEG_TO_RAD;
  o.criteria.max_sun_altitude_rad = o.sun_altitude_deg * DEG_TO_RAD;
  o.criteria.magnitude_limit = o.magnitude_limit;
  if (!(std::fabs(o.ut1_minus_utc_s) <= MAX_UT1_MINUS_UTC_S)) {
    throw CLI::ValidationError("--ut1-utc", "UT1-UTC lies within -0.9 ... 0.9 seconds");
  }
  if (o.threads < 0) throw CLI::ValidationError("--threads", "a number of threads >= 0 (0: all cores)");
  const ShardParse sp = parse_shard(o.shard_text);
  if (!sp.ok()) throw CLI::ValidationError("--shard", sp.error);
  o.shard = sp.shard;
  if (!o.track_path.empty() && (o.shard.count > 1 || !o.merge_files.empty())) {
    throw CLI::ValidationError("--track", "the ground track is written by a whole run, not by a shard or a merge");
  }
}

// The model-time span the body is needed over, checked against the
// ephemeris; false with a message.
bool track_span(const ModelSetup& run, double from_tdb, double to_tdb, double& t0, double& t1,
                std::string& error) {
  const double lo = from_tdb - TRACK_MARGIN_DAYS;
  const double hi = to_tdb + TRACK_MARGIN_DAYS;
  if (run.choice != ForceModelChoice::SEED) {
    const EphemerisCoverage c = run.jpl.coverage();
    if (lo < c.first_jd - MJD_TO_JD || hi > c.last_jd - MJD_TO_JD) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the span lies outside the ephemeris %s, which covers TDB JD %.1f to %.1f",
                    run.ephemeris_path.c_str(), c.first_jd, c.last_jd);
      error = text;
      return false;
    }
  }
  if (!model_time_from_tdb(run, lo, t0) || !model_time_from_tdb(run, hi, t1)) {
    error = "the span lies before 1972, outside the UTC this program models";
    return false;
  }
  return true;
}

// What the rows depend on, for the shards' run hash.
std::string canonical_options(const VisibilityOptions& o, const ModelSetup& run) {
  const OrbitFile& f = run.orbit;
  std::string s = "visibility epoch=" + exact_number(f.epoch_tdb_jd);
  for (const Vec3& x : {f.position_au, f.velocity_au_per_day}) {
    s += " " + exact_number(x.x) + " " + exact_number(x.y) + " " + exact_number(x.z);
  }
  s += " A=" + exact_number(f.A1) + "," + exact_number(f.A2) + "," + exact_number(f.A3);
  s += " H=" + (f.has_magnitude ? exact_number(f.H) + "," + exact_number(f.G) : std::string("none"));
  s += " model=" + model_description(run);
  s += " from=" + exact_number(o.from_utc) + " to=" + exact_number(o.to_utc) + " step=" + exact_number(o.step_days);
  s += " grid=" + exact_number(o.grid.step_deg) + " alt=" + exact_number(o.criteria.min_altitude_rad) +
       " sun=" + exact_number(o.criteria.max_sun_altitude_rad) + " mag=" + exact_number(o.criteria.magnitude_limit) +
       " ut1=" + exact_number(o.ut1_minus_utc_s);
  return s;
}

const std::vector<std::string>& row_titles() {
  static const std::vector<std::string> titles{
      "# cell hours first_utc_mjd last_utc_mjd best_utc_mjd peak_altitude_rad azimuth_rad magnitude"};
  return titles;
}

std::string cell_row(std::uint64_t k, const SiteVisibility& v) {
  std::string row = std::to_string(k);
  for (const double x : {v.hours, v.first_utc_mjd, v.last_utc_mjd, v.best_utc_mjd, v.peak_altitude_rad,
                         v.azimuth_at_best_rad, v.magnitude_at_best}) {
    row += ' ';
    row += exact_number(x);
  }
  return row;
}

bool parse_cell_rows(const std::string& text, std::uint64_t count, std::vector<SiteVisibility>& out,
                     std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the header
  std::getline(in, line);  // the titles
  out.assign(count, SiteVisibility{});
  std::vector<bool> seen(count, false);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::uint64_t k = 0;
    std::string f[7];
    bool ok = static_cast<bool>(row >> k) && k < count && !seen[k];
    for (std::string& x : f) ok = ok && static_cast<bool>(row >> x);
    if (!ok) {
      error = "a row that does not belong to this grid: " + line.substr(0, 60);
      return false;
    }
    seen[k] = true;
    const auto d = [&](int i) { return std::strtod(f[i].c_str(), nullptr); };
    out[k] = {d(0), d(1), d(2), d(3), d(4), d(5), d(6)};
  }
  for (std::uint64_t k = 0; k < count; ++k) {
    if (!seen[k]) {
      error = "cell " + std::to_string(k) + " is missing from the merged shards";
      return false;
    }
  }
  return true;
}

Table grid_table() {
  using S = Column::Style;
  return Table({{"latitude", "deg", S::FIXED, 2},
                {"longitude", "deg", S::FIXED, 2},
                {"visible", "h", S::FIXED, 3},
                {"first", "UTC", S::TEXT, 0},
                {"last", "UTC", S::TEXT, 0},
                {"best", "UTC", S::TEXT, 0},
                {"peak_altitude", "deg", S::FIXED, 3},
                {"azimuth", "deg", S::FIXED, 2},
                {"magnitude", "mag", S::FIXED, 2}});
}

Table track_table() {
  using S = Column::Style;
  return Table({{"time", "UTC", S::TEXT, 0},
                {"latitude", "deg", S::FIXED, 4},
                {"longitude", "deg", S::FIXED, 4},
                {"height", "km", S::FIXED, 1},
                {"distance", "km", S::FIXED, 1}});
}

std::string time_or_blank(double utc_mjd) { return std::isfinite(utc_mjd) ? utc_text(utc_mjd) : std::string(); }

void add_notes(Table& t, const VisibilityOptions& o, const ModelSetup& run, bool magnitude_known) {
  char note[240];
  t.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  t.add_note("model", model_description(run));
  t.add_note("ephemeris", run.ephemeris_path);
  t.add_note("span", utc_text(o.from_utc) + " to " + utc_text(o.to_utc) + " UTC, sampled every " +
                         std::to_string(static_cast<long>(std::lround(o.step_days * SECONDS_PER_DAY))) + " s");
  std::snprintf(note, sizeof note,
                "the body at or above %.2f degrees (geometric altitude), the Sun's centre at or below %.2f degrees",
                o.min_altitude_deg, o.sun_altitude_deg);
  std::string visible = note;
  if (!magnitude_known) {
    visible += "; the orbit file gives no H: no magnitude limit, no magnitudes";
  } else if (std::isfinite(o.magnitude_limit)) {
    std::snprintf(note, sizeof note, ", brighter than magnitude %.2f", o.magnitude_limit);
    visible += note;
  }
  t.add_note("visible", visible + "; not in the Earth's umbra");
  std::snprintf(note, sizeof note,
                "%.3f degrees: latitudes -90 ... 90 (geodetic, WGS84, height 0), longitudes -180 ... %.3f east; UT1-UTC %.3f s",
                o.grid.step_deg, -180.0 + static_cast<double>(o.grid.longitude_count() - 1) * o.grid.step_deg,
                o.ut1_minus_utc_s);
  t.add_note("grid", note);
}

bool write_text(std::FILE* out, const std::string& text) {
  errno = 0;
  return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

int write_track(const VisibilityOptions& o, const PassSpan& night, BodyStateFunction body,
                BodyStatesFunction planets) {
  Table t = track_table();
  t.add_note("track", "the sub-body point: the WGS84 geodetic point that sees the body at the zenith, "
                      "light time included; height above the ellipsoid, distance from the Earth's centre");
  PassSpan span = night;
  span.step_days = o.track_step_days;
  const long n = pass_step_count(span);
  for (long k = 0; k <= n; ++k) {
    const double t_utc = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    SubPoint p;
    const ObserveStatus st = sub_point(span, t_utc, body, planets, SPEED_OF_LIGHT_AU_PER_DAY, p);
    if (st != ObserveStatus::ok) {
      std::fprintf(stderr, "%s: the track at %s UTC: %s\n", PROGRAM, utc_text(t_utc).c_str(), observe_status_text(st));
      return EXIT_PROPAGATION_FAILED;
    }
    t.add_row({utc_text(t_utc), p.point.latitude_rad * RAD_TO_DEG, p.point.longitude_rad * RAD_TO_DEG,
               p.point.height_km, p.distance_km});
  }
  std::FILE* f = std::fopen(o.track_path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: --track %s: %s\n", PROGRAM, o.track_path.c_str(), std::strerror(errno));
    return EXIT_OUTPUT_FAILED;
  }
  const bool written = write_text(f, t.to_string(o.common.format));
  const int error = errno;
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "%s: --track %s: %s\n", PROGRAM, o.track_path.c_str(),
                 std::strerror(error != 0 ? error : EIO));
    return EXIT_OUTPUT_FAILED;
  }
  return 0;
}

int run(int argc, char** argv) {
  VisibilityOptions o;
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
  app.get_option("--from")->description("start of the night: ISO 8601 date or Julian Date, UTC (required)");
  app.get_option("--to")->description("end of the night, at most 48 hours after --from (required)");
  app.add_option("--step", o.step_text, "sampling step: 30s, 1m ... up to 10m (default 1m)");
  app.add_option("--grid-step", o.grid_step_deg, "grid spacing in latitude and longitude, degrees (default 1)");
  app.add_option("--min-altitude", o.min_altitude_deg, "the body's least altitude, degrees (default 10)");
  app.add_option("--sun-altitude", o.sun_altitude_deg, "the Sun's highest altitude, degrees (default -12)");
  app.add_option("--magnitude", o.magnitude_limit, "only while brighter than this magnitude (default: no limit)");
  app.add_option("--ut1-utc", o.ut1_minus_utc_s, "UT1-UTC, seconds (default 0)");
  app.add_option("--track", o.track_path, "also write the ground track (sub-body point) to this file");
  app.add_option("--track-step", o.track_step_text, "interval of the ground track (default 5m)");
  app.add_option("--threads", o.threads, "threads (default: all cores); the output does not change");
  app.add_option("--shard", o.shard_text, "K/N: compute only the K-th of N slices of the grid's cells");
  app.add_option("--merge", o.merge_files, "shard outputs to join (the same options)");
  app.get_option("--merge")->excludes(app.get_option("--shard"));
  add_format_option(app, o.common);
  app.footer(
      "Exit status: 0 the map is complete; 1 wrong options; 2 the orbit or ephemeris file "
      "cannot be used, or the shards to merge do not make this run; 3 the span lies outside "
      "the ephemeris, or the propagation failed; 5 the output could not be written.");

  const int parsed = parse_command_line(app, argc, argv, [&] { resolve(o); }, std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  ModelSetup run_;
  std::string error;
  if (!set_up_model(o.common, o.terms, run_, error)) {
    std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
    return EXIT_SETUP_FAILED;
  }
  std::fputs(run_.warnings.c_str(), stderr);
  const bool magnitude_known = run_.orbit.has_magnitude;
  const std::uint64_t hash = options_hash(canonical_options(o, run_));
  const std::uint64_t cells = static_cast<std::uint64_t>(o.grid.cell_count());

  std::vector<SiteVisibility> results;
  if (!o.merge_files.empty()) {
    std::string merged;
    if (!merge_shard_files(o.merge_files, hash, merged, error) || !parse_cell_rows(merged, cells, results, error)) {
      std::fprintf(stderr, "%s: --merge: %s\n", PROGRAM, error.c_str());
      return EXIT_SETUP_FAILED;
    }
  } else {
    double from_tdb = 0.0;
    double to_tdb = 0.0;
    convert_time(o.from_utc, TimeScale::UTC, TimeScale::TDB, from_tdb);
    convert_time(o.to_utc, TimeScale::UTC, TimeScale::TDB, to_tdb);
    double t0 = 0.0;
    double t1 = 0.0;
    if (!track_span(run_, from_tdb, to_tdb, t0, t1, error)) {
      std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
      return EXIT_PROPAGATION_FAILED;
    }
    StepTrack track;
    if (!track.build(run_, t0, t1, error)) {
      std::fprintf(stderr, "%s: %s\n", PROGRAM, error.c_str());
      return EXIT_PROPAGATION_FAILED;
    }
    ObserveSources sources(run_, track);
    const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
    const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };

    double tai_minus_utc_s = 0.0;
    tai_minus_utc(std::floor(o.from_utc), tai_minus_utc_s);
    PassSpan span;
    span.from_utc_mjd = o.from_utc;
    span.to_utc_mjd = o.to_utc;
    span.step_days = o.step_days;
    span.tt_minus_utc_s = tai_minus_utc_s + TT_MINUS_TAI_S;
    span.ut1_minus_utc_s = o.ut1_minus_utc_s;

    if (!o.track_path.empty()) {
      const int st = write_track(o, span, body, planets);
      if (st != 0) return st;
    }

    ObservingOptions options;
    if (magnitude_known) {
      options.h_magnitude = run_.orbit.H;
      options.g_slope = run_.orbit.G;
    }
    NightSky night;
    const ObserveStatus st = night.build(span, body, planets, options);
    if (st != ObserveStatus::ok) {
      std::fprintf(stderr, "%s: the night: %s\n", PROGRAM, observe_status_text(st));
      return EXIT_PROPAGATION_FAILED;
    }
    results = run_items(cells, o.shard, static_cast<unsigned>(o.threads), [&](std::uint64_t k) {
      const long cell = static_cast<long>(k);
      const GeodeticSite site{o.grid.longitude_deg(cell) * DEG_TO_RAD, o.grid.latitude_deg(cell) * DEG_TO_RAD, 0.0};
      std::vector<SiteSample> scratch;
      return night.site(site, o.criteria, magnitude_known, scratch);
    });
    if (o.shard.count > 1) {
      const std::vector<std::uint64_t> items = owned_items(cells, o.shard);
      std::vector<std::string> rows;
      rows.reserve(items.size());
      for (std::size_t j = 0; j < items.size(); ++j) rows.push_back(cell_row(items[j], results[j]));
      return write_text(stdout, format_rows(o.shard, hash, row_titles(), rows)) ? 0 : EXIT_OUTPUT_FAILED;
    }
  }

  Table table = grid_table();
  add_notes(table, o, run_, magnitude_known);
  for (std::uint64_t k = 0; k < cells; ++k) {
    const SiteVisibility& v = results[k];
    const long cell = static_cast<long>(k);
    const bool seen = v.hours > 0.0;
    table.add_row({o.grid.latitude_deg(cell), o.grid.longitude_deg(cell), v.hours,
                   seen ? time_or_blank(v.first_utc_mjd) : std::string(),
                   seen ? time_or_blank(v.last_utc_mjd) : std::string(),
                   seen ? time_or_blank(v.best_utc_mjd) : std::string(),
                   seen ? v.peak_altitude_rad * RAD_TO_DEG : NaN, seen ? v.azimuth_at_best_rad * RAD_TO_DEG : NaN,
                   seen ? v.magnitude_at_best : NaN});
  }
  const std::string text = table.to_string(o.common.format);
  if (!write_text(stdout, text)) {
    report_write_failure(stderr, PROGRAM, errno != 0 ? errno : EIO);
    return EXIT_OUTPUT_FAILED;
  }
  return 0;
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}

/*
 * Computes for each point of a world grid when and how well a body can be seen during one night,
 * and optionally the track of the point beneath it. A request is checked first, then takes one of
 * two paths: merge files are joined and parsed without any propagation, or the night is
 * propagated, sampled once into a NightSky and evaluated cell by cell. A sharded run returns its
 * cells as text rows, which a later merge run reads back. The two runs are tied together by a hash
 * of the inputs that the rows depend on, so the row writer, the row parser and the hashed text
 * have to change together.
 */
#include "api/visibility.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "analysis/run_items.h"
#include "api/clone_runs.h"
#include "api/observe_sources.h"
#include "report/observe_tables.h"
#include "time/utc.h"

namespace apophis {

namespace {

// The body is kept this far beyond the night (model time), for its light
// time and the ground track's.
constexpr double TRACK_MARGIN_DAYS = 0.05;

// What the rows depend on, for the shards' run hash.
std::string canonical_request(const VisibilityRequest& o, const ModelSetup& run) {
  // Every input that changes a row belongs in this text, or shards of different requests could be
  // merged. Threads, the shard, the merge files and the track step are left out because they leave
  // the rows as they are; adding the shard would give each part its own hash.
  const OrbitFile& f = run.orbit;
  std::string s = "visibility";
  const auto add = [&s](const char* key, double x) {
    s += ' ';
    s += key;
    s += exact_number(x);
  };
  add("epoch=", f.epoch_tdb_jd);
  // The six components have no key of their own and are told apart by their fixed order.
  for (const Vec3& x : {f.position_au, f.velocity_au_per_day}) {
    add("", x.x);
    add("", x.y);
    add("", x.z);
  }
  add("A1=", f.A1);
  add("A2=", f.A2);
  add("A3=", f.A3);
  if (f.has_magnitude) {
    add("H=", f.H);
    add("G=", f.G);
  }
  s += " model=";
  s += model_description(run);
  add("from=", o.from_utc);
  add("to=", o.to_utc);
  add("step=", o.step_days);
  add("grid=", o.grid.step_deg);
  add("alt=", o.criteria.min_altitude_rad);
  add("sun=", o.criteria.max_sun_altitude_rad);
  add("mag=", o.criteria.magnitude_limit);
  add("ut1=", o.ut1_minus_utc_s);
  return s;
}

const std::vector<std::string>& row_titles() {
  static const std::vector<std::string> titles{
      "# cell hours first_utc_mjd last_utc_mjd best_utc_mjd peak_altitude_rad azimuth_rad magnitude"};
  return titles;
}

std::string cell_row(std::uint64_t k, const SiteVisibility& v) {
  std::string row = std::to_string(k);
  // The order of these seven values is a file format: the titles above and the brace
  // initialization in parse_cell_rows follow it by position.
  for (const double x : {v.hours, v.first_utc_mjd, v.last_utc_mjd, v.best_utc_mjd, v.peak_altitude_rad,
                         v.azimuth_at_best_rad, v.magnitude_at_best}) {
    row += ' ';
    row += exact_number(x);
  }
  return row;
}

// Accepts the rows in any order, since each names its cell, but demands each cell exactly once: a
// repeated, foreign or short row fails at once, a missing one in the final pass. On failure out
// may be partly filled.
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
    // The order of the tests matters: seen[k] may be read only once k < count holds.
    bool ok = static_cast<bool>(row >> k) && k < count && !seen[k];
    for (std::string& x : f) ok = ok && static_cast<bool>(row >> x);
    if (!ok) {
      error = "a row that does not belong to this grid: " + line.substr(0, 60);
      return false;
    }
    seen[k] = true;
    // The fields are read as words and converted by strtod, which also takes nan and inf;
    // extracting a double from a stream does not do so portably.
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

}  // namespace

// The comparisons are written as !(inside the limits) so that a NaN, for which every comparison is
// false, is refused too. Only the first problem found is reported.
const char* visibility_request_error(const VisibilityRequest& r) {
  if (!(std::isfinite(r.from_utc) && std::isfinite(r.to_utc) && r.to_utc > r.from_utc)) {
    return "--to: the end must follow the start (--from)";
  }
  if (!(r.to_utc - r.from_utc <= MAX_VISIBILITY_SPAN_DAYS)) {
    return "--to: the span is longer than 48 hours: a night is asked for";
  }
  if (!(r.step_days >= MIN_VISIBILITY_STEP_DAYS && r.step_days <= MAX_VISIBILITY_STEP_DAYS)) {
    return "--step: the sampling step must lie within 1 second ... 10 minutes";
  }
  // Zero means no track. One day at 1 s gives 86,400 intervals and passes; two days give 172,800
  // and are refused.
  if (r.track_step_days != 0.0 && !(r.track_step_days > 0.0 && (r.to_utc - r.from_utc) / r.track_step_days < MAX_TRACK_POINTS)) {
    return "--track-step: more than 100,000 times: take a longer step";
  }
  if (world_grid_error(r.grid) != nullptr) return "--grid-step: the grid step must lie within 0.1 ... 90 degrees";
  if (!(std::fabs(r.criteria.min_altitude_rad) <= 0.5 * 3.141592653589793)) {
    return "--min-altitude: the altitude must lie within -90 ... 90 degrees";
  }
  if (!(std::fabs(r.criteria.max_sun_altitude_rad) <= 0.5 * 3.141592653589793)) {
    return "--sun-altitude: the altitude must lie within -90 ... 90 degrees";
  }
  // Only NaN is refused, so an infinite limit passes.
  if (std::isnan(r.criteria.magnitude_limit)) return "--magnitude: a magnitude is a number";
  if (!(std::fabs(r.ut1_minus_utc_s) <= 0.9)) return "--ut1-utc: UT1-UTC lies within -0.9 ... 0.9 seconds";
  // A count of zero is refused as well, because no index of 1 or more fits under it.
  if (r.shard.index < 1 || r.shard.index > r.shard.count) return "--shard: K/N with 1 <= K <= N";
  return nullptr;
}

VisibilityResult map_visibility(ModelSetup& run, const VisibilityRequest& o) {
  if (const char* why = visibility_request_error(o)) throw Error(ErrorKind::bad_value, why);
  VisibilityResult result;
  result.magnitude_known = run.orbit.has_magnitude;
  const std::uint64_t hash = options_hash(canonical_request(o, run));
  const std::uint64_t cells = static_cast<std::uint64_t>(o.grid.cell_count());
  // A merge returns here with the cells alone: no propagation is run, and a track step in the
  // request has no effect.
  if (!o.merge_files.empty()) {
    const std::string merged = merged_shard_text(o.merge_files, hash);
    std::string error;
    if (!parse_cell_rows(merged, cells, result.cells, error)) throw Error(ErrorKind::input, "--merge: " + error);
    return result;
  }

  double from_tdb = 0.0;
  double to_tdb = 0.0;
  convert_time(o.from_utc, TimeScale::UTC, TimeScale::TDB, from_tdb);
  convert_time(o.to_utc, TimeScale::UTC, TimeScale::TDB, to_tdb);
  SpanSources sources(run, from_tdb, to_tdb, TRACK_MARGIN_DAYS);
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  const PassSpan night = utc_pass_span(o.from_utc, o.to_utc, o.step_days, o.ut1_minus_utc_s);

  if (o.track_step_days > 0.0) {
    PassSpan span = night;
    span.step_days = o.track_step_days;
    const long n = pass_step_count(span);
    for (long k = 0; k <= n; ++k) {
      TrackPoint p;
      // Times are computed from k and not summed, so rounding does not build up, and the last
      // point is the night's end itself.
      p.utc_mjd = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
      const ObserveStatus st = sub_point(span, p.utc_mjd, body, planets, SPEED_OF_LIGHT_AU_PER_DAY, p.sub_point);
      if (st != ObserveStatus::ok) {
        throw Error(ErrorKind::integration, "the track at " + utc_text(p.utc_mjd) + " UTC: " + observe_status_text(st));
      }
      result.track.push_back(p);
    }
  }

  ObservingOptions options;
  // Without H the options keep their defaults, and magnitude_known tells sky.site that no
  // magnitude can be had.
  if (result.magnitude_known) {
    options.h_magnitude = run.orbit.H;
    options.g_slope = run.orbit.G;
  }
  NightSky sky;
  const ObserveStatus st = sky.build(night, body, planets, options);
  if (st != ObserveStatus::ok) throw Error(ErrorKind::integration, std::string("the night: ") + observe_status_text(st));
  const bool magnitude_known = result.magnitude_known;
  // The cells run on several threads: each call has its own scratch and shares only the finished
  // sky and the criteria, so nothing may change the sky from here on.
  std::vector<SiteVisibility> found = run_items(cells, o.shard, o.threads, [&](std::uint64_t k) {
    const long cell = static_cast<long>(k);
    const GeodeticSite site{o.grid.longitude_deg(cell) * DEG_TO_RAD, o.grid.latitude_deg(cell) * DEG_TO_RAD, 0.0};
    std::vector<SiteSample> scratch;
    return sky.site(site, o.criteria, magnitude_known, scratch);
  });
  if (o.shard.count > 1) {
    const std::vector<std::uint64_t> items = owned_items(cells, o.shard);
    std::vector<std::string> rows;
    rows.reserve(items.size());
    // found is indexed by position within the shard, not by cell. Shard 2/3 of 7 cells owns cells
    // 1 and 4, so found[1] is written as cell 4.
    for (std::size_t j = 0; j < items.size(); ++j) rows.push_back(cell_row(items[j], found[j]));
    result.shard_text = format_rows(o.shard, hash, row_titles(), rows);
    return result;
  }
  // With a single shard the position in found is the cell index itself, so it can be handed over
  // unchanged.
  result.cells = std::move(found);
  return result;
}

}  // namespace apophis

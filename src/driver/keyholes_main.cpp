// keyholes: the keyholes of a close encounter's target plane along zeta.
//
//   keyholes --orbit FILE [--encounter 2029-04-13] [--return-before 2060-01-01]
//            --zeta-span D [--zeta-offset C] [--samples M] [--threads T] [--shard K/N]
//            [--merge FILES...] [--format text|csv|json]
//
// The line zeta_nominal + C + [-D, +D] (km) on the encounter's b-plane, at
// the nominal xi, is sampled at M points; each point is a clone of the
// nominal orbit shifted along it in time of passage (analysis/clones.h),
// with d zeta / d delay measured over the scanned stretch
// (measured_zeta_rate), integrated with the full model from the orbit's
// epoch to --return-before; its later approaches within 0.2 au, or its
// impact, give the returns' impact parameters b and capture radii b_E.  The
// keyholes (analysis/keyholes.h) are the intervals where a return has
// b < b_E, their edges bisected to 10 cm; each is checked by integrating
// its centre alone (a return within b_E) and points 1 m outside its edges
// (none), and its centre is integrated to the encounter to print the zeta
// it actually crosses at.
//
// Cost: one sample is one propagation of the full model with the minimum
// search, about 0.15 s from 2021 to 2060 on one core; the refinement takes
// some 30 to 50 more per keyhole or dip between samples.  The default of
// 201 samples over +-2000 km is a grid step of 20 km.
//
// Scaling out: --shard K/N integrates only the samples i with i mod N = K-1
// and writes them as exact row text (analysis/shards.h); --merge with the
// same options joins the N shard files into the whole grid and finishes the
// run (refinement, self-check, table) exactly as one process would, byte
// for byte.  --threads changes nothing in the output.
#include <CLI/CLI.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/clones.h"
#include "analysis/keyholes.h"
#include "analysis/parallel_for.h"
#include "analysis/run_items.h"
#include "analysis/shards.h"
#include "analysis/time_shift.h"
#include "cli/options.h"
#include "driver/clone_runs.h"
#include "driver/modern_report.h"
#include "driver/modern_run.h"
#include "driver/plane_approaches.h"
#include "driver/program_io.h"
#include "time/time_text.h"

namespace apophis {
namespace {

constexpr const char* PROGRAM = "keyholes";
constexpr int EXIT_SELF_CHECK_FAILED = 4;
constexpr double ENCOUNTER_WINDOW_DAYS = 10.0;  // the encounter's minimum within this of the date
constexpr double SAME_RETURN_DAYS = 30.0;
constexpr double FIRST_RETURN_DAYS = 60.0;  // approaches this long after the encounter are returns
constexpr double EDGE_TOLERANCE_KM = 1e-4;
constexpr double PROBE_KM = 1e-3;  // the self-check's points outside the edges
constexpr long long MAX_SAMPLES = 1000000;  // about 40 core-hours of integration

struct KeyholeOptions {
  CommonOptions common;
  std::string terms;
  std::string encounter_text = "2029-04-13";
  std::string return_text = "2060-01-01";
  double half_span_km = 0.0;
  double centre_offset_km = 0.0;
  long long samples = 201;
  long long threads = 0;
  std::string shard_text = "1/1";
  std::vector<std::string> merge_files;
  // resolved
  double encounter_tdb = 0.0;
  double return_tdb = 0.0;
  Shard shard;
};

// The nominal encounter and what every sample is built from.
struct ScanBasis {
  PlaneApproach encounter;
  OrbitState nominal;  // at the orbit's epoch, au and au/day
  KeyholeScan scan;
  double t_to = 0.0;   // TDB MJD, the end of every integration
  double zeta_rate = 0.0;  // km/s, d zeta / d delay as measured (measured_zeta_rate)
};


// The options that change the rows, in one line: the orbit's numbers (not
// its path, so that hosts may keep the file anywhere), the model and the scan.
std::string canonical_options(const KeyholeOptions& o, const ModernRun& run) {
  const OrbitFile& f = run.orbit;
  std::string s = "keyholes epoch=" + exact_number(f.epoch_tdb_jd);
  for (const Vec3& x : {f.position_au, f.velocity_au_per_day}) {
    s += " " + exact_number(x.x) + " " + exact_number(x.y) + " " + exact_number(x.z);
  }
  s += " A=" + exact_number(f.A1) + "," + exact_number(f.A2) + "," + exact_number(f.A3);
  s += " model=" + model_description(run);
  s += " encounter=" + exact_number(o.encounter_tdb) + " before=" + exact_number(o.return_tdb);
  s += " span=" + exact_number(o.half_span_km) + " offset=" + exact_number(o.centre_offset_km) + " samples=" + std::to_string(o.samples);
  return s;
}

// The start of the sample at zeta (km on the encounter's plane): the
// nominal state moved along its orbit by the time that shifts the arrival
// by zeta - zeta_nominal.
bool sample_start(const ScanBasis& b, double zeta_km, OrbitState& start) {
  const double dt = time_shift_for_zeta(zeta_km - b.encounter.plane.zeta_km, b.zeta_rate);
  const ShiftedState s = shift_along_orbit(b.nominal.r, b.nominal.v, GAUSS_K * GAUSS_K, dt);
  if (s.status != TimeShiftStatus::ok) return false;
  start = OrbitState{b.nominal.mjd, s.position, s.velocity};
  return true;
}

struct SampleResult {
  ReturnList returns;
  bool completed = true;
};

SampleResult integrate_sample(RunPool& pool, const ScanBasis& b, double zeta_km) {
  SampleResult out;
  OrbitState start;
  if (!sample_start(b, zeta_km, start)) {
    throw std::runtime_error("the nominal state cannot be shifted along its orbit");
  }
  std::string error;
  std::unique_ptr<ModernRun> run = pool.take(error);
  if (!run) throw std::runtime_error(error);
  const ApproachRun found = find_plane_approaches(*run, start, b.t_to);
  pool.give_back(std::move(run));
  if (found.outside_ephemeris) throw std::runtime_error(found.error);
  out.completed = found.completed;
  const double first_return = b.encounter.approach.t_min + FIRST_RETURN_DAYS;
  for (const PlaneApproach& p : found.approaches) {
    if (p.approach.t_min < first_return || !(p.plane.v_inf_km_s > 0.0)) continue;
    out.returns.push_back({p.approach.t_min, p.plane.b_km, p.plane.capture_radius_km});
  }
  return out;
}

// One sample as a row of the shard text: "i zeta completed n t b bE ...",
// every number exact (17 digits).
std::string sample_row(std::uint64_t i, double zeta, const SampleResult& s) {
  std::string row = std::to_string(i) + " " + exact_number(zeta) + " " + (s.completed ? "1" : "0") +
                    " " + std::to_string(s.returns.size());
  for (const ReturnApproach& a : s.returns) {
    row += " " + exact_number(a.time) + " " + exact_number(a.b_km) + " " + exact_number(a.capture_radius_km);
  }
  return row;
}

const std::vector<std::string>& sample_titles() {
  static const std::vector<std::string> titles{
      "# sample zeta_km completed returns (time_tdb_mjd b_km capture_radius_km)..."};
  return titles;
}

// The grid from the merged text; false with a message.
bool parse_grid(const std::string& text, std::uint64_t samples, std::vector<SampleResult>& grid,
                std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  for (std::size_t t = 0; t < sample_titles().size(); ++t) std::getline(in, line);
  grid.assign(samples, SampleResult{});
  std::vector<bool> seen(samples, false);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::uint64_t i = 0;
    double zeta = 0.0;
    int completed = 0;
    std::size_t n = 0;
    if (!(row >> i >> zeta >> completed >> n) || i >= samples || seen[i]) {
      error = "a sample row that does not belong to this scan: " + line.substr(0, 60);
      return false;
    }
    seen[i] = true;
    grid[i].completed = completed != 0;
    for (std::size_t k = 0; k < n; ++k) {
      std::string t, bk, c;
      if (!(row >> t >> bk >> c)) {
        error = "a sample row cut short: sample " + std::to_string(i);
        return false;
      }
      grid[i].returns.push_back({std::strtod(t.c_str(), nullptr), std::strtod(bk.c_str(), nullptr),
                                 std::strtod(c.c_str(), nullptr)});
    }
  }
  for (std::uint64_t i = 0; i < samples; ++i) {
    if (!seen[i]) {
      error = "sample " + std::to_string(i) + " is missing from the merged shards";
      return false;
    }
  }
  return true;
}

std::string tdb_date_text(double t_tdb, int decimals) {
  std::string text = utc_text_of_tdb(t_tdb, decimals);
  return text.empty() ? "JD " + exact_number(t_tdb + MJD_TO_JD) + " TDB" : text;
}

Table keyhole_table() {
  using Style = Column::Style;
  return Table{{
      {"zeta low", "km", Style::FIXED, 4},
      {"zeta high", "km", Style::FIXED, 4},
      {"width", "m", Style::FIXED, 1},
      {"centre integrated", "km", Style::FIXED, 4},
      {"return", "UTC", Style::TEXT, 0},
      {"return", "TDB JD", Style::FIXED, 5},
      {"b centre", "km", Style::FIXED, 1},
      {"b centre", "Earth radii", Style::FIXED, 4},
      {"b_E", "km", Style::FIXED, 1},
      {"edge", "", Style::TEXT, 0},
      {"self-check", "", Style::TEXT, 0},
  }};
}

int run(int argc, char** argv) {
  KeyholeOptions o;
  CLI::App app{
      "The keyholes of a close encounter: the intervals of zeta on its target plane (at the "
      "nominal xi) from which the body returns within the Earth's capture radius before "
      "--return-before, found on a grid of time-of-passage clones integrated with the full "
      "model and refined by bisection; each keyhole's centre and the points just outside its "
      "edges are integrated again as a check.",
      PROGRAM};
  add_orbit_option(app, o.common);
  add_ephemeris_option(app, o.common);
  add_model_option(app, o.common, false);
  add_terms_option(app, o.terms);
  app.add_option("--encounter", o.encounter_text,
                 "date of the encounter whose target plane is scanned (default 2029-04-13)");
  app.add_option("--return-before", o.return_text,
                 "returns up to this date are searched (default 2060-01-01)");
  app.add_option("--zeta-span", o.half_span_km, "D: zeta is scanned over -D..+D km about the nominal")
      ->required();
  app.add_option("--zeta-offset", o.centre_offset_km,
                 "centre of the scan, km from the nominal zeta (default 0; to zoom on a keyhole)");
  app.add_option("--samples", o.samples,
                 "grid points along zeta, 3 to " + std::to_string(MAX_SAMPLES) + " (default 201)");
  app.add_option("--threads", o.threads,
                 "threads, up to " + std::to_string(MAX_THREADS) +
                     " (default 0: all cores); the output does not change");
  app.add_option("--shard", o.shard_text, "K/N: integrate only the K-th of N slices of the grid");
  app.add_option("--merge", o.merge_files, "shard outputs to join and finish (the same options)");
  add_scale_option(app, o.common);
  add_format_option(app, o.common);
  app.get_option("--merge")->excludes(app.get_option("--shard"));
  app.footer(modern_help_footer(
      false,
      "--encounter 2029-04-13, --return-before 2060-01-01, --zeta-offset 0, --samples 201, "
      "--threads 0 (all cores), --format text",
      "  4    a keyhole's self-check failed (the table marks it FAILED)\n"));
  set_usage(app, "keyholes --orbit FILE --zeta-span D [options]");

  const int parsed = parse_command_line(
      app, argc, argv,
      [&] {
        check_terms_option(o.common, o.terms);
        if (!(o.half_span_km > 0.0) || !std::isfinite(o.half_span_km)) {
          throw CLI::ValidationError("--zeta-span", "the span must be a positive distance (km)");
        }
        if (!std::isfinite(o.centre_offset_km)) {
          throw CLI::ValidationError("--zeta-offset", "a finite distance (km)");
        }
        count_from_option("--samples", o.samples, 3, MAX_SAMPLES);
        count_from_option("--threads", o.threads, 0, MAX_THREADS);
        const ShardParse sp = parse_shard(o.shard_text);
        if (!sp.ok()) throw CLI::ValidationError("--shard", sp.error);
        o.shard = sp.shard;
        o.encounter_tdb = tdb_from_option("--encounter", o.encounter_text, o.common.scale);
        o.return_tdb = tdb_from_option("--return-before", o.return_text, o.common.scale);
        if (!(o.return_tdb > o.encounter_tdb + FIRST_RETURN_DAYS)) {
          throw CLI::ValidationError("--return-before", "the returns must come after the encounter");
        }
      },
      std::cout, std::cerr);
  if (parsed != CONTINUE) return parsed;

  ModernRun run;
  std::string error;
  if (!set_up_modern_run(o.common, o.terms, run, error)) {
    std::fprintf(stderr, "keyholes: %s\n", error.c_str());
    return EXIT_SETUP_FAILED;
  }
  std::fputs(run.warnings.c_str(), stderr);
  if (!within_ephemeris(run, o.return_tdb, error)) {
    std::fprintf(stderr, "keyholes: --return-before: %s\n", error.c_str());
    return EXIT_PROPAGATION_FAILED;
  }
  if (!(o.encounter_tdb > run.initial.mjd)) {
    std::fprintf(stderr, "keyholes: the encounter must follow the orbit's epoch (JD %.6f TDB)\n",
                 run.orbit.epoch_tdb_jd);
    return EXIT_USAGE;
  }

  // The nominal encounter: the approach nearest the date, within ten days;
  // the rate of the shifts measured over the scanned stretch of zeta.
  ScanBasis basis;
  basis.nominal = run.initial;
  basis.t_to = o.return_tdb;
  if (!find_encounter(run, o.encounter_tdb, ENCOUNTER_WINDOW_DAYS, basis.encounter, error)) {
    std::fprintf(stderr, "keyholes: --encounter %s: %s\n", o.encounter_text.c_str(), error.c_str());
    return error.find("no approach") != std::string::npos ? EXIT_USAGE : EXIT_PROPAGATION_FAILED;
  }
  if (!measured_zeta_rate(run, basis.encounter, std::fabs(o.centre_offset_km) + o.half_span_km,
                          basis.zeta_rate, error)) {
    std::fprintf(stderr, "keyholes: %s\n", error.c_str());
    return EXIT_PROPAGATION_FAILED;
  }
  KeyholeScan& scan = basis.scan;
  scan.zeta_centre_km = basis.encounter.plane.zeta_km + o.centre_offset_km;
  scan.half_span_km = o.half_span_km;
  scan.samples = static_cast<std::uint64_t>(o.samples);
  scan.same_return_days = SAME_RETURN_DAYS;
  scan.tolerance_km = EDGE_TOLERANCE_KM;
  scan.probe_km = PROBE_KM;
  scan.threads = static_cast<unsigned>(o.threads);
  const std::string scan_error = check_scan(scan);
  if (!scan_error.empty()) {
    std::fprintf(stderr, "keyholes: %s\n", scan_error.c_str());
    return EXIT_USAGE;
  }
  const std::uint64_t hash = options_hash(canonical_options(o, run));
  RunPool pool(o.common, o.terms);

  // The grid: integrated here (a whole run or a shard), or joined from shards.
  std::vector<SampleResult> grid;
  if (!o.merge_files.empty()) {
    std::string merged;
    if (!merge_shard_files(o.merge_files, hash, merged, error)) {
      std::fprintf(stderr, "keyholes: --merge: %s\n", error.c_str());
      return EXIT_SETUP_FAILED;
    }
    if (!parse_grid(merged, scan.samples, grid, error)) {
      std::fprintf(stderr, "keyholes: --merge: %s\n", error.c_str());
      return EXIT_SETUP_FAILED;
    }
  } else {
    try {
      const Shard shard = o.shard;
      auto results = run_items(scan.samples, shard, scan.threads, [&](std::uint64_t i) {
        return integrate_sample(pool, basis, keyhole_grid_point(scan, i));
      });
      if (shard.count > 1) {
        const std::vector<std::uint64_t> items = owned_items(scan.samples, shard);
        std::vector<std::string> rows;
        for (std::size_t k = 0; k < items.size(); ++k) {
          rows.push_back(sample_row(items[k], keyhole_grid_point(scan, items[k]), results[k]));
        }
        const std::string text = format_rows(shard, hash, sample_titles(), rows);
        return write_report(PROGRAM, stdout, text);
      }
      grid = std::move(results);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "keyholes: %s\n", e.what());
      return EXIT_PROPAGATION_FAILED;
    }
  }

  std::vector<ReturnList> returns(grid.size());
  std::size_t incomplete = 0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    returns[i] = grid[i].returns;
    if (!grid[i].completed) ++incomplete;
  }
  KeyholeResult found;
  try {
    found = find_keyholes(scan, returns, [&](double zeta) {
      return integrate_sample(pool, basis, zeta).returns;
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyholes: %s\n", e.what());
    return EXIT_PROPAGATION_FAILED;
  }
  if (!found.ok()) {
    std::fprintf(stderr, "keyholes: %s\n", found.error.c_str());
    return EXIT_PROPAGATION_FAILED;
  }

  // Each keyhole's centre integrated to the encounter: the zeta it crosses
  // the plane at, against the scan's coordinate (the shift's first-order rule).
  std::vector<double> centre_zeta(found.keyholes.size(), std::nan(""));
  try {
    parallel_for(found.keyholes.size(), scan.threads, [&](std::size_t i) {
      const Keyhole& k = found.keyholes[i];
      OrbitState start;
      if (!sample_start(basis, 0.5 * (k.zeta_low_km + k.zeta_high_km), start)) return;
      std::string why;
      std::unique_ptr<ModernRun> own = pool.take(why);
      if (!own) throw std::runtime_error(why);
      const ApproachRun r =
          find_plane_approaches(*own, start, basis.encounter.approach.t_min + ENCOUNTER_WINDOW_DAYS);
      pool.give_back(std::move(own));
      for (const PlaneApproach& a : r.approaches) {
        if (std::fabs(a.approach.t_min - basis.encounter.approach.t_min) < ENCOUNTER_WINDOW_DAYS &&
            a.plane.status == TargetPlaneStatus::ok) {
          centre_zeta[i] = a.plane.zeta_km;
        }
      }
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyholes: %s\n", e.what());
    return EXIT_PROPAGATION_FAILED;
  }

  const TargetPlane& p = basis.encounter.plane;
  Table table = keyhole_table();
  table.add_note("orbit", run.orbit.name + " (" + run.orbit_path + ")");
  table.add_note("model", model_description(run));
  table.add_note("encounter", tdb_date_text(basis.encounter.approach.t_min, 2) + " UTC, distance " +
                                  exact_number(std::round(basis.encounter.approach.distance * run.au_km)) + " km");
  char plane_text[200];
  std::snprintf(plane_text, sizeof plane_text,
                "xi %.3f km, zeta %.3f km, b %.3f km, v_inf %.4f km/s, b_E %.1f km", p.xi_km,
                p.zeta_km, p.b_km, p.v_inf_km_s, p.capture_radius_km);
  table.add_note("nominal target plane", plane_text);
  char scan_text[200];
  std::snprintf(scan_text, sizeof scan_text,
                "zeta %.3f +- %.3f km at %" PRIu64 " samples; returns to %s; edges to %.0f cm, "
                "checked %.0f cm outside",
                scan.zeta_centre_km, scan.half_span_km, scan.samples, o.return_text.c_str(),
                scan.tolerance_km * 1e5, scan.probe_km * 1e5);
  table.add_note("scan", scan_text);
  if (incomplete > 0) {
    table.add_note("incomplete samples", std::to_string(incomplete) +
                                             " integrations stopped before the end (a collision)");
  }
  bool all_checked = true;
  for (std::size_t i = 0; i < found.keyholes.size(); ++i) {
    const Keyhole& k = found.keyholes[i];
    const bool centre_returns = k.capture_radius_km > 0.0;
    all_checked = all_checked && k.checked;
    const char* edge = k.clipped_low && k.clipped_high ? "both cut"
                       : k.clipped_low                 ? "low cut"
                       : k.clipped_high                ? "high cut"
                                                       : "";
    table.add_row({
        k.zeta_low_km,
        k.zeta_high_km,
        k.width_m,
        centre_zeta[i],
        // Blank when the centre gave no approach of the return at all.
        centre_returns ? Cell(tdb_date_text(k.return_time, 0)) : Cell(""),
        centre_returns ? k.return_time + MJD_TO_JD : std::nan(""),
        centre_returns ? k.centre_b_km : std::nan(""),
        centre_returns ? k.centre_b_km / EARTH_RADIUS_KM : std::nan(""),
        centre_returns ? k.capture_radius_km : std::nan(""),
        edge,
        k.checked ? "passed" : "FAILED",
    });
  }
  table.add_note("keyholes", std::to_string(found.keyholes.size()) +
                                 (all_checked ? ", each self-checked" : ", a self-check FAILED"));
  if (write_report(PROGRAM, stdout, table.to_string(o.common.format)) != 0) return EXIT_OUTPUT_FAILED;
  if (!all_checked) {
    std::fprintf(stderr, "keyholes: a keyhole's self-check failed (its centre does not return "
                         "within b_E, or a point outside its edges does)\n");
    return EXIT_SELF_CHECK_FAILED;
  }
  return 0;
}

}  // namespace
}  // namespace apophis

int main(int argc, char** argv) {
  return apophis::run_with_checked_output(apophis::PROGRAM, apophis::run, argc, argv);
}

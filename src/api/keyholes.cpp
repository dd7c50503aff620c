#include "api/keyholes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "analysis/parallel_for.h"
#include "analysis/run_items.h"
#include "analysis/time_shift.h"
#include "api/clone_runs.h"

namespace apophis {

namespace {

constexpr double ENCOUNTER_WINDOW_DAYS = 10.0;  // the encounter's minimum within this of the date
constexpr double SAME_RETURN_DAYS = 30.0;
constexpr double EDGE_TOLERANCE_KM = 1e-4;
constexpr double PROBE_KM = 1e-3;  // the self-check's points outside the edges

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
std::string canonical_options(const KeyholeRequest& o, const ModelSetup& run) {
  const OrbitFile& f = run.orbit;
  std::string s = "keyholes epoch=" + exact_number(f.epoch_tdb_jd);
  for (const Vec3& x : {f.position_au, f.velocity_au_per_day}) {
    for (const double c : {x.x, x.y, x.z}) {
      s += ' ';
      s += exact_number(c);
    }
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
  std::unique_ptr<ModelSetup> run = pool.take(error);
  if (!run) throw std::runtime_error(error);
  const ApproachRun found = find_plane_approaches(*run, start, b.t_to);
  pool.give_back(std::move(run));
  if (found.outside_ephemeris) throw std::runtime_error(found.error);
  out.completed = found.completed;
  const double first_return = b.encounter.approach.t_min + KEYHOLE_FIRST_RETURN_DAYS;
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
    for (const double x : {a.time, a.b_km, a.capture_radius_km}) {
      row += ' ';
      row += exact_number(x);
    }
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

}  // namespace

namespace {

// The encounter's plane Gaussian from the orbit's covariance, and each
// keyhole's probability and Palermo scale.
void add_keyhole_risks(ModelSetup& run, const KeyholeRequest& request, KeyholesResult& result) {
  const Approach& a = result.encounter.approach;
  const CovarianceMapping mapping(run, run.initial.mjd, a.t_min + 0.01);
  result.encounter_uncertainty = mapping.approach(run, a);
  result.has_uncertainty = true;
  const ApproachUncertainty& u = result.encounter_uncertainty;
  if (!u.has_plane) throw Error(ErrorKind::integration, "the encounter's target plane has no axes");
  result.line_of_variations = line_of_variations(run, mapping, a, u);
  PlaneGaussian g;
  g.xi0 = result.encounter.plane.xi_km;
  g.zeta0 = result.encounter.plane.zeta_km;
  g.c_xx = u.plane_covariance[0][0];
  g.c_xz = u.plane_covariance[0][1];
  g.c_zz = u.plane_covariance[1][1];
  const double km = run.au_km;
  const double mu = earth_gm_native(run) * km * km * km / (SECONDS_PER_DAY * SECONDS_PER_DAY);
  const double H = run.orbit.has_magnitude ? run.orbit.H : std::nan("");
  for (const Keyhole& k : result.keyholes) {
    if (!(k.capture_radius_km > 0.0)) {
      KeyholeRisk none;
      none.probability = std::nan("");
      result.risks.push_back(none);
      continue;
    }
    const double years = (k.return_time - run.initial.mjd) / 365.25;
    result.risks.push_back(keyhole_risk(k.zeta_low_km, k.zeta_high_km, g,
                                        request.xi_half_length_km, k.capture_radius_km,
                                        EARTH_RADIUS_KM, mu, years, H, request.assumptions));
  }
}

}  // namespace

std::optional<RequestFault> keyhole_request_fault(const KeyholeRequest& r, ForceModelChoice model) {
  if (model == ForceModelChoice::SEED) {
    return RequestFault{"--model", "a scan needs the full or the newtonian model"};
  }
  if (!(r.half_span_km > 0.0) || !std::isfinite(r.half_span_km)) {
    return RequestFault{"--zeta-span", "the span must be a positive distance (km)"};
  }
  if (!std::isfinite(r.centre_offset_km)) return RequestFault{"--zeta-offset", "a finite distance (km)"};
  if (r.samples < 3) return RequestFault{"--samples", "at least 3 samples along zeta"};
  if (!(r.return_tdb > r.encounter_tdb + KEYHOLE_FIRST_RETURN_DAYS)) {
    return RequestFault{"--return-before", "the returns must come after the encounter"};
  }
  return std::nullopt;
}

KeyholesResult scan_keyholes(ModelSetup& run, const KeyholeRequest& o) {
  KeyholesResult result;
  std::string outside;
  if (!within_ephemeris(run, o.return_tdb, outside)) {
    throw Error(ErrorKind::ephemeris, "--return-before: " + outside);
  }
  if (!(o.encounter_tdb > run.initial.mjd)) {
    char text[120];
    std::snprintf(text, sizeof text, "the encounter must follow the orbit's epoch (JD %.6f TDB)",
                  run.orbit.epoch_tdb_jd);
    throw Error(ErrorKind::bad_value, text);
  }
  // Before the scan's long integrations: a covariance to map.
  if (o.uncertainty && o.shard.count <= 1) check_uncertainty_model(run);

  // The nominal encounter: the approach nearest the date, within ten days;
  // the rate of the shifts measured over the scanned stretch of zeta.
  ScanBasis basis;
  basis.nominal = run.initial;
  basis.t_to = o.return_tdb;
  std::string error;
  if (!find_encounter(run, o.encounter_tdb, ENCOUNTER_WINDOW_DAYS, basis.encounter, error)) {
    throw Error(error.find("no approach") != std::string::npos ? ErrorKind::bad_value
                                                               : ErrorKind::integration,
                "--encounter " + o.encounter_text + ": " + error);
  }
  RunPool pool(run.options, run.terms_text, run.propagation);
  // The rate's two probes side by side, on a set-up the scan then reuses.
  std::unique_ptr<ModelSetup> second;
  if (o.threads != 1) {
    std::string why;
    second = pool.take(why);  // none to be had: one probe after the other
  }
  const bool measured =
      measured_zeta_rate(run, basis.encounter, std::fabs(o.centre_offset_km) + o.half_span_km,
                         basis.zeta_rate, error, second.get());
  pool.give_back(std::move(second));
  if (!measured) throw Error(ErrorKind::integration, error);
  KeyholeScan& scan = basis.scan;
  scan.zeta_centre_km = basis.encounter.plane.zeta_km + o.centre_offset_km;
  scan.half_span_km = o.half_span_km;
  scan.samples = o.samples;
  scan.same_return_days = SAME_RETURN_DAYS;
  scan.tolerance_km = EDGE_TOLERANCE_KM;
  scan.probe_km = PROBE_KM;
  scan.threads = o.threads;
  const std::string scan_error = check_scan(scan);
  if (!scan_error.empty()) throw Error(ErrorKind::bad_value, scan_error);
  result.encounter = basis.encounter;
  result.scan = scan;
  result.zeta_rate_km_s = basis.zeta_rate;
  const std::uint64_t hash = options_hash(canonical_options(o, run));

  // The grid: integrated here (a whole run or a shard), or joined from shards.
  std::vector<SampleResult> grid;
  if (!o.merge_files.empty()) {
    const std::string merged = merged_shard_text(o.merge_files, hash);
    if (!parse_grid(merged, scan.samples, grid, error)) {
      throw Error(ErrorKind::input, "--merge: " + error);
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
        result.shard_text = format_rows(shard, hash, sample_titles(), rows);
        return result;
      }
      grid = std::move(results);
    } catch (const std::exception& e) {
      throw Error(ErrorKind::integration, e.what());
    }
  }

  std::vector<ReturnList> returns(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    returns[i] = grid[i].returns;
    if (!grid[i].completed) ++result.incomplete_samples;
  }
  KeyholeResult found;
  try {
    found = find_keyholes(scan, returns, [&](double zeta) {
      return integrate_sample(pool, basis, zeta).returns;
    });
  } catch (const std::exception& e) {
    throw Error(ErrorKind::integration, e.what());
  }
  if (!found.ok()) throw Error(ErrorKind::integration, found.error);

  // Each keyhole's centre integrated to the encounter: the zeta it crosses
  // the plane at, against the scan's coordinate (the shift's first-order rule).
  std::vector<double> centre_zeta(found.keyholes.size(), std::nan(""));
  try {
    parallel_for(found.keyholes.size(), scan.threads, [&](std::size_t i) {
      const Keyhole& k = found.keyholes[i];
      OrbitState start;
      if (!sample_start(basis, 0.5 * (k.zeta_low_km + k.zeta_high_km), start)) return;
      std::string why;
      std::unique_ptr<ModelSetup> own = pool.take(why);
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
    throw Error(ErrorKind::integration, e.what());
  }
  for (const Keyhole& k : found.keyholes) result.all_checked = result.all_checked && k.checked;
  result.keyholes = std::move(found.keyholes);
  result.centre_zeta_km = std::move(centre_zeta);
  if (o.uncertainty) add_keyhole_risks(run, o, result);
  return result;
}

}  // namespace apophis

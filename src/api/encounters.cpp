#include "api/encounters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "analysis/plane_approaches.h"
#include "analysis/run_items.h"
#include "api/observe_sources.h"
#include "observing/pass_events.h"

namespace apophis {

namespace {

// A clone's approaches as one line of shard text, every number exact.
struct CloneResult {
  std::vector<PlaneApproach> approaches;
  bool completed = true;
};

std::string clone_row(std::uint64_t k, const CloneResult& c) {
  std::string row = std::to_string(k) + " " + (c.completed ? "1" : "0") + " " +
                    std::to_string(c.approaches.size());
  for (const PlaneApproach& p : c.approaches) {
    const Approach& a = p.approach;
    const TargetPlane& t = p.plane;
    for (const double x : {a.t_min, a.distance, a.speed, a.magnitude, a.t_brightest, a.brightest,
                           a.window_start, a.window_end}) {
      row += ' ';
      row += exact_number(x);
    }
    row += ' ';
    row += std::to_string(static_cast<int>(t.status));
    for (const double x : {t.v_inf_km_s, t.b_km, t.xi_km, t.zeta_km, t.capture_radius_km}) {
      row += ' ';
      row += exact_number(x);
    }
  }
  return row;
}

bool parse_clone_rows(const std::string& text, std::uint64_t count, std::vector<CloneResult>& out,
                      std::string& error) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // the header
  std::getline(in, line);  // the title
  out.assign(count, CloneResult{});
  std::vector<bool> seen(count, false);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::uint64_t k = 0;
    int completed = 0;
    std::size_t n = 0;
    if (!(row >> k >> completed >> n) || k >= count || seen[k]) {
      error = "a clone row that does not belong to this run: " + line.substr(0, 60);
      return false;
    }
    seen[k] = true;
    out[k].completed = completed != 0;
    for (std::size_t j = 0; j < n; ++j) {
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

// The clones: their start from the rule, each integrated on a set-up of its own.
void find_clone_encounters(ModelSetup& run, const CloneOptions& co, double from, double to,
                           EncountersResult& result) {
  std::string outside;
  if (!within_ephemeris(run, to, outside)) throw Error(ErrorKind::ephemeris, "--to: " + outside);
  RunPool pool(run.options, run.terms_text, run.propagation);
  const CloneSetup setup = make_clones(run, co, result.clone_note, &pool);
  const std::uint64_t hash = clone_run_hash(
      run, setup, result.clone_note,
      "encounters from=" + exact_number(from) + " to=" + exact_number(to));
  const std::vector<std::string> titles{
      "# clone completed approaches (t_min distance speed mag t_brightest brightest window "
      "window status v_inf b xi zeta b_E)..."};

  std::vector<CloneResult> results;
  if (!co.merge_files.empty()) {
    const std::string merged = merged_shard_text(co.merge_files, hash);
    std::string error;
    if (!parse_clone_rows(merged, setup.count, results, error)) {
      throw Error(ErrorKind::input, "--merge: " + error);
    }
  } else {
    try {
      results = run_items(setup.count, co.shard, static_cast<unsigned>(co.threads), [&](std::uint64_t k) {
        std::string why;
        std::unique_ptr<ModelSetup> own = pool.take(why);
        if (!own) throw std::runtime_error(why);
        const OrbitState start = clone_start_on(run, setup, k, own->model);
        ApproachRun r = find_plane_approaches(*own, start, to, from);
        pool.give_back(std::move(own));
        if (r.outside_ephemeris) throw std::runtime_error("clone " + std::to_string(k) + ": " + r.error);
        CloneResult c;
        c.completed = r.completed;
        for (const PlaneApproach& p : r.approaches) {
          if (p.approach.t_min >= from) c.approaches.push_back(p);
        }
        return c;
      });
    } catch (const std::exception& e) {
      throw Error(ErrorKind::integration, e.what());
    }
    if (co.shard.count > 1) {
      const std::vector<std::uint64_t> items = owned_items(setup.count, co.shard);
      std::vector<std::string> rows;
      for (std::size_t j = 0; j < items.size(); ++j) rows.push_back(clone_row(items[j], results[j]));
      result.shard_text = format_rows(co.shard, hash, titles, rows);
      return;
    }
  }
  for (std::uint64_t k = 0; k < results.size(); ++k) {
    if (!results[k].completed) ++result.incomplete_clones;
    for (const PlaneApproach& p : results[k].approaches) {
      EncounterRow row;
      row.clone = k;
      row.approach = p.approach;
      row.plane = p.plane;
      row.has_plane = true;
      result.rows.push_back(row);
    }
  }
}

// The body's track over a surroundings window reaches this far beyond it
// (the light time and the refinement at the window's ends).
constexpr double SURROUNDINGS_MARGIN_DAYS = 0.01;

// The window of the surroundings of a minimum at t_min (TDB MJD) inside
// [from_tdb, to_tdb]: TDB [w0, w1] and UTC [u0, u1].  False when it is empty
// or before 1972.
bool surroundings_window(double from_tdb, double to_tdb, double t_min, double& w0, double& w1,
                         double& u0, double& u1) {
  w0 = std::fmax(from_tdb, t_min - SURROUNDINGS_WINDOW_DAYS);
  w1 = std::fmin(to_tdb, t_min + SURROUNDINGS_WINDOW_DAYS);
  return w1 > w0 && convert_time(w0, TimeScale::TDB, TimeScale::UTC, u0) &&
         convert_time(w1, TimeScale::TDB, TimeScale::UTC, u1);
}

// The steps around each approach of the nominal orbit, kept while the
// search integrates it: a propagation from the epoch over a window gives
// the same steps (they do not depend on where it ends), so the
// surroundings need no second integration from the epoch.  A window that
// these steps do not cover (one before the epoch, one whose steps came
// before the recent ones kept, an integration that stopped) is left to that
// integration.
class SurroundingSteps final : public ApproachStepObserver {
 public:
  SurroundingSteps(const ModelSetup& run, double from_tdb, double to_tdb, TimeScale scale)
      : run_(run), from_tdb_(from_tdb), to_tdb_(to_tdb), scale_(scale) {}

  double extension_days() const override { return 2.0 * SURROUNDINGS_MARGIN_DAYS; }

  void on_step(const StepRecord& s) override {
    const KeptStep k{s.t_start, s.t_end, s.r_start, s.v_start, s.poly};
    for (Window& w : windows_) add(w, k);
    // The recent steps: an approach is reported once the search has passed
    // the end of its brightness window (BRIGHTEST_WINDOW, and a step).
    recent_.push_back(k);
    while (recent_[head_].t_end < k.t_end - RECENT_DAYS) ++head_;
    if (head_ >= 64 && 2 * head_ >= recent_.size()) {
      recent_.erase(recent_.begin(), recent_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

  void on_approach(const Approach& a) override {
    Window w;
    w.t_min = a.t_min;
    double t = a.t_min;
    convert_time(t, scale_, TimeScale::TDB, t);
    double w0 = 0.0, w1 = 0.0, u0 = 0.0, u1 = 0.0;
    std::string error;
    w.failed = !surroundings_window(from_tdb_, to_tdb_, t, w0, w1, u0, u1) ||
               !track_span(run_, w0, w1, SURROUNDINGS_MARGIN_DAYS, w.t0, w.t1, error) ||
               head_ >= recent_.size() || recent_[head_].t_start > w.t0;
    if (!w.failed) {
      for (std::size_t j = head_; j < recent_.size(); ++j) add(w, recent_[j]);
    }
    windows_.push_back(std::move(w));
  }

  // The track of the approach whose minimum is at t_min (model time), when
  // its steps were all seen.
  bool take(double t_min, StepTrack& out) {
    for (Window& w : windows_) {
      if (w.t_min == t_min && w.complete && !w.failed) {
        out.adopt(std::move(w.steps), w.t0, w.t1);
        w.failed = true;
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr double RECENT_DAYS = SURROUNDINGS_WINDOW_DAYS + BRIGHTEST_WINDOW + 5.0;

  struct Window {
    double t_min = 0.0;
    double t0 = 0.0;  // the track's span, model time
    double t1 = 0.0;
    bool complete = false;
    bool failed = false;
    std::vector<KeptStep> steps;
  };

  // What StepTrack::build keeps of a forward leg: the steps that overlap
  // [t0, t1], up to the first that reaches t1.
  static void add(Window& w, const KeptStep& k) {
    if (w.complete || w.failed) return;
    if (k.t_end >= w.t0 && k.t_start <= w.t1) w.steps.push_back(k);
    if (k.t_end >= w.t1) w.complete = true;
  }

  const ModelSetup& run_;
  double from_tdb_;
  double to_tdb_;
  TimeScale scale_;
  std::vector<KeptStep> recent_;
  std::size_t head_ = 0;
  std::vector<Window> windows_;
};

// The shadow and the flyby's geometry around the approach of `row` (its
// times TDB MJD), over the window inside [from_tdb, to_tdb]; the magnitudes
// dimmed when the shadow reaches in.  `kept`: the body's track over the
// window when the search kept it, else null (integrated here).  False when
// the window cannot be observed (outside the ephemeris, before 1972).
bool add_surroundings(ModelSetup& run, double from_tdb, double to_tdb, EncounterRow& row,
                      StepTrack* kept) {
  Approach& a = row.approach;
  double w0 = 0.0;
  double w1 = 0.0;
  double u0 = 0.0;
  double u1 = 0.0;
  if (!surroundings_window(from_tdb, to_tdb, a.t_min, w0, w1, u0, u1)) return false;
  std::unique_ptr<SpanSources> span;
  try {
    span = kept != nullptr ? std::make_unique<SpanSources>(run, std::move(*kept))
                           : std::make_unique<SpanSources>(run, w0, w1, SURROUNDINGS_MARGIN_DAYS);
  } catch (const Error&) {
    return false;  // the window reaches outside the ephemeris, or the propagation fails there
  }
  SpanSources& sources = *span;
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  const auto planet_positions = [&sources](double t, BodyStates& s) { return sources.planet_positions(t, s); };
  PassSurroundings& s = row.surroundings;
  s.from_utc_mjd = u0;
  s.to_utc_mjd = u1;
  const ShadowModel shadow;
  if (find_shadow_pass(utc_pass_span(u0, u1, SHADOW_STEP_DAYS, 0.0), body, planets, shadow, s.shadow) !=
          ObserveStatus::ok ||
      find_flyby_geometry(utc_pass_span(u0, u1, FLYBY_STEP_DAYS, 0.0), body, planet_positions, s.flyby) !=
          ObserveStatus::ok) {
    return false;
  }
  row.has_surroundings = true;
  if (!run.orbit.has_magnitude || (s.shadow.events.empty() && s.shadow.zone_at_start == ShadowZone::lit)) return true;
  // The shadow reaches into the window: the magnitudes as dimmed by it.
  const TimeScale scale = model_scale(run);
  double b0 = 0.0;
  double b1 = 0.0;
  convert_time(a.window_start, scale, TimeScale::UTC, b0);
  convert_time(a.window_end, scale, TimeScale::UTC, b1);
  ExtremumEvent brightest;
  const PassSpan window = utc_pass_span(std::fmax(b0, u0), std::fmin(b1, u1), SHADOW_STEP_DAYS, 0.0);
  if (find_geocentric_brightest(window, body, planets, run.orbit.H, run.orbit.G, shadow, brightest) !=
      ObserveStatus::ok) {
    return true;
  }
  a.brightest = brightest.value;
  a.t_brightest = pass_time(window, brightest.t).tdb_mjd;
  double m = a.magnitude;
  if (geocentric_magnitude(a.t_min, body, planets, run.orbit.H, run.orbit.G, shadow, m)) a.magnitude = m;
  return true;
}

}  // namespace

EncountersResult find_encounters(ModelSetup& run, const EncountersRequest& request) {
  EncountersResult result;
  const bool from_given = !std::isnan(request.from_tdb);
  result.from_tdb = from_given ? request.from_tdb : run.orbit.epoch_tdb_jd - MJD_TO_JD;
  result.to_tdb = request.to_tdb;
  result.au_km = run.au_km;
  if (!(result.to_tdb > result.from_tdb)) {
    char text[120];
    std::snprintf(text, sizeof text, "--to must follow the orbit's epoch (JD %.6f TDB) or --from",
                  run.orbit.epoch_tdb_jd);
    throw Error(ErrorKind::bad_value, text);
  }
  const TimeScale scale = model_scale(run);
  result.model_scale = scale;
  double from = 0.0;
  double to = 0.0;
  if (!convert_time(result.from_tdb, TimeScale::TDB, scale, from) ||
      !convert_time(result.to_tdb, TimeScale::TDB, scale, to)) {
    throw Error(ErrorKind::bad_value, "a time before 1972 for the seed's UTC time variable");
  }
  // By default the epoch itself, on the model's time variable (the seed's
  // takes the epoch as UTC): no conversion may put it a hair before.
  if (!from_given) from = run.initial.mjd;

  if (request.clones.count > 0) {
    if (request.uncertainty) {
      throw Error(ErrorKind::bad_value, "the uncertainties are those of the nominal orbit: not with --clones");
    }
    find_clone_encounters(run, request.clones, from, to, result);
    return result;
  }
  // The nominal orbit: the seed's model has no target planes (its own
  // masses and UTC time variable), the modern ones have.
  const bool seed = run.choice == ForceModelChoice::SEED;
  if (request.uncertainty) check_uncertainty_model(run);
  // A span that starts before the epoch is integrated from a restart there:
  // other steps than a propagation from the epoch.
  SurroundingSteps kept(run, result.from_tdb, result.to_tdb, scale);
  ApproachRun r = find_plane_approaches(run, run.initial, to, from, from < run.initial.mjd ? nullptr : &kept);
  result.completed = r.completed;
  result.stop_reason = r.error;
  for (const PlaneApproach& p : r.approaches) {
    Approach a = p.approach;
    if (a.t_min < from) continue;
    StepTrack track;
    const bool have_track = kept.take(a.t_min, track);
    convert_time(a.t_min, scale, TimeScale::TDB, a.t_min);
    convert_time(a.t_brightest, scale, TimeScale::TDB, a.t_brightest);
    EncounterRow row;
    row.approach = a;
    row.plane = p.plane;
    row.has_plane = !seed;
    add_surroundings(run, result.from_tdb, result.to_tdb, row, have_track ? &track : nullptr);
    result.rows.push_back(row);
  }
  if (request.uncertainty) {
    if (!result.rows.empty()) {
      const CovarianceMapping mapping(run, from, result.rows.back().approach.t_min + 0.01);
      for (EncounterRow& row : result.rows) {
        row.uncertainty = mapping.approach(run, row.approach);
        row.has_uncertainty = true;
      }
    }
  }
  return result;
}

}  // namespace apophis

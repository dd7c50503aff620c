// observe's own path on the 2029 pass from Lisbon, in three parts: the
// propagation of JPL 218 from its 2021 epoch that keeps the steps of the
// night, the night observed every minute from those steps and DE405's Sun,
// Earth and Moon, and the night's events from one-minute samples.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "api/observe_sources.h"
#include "api/observe_track.h"
#include "model/model_setup.h"
#include "observing/pass_events.h"

namespace {

using namespace apophis;

// Measures three stages of a night's observing against one shared Night, which night() builds at
// its first call, before a timed loop begins. If that set-up failed, night() marks the benchmark
// as skipped and returns null, so each benchmark tests the pointer before using it. The first
// benchmark builds tracks of its own from the shared run; the other two read the shared track
// through ObserveSources and two lambdas, so the propagation is not in their times.
constexpr double NIGHT_FROM_UTC = 62239.75;  // 2029 April 13, 18:00
constexpr double NIGHT_TO_UTC = 62240.125;   // April 14, 03:00
constexpr double MINUTE = 1.0 / 1440.0;
constexpr double TT_MINUS_UTC_S = 69.184;
constexpr double MARGIN_DAYS = 0.05;

std::string root_file(const char* relative) {
  const char* root = std::getenv("APOPHIS_ROOT");
  return std::string(root != nullptr ? root : "..") + "/" + relative;
}

// The run and the kept steps of the night, set up once.
struct Night {
  ModelSetup run;
  StepTrack track;
  std::string why;
  bool ok = false;
  Observer lisbon = make_observer({-9.14 * DEG_TO_RAD, 38.72 * DEG_TO_RAD, 50.0});
  ObservingOptions options;
  PassSpan span{NIGHT_FROM_UTC, NIGHT_TO_UTC, MINUTE, TT_MINUS_UTC_S, 0.0};

  Night() {
    CommonOptions o;
    o.orbit_path = root_file("orbits/apophis-jpl218.orbit");
    o.ephemeris_path = root_file("thouseph/de405.eph");
    // The order matters: build needs the run that set_up_model fills, and && leaves build out when
    // the set-up fails.
    ok = set_up_model(o, "", run, why) &&
         track.build(run, tdb(NIGHT_FROM_UTC) - MARGIN_DAYS, tdb(NIGHT_TO_UTC) + MARGIN_DAYS, why);
    options.h_magnitude = run.orbit.H;
    options.g_slope = run.orbit.G;
  }
  // TDB is about 69 s ahead of UTC here, so 62239.75 becomes about 62239.7508; build gets its
  // limits on that scale.
  static double tdb(double utc) {
    double t = 0.0;
    convert_time(utc, TimeScale::UTC, TimeScale::TDB, t);
    return t;
  }
};

Night* night(benchmark::State& state) {
  // Kept for the life of the process and never deleted, because the library may call a benchmark
  // function several times while it settles the iteration count.
  static Night* n = new Night();
  if (!n->ok) {
    state.SkipWithError(n->why.c_str());
    return nullptr;
  }
  return n;
}

void BM_keep_the_nights_steps(benchmark::State& state) {
  Night* n = night(state);
  if (n == nullptr) return;
  for (auto _ : state) {
    // A fresh track in each iteration makes build start from nothing and leaves the shared one
    // untouched.
    StepTrack track;
    std::string why;
    benchmark::DoNotOptimize(track.build(n->run, Night::tdb(NIGHT_FROM_UTC) - MARGIN_DAYS,
                                         Night::tdb(NIGHT_TO_UTC) + MARGIN_DAYS, why));
    state.counters["kept_steps"] = static_cast<double>(track.step_count());
  }
  state.SetLabel("JPL 218 from 2021-01-01, full model on DE405");
}
BENCHMARK(BM_keep_the_nights_steps)->Unit(benchmark::kMillisecond);

void BM_observe_night_from_the_steps(benchmark::State& state) {
  Night* n = night(state);
  if (n == nullptr) return;
  ObserveSources sources(n->run, n->track);
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  const long count = pass_step_count(n->span);
  for (auto _ : state) {
    for (long k = 0; k <= count; ++k) {
      Observation o;
      // The time comes from k and not from a running sum, so rounding does not pile up: k = 180
      // gives 62239.875, 21:00 UTC.
      observe(n->lisbon, pass_time(n->span, NIGHT_FROM_UTC + static_cast<double>(k) * MINUTE), body,
              planets, n->options, o);
      benchmark::DoNotOptimize(o);
    }
  }
  // The loop includes both ends: 0.375 day holds 540 minutes, hence 541 instants.
  state.counters["observations"] = static_cast<double>(count + 1);
  state.SetLabel("Lisbon, 18:00-03:00 UTC every minute");
}
BENCHMARK(BM_observe_night_from_the_steps)->Unit(benchmark::kMillisecond);

void BM_night_events_from_the_steps(benchmark::State& state) {
  Night* n = night(state);
  if (n == nullptr) return;
  // The lambdas hold sources by reference, so it has to outlive the loop.
  ObserveSources sources(n->run, n->track);
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };
  for (auto _ : state) {
    PassEvents events;
    find_pass_events(n->lisbon, n->span, body, planets, n->options, 0.0, events);
    benchmark::DoNotOptimize(events);
  }
  state.SetLabel("closest, highest, brightest, rise and set");
}
BENCHMARK(BM_night_events_from_the_steps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

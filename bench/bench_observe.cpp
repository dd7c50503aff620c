// The observer geometry over a night of the 2029 pass: every minute
// observed from Lisbon, and the events of the night found from one-minute
// samples.  The Sun, the Earth and the Moon come from the real ephemeris
// (the record of the encounter in memory); the asteroid moves on the
// straight line of its flyby (38000 km, 7.4 km/s), standing in for the
// propagation, whose cost is not the geometry's.  Then the Earth's
// orientation at one instant, which the flyby's geometry takes at each of
// its five-minute samples: the IAU 1980 nutation alone and the whole
// rotation (precession, nutation, sidereal time).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "earth/earth_rotation.h"
#include "earth/precession_nutation.h"
#include "observing/pass_events.h"

namespace {

using namespace apophis;

bool ready(benchmark::State& state) {
  static std::string why;
  static const bool ok = bench::open_real_ephemeris(why);
  if (!ok) state.SkipWithError(why.c_str());
  return ok;
}

constexpr double NIGHT_FROM_UTC = 62239.75;  // 18:00
constexpr double NIGHT_TO_UTC = 62240.125;   // 03:00
constexpr double MINUTE = 1.0 / 1440.0;

bool planets(double t, BodyStates& s) { return bench::seed_planets(t, s); }

// The night at Lisbon: the flyby's straight line through its closest
// point, and the span sampled every minute.
struct Night : bench::StraightFlyby {
  Observer lisbon = make_observer({-9.14 * DEG_TO_RAD, 38.72 * DEG_TO_RAD, 50.0});
  ObservingOptions options;
  PassSpan span{NIGHT_FROM_UTC, NIGHT_TO_UTC, MINUTE, 69.184, 0.0};
};

void BM_observe_night_every_minute(benchmark::State& state) {
  if (!ready(state)) return;
  const Night night;
  const auto body = [&night](double t, Vec3& r, Vec3& v) { return night.body(t, r, v); };
  const long n = pass_step_count(night.span);
  for (auto _ : state) {
    for (long k = 0; k <= n; ++k) {
      Observation o;
      observe(night.lisbon, pass_time(night.span, NIGHT_FROM_UTC + static_cast<double>(k) * MINUTE),
              body, planets, night.options, o);
      benchmark::DoNotOptimize(o);
    }
  }
  state.counters["observations"] = static_cast<double>(n + 1);
  state.SetLabel("Lisbon, 18:00-03:00 UTC");
}
BENCHMARK(BM_observe_night_every_minute)->Unit(benchmark::kMillisecond);

void BM_pass_events_night_every_minute(benchmark::State& state) {
  if (!ready(state)) return;
  const Night night;
  const auto body = [&night](double t, Vec3& r, Vec3& v) { return night.body(t, r, v); };
  for (auto _ : state) {
    PassEvents events;
    find_pass_events(night.lisbon, night.span, body, planets, night.options, 0.0, events);
    benchmark::DoNotOptimize(events);
  }
  state.SetLabel("closest, highest, brightest, rise and set");
}
BENCHMARK(BM_pass_events_night_every_minute)->Unit(benchmark::kMillisecond);

void BM_nutation_angles(benchmark::State& state) {
  double t = NIGHT_FROM_UTC;
  for (auto _ : state) {
    double dpsi = 0.0;
    double deps = 0.0;
    nutation_angles(t, dpsi, deps);
    benchmark::DoNotOptimize(dpsi);
    benchmark::DoNotOptimize(deps);
    t += 5.0 * MINUTE;
  }
  state.SetLabel("106 terms");
}
BENCHMARK(BM_nutation_angles);

void BM_earth_rotation(benchmark::State& state) {
  double t = NIGHT_FROM_UTC;
  const EarthOrientationParameters eop;
  for (auto _ : state) {
    const EarthRotation r = earth_rotation(t, t + 69.184 / 86400.0, t + 69.184 / 86400.0, eop, true);
    benchmark::DoNotOptimize(r);
    t += 5.0 * MINUTE;
  }
  state.SetLabel("precession, nutation, frame bias, sidereal time");
}
BENCHMARK(BM_earth_rotation);

}  // namespace

BENCHMARK_MAIN();

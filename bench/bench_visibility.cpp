// A night's visibility over the world: the night sampled once for all
// sites (every minute, 17:00-02:00 UTC), then each site of a 10-degree grid
// evaluated from the samples, as `visibility` does for every point of its
// grid.  The Sun, the Earth and the Moon come from the real ephemeris; the
// asteroid moves on the straight line of its flyby, standing in for the
// propagation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "observing/visibility.h"

namespace {

using namespace apophis;

bool ready(benchmark::State& state) {
  static std::string why;
  static const bool ok = bench::open_real_ephemeris(why);
  if (!ok) state.SkipWithError(why.c_str());
  return ok;
}

constexpr double MINUTE = 1.0 / 1440.0;

bool planets(double t, BodyStates& s) { return bench::seed_planets(t, s); }
using Flyby = bench::StraightFlyby;

const PassSpan NIGHT{62239.7083333, 62240.0833333, MINUTE, 69.184, 0.0};

void BM_night_sky_every_minute(benchmark::State& state) {
  if (!ready(state)) return;
  const Flyby flyby;
  const auto body = [&flyby](double t, Vec3& r, Vec3& v) { return flyby.body(t, r, v); };
  for (auto _ : state) {
    NightSky night;
    night.build(NIGHT, body, planets, ObservingOptions{});
    benchmark::DoNotOptimize(night);
  }
  state.SetLabel("541 samples, 17:00-02:00 UTC");
}
BENCHMARK(BM_night_sky_every_minute)->Unit(benchmark::kMillisecond);

void BM_visibility_world_grid_10_degrees(benchmark::State& state) {
  if (!ready(state)) return;
  const Flyby flyby;
  const auto body = [&flyby](double t, Vec3& r, Vec3& v) { return flyby.body(t, r, v); };
  NightSky night;
  night.build(NIGHT, body, planets, ObservingOptions{});
  const WorldGrid grid{10.0};
  std::vector<SiteSample> scratch;
  for (auto _ : state) {
    for (long k = 0; k < grid.cell_count(); ++k) {
      const GeodeticSite site{grid.longitude_deg(k) * DEG_TO_RAD, grid.latitude_deg(k) * DEG_TO_RAD, 0.0};
      benchmark::DoNotOptimize(night.site(site, VisibilityCriteria{}, true, scratch));
    }
  }
  state.counters["sites"] = static_cast<double>(grid.cell_count());
  state.counters["per_site_us"] = benchmark::Counter(static_cast<double>(grid.cell_count()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetLabel("one thread; the 1-degree grid has 100 times the sites");
}
BENCHMARK(BM_visibility_world_grid_10_degrees)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Full-model clones per core-second and their thread scaling: what
// `encounters --clones N` does for each clone, timed whole.  Each clone is a
// time-of-passage shift of JPL 218's epoch state, integrated with the full
// model on DE405 from 2021-01-01 to 2038-01-01 with the minimum search and
// the target planes of its approaches; every thread takes a run of its own
// (its DE405 reader) from a pool, as the program does.
//
// Figures: clones_per_s (wall clock) and clones_per_core_s = clones_per_s /
// threads; the efficiency on T threads is clones_per_core_s(T) /
// clones_per_core_s(1).  Run with APOPHIS_ROOT set to the project's root
// (or from build/bench/, where ../../orbits and ../../thouseph are found).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/clones.h"
#include "analysis/parallel_for.h"
#include "analysis/plane_approaches.h"
#include "analysis/run_items.h"
#include "analysis/time_shift.h"

namespace {

using namespace apophis;

// A multiple of every thread count timed (1, 2, 4, 8 and 15 cores here):
// with 48 clones 15 threads would wait on the three that take a fourth one,
// an 80 % bound that is the benchmark's and not the loop's.
constexpr std::uint64_t CLONES = 120;

std::string root() {
  const char* r = std::getenv("APOPHIS_ROOT");
  return r != nullptr ? r : "../..";
}

CommonOptions options() {
  CommonOptions o;
  o.orbit_path = root() + "/orbits/apophis-jpl218.orbit";
  o.ephemeris_path = root() + "/thouseph/de405.eph";
  return o;
}

void BM_FullModelClones2021To2038(benchmark::State& state) {
  const auto threads = static_cast<unsigned>(state.range(0));
  RunPool pool(options(), "");
  std::string error;
  std::unique_ptr<ModelSetup> first = pool.take(error);
  if (!first) {
    state.SkipWithError(error.c_str());
    return;
  }
  const OrbitState nominal = first->initial;
  // One run per thread set up before the timing: opening DE405 is not the clones' cost.
  std::vector<std::unique_ptr<ModelSetup>> warm;
  warm.push_back(std::move(first));
  while (warm.size() < threads) warm.push_back(pool.take(error));
  for (auto& r : warm) pool.give_back(std::move(r));
  const double t_end = 65424.0;  // 2038-01-01 TDB
  for (auto _ : state) {
    auto out = run_items(CLONES, Shard{1, 1}, threads, [&](std::uint64_t k) {
      // Clones a few seconds apart along the orbit.
      const double dt = 1e-4 * (static_cast<double>(k) - 0.5 * CLONES);
      const ShiftedState s = shift_along_orbit(nominal.r, nominal.v, GAUSS_K * GAUSS_K, dt);
      std::string why;
      std::unique_ptr<ModelSetup> run = pool.take(why);
      const ApproachRun r = find_plane_approaches(*run, {nominal.mjd, s.position, s.velocity}, t_end);
      pool.give_back(std::move(run));
      return r.approaches.size();
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["clones_per_s"] = benchmark::Counter(
      static_cast<double>(CLONES), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["clones_per_core_s"] = benchmark::Counter(
      static_cast<double>(CLONES) / threads, benchmark::Counter::kIsIterationInvariantRate);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(default_thread_count());
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
}

BENCHMARK(BM_FullModelClones2021To2038)
    ->Apply(thread_counts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

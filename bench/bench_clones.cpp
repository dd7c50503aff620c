// Thread scaling of a clone run: Gaussian clones of an Apophis-like orbit,
// each followed daily from 2021 to 2038 on its two-body orbit (one Kepler
// solution a day, no shared state) with its least distance to a circular
// Earth, run through run_items on 1 .. all cores.  The full model's
// integration is not thread-safe yet (its integrator state is global); this
// measures the loop, the slots and the memory traffic around a body that
// costs about as much per clone as a light integration.
//
// Figures: clones per second (wall clock); efficiency on T threads is
// (rate on T) / (T * rate on 1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

#include "analysis/clones.h"
#include "analysis/run_items.h"
#include "analysis/time_shift.h"
#include "common/common.h"

namespace {

using namespace apophis;

constexpr std::uint64_t CLONES = 240;
constexpr int DAYS = 6209;  // 2021-01-01 to 2038-01-01

CloneSetup setup() {
  CloneSetup s;
  s.rule = CloneRule::gaussian;
  s.count = CLONES;
  s.nominal = {-0.9197, 0.2651, 0.0872, -0.0069, -0.0139, -0.0056};
  s.seed = 2029;
  for (int i = 0; i < 6; ++i) {
    s.lower[i][i] = i < 3 ? 1e-6 : 1e-8;
  }
  return s;
}

double least_distance(const CloneSetup& s, std::uint64_t k) {
  const CloneStart start = clone_start(s, k);
  const Vec3 r{start.state[0], start.state[1], start.state[2]};
  const Vec3 v{start.state[3], start.state[4], start.state[5]};
  double least = 1e9;
  for (int day = 1; day <= DAYS; ++day) {
    const ShiftedState at = shift_along_orbit(r, v, GAUSS_K * GAUSS_K, day);
    const double angle = GAUSS_K * day;
    const double d = std::hypot(at.position.x - std::cos(angle), at.position.y - std::sin(angle),
                                at.position.z);
    least = std::fmin(least, d);
  }
  return least;
}

void BM_CloneRunThreads(benchmark::State& state) {
  const CloneSetup s = setup();
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    auto out = run_items(s.count, Shard{1, 1}, threads,
                         [&](std::uint64_t k) { return least_distance(s, k); });
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["clones_per_s"] = benchmark::Counter(
      static_cast<double>(CLONES), benchmark::Counter::kIsIterationInvariantRate);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = static_cast<int>(default_thread_count());
  for (int t = 1; t < cores; t *= 2) {
    b->Arg(t);
  }
  b->Arg(cores);
}

BENCHMARK(BM_CloneRunThreads)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

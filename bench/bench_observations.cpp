// Reading the shipped data: the optical set (7,819 records joined with the
// 432 high-precision reductions, duplicates flagged), the radar table and
// the observatory codes, the IERS finals; and one EOP interpolation, which
// the model makes for every observation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "observations/data_error.h"
#include "observations/earth_orientation.h"
#include "observations/high_precision.h"
#include "observations/observatories.h"
#include "observations/radar.h"

namespace {

using namespace apophis::obs;

// With APOPHIS_ROOT unset the path starts one level above the working directory:
// data("eop/finals-1980.txt") gives "../data/eop/finals-1980.txt".
std::string data(const std::string& name) {
  const char* root = std::getenv("APOPHIS_ROOT");
  return std::string(root != nullptr ? root : "..") + "/data/" + name;
}

void BM_read_optical_set(benchmark::State& state) {
  for (auto _ : state) {
    try {
      // The set is built and destroyed inside the iteration, so the time covers opening and
      // parsing the three files and also freeing the records.
      OpticalSet set = read_optical_set(data("observations/99942-optical.mpc80"),
                                        data("observations/99942-tholen2013.mpc80"),
                                        data("observations/99942-tholen2013-sigmas.csv"));
      benchmark::DoNotOptimize(set.observations.data());
    } catch (const DataError& e) {
      // SkipWithError marks the benchmark as failed but does not leave the function, hence the
      // return.
      state.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(BM_read_optical_set)->Unit(benchmark::kMillisecond);

// Both files are read in each iteration, so the figure is the sum of the two.
void BM_read_radar_and_observatories(benchmark::State& state) {
  for (auto _ : state) {
    try {
      auto radar = read_radar_file(data("observations/99942-radar.txt"));
      ObservatoryTable sites = read_observatories_file(data("observatories.txt"));
      benchmark::DoNotOptimize(radar.data());
      benchmark::DoNotOptimize(sites.entries().data());
    } catch (const DataError& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(BM_read_radar_and_observatories)->Unit(benchmark::kMillisecond);

void BM_read_finals(benchmark::State& state) {
  for (auto _ : state) {
    try {
      EopTable table = read_finals_file(data("eop/finals-1980.txt"));
      benchmark::DoNotOptimize(table.rows().data());
    } catch (const DataError& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
}
BENCHMARK(BM_read_finals)->Unit(benchmark::kMillisecond);

void BM_eop_at(benchmark::State& state) {
  // Declared outside the try block so that it outlives the read, which happens once and before the
  // timed loop.
  EopTable table;
  try {
    table = read_finals_file(data("eop/finals-1980.txt"));
  } catch (const DataError& e) {
    state.SkipWithError(e.what());
    return;
  }
  double t = 53000.0;
  std::string why;
  EopValues v;
  for (auto _ : state) {
    // The fractional step moves the time of day from call to call, so the lookups do not all fall
    // on table dates. From 53000 the 9,900th step gives about 60000.29, the largest time asked
    // for; the next call starts again at 53000.
    t = t < 60000.0 ? t + 0.7071 : 53000.0;
    benchmark::DoNotOptimize(table.at(t, v, why));
    benchmark::DoNotOptimize(v.ut1_utc_s);
  }
}
BENCHMARK(BM_eop_at);

}  // namespace

BENCHMARK_MAIN();

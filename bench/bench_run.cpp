// The daily report line and the whole run, in-process, with the output sent
// to a null sink (/dev/null through stdio, as the program writes it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_support.h"
#include "driver/close_approach.h"
#include "model/run_parameters.h"

namespace {

using namespace apophis;

// The output time of the line that is timed: the day after the 2029
// encounter, when the step is short and the elements change fast.
constexpr double LINE_MJD = 62241.0;

// One report line: interpolation, time scales, the Earth's position,
// elements, magnitude and the formatted output.
void BM_ReportLine(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  RunState s;
  const std::string path = bench::ephemeris_path();
  if (sink == nullptr || set_up_run(path.c_str(), sink, s) != 0 ||
      start_integration(s) != StepStatus::OK || step_until(s, LINE_MJD) != StepStatus::OK) {
    state.SkipWithError(("cannot run up to the line on " + path).c_str());
    if (sink != nullptr) std::fclose(sink);
    return;
  }
  s.t_out = LINE_MJD;
  for (auto _ : state) {
    benchmark::DoNotOptimize(print_report_line(sink, s));
  }
  std::fclose(sink);
}
BENCHMARK(BM_ReportLine);

// The whole run: set-up, 8,652 steps and 10,958 lines.
void BM_WholeRun(benchmark::State& state) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  const std::string path = bench::ephemeris_path();
  for (auto _ : state) {
    const int status = run_close_approach(path.c_str(), sink);
    if (status != 0) {
      state.SkipWithError(("the run on " + path + " failed").c_str());
      break;
    }
  }
  std::fclose(sink);
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

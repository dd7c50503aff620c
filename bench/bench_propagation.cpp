// A whole propagation: JPL's solution 218 from 2021 January 1 to 2038
// January 1 (TDB) with the full model on DE405, and the same span with
// point masses only; beside them the seed's model over its own run
// (2005-2038, DE200, MJD UTC).  The ephemeris is opened once, outside the
// timing; each iteration starts a fresh Propagator.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "driver/close_approach.h"
#include "dynamics/body_source.h"
#include "dynamics/propagation.h"
#include "ephemeris/jpl_ephemeris.h"
#include "model/run_parameters.h"

namespace {

using namespace apophis;

constexpr double END_MJD = 65380.0;    // 2038-01-01 TDB
constexpr NonGravParams NONGRAV = bench::SOLUTION_218_NONGRAV;
const OrbitState& SOLUTION_218 = bench::SOLUTION_218;

void modern_run(benchmark::State& state, const ForceTerms& terms) {
  JplEphemeris eph;
  const EphemerisError e = eph.open(bench::de405_path());
  if (!e.ok()) {
    state.SkipWithError(e.message.c_str());
    return;
  }
  long steps = 0;
  for (auto _ : state) {
    Propagator p(modern_model(eph, terms, NONGRAV));
    if (p.steps(SOLUTION_218, END_MJD, {}) != PropagationStatus::ok) {
      state.SkipWithError(p.fault_message());
      return;
    }
    steps = p.step_count();
  }
  state.counters["steps"] = static_cast<double>(steps);
}

void BM_Propagation2021To2038Full(benchmark::State& state) { modern_run(state, all_force_terms()); }
BENCHMARK(BM_Propagation2021To2038Full)->Unit(benchmark::kMillisecond);

void BM_Propagation2021To2038PointMasses(benchmark::State& state) {
  modern_run(state, point_mass_terms());
}
BENCHMARK(BM_Propagation2021To2038PointMasses)->Unit(benchmark::kMillisecond);

void BM_PropagationSeedModel2005To2038(benchmark::State& state) {
  RunState s;
  const std::string path = bench::ephemeris_path();
  if (set_up_run_quiet(path.c_str(), s) != EPH_OK) {
    state.SkipWithError("cannot open the seed's ephemeris");
    return;
  }
  const OrbitState initial{s.t_start, s.r_start, s.v_start};
  long steps = 0;
  for (auto _ : state) {
    Propagator p(seed_model());
    if (p.steps(initial, REPORT_END_MJD + OUTPUT_INTERVAL, {}) != PropagationStatus::ok) {
      state.SkipWithError(p.fault_message());
      return;
    }
    steps = p.step_count();
  }
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_PropagationSeedModel2005To2038)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Body positions from the record in memory: the path each force evaluation
// takes eleven times.  The times vary inside one 32-day record, so the
// sub-intervals change but no record is read; the last benchmark moves
// between two records on every call to show what a read costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "bench_support.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"

namespace {

using namespace apophis;

bool ready(benchmark::State& state) {
  static std::string why;
  static const bool ok = bench::open_real_ephemeris(why);
  if (!ok) state.SkipWithError(why.c_str());
  return ok;
}

void BM_body_state(benchmark::State& state) {
  if (!ready(state)) return;
  const auto t = bench::times_in_one_record();
  const int body = static_cast<int>(state.range(0));
  Vec3 p;
  Vec3 v;
  unsigned i = 0;
  for (auto _ : state) {
    body_state(body, t[i++ % bench::TIME_COUNT], p, v);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(v);
  }
  state.SetLabel(std::to_string(COEF_COUNT[body]) + " coefficients, " +
                 std::to_string(SUBINTERVAL_DAYS[body]) + "-day sub-intervals");
}
BENCHMARK(BM_body_state)->ArgName("body")->Arg(MERCURY)->Arg(JUPITER)->Arg(MOON)->Arg(SUN);

void BM_earth_heliocentric(benchmark::State& state) {
  if (!ready(state)) return;
  const auto t = bench::times_in_one_record();
  Vec3 p;
  Vec3 v;
  unsigned i = 0;
  for (auto _ : state) {
    earth_heliocentric(t[i++ % bench::TIME_COUNT], p, v);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_earth_heliocentric);

// Every call selects the other of two neighbouring records: a seek and a read.
void BM_body_state_new_record(benchmark::State& state) {
  if (!ready(state)) return;
  const double t0 = bench::RECORD_MIDDLE_TDB;
  Vec3 p;
  Vec3 v;
  unsigned i = 0;
  for (auto _ : state) {
    body_state(SUN, (i++ & 1u) != 0 ? t0 : t0 + RECORD_SPAN_DAYS, p, v);
    benchmark::DoNotOptimize(p);
  }
  load_ephemeris_record(bench::RECORD_MIDDLE_TDB);
}
BENCHMARK(BM_body_state_new_record);

}  // namespace

// Opening the real file: the checks of every record's start and joins.
void BM_open_ephemeris(benchmark::State& state) {
  if (!ready(state)) return;
  const std::string path = bench::ephemeris_path();
  for (auto _ : state) {
    benchmark::DoNotOptimize(open_ephemeris(path.c_str()));
    ::close(ephemeris.ephemeris_fd);
  }
  // Leave it open for the other benchmarks.
  open_ephemeris(path.c_str());
}
BENCHMARK(BM_open_ephemeris)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

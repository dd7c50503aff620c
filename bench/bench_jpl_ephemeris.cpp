// The DE405 reader: the states (positions and velocities) of all eleven
// bodies at one time, as the modern force model asks for them at every
// node; the positions alone; a call that must read another record; and
// opening the file with all its checks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ephemeris/jpl_ephemeris.h"

namespace {

using namespace apophis;

std::string de405_path() {
  const char* root = std::getenv("APOPHIS_ROOT");
  return std::string(root != nullptr ? root : "..") + "/thouseph/de405.eph";
}

// Days from J2000 (TDB) in the 32-day record of the 2029 April 13
// encounter, an irrational stride apart so that every sub-interval is
// visited with the record in memory unchanged.
constexpr double RECORD_START = 2462224.5 - 2451545.0;  // record 791
constexpr int TIME_COUNT = 1024;
double time_in_record(unsigned k) {
  return RECORD_START + 1e-3 + std::fmod(0.6180339887 * 31.9 * (k % TIME_COUNT), 31.99);
}

bool open_de405(JplEphemeris& eph, benchmark::State& state) {
  const EphemerisError e = eph.open(de405_path());
  if (!e.ok()) state.SkipWithError(e.message.c_str());
  return e.ok();
}

void BM_jpl_states(benchmark::State& state) {
  JplEphemeris eph;
  if (!open_de405(eph, state)) return;
  BodyStates s;
  unsigned i = 0;
  for (auto _ : state) {
    eph.states(2451545.0, time_in_record(i++), s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_jpl_states);

void BM_jpl_positions(benchmark::State& state) {
  JplEphemeris eph;
  if (!open_de405(eph, state)) return;
  BodyTable<Vec3> r;
  unsigned i = 0;
  for (auto _ : state) {
    eph.positions(2451545.0, time_in_record(i++), r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_jpl_positions);

// Every call selects the other of two neighbouring records: a pread and
// the record's checksum.
void BM_jpl_states_new_record(benchmark::State& state) {
  JplEphemeris eph;
  if (!open_de405(eph, state)) return;
  BodyStates s;
  unsigned i = 0;
  for (auto _ : state) {
    eph.states(2451545.0, RECORD_START + ((i++ % 2 == 0) ? 16.0 : 48.0), s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_jpl_states_new_record);

// Opening reads and checks all 1143 records (9.3 MB).
void BM_jpl_open(benchmark::State& state) {
  for (auto _ : state) {
    JplEphemeris eph;
    if (!open_de405(eph, state)) return;
    benchmark::DoNotOptimize(eph.coverage());
  }
}
BENCHMARK(BM_jpl_open)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

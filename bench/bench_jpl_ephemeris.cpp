// The DE405 reader: the states (positions and velocities) of all eleven
// bodies at one time; the positions alone, as the modern force model asks
// for them at every node; the Earth and the Sun alone, as the approach
// search asks for them; a call that must read another record; opening the
// file (its header and size), and opening it and using one record or a
// year of them (the checks of each record at its first use).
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

void BM_jpl_states_earth_sun(benchmark::State& state) {
  JplEphemeris eph;
  if (!open_de405(eph, state)) return;
  BodyStates s;
  unsigned i = 0;
  for (auto _ : state) {
    eph.states(2451545.0, time_in_record(i++), body_bit(EARTH) | body_bit(SUN), s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_jpl_states_earth_sun);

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

// Opening reads the header and checks the file's size.
void BM_jpl_open(benchmark::State& state) {
  for (auto _ : state) {
    JplEphemeris eph;
    if (!open_de405(eph, state)) return;
    benchmark::DoNotOptimize(eph.coverage());
  }
}
BENCHMARK(BM_jpl_open)->Unit(benchmark::kMicrosecond);

// Opening and evaluating in `records` consecutive records from 2029 on
// (1: the record and its two neighbours read and checked; 12: a year).
void BM_jpl_open_and_use(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  for (auto _ : state) {
    JplEphemeris eph;
    if (!open_de405(eph, state)) return;
    BodyTable<Vec3> r;
    for (int k = 0; k < records; ++k) eph.positions(2451545.0, RECORD_START + 32.0 * k + 1.0, r);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_jpl_open_and_use)->Arg(1)->Arg(12)->Arg(1143 - 791)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

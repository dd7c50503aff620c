// The innermost work of the run: Chebyshev positions of single bodies, the
// eleven positions of one force evaluation, and one call of the force model.
//
// All times lie inside one record (see bench_support.h), so no timing
// includes a file read; the run reads a record only every 32 days.
//
// Besides the Google Benchmark flags, `bench_force --acceleration-calls N`
// only opens the file and calls the force model N times, for counting
// instructions under callgrind (scripts/timing.sh runs it for two N and
// divides the difference), and `bench_force --clock-probe` prints the rate
// of a chain of dependent integer additions (one per cycle), the clock that
// the timings were taken at: on a shared machine it varies from run to run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "common/common.h"
#include "dynamics/force_model.h"
#include "dynamics/body_source.h"
#include "dynamics/full_force.h"
#include "ephemeris/jpl_ephemeris.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"

namespace {

using namespace apophis;
using apophis::bench::TIME_COUNT;

// A heliocentric position near Apophis' orbit (AU).
constexpr Vec3 SMALL_BODY{0.62, -0.71, -0.27};

void BM_BodyState(benchmark::State& state) {
  std::string why;
  if (!bench::open_real_ephemeris(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const int body = static_cast<int>(state.range(0));
  const auto times = bench::times_in_one_record();
  int k = 0;
  for (auto _ : state) {
    Vec3 p;
    Vec3 v;
    body_state(body, times[k], p, v);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(v);
    k = (k + 1) % TIME_COUNT;
  }
}
// Mercury (12 coefficients, 8 days), the Earth-Moon barycentre (15, 16),
// Pluto (6, 32), the Moon (12, 4), the Sun (15, 32).
BENCHMARK(BM_BodyState)->ArgName("body")->Arg(MERCURY)->Arg(EARTH)->Arg(PLUTO)->Arg(MOON)->Arg(SUN);

// What the force model needed before it had a position-only path: nine
// body_state calls and earth_and_moon, velocities included.
void BM_ElevenPositionsFromBodyState(benchmark::State& state) {
  std::string why;
  if (!bench::open_real_ephemeris(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const auto times = bench::times_in_one_record();
  int k = 0;
  for (auto _ : state) {
    BodyTable<Vec3> P{};
    Vec3 v;
    Vec3 moon_v;
    for (int i = 1; i <= BODY_COUNT; ++i) {
      if (i == EARTH) {
        earth_and_moon(times[k], P[EARTH], v, P[MOON], moon_v);
      } else if (i != MOON) {
        body_state(i, times[k], P[i], v);
      }
    }
    benchmark::DoNotOptimize(P);
    k = (k + 1) % TIME_COUNT;
  }
}
BENCHMARK(BM_ElevenPositionsFromBodyState);

// The same eleven positions as the force model takes them now.
void BM_ElevenPositions(benchmark::State& state) {
  std::string why;
  if (!bench::open_real_ephemeris(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const auto times = bench::times_in_one_record();
  int k = 0;
  for (auto _ : state) {
    BodyTable<Vec3> P;
    all_body_positions(times[k], P);
    benchmark::DoNotOptimize(P);
    k = (k + 1) % TIME_COUNT;
  }
}
BENCHMARK(BM_ElevenPositions);

void BM_Acceleration(benchmark::State& state) {
  std::string why;
  if (!bench::open_real_ephemeris(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  const auto times = bench::times_in_one_record();
  int k = 0;
  for (auto _ : state) {
    Vec3 acc;
    acceleration(times[k], SMALL_BODY, acc);
    benchmark::DoNotOptimize(acc);
    k = (k + 1) % TIME_COUNT;
  }
}
BENCHMARK(BM_Acceleration);

// The full model on the same file and the same times: the bodies from the
// seed's reader, the seed's masses and DE200's constants of the Earth's
// figure, every term on (point masses, relativity, J2-J4, A1-A3).  The
// constants' values do not change the cost.
bool seed_reader_positions(void*, double mjd_tdb, BodyTable<Vec3>& out) {
  all_body_positions(mjd_tdb, out);
  return true;
}

EphemerisConstants seed_like_constants() {
  EphemerisConstants k;
  k.au_km = AU_KM;
  k.c_km_s = 299792.458;
  k.gm = body_gm;
  k.earth_radius_km = 6378.137;
  k.j2 = 1.08263e-3;
  k.j3 = -2.54e-6;
  k.j4 = -1.61e-6;
  return k;
}

constexpr NonGravParams NONGRAV{5e-13, -2.9e-14, 0.0};

// The full force at the times of one record (the seed's reader picks the
// times; DE405's records have the same borders), a velocity near Apophis'.
void time_full_force(benchmark::State& state, const FullForce& force) {
  const auto times = bench::times_in_one_record();
  const Vec3 v{0.0121, 0.0113, 0.0037};
  int k = 0;
  for (auto _ : state) {
    Vec3 acc;
    force(times[k], SMALL_BODY, v, acc);
    benchmark::DoNotOptimize(acc);
    k = (k + 1) % TIME_COUNT;
  }
}

void full_force_on_seed_reader(benchmark::State& state, const ForceTerms& terms) {
  std::string why;
  if (!bench::open_real_ephemeris(why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  time_full_force(state, FullForce(seed_like_constants(),
                                   BodySource{&seed_reader_positions, nullptr}, terms, NONGRAV));
}

void BM_FullForce(benchmark::State& state) { full_force_on_seed_reader(state, all_force_terms()); }
BENCHMARK(BM_FullForce);

void BM_FullForcePointMasses(benchmark::State& state) {
  full_force_on_seed_reader(state, point_mass_terms());
}
BENCHMARK(BM_FullForcePointMasses);

// The full model as the modern propagation runs it: DE405 through the
// JplEphemeris object, every term, the same times (on the TDB scale) and
// position.
void BM_FullForceDE405(benchmark::State& state) {
  const char* root = std::getenv("APOPHIS_ROOT");
  JplEphemeris eph;
  const EphemerisError e = eph.open(std::string(root != nullptr ? root : "..") + "/thouseph/de405.eph");
  std::string why;
  if (!e.ok() || !bench::open_real_ephemeris(why)) {
    state.SkipWithError(e.ok() ? why.c_str() : e.message.c_str());
    return;
  }
  time_full_force(state, FullForce(eph.constants(), jpl_body_source(eph), all_force_terms(), NONGRAV));
}
BENCHMARK(BM_FullForceDE405);

// N calls of the force model and nothing else, for callgrind.
int count_acceleration_calls(long n) {
  std::string why;
  if (!bench::open_real_ephemeris(why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const auto times = bench::times_in_one_record();
  Vec3 sum;
  for (long c = 0; c < n; ++c) {
    Vec3 acc;
    acceleration(times[c % TIME_COUNT], SMALL_BODY, acc);
    sum.x = sum.x + acc.x;
  }
  std::printf("%ld calls, checksum %.17g\n", n, sum.x);
  return 0;
}

int clock_probe() {
#if defined(__x86_64__)
  constexpr long ADDS = 200000000;
  long x = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < ADDS; ++i) asm volatile("add $1, %0" : "+r"(x));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.2f GHz\n", static_cast<double>(ADDS) / took.count() / 1e9);
  return 0;
#else
  std::fprintf(stderr, "no clock probe for this processor\n");
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--acceleration-calls") == 0) {
    return count_acceleration_calls(std::atol(argv[2]));
  }
  if (argc == 2 && std::strcmp(argv[1], "--clock-probe") == 0) return clock_probe();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

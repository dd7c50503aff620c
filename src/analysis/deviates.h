// Deterministic, portable random deviates for the clones.
//
// The bits depend only on the seed and the clone's index, never on the
// machine, the thread that draws them or the order in which clones are made:
// the generators are integer arithmetic on 64-bit words, the uniform deviate
// is exact, and the normal deviate uses sqrt, the four operations and one log
// (elementary.h).
//
//   splitmix64   Steele, Lea & Flood (2014), "Fast splittable pseudorandom
//                number generators", OOPSLA; used here to seed and to mix keys.
//   xoshiro256** Blackman & Vigna (2021), "Scrambled linear pseudorandom
//                number generators", ACM TOMS 47, 36.
//   normal       Marsaglia & Bray (1964), the polar method: (u, v) uniform in
//                the unit disc, s = u^2 + v^2, then u sqrt(-2 ln s / s) and
//                v sqrt(-2 ln s / s) are two independent N(0, 1) deviates.
#pragma once

#include <array>
#include <cstdint>

namespace apophis {

// One step of splitmix64: advances the state by the golden gamma and returns
// the mixed value.
std::uint64_t splitmix64_next(std::uint64_t& state);

// The finaliser of splitmix64 alone: a bijection of 64-bit words that
// scatters nearby keys.
std::uint64_t splitmix64_mix(std::uint64_t z);

struct Xoshiro256 {
  std::array<std::uint64_t, 4> s{};  // never all zero
};

std::uint64_t next_u64(Xoshiro256& g);

// Uniform on [0, 1): the top 53 bits times 2^-53, exact.
double next_uniform(Xoshiro256& g);

// The generator of clone `clone_index` under `seed`: its four words are the
// splitmix64 sequence started from mix(mix(seed) ^ clone_index), so every
// (seed, index) pair has its own unrelated stream.
Xoshiro256 clone_generator(std::uint64_t seed, std::uint64_t clone_index);

// N(0, 1) deviates by the polar method; the second deviate of each pair is
// kept for the next call.
struct NormalStream {
  Xoshiro256 generator;
  bool has_spare = false;
  double spare = 0.0;
};

double next_normal(NormalStream& stream);

// The six N(0, 1) deviates of one clone (the first six of its stream).
std::array<double, 6> clone_deviates(std::uint64_t seed, std::uint64_t clone_index);

// The first n (<= 9) deviates of the same stream: the state's six as
// clone_deviates gives them, then those of the non-gravitational parameters.
std::array<double, 9> clone_deviates9(std::uint64_t seed, std::uint64_t clone_index, int n);

}  // namespace apophis

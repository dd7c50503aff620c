/*
 * Produces each clone's normal deviates from a private generator. clone_generator hashes seed and
 * index into a xoshiro256** state, next_uniform draws from it, and next_normal turns pairs of
 * uniforms into normals. The stream is local to each call, so clones share nothing.
 */
#include "analysis/deviates.h"

#include <cmath>

#include "analysis/elementary.h"

namespace apophis {

namespace {

constexpr std::uint64_t GOLDEN_GAMMA = 0x9e3779b97f4a7c15ULL;

// k must lie in 1 to 63, since a shift by 64 is undefined.
constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

std::uint64_t splitmix64_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t splitmix64_next(std::uint64_t& state) {
  state += GOLDEN_GAMMA;
  return splitmix64_mix(state);
}

std::uint64_t next_u64(Xoshiro256& g) {
  auto& s = g.s;
  // The output and t both come from the old s[1], so they are taken before the words are updated.
  const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const std::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

double next_uniform(Xoshiro256& g) {
  return static_cast<double>(next_u64(g) >> 11) * 0x1.0p-53;
}

Xoshiro256 clone_generator(std::uint64_t seed, std::uint64_t clone_index) {
  // Mixing the seed first keeps swapped pairs apart: a plain xor would give seed 1, clone 2 and
  // seed 2, clone 1 the same key, 3.
  std::uint64_t state = splitmix64_mix(splitmix64_mix(seed) ^ clone_index);
  Xoshiro256 g;
  for (auto& word : g.s) {
    word = splitmix64_next(state);
  }
  // Four consecutive outputs of a bijection of distinct inputs cannot all be
  // zero, so the state is valid.
  return g;
}

double next_normal(NormalStream& stream) {
  if (stream.has_spare) {
    stream.has_spare = false;
    return stream.spare;
  }
  double u = 0.0;
  double v = 0.0;
  double s = 0.0;
  do {
    u = 2.0 * next_uniform(stream.generator) - 1.0;  // exact: [-1, 1)
    v = 2.0 * next_uniform(stream.generator) - 1.0;
    // Points outside the unit disc are redrawn, and so is s = 0, which would break the logarithm
    // and the division.
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double factor = std::sqrt(-2.0 * elementary::log(s) / s);
  stream.spare = v * factor;
  stream.has_spare = true;
  return u * factor;
}

std::array<double, 6> clone_deviates(std::uint64_t seed, std::uint64_t clone_index) {
  NormalStream stream{clone_generator(seed, clone_index)};
  std::array<double, 6> z{};
  for (double& zi : z) {
    zi = next_normal(stream);
  }
  return z;
}

std::array<double, 9> clone_deviates9(std::uint64_t seed, std::uint64_t clone_index, int n) {
  NormalStream stream{clone_generator(seed, clone_index)};
  std::array<double, 9> z{};
  // Entries from n onwards stay zero.
  for (int i = 0; i < n && i < 9; ++i) z[i] = next_normal(stream);
  return z;
}

}  // namespace apophis

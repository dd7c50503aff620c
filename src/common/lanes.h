// Two doubles in the two lanes of one vector register: SSE2 on x86-64,
// GCC/clang vector extensions (NEON on 64-bit ARM) elsewhere.  Every lane
// is rounded exactly as the scalar operation and nothing is fused (the
// build keeps -ffp-contract=off), so lane arithmetic gives the scalar
// formula's bits on every target.
#pragma once

#include <cstring>

#include "common/avx_clones.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace apophis {

#if defined(__SSE2__)

using Lanes = __m128d;

inline Lanes lanes_set1(double a) { return _mm_set1_pd(a); }
inline Lanes lanes_load(const double* p) { return _mm_load_pd(p); }  // 16-byte aligned
inline Lanes lanes_loadu(const double* p) { return _mm_loadu_pd(p); }
inline void lanes_storeu(double* p, Lanes v) { _mm_storeu_pd(p, v); }
inline void lanes_store(double* p, Lanes v) { _mm_store_pd(p, v); }  // 16-byte aligned
inline Lanes lanes_sqrt(Lanes v) { return _mm_sqrt_pd(v); }
inline Lanes lanes_set(double low, double high) { return _mm_set_pd(high, low); }
inline Lanes lanes_swap(Lanes v) { return _mm_shuffle_pd(v, v, 1); }  // {high, low}
// Keeps a value in a vector register: the compiler would otherwise see two
// equal lanes, redo the work in scalar and broadcast every result.
inline void lanes_keep(Lanes& v) { asm("" : "+x"(v)); }

// sum + z_i T_i[0] for i = first .. n - 1, one scalar SSE2 operation at a
// time on the low lane (intrinsics keep the compiler from pairing terms of
// the one sum into a vector and adding them back one by one).
// (The high lane is never read: sum in both lanes, a broadcast that every
// instruction decoder knows, where _mm_set_sd's zeroing move in its VEX form
// stops valgrind.)
inline double lanes_low_sum(double sum, const double* z, int first, int n, const Lanes* T) {
  Lanes s = _mm_set1_pd(sum);
  for (int i = first; i < n; ++i) s = _mm_add_sd(s, _mm_mul_sd(_mm_load_sd(z + i), T[i]));
  return _mm_cvtsd_f64(s);
}

#else

typedef double Lanes __attribute__((vector_size(16)));

inline Lanes lanes_set1(double a) { return Lanes{a, a}; }
inline Lanes lanes_loadu(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline Lanes lanes_load(const double* p) { return lanes_loadu(p); }
inline void lanes_storeu(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
inline void lanes_store(double* p, Lanes v) { lanes_storeu(p, v); }
inline Lanes lanes_sqrt(Lanes v) { return Lanes{__builtin_sqrt(v[0]), __builtin_sqrt(v[1])}; }
inline Lanes lanes_set(double low, double high) { return Lanes{low, high}; }
inline Lanes lanes_swap(Lanes v) { return Lanes{v[1], v[0]}; }
#if defined(__aarch64__)
inline void lanes_keep(Lanes& v) { asm("" : "+w"(v)); }
#else
inline void lanes_keep(Lanes&) {}
#endif

inline double lanes_low_sum(double sum, const double* z, int first, int n, const Lanes* T) {
  for (int i = first; i < n; ++i) sum = sum + z[i] * T[i][0];
  return sum;
}

#endif

}  // namespace apophis

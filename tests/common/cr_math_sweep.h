// Random sweeps of the correctly rounded functions against MPFR, shared by
// the unit test (short) and tools/cr_math_sweep (>= 10^7 arguments each).
// Each function has families of arguments: the ranges the programs use,
// wide log-uniform ranges, raw bit patterns (subnormals, huge values, NaN),
// and the neighbourhoods where its rounding is hardest.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/cr_math.h"

namespace apophis::cr_test {

// splitmix64: a fixed, portable sequence.
struct Rng {
  // The whole state. sweep() sets it by aggregate initialization, so it must stay the first
  // member; any seed will do, zero included.
  std::uint64_t s;
  // Steps the state by a fixed odd constant and returns a mixed copy. The mixing never feeds back
  // into s, and the unsigned wraparound is intended.
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Keeps the top 53 bits, as many as a double's significand holds, so the conversion is exact and
  // the largest result is 1 - 2^-53.
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
  // The final addition rounds, so for some ranges the result can equal b.
  double uniform(double a, double b) { return a + (b - a) * unit(); }
  // Sign, exponent in [lo, hi] and 52 random significand bits.
  double log_uniform(int lo, int hi, bool signed_ = true) {
    // One draw gives both the sign (bit 0) and the exponent (bits 12 and up); the significand
    // takes a second draw.
    const std::uint64_t r = next();
    // The + 1 makes hi reachable: for -30 to 20 the remainder runs over 51 values, 0 to 50.
    const int e = lo + static_cast<int>((r >> 12) % static_cast<std::uint64_t>(hi - lo + 1));
    const double m = 1.0 + static_cast<double>(next() >> 12) * 0x1p-52;
    // For exponents below -1022 ldexp rounds to a subnormal, so low significand bits are lost
    // there; at 1023 the result is still finite because m is below 2.
    const double v = std::ldexp(m, e);
    return (signed_ && (r & 1)) ? -v : v;
  }
  // Every bit pattern can come up, so infinities, NaNs and subnormals reach the functions as well.
  double any_bits() { return std::bit_cast<double>(next()); }
};

// Plain function pointers, so the generators must be lambdas without captures, and all randomness
// has to come through the Rng passed in.
struct Family {
  const char* name;
  double (*x)(Rng&);
  double (*y)(Rng&);  // second argument, or nullptr
};

// Both sides share one two-argument signature so that a single loop can drive them; one-argument
// functions ignore the second value.
struct Function {
  const char* name;
  double (*cr)(double, double);
  double (*mpfr)(double, double);
  std::vector<Family> families;
};

// Stricter than ==, because it tells -0 from +0. The sign and payload of a NaN are not compared.
inline bool same_bits(double a, double b) {
  if (a != a && b != b) return true;  // any NaN
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Builds the table of functions with their argument families. The trig families serve sin, cos and
// tan, and the pow families serve pow and both results of pow_pair, so a family added to either
// list is swept for all three.
inline std::vector<Function> functions() {
  using namespace apophis::cr;
  // clang-format off
  std::vector<Family> trig = {
      {"program (|x| < 400)", [](Rng& r) { return r.uniform(-400.0, 400.0); }, nullptr},
      {"[-4pi, 4pi]", [](Rng& r) { return r.uniform(-12.566370614359172, 12.566370614359172); }, nullptr},
      {"2^-30..2^20", [](Rng& r) { return r.log_uniform(-30, 20); }, nullptr},
      {"tiny 2^-1074..2^-30", [](Rng& r) { return r.log_uniform(-1074, -30); }, nullptr},
      {"huge 2^20..2^1023", [](Rng& r) { return r.log_uniform(20, 1023); }, nullptr},
      {"near k pi/2", [](Rng& r) {
         // Near a multiple of pi/2 the argument reduction cancels most leading bits. With k up to
         // 1e5 the product's own rounding is about 1e-11, well below the 1e-9 offset that spreads
         // the samples.
         const double k = std::floor(r.uniform(-1e5, 1e5));
         return k * 1.5707963267948966 + r.uniform(-1e-9, 1e-9); }, nullptr},
      {"any bits", [](Rng& r) { return r.any_bits(); }, nullptr},
  };
  // The short x has at most 27 bits, so its square has at most 54: an odd square of full length
  // lies exactly halfway between two doubles and tests the tie rule. For exponents 0.5 and 1.5, x
  // is the square of a 26-bit integer, which is exact, so its root is exact too. In the integer
  // family x may be negative, which is defined because floor keeps y whole, from -40 to 40.
  std::vector<Family> powf = {
          {"program (x < 2, y in 0.63, 1.22, 1/9, 4)", [](Rng& r) { return r.log_uniform(-30, 1, false); },
           [](Rng& r) { const double ys[] = {0.63, 1.22, 1.0 / 9.0, 4.0}; return ys[r.next() % 4]; }},
          {"2^-10..2^10 ^ [-10, 10]", [](Rng& r) { return r.log_uniform(-10, 10, false); }, [](Rng& r) { return r.uniform(-10.0, 10.0); }},
          {"x ^ integer", [](Rng& r) { return r.log_uniform(-8, 8); }, [](Rng& r) { return std::floor(r.uniform(-40.0, 41.0)); }},
          {"short x ^ 2, 3, 4 (exact, ties)", [](Rng& r) { return std::ldexp(static_cast<double>(r.next() >> 37), -int(r.next() % 40)); },
           [](Rng& r) { return 2.0 + static_cast<double>(r.next() % 3); }},
          {"x ^ 0.5, 1.5", [](Rng& r) { const double m = static_cast<double>(r.next() >> 38); return m * m; },
           [](Rng& r) { return r.next() & 1 ? 0.5 : 1.5; }},
          {"near 1 ^ large", [](Rng& r) { return 1.0 + r.log_uniform(-40, -10); }, [](Rng& r) { return r.log_uniform(0, 40); }},
          {"any bits", [](Rng& r) { return r.any_bits(); }, [](Rng& r) { return r.any_bits(); }},
          {"any x, small y", [](Rng& r) { return r.any_bits(); }, [](Rng& r) { return std::floor(r.uniform(-8.0, 8.0)) * 0.5; }}};
  // Argument order follows each function: for atan2 the family's first generator supplies y and
  // its second x. The exp range -746 to 710 reaches past underflow to zero and past overflow. The
  // remainder in "all positive" stays below the bit pattern of infinity, giving +0 up to the
  // largest finite double, spread evenly over bit patterns rather than values.
  return {
      {"sin", [](double x, double) { return cr::sin(x); }, [](double x, double) { return exact::sin(x); }, trig},
      {"cos", [](double x, double) { return cr::cos(x); }, [](double x, double) { return exact::cos(x); }, trig},
      {"tan", [](double x, double) { return cr::tan(x); }, [](double x, double) { return exact::tan(x); }, trig},
      {"asin", [](double x, double) { return cr::asin(x); }, [](double x, double) { return exact::asin(x); }, {
          {"[-1, 1]", [](Rng& r) { return r.uniform(-1.0, 1.0); }, nullptr},
          {"near +-1", [](Rng& r) { return (r.next() & 1 ? -1.0 : 1.0) * (1.0 - r.log_uniform(-53, -3, false)); }, nullptr},
          {"2^-1074..1", [](Rng& r) { return r.log_uniform(-1074, -1); }, nullptr},
          {"any bits", [](Rng& r) { return r.any_bits(); }, nullptr}}},
      {"atan", [](double x, double) { return cr::atan(x); }, [](double x, double) { return exact::atan(x); }, {
          {"[-2, 2]", [](Rng& r) { return r.uniform(-2.0, 2.0); }, nullptr},
          {"2^-30..2^70", [](Rng& r) { return r.log_uniform(-30, 70); }, nullptr},
          {"any bits", [](Rng& r) { return r.any_bits(); }, nullptr}}},
      {"atan2", [](double y, double x) { return cr::atan2(y, x); }, [](double y, double x) { return exact::atan2(y, x); }, {
          {"unit square", [](Rng& r) { return r.uniform(-1.0, 1.0); }, [](Rng& r) { return r.uniform(-1.0, 1.0); }},
          {"2^-40..2^40", [](Rng& r) { return r.log_uniform(-40, 40); }, [](Rng& r) { return r.log_uniform(-40, 40); }},
          {"any bits", [](Rng& r) { return r.any_bits(); }, [](Rng& r) { return r.any_bits(); }}}},
      {"exp", [](double x, double) { return cr::exp(x); }, [](double x, double) { return exact::exp(x); }, {
          {"[-10, 10]", [](Rng& r) { return r.uniform(-10.0, 10.0); }, nullptr},
          {"[-746, 710]", [](Rng& r) { return r.uniform(-746.0, 710.0); }, nullptr},
          {"2^-60..2^-1", [](Rng& r) { return r.log_uniform(-60, -1); }, nullptr},
          {"any bits", [](Rng& r) { return r.any_bits(); }, nullptr}}},
      {"log", [](double x, double) { return cr::log(x); }, [](double x, double) { return exact::log(x); }, {
          {"[0.5, 2]", [](Rng& r) { return r.uniform(0.5, 2.0); }, nullptr},
          {"1 +- 2^-60..2^-4", [](Rng& r) { return 1.0 + r.log_uniform(-60, -4); }, nullptr},
          {"all positive", [](Rng& r) { return std::bit_cast<double>(r.next() % 0x7ff0000000000000ULL); }, nullptr},
          {"any bits", [](Rng& r) { return r.any_bits(); }, nullptr}}},
      {"log10", [](double x, double) { return cr::log10(x); }, [](double x, double) { return exact::log10(x); }, {
          {"program (1e-6..1e2)", [](Rng& r) { return std::pow(10.0, r.uniform(-6.0, 2.0)); }, nullptr},
          {"1 +- 2^-60..2^-4", [](Rng& r) { return 1.0 + r.log_uniform(-60, -4); }, nullptr},
          {"all positive", [](Rng& r) { return std::bit_cast<double>(r.next() % 0x7ff0000000000000ULL); }, nullptr},
          {"powers of ten", [](Rng& r) { return std::pow(10.0, std::floor(r.uniform(-30.0, 30.0))); }, nullptr},
          {"any bits", [](Rng& r) { return r.any_bits(); }, nullptr}}},
      {"pow", [](double x, double y) { return cr::pow(x, y); }, [](double x, double y) { return exact::pow(x, y); }, powf},
      // pow_pair's two results, each beside a fixed partner exponent.
      {"pow2a", [](double x, double y) { double a = 0.0, b = 0.0; cr::pow_pair(x, y, 1.22, a, b); return a; },
       [](double x, double y) { return exact::pow(x, y); }, powf},
      {"pow2b", [](double x, double y) { double a = 0.0, b = 0.0; cr::pow_pair(x, 0.63, y, a, b); return b; },
       [](double x, double y) { return exact::pow(x, y); }, powf},
  };
  // clang-format on
}

struct SweepResult {
  long long checked = 0;
  long long mismatches = 0;
  // Stays empty while mismatches is zero.
  std::string first_mismatch;
};

// n arguments of one family, from seed.
inline SweepResult sweep(const Function& f, const Family& fam, long long n, std::uint64_t seed) {
  // A new generator for each call, so the same family, count and seed repeat the same arguments
  // and a mismatch can be reproduced.
  Rng rng{seed};
  SweepResult res;
  for (long long i = 0; i < n; ++i) {
    // x is drawn before y in a statement of its own; swapping or merging the draws would change
    // the sequence a seed gives.
    const double x = fam.x(rng);
    const double y = fam.y ? fam.y(rng) : 0.0;
    const double got = fam.y ? f.cr(x, y) : f.cr(x, 0.0);
    const double want = fam.y ? f.mpfr(x, y) : f.mpfr(x, 0.0);
    ++res.checked;
    if (!same_bits(got, want)) {
      // The post-increment counts every mismatch but lets only the first one be formatted.
      if (res.mismatches++ == 0) {
        char buf[160];
        // %a prints the doubles in hexadecimal without rounding, so the failing arguments can be
        // fed back exactly.
        std::snprintf(buf, sizeof buf, "%s(%a, %a) = %a, MPFR %a", f.name, x, y, got, want);
        res.first_mismatch = buf;
      }
    }
  }
  return res;
}

}  // namespace apophis::cr_test

// printf's "%.<decimals>f" without printf: the exact binary value of a
// double rounded to `decimals` digits after the point, ties to even, a minus
// sign whenever the sign bit is set (-0.0 and tiny negative values print as
// "-0.000").  The seed's report lines and the programs' tables write their
// fixed-point numbers through it: the same characters as printf at a small
// part of its cost.
//
// How: |x| = m 2^e exactly, m below 2^53.  Below FIXED_TEXT_FAST_LIMIT and
// for decimals up to FIXED_TEXT_FAST_DECIMALS, N = round(m 10^p / 2^-e) is
// computed in 128-bit integers (m 10^p < 2^127 is exact, the division a
// shift whose lost bits decide the rounding) and its digits are written
// out.  Wider values, more decimals, infinities and NaN go to the C library
// itself.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace apophis {

constexpr double FIXED_TEXT_FAST_LIMIT = 1e11;  // below 2^37: e <= -16
constexpr int FIXED_TEXT_FAST_DECIMALS = 22;    // 10^22 < 2^74: m 10^p < 2^127

// The fast path's text: a sign, 11 whole digits, the point, 22 decimals.
constexpr int FIXED_DIGITS_CAPACITY = 1 + 11 + 1 + FIXED_TEXT_FAST_DECIMALS;

// Room for any double with up to FIXED_TEXT_MAX_DECIMALS: a sign, 309
// digits, the point, the decimals and a terminating zero.
constexpr int FIXED_TEXT_MAX_DECIMALS = 40;
constexpr int FIXED_TEXT_CAPACITY = 1 + 309 + 1 + FIXED_TEXT_MAX_DECIMALS + 1;

// Writes x with `decimals` (clamped to 0 .. FIXED_TEXT_MAX_DECIMALS) into
// text, terminated by a zero; returns the length.
int fixed_text(double x, int decimals, char (&text)[FIXED_TEXT_CAPACITY]);

namespace fixed_text_detail {
__extension__ using Uint128 = unsigned __int128;
inline constexpr std::uint64_t POW10[20] = {1ull,
                                            10ull,
                                            100ull,
                                            1000ull,
                                            10000ull,
                                            100000ull,
                                            1000000ull,
                                            10000000ull,
                                            100000000ull,
                                            1000000000ull,
                                            10000000000ull,
                                            100000000000ull,
                                            1000000000000ull,
                                            10000000000000ull,
                                            100000000000000ull,
                                            1000000000000000ull,
                                            10000000000000000ull,
                                            100000000000000000ull,
                                            1000000000000000000ull,
                                            10000000000000000000ull};
// "00" "01" ... "99": two digits of N % 100 at once.
inline constexpr char DIGIT_PAIRS[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace fixed_text_detail

// The fast path alone, for |x| < FIXED_TEXT_FAST_LIMIT and decimals 0 ..
// FIXED_TEXT_FAST_DECIMALS (not checked): writes the text backwards so that
// it ends just before `end` (no terminating zero), at most
// FIXED_DIGITS_CAPACITY characters, and returns its first character.
// Inline, so that a caller's constant decimals unroll its loops.
inline char* fixed_digits(double x, int p, char* end) {
  using fixed_text_detail::POW10;
  using fixed_text_detail::Uint128;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = biased_exponent == 0 ? 1074 : 1075 - biased_exponent;  // -e, at least 16

  char* q = end;
  if (p <= 19) {
    // N < 1e11 10^p passes 2^64 only for p > 8; such N go below.
    std::uint64_t n = 0;
    bool wide = false;
    if (shift < 128) {
      const Uint128 scaled = Uint128{m} * POW10[p];
      const Uint128 whole = scaled >> shift;
      wide = p > 8 && whole >= UINT64_MAX;
      n = static_cast<std::uint64_t>(whole);
      const Uint128 rest = scaled & ((Uint128{1} << shift) - 1);
      const Uint128 half = Uint128{1} << (shift - 1);
      if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    }  // else |x| 10^p < 2^117 / 2^128: rounds to 0
    if (!wide) {
      // The decimals two at a time, then the whole part.
      int k = 0;
      for (; k + 2 <= p; k += 2) {
        q -= 2;
        std::memcpy(q, &fixed_text_detail::DIGIT_PAIRS[2 * (n % 100)], 2);
        n /= 100;
      }
      if (k < p) {
        *--q = static_cast<char>('0' + n % 10);
        n /= 10;
      }
      if (p > 0) *--q = '.';
      while (n >= 100) {
        q -= 2;
        std::memcpy(q, &fixed_text_detail::DIGIT_PAIRS[2 * (n % 100)], 2);
        n /= 100;
      }
      if (n >= 10) {
        q -= 2;
        std::memcpy(q, &fixed_text_detail::DIGIT_PAIRS[2 * n], 2);
      } else {
        *--q = static_cast<char>('0' + n);
      }
      if (negative) *--q = '-';
      return q;
    }
  }
  // Past 2^64 (many decimals): the lowest 19 digits through one 128-bit
  // division, the rest from the quotient.
  Uint128 n = 0;
  if (shift < 128) {
    Uint128 scaled = Uint128{m} * POW10[p < 19 ? p : 19];
    if (p > 19) scaled *= POW10[p - 19];
    n = scaled >> shift;
    const Uint128 rest = scaled & ((Uint128{1} << shift) - 1);
    const Uint128 half = Uint128{1} << (shift - 1);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
  }
  auto low = static_cast<std::uint64_t>(n % POW10[19]);
  auto high = static_cast<std::uint64_t>(n / POW10[19]);
  int k = 0;
  for (; k < 19 && (low != 0 || high != 0 || k <= p); ++k) {
    if (k == p && p > 0) *--q = '.';
    *--q = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  for (; high != 0 || k <= p; ++k) {
    if (k == p && p > 0) *--q = '.';
    *--q = static_cast<char>('0' + high % 10);
    high /= 10;
  }
  if (negative) *--q = '-';
  return q;
}

}  // namespace apophis

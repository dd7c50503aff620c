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

// The fast path's text: a sign, 11 whole digits, the point, 22 decimals;
// and room for the 7 characters that its blocks of eight digits may write
// in front of the text.
constexpr int FIXED_DIGITS_CAPACITY = 1 + 11 + 1 + FIXED_TEXT_FAST_DECIMALS + 7;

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

// The eight digits of v < 10^8, leading zeros included, at q[0] .. q[7].
// f / 2^57 is v / 10^6 rounded up, by less than 10^8 2^-57 < 10^-9: below
// the 10^-6 that separates it from the next integer at each of the four
// steps (each multiplies what is left, and that error, by 100), so every
// pair is the whole part of the fraction then left.  f < 100 2^57 < 2^64.
inline void eight_digits(std::uint32_t v, char* q) {
  constexpr int BITS = 57;
  constexpr std::uint64_t SCALE = (std::uint64_t{1} << BITS) / 1000000 + 1;
  constexpr std::uint64_t FRACTION = (std::uint64_t{1} << BITS) - 1;
  std::uint64_t f = std::uint64_t{v} * SCALE;
  std::memcpy(q, DIGIT_PAIRS + 2 * (f >> BITS), 2);
  f = (f & FRACTION) * 100;
  std::memcpy(q + 2, DIGIT_PAIRS + 2 * (f >> BITS), 2);
  f = (f & FRACTION) * 100;
  std::memcpy(q + 4, DIGIT_PAIRS + 2 * (f >> BITS), 2);
  f = (f & FRACTION) * 100;
  std::memcpy(q + 6, DIGIT_PAIRS + 2 * (f >> BITS), 2);
}

// The `count` (>= 1) lowest digits of v < 10^count, leading zeros
// included, ending just before `end`; returns the first.  Up to 7 zeros
// more may be written in front of it (one for an odd count up to 4).
inline char* put_digits(std::uint64_t v, int count, char* end) {
  if (count <= 2) {  // most whole parts: one pair
    std::memcpy(end - 2, DIGIT_PAIRS + 2 * v, 2);
    return end - count;
  }
  if (count <= 4) {  // two pairs
    const std::uint64_t high = v / 100;
    std::memcpy(end - 2, DIGIT_PAIRS + 2 * (v - 100 * high), 2);
    std::memcpy(end - 4, DIGIT_PAIRS + 2 * high, 2);
    return end - count;
  }
  char* q = end;
  for (; count > 8; count -= 8) {
    const std::uint64_t high = v / 100000000;
    q -= 8;
    eight_digits(static_cast<std::uint32_t>(v - high * 100000000), q);
    v = high;
  }
  eight_digits(static_cast<std::uint32_t>(v), q - 8);
  return q - count;
}

// The number of decimal digits of v (1 for 0).
inline int digit_count(std::uint64_t v) {
  const int guess = (static_cast<int>(std::bit_width(v | 1)) * 1233) >> 12;  // log10(2) = 1233 / 4096, from below
  return guess + 1 - ((v | 1) < POW10[guess] ? 1 : 0);
}

}  // namespace fixed_text_detail

// The fast path alone, for |x| < FIXED_TEXT_FAST_LIMIT and decimals 0 ..
// FIXED_TEXT_FAST_DECIMALS (not checked): writes the text backwards so that
// it ends just before `end` (no terminating zero) and returns its first
// character; it writes nothing before end - FIXED_DIGITS_CAPACITY.
// Inline, so that a caller's constant decimals unroll its loops.
inline char* fixed_digits(double x, int p, char* end) {
  using fixed_text_detail::POW10;
  using fixed_text_detail::Uint128;
  using fixed_text_detail::digit_count;
  using fixed_text_detail::put_digits;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const auto biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased_exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
  const int shift = biased_exponent == 0 ? 1074 : 1075 - biased_exponent;  // -e, at least 16

  char* q = end;
  if (p <= 19) {
    // The whole part exactly, the fraction's bits rounded to p decimals:
    // N = whole 10^p + n, so N's parity is n's (p > 0) or whole's.
    const bool has_whole = shift < 53;  // m < 2^53
    std::uint64_t whole = has_whole ? m >> shift : 0;
    const std::uint64_t fraction_bits = has_whole ? m & ((std::uint64_t{1} << shift) - 1) : m;
    std::uint64_t n = 0;
    if (shift < 128) {
      const Uint128 scaled = Uint128{fraction_bits} * POW10[p];  // n < 10^p < 2^64
      n = static_cast<std::uint64_t>(scaled >> shift);
      const Uint128 rest = scaled & ((Uint128{1} << shift) - 1);
      const Uint128 half = Uint128{1} << (shift - 1);
      const bool odd = ((p > 0 ? n : whole) & 1) != 0;
      if (rest > half || (rest == half && odd)) ++n;
      if (n == POW10[p]) {  // the fraction rounds up to a unit
        n = 0;
        ++whole;
      }
    }  // else |x| 10^p < 2^117 / 2^128: rounds to 0
    if (p > 0) {
      q = put_digits(n, p, q);
      *--q = '.';
    }
    q = put_digits(whole, digit_count(whole), q);
    if (negative) *--q = '-';
    return q;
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

// The exact fixed-point formatter against the C library's printf "%.*f",
// character for character: exact decimal ties and their neighbours at
// every number of decimals, negative zero and values that round to it,
// subnormals, values at the fast path's limits and past them, the
// non-finite values, and a random sweep over magnitudes and decimals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/fixed_text.h"

namespace apophis {
namespace {

std::string by_printf(double x, int decimals) {
  char buf[FIXED_TEXT_CAPACITY];
  const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<int>(sizeof buf));
  return buf;
}

std::string by_formatter(double x, int decimals) {
  char buf[FIXED_TEXT_CAPACITY];
  const int n = fixed_text(x, decimals, buf);
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  return std::string(buf, static_cast<std::size_t>(n));
}

// The fast path called as the report lines and the tables call it.
std::string by_digits(double x, int decimals) {
  char buf[FIXED_DIGITS_CAPACITY];
  char* const end = buf + sizeof buf;
  const char* first = fixed_digits(x, decimals, end);
  EXPECT_GE(first, buf);
  return std::string(first, static_cast<std::size_t>(end - first));
}

void expect_printf(double x, int decimals) {
  const std::string want = by_printf(x, decimals);
  EXPECT_EQ(by_formatter(x, decimals), want) << std::hexfloat << x << " at " << decimals;
  if (std::fabs(x) < FIXED_TEXT_FAST_LIMIT && decimals <= FIXED_TEXT_FAST_DECIMALS) {
    EXPECT_EQ(by_digits(x, decimals), want) << std::hexfloat << x << " at " << decimals;
  }
}

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values that test one thing each, at every number of decimals 0 .. 25 (the
// fast path's 22 and past it).
TEST(FixedText, ChosenValuesAtEveryNumberOfDecimals) {
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 0.5, 1.5, 2.5, -2.5,  // ties to even at 0 decimals
      0.125, 0.375, 0.0625, 1.0 / 1024,            // ties at 2, 3, 4 and 10 decimals
      0.1, 0.2, 0.3, 2.675, 1.005, 1e-5, -1e-9,   // binary values just off a decimal tie
      9.5, 99.5, 999.9999999, 9.999999999999999,  // carries through every digit
      -0.0004, -4e-300,                           // round to -0.000...
      DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN,       // subnormal and the smallest normal
      2451545.0, 2462240.123456789, 149597870.7, 1.108386, 0.1910547,
      std::nextafter(FIXED_TEXT_FAST_LIMIT, 0.0), -std::nextafter(FIXED_TEXT_FAST_LIMIT, 0.0),
      FIXED_TEXT_FAST_LIMIT, 1e15, 0x1p53, 0x1p53 + 2, 1e22, -1e300, DBL_MAX,  // past the fast path
      9007199254740993.0, 1.8446744073709552e19 / 1e10,  // N about 2^64 at 10 decimals
      INF, -INF, NaN, -NaN,
  };
  for (const double x : values) {
    for (int decimals = 0; decimals <= 25; ++decimals) expect_printf(x, decimals);
  }
}

// Every double of the form k / 2^s near the ties of each decimal place:
// the rounding decided by the last bits the shift drops.
TEST(FixedText, NeighboursOfDecimalTies) {
  for (int decimals = 0; decimals <= FIXED_TEXT_FAST_DECIMALS; ++decimals) {
    for (const double tie : {0.5, 1.5, 12.5, 0.05, 0.25, 0.75, 3.125, 5e-4}) {
      const double scaled = tie * std::pow(10.0, -decimals + 1);
      double x = scaled;
      for (int k = 0; k < 3; ++k) x = std::nextafter(x, 0.0);
      for (int k = 0; k < 7; ++k, x = std::nextafter(x, INF)) {
        expect_printf(x, decimals);
        expect_printf(-x, decimals);
      }
    }
  }
}

// Random mantissas from 1e-25 to 1e25, both signs, 0 .. 24 decimals.
TEST(FixedText, RandomSweepOverMagnitudesAndDecimals) {
  std::mt19937_64 rng(20290413);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-25, 25);
  std::uniform_int_distribution<int> places(0, 24);
  for (int k = 0; k < 200000; ++k) {
    double x = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (k % 2 == 1) x = -x;
    expect_printf(x, places(rng));
    if (::testing::Test::HasFailure()) return;
  }
}

// Doubles with random bit patterns: every exponent the fast path meets.
TEST(FixedText, RandomBitPatterns) {
  std::mt19937_64 rng(99942);
  for (int k = 0; k < 100000; ++k) {
    double x = 0.0;
    const std::uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    if (!(std::fabs(x) < 1e30)) continue;
    expect_printf(x, static_cast<int>(rng() % 23));
    if (::testing::Test::HasFailure()) return;
  }
}

// The blocks of eight digits that the fast path writes, for every value
// below 10^8 against a decimal counter (a wrong scale or too few bits
// shows first at the largest values or at a carry through every digit).
TEST(FixedText, EveryBlockOfEightDigits) {
  char counter[9] = "00000000";
  char block[8];
  for (std::uint32_t v = 0; v < 100000000; ++v) {
    fixed_text_detail::eight_digits(v, block);
    if (std::memcmp(block, counter, 8) != 0) {
      FAIL() << v << " written as " << std::string(block, 8);
    }
    for (int k = 7; k >= 0 && ++counter[k] > '9'; --k) counter[k] = '0';
  }
}

}  // namespace
}  // namespace apophis

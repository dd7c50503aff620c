// The report line formatter against the C library's printf with the line's
// own format, character for character: every field over values of every
// magnitude and sign, exact decimal ties and their neighbours, negative zero
// and values that round to it, fields too narrow for their value, and the
// non-finite values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "driver/close_approach.h"

namespace apophis {
namespace {

constexpr const char* LINE_FORMAT = "%4i%3i%3i%3i%3i%10.6f%10.7f%9.5f%9.5f%12.1f%5.1f%5.2f\n";

std::string by_printf(const ReportValues& v) {
  std::vector<char> buf(REPORT_LINE_CAPACITY + 1);
  const int n = std::snprintf(buf.data(), buf.size(), LINE_FORMAT, v.year, v.month, v.day, v.hour,
                              v.minute, v.a, v.e, v.i, v.delta, v.delta_km, v.magnitude, v.h);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<int>(buf.size())) << "the capacity does not hold this line";
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string by_formatter(const ReportValues& v) {
  char line[REPORT_LINE_CAPACITY];
  const int n = format_report_line(v, line);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, REPORT_LINE_CAPACITY);
  return std::string(line, static_cast<std::size_t>(n));
}

// A line of the run (2029 April 14) whose fields the tests vary one by one.
constexpr ReportValues TYPICAL = {2029,      4,        14,        0,          0,   1.108386,
                                  0.1910547, 2.214326, 0.0006615, 98965.7, 5.3, 0.02};

// The double fields of a line, with their decimals.
struct DoubleField {
  const char* name;
  double ReportValues::*member;
  int precision;
};
constexpr DoubleField DOUBLE_FIELDS[] = {
    {"a %10.6f", &ReportValues::a, 6},
    {"e %10.7f", &ReportValues::e, 7},
    {"i %9.5f", &ReportValues::i, 5},
    {"delta %9.5f", &ReportValues::delta, 5},
    {"km %12.1f", &ReportValues::delta_km, 1},
    {"magnitude %5.1f", &ReportValues::magnitude, 1},
    {"h %5.2f", &ReportValues::h, 2},
};

void expect_same_line(const ReportValues& v, const char* what, double x) {
  const std::string expected = by_printf(v);
  const std::string got = by_formatter(v);
  EXPECT_EQ(got, expected) << what << " = " << std::hexfloat << x;
}

void expect_same_for(const DoubleField& f, double x) {
  ReportValues v = TYPICAL;
  v.*f.member = x;
  expect_same_line(v, f.name, x);
}

TEST(ReportFormat, TheRunsOwnLineIsPrintfs) { expect_same_line(TYPICAL, "typical line", 0.0); }

// Values from 1e-12 to 1e18 in both signs, with random digits: the rounding
// to each field's decimals and the widths that the values overflow.
TEST(ReportFormat, EveryFieldOverManyMagnitudes) {
  std::mt19937_64 rng(20290413);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (const DoubleField& f : DOUBLE_FIELDS) {
    for (int exponent = -12; exponent <= 18; ++exponent) {
      for (int k = 0; k < 40; ++k) {
        const double x = mantissa(rng) * std::pow(10.0, exponent);
        expect_same_for(f, x);
        expect_same_for(f, -x);
      }
    }
  }
}

// Exact ties: an odd multiple of 2^-(p+1) has exactly p + 1 decimals, the
// last a 5, so it lies halfway between two values of p decimals; both
// neighbours of each tie round the other way or the same way as printf.
TEST(ReportFormat, ExactTiesAndTheirNeighbours) {
  for (const DoubleField& f : DOUBLE_FIELDS) {
    const double unit = std::ldexp(1.0, -(f.precision + 1));
    for (std::int64_t n : {1, 3, 5, 7, 9, 11, 13, 15, 99, 101, 1001, 12345, 999999, 123456789}) {
      const double tie = static_cast<double>(n) * unit;
      for (double x : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)}) {
        expect_same_for(f, x);
        expect_same_for(f, -x);
      }
    }
    // Decimal halfway values that are not exact in binary: the stored value
    // decides, not the decimal text.
    for (double x : {0.5, 1.5, 2.5, 0.05, 0.15, 0.25, 0.35, 1.005, 2.675, 1.0000005, 0.00000015}) {
      expect_same_for(f, x);
      expect_same_for(f, -x);
    }
  }
}

// Zeros and the values that print as zero, with printf's minus sign on a
// negative one; carries through every digit (9.999...5 -> 10.000...).
TEST(ReportFormat, ZerosAndCarries) {
  for (const DoubleField& f : DOUBLE_FIELDS) {
    const double half_unit = 0.5 * std::pow(10.0, -f.precision);
    for (double x : {0.0, -0.0, 1e-300, -1e-300, DBL_TRUE_MIN, -DBL_TRUE_MIN, 0.4 * half_unit,
                     -0.4 * half_unit, 9.9999999999, -9.9999999999, 99999.999999999,
                     999999999.99, 10.0 - half_unit, 100.0 - 0.9 * half_unit}) {
      expect_same_for(f, x);
    }
  }
}

// Values far wider than their field, up to the largest double, which also
// checks that the capacity holds the longest line.
TEST(ReportFormat, WideValuesPushTheRestOfTheLineRight) {
  for (const DoubleField& f : DOUBLE_FIELDS) {
    for (double x : {1e7, 123456789.123, 99999999999.99998, std::nextafter(1e11, 0.0), 1e11,
                     std::nextafter(1e11, 1e300), 9007199254740993.0, 1e15, 1e22, 1e100, DBL_MAX,
                     -DBL_MAX}) {
      expect_same_for(f, x);
    }
  }
  ReportValues all_wide = TYPICAL;
  for (const DoubleField& f : DOUBLE_FIELDS) all_wide.*f.member = -DBL_MAX;
  all_wide.year = std::numeric_limits<int>::min();
  all_wide.month = std::numeric_limits<int>::min();
  all_wide.day = std::numeric_limits<int>::min();
  all_wide.hour = std::numeric_limits<int>::min();
  all_wide.minute = std::numeric_limits<int>::min();
  expect_same_line(all_wide, "every field at its widest", 0.0);
}

TEST(ReportFormat, NonFiniteValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const DoubleField& f : DOUBLE_FIELDS) {
    for (double x : {nan, -nan, inf, -inf}) expect_same_for(f, x);
  }
}

// The integer fields: widths 4 and 3, wider values, negative values.
TEST(ReportFormat, IntegerFields) {
  struct IntField {
    const char* name;
    int ReportValues::*member;
  };
  const IntField fields[] = {{"year", &ReportValues::year},
                             {"month", &ReportValues::month},
                             {"day", &ReportValues::day},
                             {"hour", &ReportValues::hour},
                             {"minute", &ReportValues::minute}};
  for (const IntField& f : fields) {
    for (int x : {0, 1, 9, 10, 99, 100, 999, 1000, 2008, 9999, 10000, 123456, -1, -9, -10, -99,
                  -100, -1000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
      ReportValues v = TYPICAL;
      v.*f.member = x;
      expect_same_line(v, f.name, x);
    }
  }
}

}  // namespace
}  // namespace apophis

#include "common/rough_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace apophis::rough {

namespace {
// ln 2 in two parts: the first has 32 bits, so that k times it is exact
// for the |k| < 2^11 met here; ln 2 - LN2_HI - LN2_LO is below 1e-27.
constexpr double LN2_HI = 0x1.62e42ffp-1;
constexpr double LN2_LO = -0x1.718432a1b0e26p-35;
constexpr double INV_LN2 = 0x1.71547652b82fep+0;
constexpr double SHIFTER = 0x1.8p52;  // adding it rounds to an integer
}  // namespace

bool exp(double x, double& result) {
  if (!(std::fabs(x) <= EXP_LIMIT)) return false;
  // x = k ln 2 + r, |r| <= 0.347 (a hair more): k LN2_HI is exact, the
  // first subtraction too (Sterbenz), the second rounds (2^-54 |r|).
  const double k = (x * INV_LN2 + SHIFTER) - SHIFTER;
  const double r = (x - k * LN2_HI) - k * LN2_LO;
  // Taylor series to r^13: the rest below 5e-18; Horner's roundings at
  // most about 2.5e-16 relative in all.
  const double p =
      1.0 +
      r * (1.0 +
           r * (0x1p-1 +
                r * (0x1.5555555555555p-3 +
                     r * (0x1.5555555555555p-5 +
                          r * (0x1.1111111111111p-7 +
                               r * (0x1.6c16c16c16c17p-10 +
                                    r * (0x1.a01a01a01a01ap-13 +
                                         r * (0x1.a01a01a01a01ap-16 +
                                              r * (0x1.71de3a556c734p-19 +
                                                   r * (0x1.27e4fb7789f5cp-22 +
                                                        r * (0x1.ae64567f544e4p-26 +
                                                             r * (0x1.1eed8eff8d898p-29 +
                                                                  r * 0x1.6124613a86d09p-33))))))))))));
  // 2^k in two halves, so that neither over- nor underflows on its own.
  const auto ki = static_cast<int>(k);
  const int half = ki / 2;
  const auto two_to = [](int e) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
  };
  result = (p * two_to(half)) * two_to(ki - half);
  return true;
}

bool log(double x, double& result) {
  if (!(x >= LOG_MIN && x <= LOG_MAX)) return false;
  // x = m 2^e, m in [sqrt(1/2), sqrt(2)); log m = 2 atanh(s), s = (m - 1) /
  // (m + 1), |s| <= 0.1716: the series to s^21 leaves below 1e-17, and its
  // roundings and that of s some 3e-16 of |log m| + 1e-16.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  double m = std::bit_cast<double>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                   (std::uint64_t{1023} << 52));
  if (m > 0x1.6a09e667f3bcdp+0) {  // sqrt(2)
    m *= 0.5;
    e += 1;
  }
  const double s = (m - 1.0) / (m + 1.0);
  const double z = s * s;
  const double series =
      0x1.5555555555555p-2 +
      z * (0x1.999999999999ap-3 +
           z * (0x1.2492492492492p-3 +
                z * (0x1.c71c71c71c71cp-4 +
                     z * (0x1.745d1745d1746p-4 +
                          z * (0x1.3b13b13b13b14p-4 +
                               z * (0x1.1111111111111p-4 +
                                    z * (0x1.e1e1e1e1e1e1ep-5 +
                                         z * (0x1.af286bca1af28p-5 + z * 0x1.8618618618618p-5))))))));
  const double log_m = 2.0 * s + (2.0 * s) * (z * series);
  // e ln 2 + log m: e LN2_HI is exact.
  result = e * LN2_HI + (e * LN2_LO + log_m);
  return true;
}

}  // namespace apophis::rough

#include "ephemeris/record_checks.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace apophis {

bool record_words_finite(const double* words, int count, int& bad_word) {
  // A word is not finite when its exponent bits are all ones; one pass of
  // integer operations over the bits tells whether any is, and the search
  // for the culprit is rare.
  std::uint64_t all_ones = 0;
  for (int w = 0; w < count; ++w) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &words[w], sizeof bits);
    all_ones |= (((bits >> 52) & 0x7ffu) + 1u) >> 11;
  }
  if (all_ones == 0) return true;
  for (int w = 0; w < count; ++w) {
    if (!std::isfinite(words[w])) {
      bad_word = w + 1;
      return false;
    }
  }
  return true;
}

namespace {
const double* series(const double* words, const SeriesLayout& b, int m, int c) {
  return words + (b.first_word - 1) + (m * b.components + c) * b.coefficients;
}
}  // namespace

double series_value_at_start(const double* words, const SeriesLayout& b, int c) {
  const double* k = series(words, b, 0, c);
  double even = 0.0;
  double odd = 0.0;
  for (int i = 0; i + 1 < b.coefficients; i += 2) {
    even += k[i];
    odd += k[i + 1];
  }
  if (b.coefficients % 2 != 0) even += k[b.coefficients - 1];
  return even - odd;
}

double series_value_at_end(const double* words, const SeriesLayout& b, int c) {
  const double* k = series(words, b, b.subintervals - 1, c);
  double sum = 0.0;
  for (int i = 0; i < b.coefficients; ++i) sum += k[i];
  return sum;
}

double join_mismatch(const double* earlier, const double* later, const SeriesLayout& b) {
  double worst = 0.0;
  for (int c = 0; c < b.components; ++c) {
    const double d =
        std::fabs(series_value_at_end(earlier, b, c) - series_value_at_start(later, b, c));
    // A NaN difference is the worst of all: no later one may replace it.
    if (std::isnan(d)) return d;
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace apophis

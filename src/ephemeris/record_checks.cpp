#include "ephemeris/record_checks.h"

#include <cmath>

namespace apophis {

bool record_words_finite(const double* words, int count, int& bad_word) {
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
  double sum = 0.0;
  for (int i = 0; i < b.coefficients; ++i) sum += (i % 2 == 0) ? k[i] : -k[i];
  return sum;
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
    // A NaN difference is the worst of all.
    if (!(d <= worst)) worst = d;
  }
  return worst;
}

}  // namespace apophis

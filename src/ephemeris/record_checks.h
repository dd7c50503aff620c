// Checks that a record of a Chebyshev ephemeris belongs in a sound file,
// for any layout: every word finite, and each body's series continuous
// across the join with the neighbouring record.
//
// A record is a run of doubles; word w (numbered from 1, as the layouts
// number them) is words[w - 1].  A body's block starts at word first_word
// and holds, for each of its sub-intervals in time order, `components`
// series of `coefficients` Chebyshev coefficients each (x, y, z).  At the
// ends of a sub-interval the series need no polynomials: T_i(+1) = 1 and
// T_i(-1) = (-1)^i, so the values compared at a join are plain sums of the
// coefficients, in the file's own units (km for positions).
#pragma once

#include <cmath>

namespace apophis {

struct SeriesLayout {
  int first_word = 0;    // word number of the block's first coefficient
  int coefficients = 0;  // per component and sub-interval
  int subintervals = 0;  // in one record
  int components = 3;
};

// True when words[0 .. count-1] are all finite; otherwise bad_word is the
// number (from 1) of the first that is not.
bool record_words_finite(const double* words, int count, int& bad_word);

// Component c (0-based) of body b's series at the start of the record
// (tau = -1 in the first sub-interval) and at its end (tau = +1 in the last).
// Inline, with the join below, so that a caller with a constant layout gets
// straight-line sums (the opening of a file checks every join).
inline const double* series_words(const double* words, const SeriesLayout& b, int m, int c) {
  return words + (b.first_word - 1) + (m * b.components + c) * b.coefficients;
}

inline double series_value_at_start(const double* words, const SeriesLayout& b, int c) {
  const double* k = series_words(words, b, 0, c);
  double even = 0.0;
  double odd = 0.0;
  for (int i = 0; i + 1 < b.coefficients; i += 2) {
    even += k[i];
    odd += k[i + 1];
  }
  if (b.coefficients % 2 != 0) even += k[b.coefficients - 1];
  return even - odd;
}

inline double series_value_at_end(const double* words, const SeriesLayout& b, int c) {
  const double* k = series_words(words, b, b.subintervals - 1, c);
  double sum = 0.0;
  for (int i = 0; i < b.coefficients; ++i) sum += k[i];
  return sum;
}

// The largest difference over the components between the end of the
// earlier record and the start of the later one, in the file's units.
inline double join_mismatch(const double* earlier, const double* later, const SeriesLayout& b) {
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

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
double series_value_at_start(const double* words, const SeriesLayout& b, int c);
double series_value_at_end(const double* words, const SeriesLayout& b, int c);

// The largest difference over the components between the end of the
// earlier record and the start of the later one, in the file's units.
double join_mismatch(const double* earlier, const double* later, const SeriesLayout& b);

}  // namespace apophis

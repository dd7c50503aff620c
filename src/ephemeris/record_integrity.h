// Checks that a record of the self-describing file belongs in a sound
// ephemeris, driven by the file's layout: every word finite, the record's
// dates exactly where its index puts them, and each body's position
// continuous across the border with the next record.  The finiteness and the
// joins are record_checks.h's, which the seed's reader uses too; this adds
// the header's dates and the messages.  Times are JD (TDB), positions km.
#pragma once

#include <cstdint>
#include <string>

#include "ephemeris/ephemeris_format.h"
#include "ephemeris/record_checks.h"

namespace apophis::record_integrity {

// The largest jump of a body's position across the border of two records
// accepted, km per component.  Measured over every border of Debian's
// DE405 and DE200 tables, the worst joins are 2.9e-6 km (DE405) and
// 3.8e-6 km (DE200): the fits join to a few millimetres.  A metre leaves a
// margin of 260, and is still far below what a damaged record gives (a
// record from another date, a scaled record or a slipped word move a body
// by kilometres or more).
constexpr double JOIN_TOLERANCE_KM = 1e-3;

enum class Fault {
  none,
  not_finite,   // a word is NaN or infinite
  wrong_start,  // word 0 is not first start + index * span
  wrong_end,    // word 1 is not word 0 + span
  broken_join,  // a body jumps across the border with the next record
};

// The header's block of a body as record_checks.h sees it (words from 1).
SeriesLayout series_layout(const eph_format::LayoutItem& it);

struct Finding {
  Fault fault = Fault::none;
  int word = -1;        // not_finite: the first such word, 0-based as in the header
  int item = -1;        // broken_join: the layout item (0 Mercury .. 10 Sun)
  double value = 0.0;   // wrong_start/wrong_end: the date found; broken_join: the jump, km
  double expected = 0.0;  // wrong_start/wrong_end: the date expected
};

// Finiteness and the two dates of record `index` (words[0 .. record_words-1]).
Finding check_record(const double* words, const eph_format::Header& h, std::uint64_t index);

// Each body's position at the end of `before` (its last sub-interval at
// tau = +1) against the start of `after` (its first at tau = -1), the two
// records being neighbours.  Reports the body with the largest jump if that
// exceeds `tolerance_km`, and the largest jump in `worst_km` in any case.
Finding check_join(const double* before, const double* after, const eph_format::Header& h,
                   double tolerance_km, double* worst_km = nullptr);

// "record 17 (JD 2437456.5): word 230 is not finite", and the like.
std::string describe(const Finding& f, std::uint64_t index, double start_jd);

}  // namespace apophis::record_integrity

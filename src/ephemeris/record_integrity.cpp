/*
 * Judges one record by its own words, or two neighbouring records by how well their series meet,
 * and hands the verdict back as a Finding that holds no fault until a test fails. Sizes, dates and
 * block positions come from the header, with each layout item converted for the join sums. The
 * functions keep no state between calls, so the text for a Finding needs the record's index and
 * start date passed in again.
 */
#include "ephemeris/record_integrity.h"

#include <cmath>
#include <cstdio>

#include "ephemeris/record_checks.h"

namespace apophis::record_integrity {

namespace {

// Indexed by Finding::item, so the order must stay that of the header's layout items.
const char* const BODY_NAMES[BODY_COUNT] = {"Mercury", "Venus",   "the Earth-Moon barycentre",
                                            "Mars",    "Jupiter", "Saturn",
                                            "Uranus",  "Neptune", "Pluto",
                                            "the Moon", "the Sun"};

std::string number(const char* format, double v) {
  // A damaged date can be finite yet huge: 1e300 under %.9f needs over 300 characters, and
  // snprintf cuts it to 63 and the terminator.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

SeriesLayout series_layout(const eph_format::LayoutItem& it) {
  SeriesLayout s;
  s.first_word = static_cast<int>(it.start_word) + 1;  // SeriesLayout counts words from 1
  s.coefficients = static_cast<int>(it.coefficients);
  s.subintervals = static_cast<int>(it.subintervals);
  s.components = static_cast<int>(it.components);
  return s;
}

Finding check_record(const double* words, const eph_format::Header& h, std::uint64_t index) {
  Finding f;
  int bad_word = 0;
  if (!record_words_finite(words, static_cast<int>(h.record_words), bad_word)) {
    f.fault = Fault::not_finite;
    // Back to 0-based: a bad_word of 3 is words[2] and is reported as word 2.
    f.word = bad_word - 1;
    return f;
  }
  // The converter writes exact dates: whole numbers of days from a half-day
  // start, all exact in a double.
  const double start = h.first_jd + h.span_days * static_cast<double>(index);
  // Compared without a tolerance: with first_jd 2400000.5 and a span of 32, record 2 must hold
  // exactly 2400064.5.
  if (words[0] != start) {
    f.fault = Fault::wrong_start;
    f.value = words[0];
    f.expected = start;
    return f;
  }
  if (words[1] != start + h.span_days) {
    f.fault = Fault::wrong_end;
    f.value = words[1];
    f.expected = start + h.span_days;
  }
  return f;
}

Finding check_join(const double* before, const double* after, const eph_format::Header& h,
                   double tolerance_km, double* worst_km) {
  Finding f;
  double worst = 0.0;
  int worst_item = -1;
  for (int b = 0; b < BODY_COUNT; ++b) {
    const double gap =
        join_mismatch(before, after, series_layout(h.layout[static_cast<std::size_t>(b)]));
    // Written so that a NaN gap counts as the worst.
    if (!(gap <= worst)) {
      worst = gap;
      worst_item = b;
    }
  }
  if (worst_km != nullptr) *worst_km = worst;
  // A jump exactly equal to the tolerance passes.
  if (!(worst <= tolerance_km)) {
    f.fault = Fault::broken_join;
    f.item = worst_item;
    f.value = worst;
  }
  return f;
}

std::string describe(const Finding& f, std::uint64_t index, double start_jd) {
  const std::string where =
      "record " + std::to_string(index) + " (start JD " + number("%.1f", start_jd) + "): ";
  switch (f.fault) {
    case Fault::none:
      return where + "sound";
    case Fault::not_finite:
      return where + "word " + std::to_string(f.word) + " is not finite";
    case Fault::wrong_start:
      return where + "starts at JD " + number("%.9f", f.value) + ", not " +
             number("%.9f", f.expected) + " (first start + index x span)";
    case Fault::wrong_end:
      return where + "ends at JD " + number("%.9f", f.value) + ", not " +
             number("%.9f", f.expected);
    case Fault::broken_join:
      return where + "the position of " +
             (f.item >= 0 && f.item < BODY_COUNT ? BODY_NAMES[f.item] : "a body") + " jumps by " +
             number("%.6g", f.value) + " km at its border with the next record (at most " +
             number("%g", JOIN_TOLERANCE_KM) + " km)";
  }
  // Reached only by a value outside the enumerators, since each listed case returns.
  return where + "unknown fault";
}

}  // namespace apophis::record_integrity

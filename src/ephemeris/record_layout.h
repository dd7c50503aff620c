// The layout of one record of the ephemeris file, and the rearranged copy
// of it that the evaluation of all bodies at one time reads.
#pragma once

#include <array>

#include "common/common.h"

namespace apophis {

constexpr int RECORD_WORDS = 745;
constexpr int RECORD_BYTES = 8 * RECORD_WORDS;  // 5960
constexpr double RECORD_SPAN_DAYS = 32.0;

// Stored 0-based: word w of the file format is current_record[w - 1].
using EphemerisRecord = std::array<double, RECORD_WORDS>;

// Where each body's block starts (word number), its coefficients per
// component, and its sub-interval length in days.
constexpr BodyTable<int> COEF_START = {0, 2, 146, 182, 272, 302, 329, 353, 377, 395, 413, 701};
constexpr BodyTable<int> COEF_COUNT = {0, 12, 12, 15, 10, 9, 8, 8, 6, 6, 12, 15};
constexpr BodyTable<int> SUBINTERVAL_DAYS = {0, 8, 32, 16, 32, 32, 32, 32, 32, 32, 4, 32};

// The record in memory once more, rearranged for evaluating every body at
// one time (all_body_positions): in each body's block and sub-interval the x
// and y coefficients of each degree side by side, (x_0, y_0, x_1, y_1, ...),
// then the z coefficients.  The bodies with a single 32-day sub-interval
// all share one tau, and go in pairs for z as well: the body of a pair with
// more coefficients (Z_PARTNER[b] != 0) holds both z series interleaved,
// (zA_0, zB_0, zA_1, zB_1, ..., then the rest of its own), and its partner
// holds no z.  Every group starts on an even word, so that with 16-byte
// alignment one SSE2 load takes a pair.  The reader rebuilds it from
// current_record whenever it reads a record.
constexpr BodyTable<int> Z_PARTNER = {0, 0, 0, 0, JUPITER, 0, URANUS, 0, PLUTO, 0, 0, VENUS};
constexpr bool holds_no_z(int b) {
  for (int lead = 1; lead <= BODY_COUNT; ++lead) {
    if (Z_PARTNER[lead] == b) return true;
  }
  return false;
}
constexpr int z_words(int b) {
  if (holds_no_z(b)) return 0;
  return COEF_COUNT[b] + (Z_PARTNER[b] != 0 ? COEF_COUNT[Z_PARTNER[b]] : 0);
}
constexpr int paired_stride(int b) { return (2 * COEF_COUNT[b] + z_words(b) + 1) / 2 * 2; }
constexpr BodyTable<int> PAIRED_START = [] {
  BodyTable<int> start{};
  int word = 0;
  for (int b = 1; b <= BODY_COUNT; ++b) {
    start[b] = word;
    word += 32 / SUBINTERVAL_DAYS[b] * paired_stride(b);
  }
  return start;
}();
constexpr int PAIRED_WORDS =
    PAIRED_START[SUN] + 32 / SUBINTERVAL_DAYS[SUN] * paired_stride(SUN);
static_assert([] {
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const int partner = Z_PARTNER[b];
    if (partner != 0 && (SUBINTERVAL_DAYS[b] != 32 || SUBINTERVAL_DAYS[partner] != 32 ||
                         COEF_COUNT[partner] > COEF_COUNT[b])) {
      return false;
    }
  }
  return true;
}(), "z pairs: two single-sub-interval bodies, the one with more coefficients leading");
struct PairedRecord {
  alignas(16) std::array<double, PAIRED_WORDS> words;
};
void pair_record(const EphemerisRecord& record, PairedRecord& paired);

}  // namespace apophis

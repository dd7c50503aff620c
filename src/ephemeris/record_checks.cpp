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

}  // namespace apophis

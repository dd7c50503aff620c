/*
 * Prints a double in fixed point into the caller's buffer, through the 128-bit digit writer when
 * value and precision fit it and through snprintf otherwise.
 */
#include "common/fixed_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace apophis {

int fixed_text(double x, int decimals, char (&text)[FIXED_TEXT_CAPACITY]) {
  const int p = decimals < 0 ? 0 : (decimals > FIXED_TEXT_MAX_DECIMALS ? FIXED_TEXT_MAX_DECIMALS : decimals);
  // Written as a negated comparison so that NaN, like the infinities, goes to snprintf.
  if (!(std::fabs(x) < FIXED_TEXT_FAST_LIMIT) || p > FIXED_TEXT_FAST_DECIMALS) {
    return std::snprintf(text, sizeof text, "%.*f", p, x);
  }
  char digits[FIXED_DIGITS_CAPACITY];
  char* const end = digits + sizeof digits;
  const char* q = fixed_digits(x, p, end);
  const auto length = static_cast<int>(end - q);
  std::memcpy(text, q, static_cast<std::size_t>(length));
  text[length] = '\0';
  return length;
}

}  // namespace apophis

/*
 * Converts minor-planet designations between their packed and readable forms by checking each
 * character's place and range before computing. Each pair of functions accepts the same range in
 * both directions, and the output string is assigned only on success, so a caller may rely on it
 * being unchanged after false.
 */
#include "observations/designation.h"

namespace apophis::obs {

namespace {

constexpr std::string_view BASE62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// False for an empty text, which also protects the front() call in pack_number.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// 0-9 as digits, 10-35 as A-Z, 36-61 as a-z; -1 otherwise.
int base62_digit(char c) {
  const std::size_t k = BASE62.find(c);
  return k == std::string_view::npos ? -1 : static_cast<int>(k);
}

}  // namespace

bool unpack_number(std::string_view p, std::string& out) {
  if (p.size() != 5) return false;
  long value = 0;
  if (p[0] == '~') {
    for (char c : p.substr(1)) {
      const int d = base62_digit(c);
      if (d < 0) return false;
      value = value * 62 + d;
    }
    value += 620000;
  } else {
    const int lead = base62_digit(p[0]);
    if (lead < 0 || !all_digits(p.substr(1))) return false;
    // The largest value here is 'z' with 9999, 61 * 10000 + 9999 = 619999, just below the start of
    // the '~' form.
    value = lead * 10000L + std::stol(std::string(p.substr(1)));
    if (value == 0) return false;
  }
  out = std::to_string(value);
  return true;
}

bool pack_number(std::string_view u, std::string& out) {
  // At most nine digits fit a 32-bit long, so std::stol cannot overflow. Refusing a leading zero
  // leaves one spelling per number and excludes zero.
  if (!all_digits(u) || u.size() > 9 || u.front() == '0') return false;
  const long value = std::stol(std::string(u));
  if (value < 100000) {
    out = std::string(5 - u.size(), '0') + std::string(u);
  } else if (value < 620000) {
    // 100345 splits into 10, written 'A', and 345, padded to "0345".
    const std::string rest = std::to_string(value % 10000);
    out = std::string(1, BASE62[static_cast<std::size_t>(value / 10000)]) + std::string(4 - rest.size(), '0') + rest;
  } else {
    long v = value - 620000;
    // Four base-62 digits hold 14776336 values, so the last number that can be packed is 15396335.
    if (v >= 62L * 62 * 62 * 62) return false;
    std::string digits(4, '0');
    for (int k = 3; k >= 0; --k) {
      digits[static_cast<std::size_t>(k)] = BASE62[static_cast<std::size_t>(v % 62)];
      v /= 62;
    }
    out = "~" + digits;
  }
  return true;
}

bool unpack_provisional(std::string_view p, std::string& out) {
  if (p.size() != 7 || (p[0] < 'A' || p[0] > 'L') || !all_digits(p.substr(1, 2)) || !is_upper(p[3]) ||
      !is_upper(p[6]) || p[3] == 'I' || p[3] == 'Z' || p[6] == 'I' || base62_digit(p[4]) < 0 ||
      !all_digits(p.substr(5, 1))) {
    return false;
  }
  const int century = 10 + (p[0] - 'A');
  // The cycle's tens are one base-62 digit and its units a decimal one, so it runs from 0 to 61 *
  // 10 + 9 = 619. Zero is left out of the readable form.
  const int cycle = base62_digit(p[4]) * 10 + (p[5] - '0');
  out = std::to_string(century) + std::string(p.substr(1, 2)) + " " + p[3] + p[6];
  if (cycle > 0) out += std::to_string(cycle);
  return true;
}

bool pack_provisional(std::string_view u, std::string& out) {
  if (u.size() < 7 || !all_digits(u.substr(0, 4)) || u[4] != ' ' || !is_upper(u[5]) || !is_upper(u[6]) ||
      u[5] == 'I' || u[5] == 'Z' || u[6] == 'I') {
    return false;
  }
  const int century = std::stoi(std::string(u.substr(0, 2)));
  if (century < 10 || century > 21) return false;
  int cycle = 0;
  if (u.size() > 7) {
    if (!all_digits(u.substr(7)) || u[7] == '0' || u.size() > 10) return false;
    cycle = std::stoi(std::string(u.substr(7)));
    if (cycle > 619) return false;
  }
  // For "2004 MN4", century 20 gives 'K', the year "04", then 'M', cycle 4 as "04" and last 'N':
  // K04M04N. The second letter moves behind the cycle.
  out = std::string(1, static_cast<char>('A' + century - 10)) + std::string(u.substr(2, 2)) + u[5] +
        BASE62[static_cast<std::size_t>(cycle / 10)] + static_cast<char>('0' + cycle % 10) + u[6];
  return true;
}

}  // namespace apophis::obs

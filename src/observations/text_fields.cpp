/*
 * Turns slices of text lines into numbers and UTC epochs, and epochs back into text. An ISO time
 * is checked for layout, split into fields by the number parsers, then built by epoch_day and
 * set_clock_time in that order, because the day's length in seconds scales the fraction.
 * format_iso_epoch reverses this with the same day length. The number parsers write their outputs
 * only on success, and nothing is kept between calls.
 */
#include "observations/text_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "time/time_text.h"
#include "time/utc.h"

namespace apophis::obs {

// Columns 1 to 5 become substr(0, 5). A last column past the end only shortens the result, but a
// first column more than one past the end makes substr throw std::out_of_range.
std::string_view columns(std::string_view line, int first, int last) {
  return line.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

// Strips blanks only, so a tab stays; the result still points into the caller's text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

bool parse_digits(std::string_view s, int& value) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
  // overflow.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

bool parse_decimal(std::string_view s, double& value, int& decimals) {
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  int digits = 0;
  int after = -1;  // digits after the point; -1 = no point
  for (char c : body) {
    if (c == '.') {
      if (after >= 0) return false;
      after = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (after >= 0) ++after;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  std::string_view number = s;
  // from_chars accepts a leading minus but not a plus.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  double v = 0.0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
  value = v;
  // "12.50" gives 2; "98086754." and "98086754" both give 0.
  decimals = after < 0 ? 0 : after;
  return true;
}

bool parse_float(std::string_view s, double& value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || s.front() == ' ') return false;
  double v = 0.0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  // from_chars also reads "inf" and "nan", hence the finite test; ptr short of the end means
  // trailing text.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool epoch_day(int year, int month, int day, UtcEpoch& epoch, std::string& why) {
  if (month < 1 || month > 12) {
    why = "month " + std::to_string(month) + " is not 1-12";
    return false;
  }
  if (day < 1 || day > days_in_month(year, month)) {
    why = "day " + std::to_string(day) + " does not exist in " + std::to_string(year) + "-" +
          (month < 10 ? "0" : "") + std::to_string(month);
    return false;
  }
  epoch.mjd_day = mjd_from_calendar_date(year, month, day);
  // The epoch stands at 0h until set_clock_time fills in the fraction.
  epoch.fraction = 0.0;
  return true;
}

bool set_clock_time(int hour, int minute, double second, UtcEpoch& epoch, std::string& why) {
  // Written as a negated comparison so that a NaN is refused too.
  if (hour > 23 || minute > 59 || !(second >= 0.0)) {
    why = "clock time out of range";
    return false;
  }
  double day_seconds = 86400.0;
  // Before 1972 there is no leap-second table: every day is 86400 s here.
  if (!utc_day_seconds(static_cast<double>(epoch.mjd_day), day_seconds)) day_seconds = 86400.0;
  // 86340 s is 23:59:00, so the last minute has 60 s on an ordinary day and 86401 - 86340 = 61 s
  // on one with a leap second, which admits 23:59:60.5.
  const double limit = hour == 23 && minute == 59 ? day_seconds - 86340.0 : 60.0;
  if (second >= limit) {
    why = second >= 60.0 && limit > 60.0 ? "seconds beyond the leap second"
          : second >= 60.0              ? "seconds 60 or more on a day without a leap second"
                                        : "seconds out of range";
    return false;
  }
  epoch.fraction = (hour * 3600.0 + minute * 60.0 + second) / day_seconds;
  return true;
}

bool parse_iso_epoch(std::string_view s, UtcEpoch& epoch, int& second_decimals, std::string& why) {
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  // YYYY-MM-DDThh:mm:ss
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':') {
    why = "time " + quoted(s) + " is not YYYY-MM-DDThh:mm:ss[.sss]";
    return false;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  // The two seconds digits are tested one by one because parse_decimal alone would take "+5" or
  // "5." there; requiring a point after them keeps out a third whole digit.
  if (!parse_digits(s.substr(0, 4), year) || !parse_digits(s.substr(5, 2), month) ||
      !parse_digits(s.substr(8, 2), day) || !parse_digits(s.substr(11, 2), hour) ||
      !parse_digits(s.substr(14, 2), minute) || s[17] < '0' || s[17] > '9' || s[18] < '0' ||
      s[18] > '9' || (s.size() > 19 && s[19] != '.') ||
      !parse_decimal(s.substr(17), second, second_decimals)) {
    why = "time " + quoted(s) + " is not YYYY-MM-DDThh:mm:ss[.sss]";
    return false;
  }
  std::string reason;
  // The date goes first, since set_clock_time reads epoch.mjd_day. If the clock time then fails,
  // epoch is left at 0h of the new date.
  if (!epoch_day(year, month, day, epoch, reason) ||
      !set_clock_time(hour, minute, second, epoch, reason)) {
    why = "time " + quoted(s) + ": " + reason;
    return false;
  }
  return true;
}

std::string unprintable(std::string_view line, bool tabs) {
  // A branch-free scan first (the compiler vectorises it): the readers
  // check every character of every line, and almost all are fine.
  unsigned outside = 0;
  // The subtraction is unsigned: codes below 32 wrap to huge values and 127 gives 95, so one
  // comparison tests both ends of the range.
  for (char ch : line) outside |= static_cast<unsigned>(static_cast<unsigned char>(ch) - 32u > 94u);
  if (outside == 0) return {};
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c >= 32 && c <= 126) || (tabs && c == '\t')) continue;
    return "character " + std::to_string(c) + " in column " + std::to_string(i + 1) + " is not printable ASCII" +
           (c == '\r' ? " (a CR: the file has DOS line ends)" : "");
  }
  // Reached when tabs are allowed and were the only characters the scan flagged.
  return {};
}

double power_of_ten(int k) {
  static constexpr double TABLE[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // A k outside the table is clamped to its ends: -3 gives 1e0 and 25 gives 1e22.
  return TABLE[k < 0 ? 0 : (k > 22 ? 22 : k)];
}

std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '\'';
  q.append(s);
  q += '\'';
  return q;
}

}  // namespace apophis::obs

namespace apophis::obs {

std::string format_iso_epoch(const UtcEpoch& epoch, int decimals) {
  long long unit = 1;
  for (int k = 0; k < decimals; ++k) unit *= 10;
  int day = epoch.mjd_day;
  double day_seconds = 86400.0;
  if (!utc_day_seconds(static_cast<double>(day), day_seconds)) day_seconds = 86400.0;
  // Rounding once, to a whole count of the smallest printed unit, lets integer arithmetic do every
  // carry. With no decimals, a fraction of 0.999999 is 86399.91 s, rounds to 86400 and becomes
  // 00:00:00 of the next day.
  long long units = std::llround(epoch.fraction * day_seconds * static_cast<double>(unit));
  const long long day_units = static_cast<long long>(day_seconds) * unit;
  if (units >= day_units) {
    units -= day_units;
    ++day;
  }
  int year = 0, month = 0, dom = 0;
  calendar_date_from_mjd(day, year, month, dom);
  int hour = 23, minute = 59;
  long long second_units = 0;
  // Only a day with a leap second gets here. With three decimals, 86400500 units print as
  // 23:59:60.500, where the plain division would give hour 24.
  if (units >= 86400 * unit) {
    second_units = 60 * unit + (units - 86400 * unit);
  } else {
    hour = static_cast<int>(units / (3600 * unit));
    minute = static_cast<int>(units / (60 * unit) % 60);
    second_units = units % (60 * unit);
  }
  char buf[64];
  if (decimals == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02lld", year, month, dom, hour, minute,
                  second_units);
  } else {
    // The decimals are zero-padded to their full width, so 60 units of a thousandth print as
    // ".060".
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02lld.%0*lld", year, month, dom, hour, minute,
                  second_units / unit, decimals, second_units % unit);
  }
  return buf;
}

}  // namespace apophis::obs

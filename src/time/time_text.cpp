/*
 * Turns text into MJDs and back, with whole days handled by integer calendar arithmetic and the
 * time of day as a fraction of that day. parse_time chooses between the ISO and Julian Date
 * parsers, while format_iso_time runs the ISO path in reverse. Both directions take the length of
 * a UTC day from utc_day_seconds, the parser dividing by it and the formatter multiplying by it,
 * so a day of 86401 s reads and prints consistently. Results are written to the caller's MJD or
 * string once the checks have passed.
 */
#include "time/time_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/common.h"

namespace apophis {

namespace {

constexpr int MJD_OF_CIVIL_EPOCH = -678881;  // MJD of 0000-03-01, the start of the era count

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string quoted(std::string_view text) {
  std::string q;
  q.reserve(text.size() + 2);
  q += '"';
  q.append(text);
  q += '"';
  return q;
}

// Reads exactly `count` decimal digits at text[pos].
bool read_digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  // This bound comes before any indexing, so callers may ask for digits beyond the end of a short
  // text. On failure `value` may hold a partial number.
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t k = pos; k < pos + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    value = value * 10 + (text[k] - '0');
  }
  return true;
}

bool all_digits(std::string_view s) {
  // Empty counts as a failure, which is what refuses a bare "JD" and a trailing dot as in "30.".
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// Days from civil dates in 400-year eras of 146097 days, the year counted
// from March so that the leap day ends it.
int mjd_from_calendar_date(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  // Integer division truncates toward zero, so negative years are moved down by 399 first to get
  // the floor: y = -1 gives era -1 and yoe 399, not a negative yoe.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;                                   // [0, 399]
  // With months counted from March as 0, (153 * m + 2) / 5 gives the days before month m: 31 for
  // April (m = 1), 61 for May (m = 2).
  const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096]
  return era * 146097 + doe + MJD_OF_CIVIL_EPOCH;
}

void calendar_date_from_mjd(int mjd_day, int& year, int& month, int& day) {
  const int z = mjd_day - MJD_OF_CIVIL_EPOCH;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // The leap days are taken out before dividing by 365. On doe 1460, the first leap day of the
  // era, 1460 / 365 would give year 4, but (1460 - 1) / 365 gives 3, the March year that day
  // closes.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula above: doy 30 gives 152 / 153 = 0 (March), doy 31 gives 157 / 153 =
  // 1 (April).
  const int mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

int days_in_month(int year, int month) {
  static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // `month` must be 1 to 12, since it indexes the table unchecked.
  return lengths[month - 1];
}

bool parse_iso_time(std::string_view text, TimeScale scale, double& mjd, std::string& error) {
  const std::string expected =
      "expected a date as YYYY-MM-DD, YYYY-MM-DDThh:mm or YYYY-MM-DDThh:mm:ss[.fff]";
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0.0;
  // The order matters: the length test has to precede text[4] and text[7].
  if (!read_digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
      !read_digits(text, 5, 2, month) || text[7] != '-' || !read_digits(text, 8, 2, day)) {
    error = "bad time " + quoted(text) + ": " + expected;
    return false;
  }
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || text.size() < 16 || !read_digits(text, 11, 2, hour) ||
        text[13] != ':' || !read_digits(text, 14, 2, minute)) {
      error = "bad time " + quoted(text) + ": " + expected;
      return false;
    }
    if (text.size() > 16) {
      // A text of exactly 17 characters yields an empty `sec` here, which the size test below
      // refuses.
      const std::string_view sec = text.substr(17);
      const std::size_t dot = sec.find('.');
      const bool well_formed = text[16] == ':' && sec.size() >= 2 &&
                               all_digits(sec.substr(0, dot)) && (dot == std::string_view::npos ? sec.size() == 2 : dot == 2) &&
                               (dot == std::string_view::npos || all_digits(sec.substr(dot + 1)));
      if (!well_formed) {
        error = "bad time " + quoted(text) + ": " + expected;
        return false;
      }
      std::from_chars(sec.data(), sec.data() + sec.size(), second);
    }
  }
  // The month range is tested before days_in_month is called, which relies on it.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    error = "bad time " + quoted(text) + ": no such date";
    return false;
  }
  if (hour > 23 || minute > 59) {
    error = "bad time " + quoted(text) + ": hours run from 00 to 23 and minutes from 00 to 59";
    return false;
  }
  const int mjd_day = mjd_from_calendar_date(year, month, day);
  double day_length = SECONDS_PER_DAY;
  if (scale == TimeScale::UTC && !utc_day_seconds(mjd_day, day_length)) {
    error = "bad time " + quoted(text) + ": UTC before 1972 is not supported (no leap-second table)";
    return false;
  }
  // A leap second adds 60.x only to the last minute of its day.
  const bool last_minute = hour == 23 && minute == 59;
  const double second_limit = last_minute ? 60.0 + (day_length - SECONDS_PER_DAY) : 60.0;
  if (!(second < second_limit)) {
    // On a day with a leap second the limit is 61, so a value below 61 that still fails here means
    // the day has none.
    const bool missed_leap = scale == TimeScale::UTC && last_minute && second < 61.0;
    error = "bad time " + quoted(text) +
            (missed_leap ? ": no leap second ends this UTC day, so its last minute has no second 60"
                         : second_limit > 60.0 ? ": seconds must be below 61 (this minute has a leap second)"
                                               : ": seconds must be below 60");
    return false;
  }
  const double seconds_of_day = 60.0 * (60.0 * hour + minute) + second;
  // Dividing by the real day length means noon on an 86401 s day is 43200 / 86401, slightly under
  // one half.
  mjd = mjd_day + seconds_of_day / day_length;
  return true;
}

bool parse_julian_date(std::string_view text, double& mjd, std::string& error) {
  std::string_view digits = text;
  if (digits.substr(0, 2) == "JD") digits.remove_prefix(2);
  const std::size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : digits.substr(dot + 1);
  // Nine digits at most keep the whole part well inside both long long and the exact integers of a
  // double.
  if (!all_digits(whole) || whole.size() > 9 || (dot != std::string_view::npos && !all_digits(fraction))) {
    error = "bad time " + quoted(text) +
            ": expected an ISO date (2029-04-13T18:00) or a Julian Date (JD2462240.5 or 2462240.5)";
    return false;
  }
  // Integer and fraction apart, so that the MJD keeps the microseconds that
  // a JD in one double (unit in the last place 40 us) would lose.
  long long jd_day = 0;
  std::from_chars(whole.data(), whole.data() + whole.size(), jd_day);
  double f = 0.0;
  if (!fraction.empty()) {
    const std::string decimal = "0." + std::string(fraction);
    std::from_chars(decimal.data(), decimal.data() + decimal.size(), f);
  }
  // MJD = JD - 2400000.5, split as (day - 2400001) + (f + 0.5): 2462240.5 gives 62239 + 1.0 =
  // 62240.
  mjd = static_cast<double>(jd_day - 2400001) + (f + 0.5);
  return true;
}

bool parse_time(std::string_view text, TimeScale scale, double& mjd, std::string& error) {
  const bool iso = text.size() > 4 && text[4] == '-' && text[0] >= '0' && text[0] <= '9';
  double t = 0.0;
  if (iso) {
    if (!parse_iso_time(text, scale, t, error)) return false;
  } else {
    if (!parse_julian_date(text, t, error)) return false;
    double check = 0.0;
    // The converted value is discarded; the call serves to refuse times before 1972, which the ISO
    // parser checks for itself. Working on `t` keeps `mjd` untouched when this fails.
    if (scale == TimeScale::UTC && !utc_to_tai(t, check)) {
      error = "bad time " + quoted(text) + ": UTC before 1972 is not supported (no leap-second table)";
      return false;
    }
  }
  mjd = t;
  return true;
}

bool format_iso_time(double mjd, TimeScale scale, int decimals, std::string& out) {
  // The limit of 9 decimals keeps the unit counts below, at most about 8.6e13, within 64 bits.
  if (!std::isfinite(mjd) || decimals < 0 || decimals > 9) return false;
  double day = std::floor(mjd);
  double day_length = SECONDS_PER_DAY;
  if (scale == TimeScale::UTC && !utc_day_seconds(day, day_length)) return false;
  static const double first_day = mjd_from_calendar_date(1, 1, 1);
  static const double last_day = mjd_from_calendar_date(9999, 12, 31);
  // Must precede the integer casts and the four-digit year field, which both depend on a bounded
  // day.
  if (day < first_day || day > last_day) return false;
  std::int64_t unit = 1;
  for (int k = 0; k < decimals; ++k) unit *= 10;
  // The seconds of the day in units of the last decimal, rounded half up.
  std::int64_t units = static_cast<std::int64_t>(std::floor((mjd - day) * day_length * static_cast<double>(unit) + 0.5));
  const std::int64_t day_units = static_cast<std::int64_t>(day_length) * unit;
  // The carry compares with the true day length, so on a leap-second day 23:59:60.996 at two
  // decimals gives 8640100 units and becomes 00:00:00.00 of the next day.
  if (units >= day_units) {  // rounded up into the next day
    units -= day_units;
    day += 1.0;
    if (day > last_day) return false;
  }
  int year = 0, month = 0, dom = 0;
  calendar_date_from_mjd(static_cast<int>(day), year, month, dom);
  int hour = 23, minute = 59;
  std::int64_t second_units = 0;
  const std::int64_t normal_units = 86400 * unit;
  if (units >= normal_units) {
    // Dividing here would give hour 24, so 23:59 is kept and the excess goes to the seconds:
    // 86400.5 s at one decimal is 864005 units, giving 600 + 5 = 605, printed as 60.5.
    second_units = 60 * unit + (units - normal_units);  // 23:59:60.x
  } else {
    hour = static_cast<int>(units / (3600 * unit));
    minute = static_cast<int>(units / (60 * unit) % 60);
    second_units = units % (60 * unit);
  }
  // "%04d-%02d-%02dT%02d:%02d:%02lld[.%0*lld]" written digit by digit (a
  // table writes one such cell a row): every field is in its range here.
  char buf[32];
  // The longest text is 19 characters plus a dot and 9 decimals, 29 in all, so it fits. No
  // terminator is written; the length passed to assign ends it.
  char* q = buf;
  // Fills the field from its last digit backwards, padding with zeros; a value too wide for
  // `digits` would lose its leading digits.
  const auto put = [&q](std::int64_t value, int digits) {
    for (int k = digits - 1; k >= 0; --k) {
      q[k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    q += digits;
  };
  put(year, 4);
  *q++ = '-';
  put(month, 2);
  *q++ = '-';
  put(dom, 2);
  *q++ = 'T';
  put(hour, 2);
  *q++ = ':';
  put(minute, 2);
  *q++ = ':';
  put(second_units / unit, 2);
  if (decimals > 0) {
    *q++ = '.';
    // The padding matters here: 3805 units at two decimals must print as 38.05, not 38.5.
    put(second_units % unit, decimals);
  }
  out.assign(buf, static_cast<std::size_t>(q - buf));
  return true;
}

}  // namespace apophis

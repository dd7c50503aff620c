#include "time/calendar.h"

#include <cmath>

#include "common/common.h"

namespace apophis {

namespace {

// Days are counted from 1900 March 1 in four-year cycles, so February, with
// its leap day, falls at the end of each year and of each cycle.
constexpr double CYCLE_DAYS = 1461.0;
constexpr double INV_CYCLE_DIVISOR = 1.0 / 1461.01;  // keeps the cycle's last day in the cycle
constexpr double INV_YEAR_DAYS = 1.0 / 365.25;
constexpr double INV_MONTH_FACTOR = 1.0 / 30.6;
constexpr double INV_3600 = 1.0 / 3600.0;
constexpr double INV_60 = 1.0 / 60.0;
constexpr double INV_24 = 1.0 / 24.0;
constexpr double SECONDS_CARRY = 59.999;  // a clock reading of 60 s rolls into the next minute

}  // namespace

// fmod(x, 1), exactly: x - trunc(x) needs no rounding (below 1 it is x, at
// 1 or more trunc(x) lies within a factor 2 of x), and fmod's result, zero
// included, has the sign of x.
double fractional_part(double x) { return std::copysign(x - std::trunc(x), x); }

void seconds_to_hms(double s, int& hour, int& minute, double& seconds) {
  double x = s * INV_3600;
  hour = static_cast<int>(x);
  x = fractional_part(x) * 60.0;
  minute = static_cast<int>(x);
  seconds = fractional_part(x) * 60.0;
  if (seconds > SECONDS_CARRY) {
    seconds = 0.0;
    minute = minute + 1;
  }
  // No carry from the hour into the date: 24 h can come out.
  if (minute > 59) {
    minute = minute - 60;
    hour = hour + 1;
  }
}

void mjd_to_calendar(double t, int& day, int& month, int& year, int& hour, int& minute,
                     double& seconds) {
  const double sod = fractional_part(t) * SECONDS_PER_DAY;
  const double n = std::trunc(t);
  const double d = n - CALENDAR_BASE_MJD;
  const double q = std::trunc(d * INV_CYCLE_DIVISOR);
  const double dc = d - CYCLE_DAYS * q;
  const double y = std::trunc(dc * INV_YEAR_DAYS);
  year = static_cast<int>(1900.0 + 4.0 * q + y);
  if (dc == CYCLE_DAYS) {
    month = 2;
    day = 29;
  } else {
    const double dd = dc - 365.0 * y;
    const double m = std::trunc((dd - 0.5) * INV_MONTH_FACTOR) + 3.0;
    day = static_cast<int>(dd - std::trunc(m * 30.6 - 91.3));
    month = static_cast<int>(m);
    if (month > 12) {
      month = month - 12;
      year = year + 1;
    }
  }
  seconds_to_hms(sod, hour, minute, seconds);
}

double calendar_to_mjd(int day, int month, int year, int hour, int minute, double seconds) {
  if (year < 85) {
    year = year + 2000;
  }
  if (year < 100) {
    year = year + 1900;
  }
  int y = year - 1900;
  int k = month - 3;
  if (k < 0) {
    k = k + 12;
    y = y - 1;
  }
  const int days = (y * 365 + CALENDAR_BASE_MJD) +
                   (y / 4 + static_cast<int>(30.6 * k + 0.5) + day);
  return days + (hour + (minute + seconds * INV_60) * INV_60) * INV_24;
}

}  // namespace apophis

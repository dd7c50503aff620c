// Times as text: ISO 8601 calendar dates and clock times and Julian Dates,
// read and written on a given time scale.  Times are MJDs (days) on that
// scale; see utc.h for how a UTC MJD counts a day that ends in a leap second.
//
// Accepted input (the proleptic Gregorian calendar, years 0001-9999):
//   2029-04-13             0h of the day
//   2029-04-13T18:00       hours and minutes
//   2029-04-13T18:00:30.5  seconds with any number of decimals
//   JD2462240.5 or 2462240.5   a Julian Date (a plain number is a JD)
// A blank may stand for the T.  On UTC, 23:59:60.x is accepted on the days
// that end in a leap second and refused on the others; UTC before 1972 is
// refused (utc.h).
//
// Output: "2029-04-13T21:44:38.75", rounded to the nearest unit of the last
// decimal, with every carry done (59.996 s to the next minute, 23:59:59.996
// to the next day, and 23:59:60.x kept on a leap-second day).
#pragma once

#include <string>
#include <string_view>

#include "time/utc.h"

namespace apophis {

// MJD of 0h of a proleptic Gregorian date (any year, month 1-12, day 1-31
// unchecked) and back.
int mjd_from_calendar_date(int year, int month, int day);
void calendar_date_from_mjd(int mjd_day, int& year, int& month, int& day);

// Days in a month of the Gregorian calendar.
int days_in_month(int year, int month);

// Text to an MJD on `scale`.  On failure returns false, leaves mjd untouched
// and says why in `error` (which quotes the text).
bool parse_iso_time(std::string_view text, TimeScale scale, double& mjd, std::string& error);
bool parse_julian_date(std::string_view text, double& mjd, std::string& error);
// Either form: ISO when the text has a '-' after its first digit, else a JD.
bool parse_time(std::string_view text, TimeScale scale, double& mjd, std::string& error);

// An MJD on `scale` as ISO text with `decimals` (0-9) digits of seconds;
// false for UTC before 1972, a non-finite time or a year outside 0001-9999.
bool format_iso_time(double mjd, TimeScale scale, int decimals, std::string& out);

}  // namespace apophis

// MJD <-> calendar date and clock time, valid for the Gregorian calendar
// from 1900 March 1 to 2100 February 28.
#pragma once

namespace apophis {

constexpr int CALENDAR_BASE_MJD = 15078;  // 1900 February 28

void mjd_to_calendar(double t, int& day, int& month, int& year, int& hour, int& minute,
                     double& seconds);
void seconds_to_hms(double s, int& hour, int& minute, double& seconds);
double fractional_part(double x);
double calendar_to_mjd(int day, int month, int year, int hour, int minute, double seconds);

}  // namespace apophis

// A UTC epoch as the observation files give it, in two parts so that the
// day fraction keeps every decimal the file wrote: the MJD of 0h UTC of the
// day and the fraction of that UTC day.  On a day that ends in a leap second
// the fraction counts over its 86401 s, as time/utc.h does; mjd() is then the
// UTC MJD of time/utc.h, ready for utc_to_tai / convert_time.
#pragma once

namespace apophis::obs {

struct UtcEpoch {
  int mjd_day = 0;        // MJD of 0h UTC of the day
  double fraction = 0.0;  // fraction of that UTC day, [0, 1)

  double mjd() const { return static_cast<double>(mjd_day) + fraction; }  // UTC MJD
  double jd() const { return mjd() + 2400000.5; }  // UTC Julian Date (one double)
};

}  // namespace apophis::obs

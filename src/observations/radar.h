// Radar astrometry: JPL's small-body radar table as the data package ships
// it, tab-separated, one measurement a line, '#' lines are comments:
//   1 object, 2 UTC "YYYY-MM-DD hh:mm:ss" at which the echo is received,
//   3 value, 4 its 1-sigma, 5 unit ("us" round-trip delay in microseconds,
//   "Hz" Doppler shift in hertz), 6 transmitter frequency (MHz),
//   7 receiver code, 8 transmitter code, 9 bounce point ('C' centre of mass:
//   the value is already reduced to the body's centre; 'P' peak power).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "observations/utc_epoch.h"

namespace apophis::obs {

enum class RadarKind { Delay, Doppler };

struct RadarObservation {
  std::string object;          // as given
  UtcEpoch time;               // UTC at which the echo is received
  RadarKind kind = RadarKind::Delay;
  double value = 0.0;          // Delay: round-trip delay, us; Doppler: shift, Hz (> 0 approaching)
  double sigma = 0.0;          // 1-sigma, same unit as value
  double frequency_mhz = 0.0;  // transmitter frequency, MHz
  std::string receiver;        // MPC code of the receiver
  std::string transmitter;     // MPC code of the transmitter
  char bounce_point = 'C';     // 'C' centre of mass, 'P' peak power
  std::uint32_t flags = 0;     // ObservationFlag bits (optical.h)
  int source = 0;              // caller's file index
  int line = 0;                // line in the file
};

// Throws DataError with the file and line on any fault: wrong field count, a
// bad time, a non-numeric or non-finite value, a sigma <= 0, an unknown unit
// or bounce point, a frequency <= 0, a blank station code.
std::vector<RadarObservation> read_radar_file(const std::string& path, int source = 0);

}  // namespace apophis::obs

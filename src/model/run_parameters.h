// The fixed parameters of the run.  All times are MJDs on the UTC scale: the
// integrator works in UTC and the force model converts to TT and TDB itself.
#pragma once

#include "common/common.h"

namespace apophis {

constexpr double EPOCH_MJD = 53442.0;         // epoch of the elements, time of the initial state
constexpr double REPORT_START_MJD = 54467.0;  // output times are this plus whole intervals, from one on
constexpr double REPORT_END_MJD = 65424.5;    // the run stops after the first output time not below this
constexpr double OUTPUT_INTERVAL = 1.0;       // day
constexpr double INITIAL_STEP = 1.0;          // day: the fixed steps and the first adaptive step
constexpr double ABSOLUTE_MAGNITUDE_H = 19.7;
constexpr double SLOPE_PARAMETER_G = 0.25;

// Osculating heliocentric ecliptic J2000 elements of 99942 Apophis at EPOCH_MJD.
constexpr OrbitalElements INITIAL_ELEMENTS = {
    {0.922377951, 0.191054854, 3.3309207},       // a [AU], e, i [deg]
    {204.4721548, 126.3839707, 183.9470916},     // node, peri, M [deg]
};

constexpr double REPORT_DISTANCE_LIMIT = 15.0;  // AU: no line at or beyond this distance
constexpr double STEP_END_TOLERANCE = 1e-8;     // day
constexpr double CALENDAR_NUDGE = 1e-7;         // day, added before the calendar conversion

}  // namespace apophis

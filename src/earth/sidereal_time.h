// Greenwich sidereal time (IAU 1982) and the rotation from the J2000 frame
// to the Earth-fixed frame of the true equator of date.  T is a UTC MJD; S is
// an offset in seconds added to T for the rotation angle only (pass UT1-UTC
// to rotate at UT1).  Polar motion is not applied.
#pragma once

#include "common/common.h"

namespace apophis {

// Greenwich mean sidereal time at T + S/86400, radians in [0, 2pi).
double mean_sidereal_time(double t_utc, double s);

// Mean sidereal time plus the equation of the equinoxes (nutation at TT).
// The sum is not reduced, so it may lie just outside [0, 2pi).
double apparent_sidereal_time(double t_utc, double s);

// R = R3(apparent sidereal time).
void earth_rotation_matrix(double t_utc, double s, Mat3& r);

// M turns J2000 mean equatorial coordinates into Earth-fixed coordinates
// (z to the true pole of date, x to Greenwich).  The TDB time at which the
// precession-nutation matrix was taken is written to t_tdb.
void earth_orientation_matrix(double t_utc, double s, double& t_tdb, Mat3& m);

}  // namespace apophis

// Barycentric body positions from the record in memory, the split of the
// Earth-Moon barycentre, and the heliocentric Earth.  Times are MJD (TDB).
#pragma once

#include "common/common.h"

namespace apophis {

constexpr double KM_TO_AU = 6.6845871226705985e-9;
constexpr double MOON_MASS_FRACTION = 0.01215058143522694;

// Body b as the file holds it (3 = Earth-Moon barycentre, 10 = geocentric Moon).
void body_state(int b, double t, Vec3& position, Vec3& velocity);
void earth_and_moon(double t, Vec3& earth_pos, Vec3& earth_vel, Vec3& moon_pos, Vec3& moon_vel);
void earth_heliocentric(double t, Vec3& position, Vec3& velocity);

// The force model's path: the barycentric positions of all eleven bodies at
// one time, 3 being the Earth and 10 the Moon (as earth_and_moon gives them)
// and the others as body_state gives them, bit for bit, without the
// velocities.  Entry 0 is left as it is.
void all_body_positions(double t, BodyTable<Vec3>& positions);

// earth_heliocentric's position, bit for bit, from the sums of
// all_body_positions for the Sun, the barycentre and the Moon alone (no
// velocities): the report's path, on the reader's second record
// (load_report_record), so that it leaves the integrator's record alone.
void earth_heliocentric_position(double t, Vec3& position);

}  // namespace apophis

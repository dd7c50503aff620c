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

}  // namespace apophis

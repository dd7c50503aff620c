// Heliocentric acceleration of a massless body under the Sun, the planets,
// Pluto and the Moon (Newtonian point masses, direct and indirect terms).
#pragma once

#include "common/common.h"

namespace apophis {

void acceleration(double t_utc, const Vec3& r, Vec3& acc);
void acceleration_tdb(double t_tdb, const Vec3& r, Vec3& acc);

}  // namespace apophis

// A JplEphemeris as the full force's source of bodies: the barycentric
// positions of the eleven bodies (AU of the ephemeris; 3 the Earth, 10 the
// Moon) at a TDB time given as an MJD, read as (2400000.5, mjd) so that the
// time keeps its full resolution.  Velocities are not evaluated: the force
// reads positions only.
//
// The source refers to the ephemeris object, which must outlive it; the
// object's record cache is its state, so a source serves one thread.
#pragma once

#include "dynamics/full_force.h"
#include "ephemeris/jpl_ephemeris.h"

namespace apophis {

BodySource jpl_body_source(JplEphemeris& ephemeris);

}  // namespace apophis

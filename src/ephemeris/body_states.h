// What a planetary ephemeris gives the modern force model: the states of its
// bodies at one TDB instant, and the constants of the ephemeris that go with
// them.  Plain data, filled by the ephemeris object and read by the force
// terms, so that neither needs the other's code.
#pragma once

#include "common/common.h"

namespace apophis {

// Barycentric positions (AU of the ephemeris) and velocities (AU/day) of
// the bodies at one TDB instant, in the ephemeris's own frame (ICRF for
// DE405; DE200's dynamical equator and equinox of J2000, about 20 mas from
// it).  Numbered by BodyId: 3 is the Earth alone and 10 the Moon, both
// barycentric (split from the Earth-Moon barycentre with EMRAT), 11 the Sun.
// Entry 0 is unused.
struct BodyStates {
  BodyTable<Vec3> r{};
  BodyTable<Vec3> v{};
};

// Constants of an ephemeris, from its header.
struct EphemerisConstants {
  int number = 0;             // DE number: 200, 405, ...
  bool icrf = false;          // frame aligned with the ICRF
  double au_km = 0.0;         // the ephemeris's astronomical unit, km
  double emrat = 0.0;         // Earth mass / Moon mass
  double c_km_s = 0.0;        // speed of light, km/s
  BodyTable<double> gm{};     // GM, AU^3/day^2 in the ephemeris's AU: 3 the Earth alone, 10 the Moon
  double earth_radius_km = 0.0;  // RE, the reference radius of J2..J4
  double j2 = 0.0;            // the Earth's zonal harmonics (unnormalised)
  double j3 = 0.0;
  double j4 = 0.0;
};

}  // namespace apophis

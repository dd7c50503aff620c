// The Earth's shadow on a body near it: how much of the Sun's disc the body
// sees past the Earth, and when it enters and leaves the penumbra and the
// umbra.
//
// Model: two discs on the body's sky, the Sun (radius 695 700 km, the IAU
// 2015 nominal value) and the Earth, and the part of the Sun's disc that the
// Earth leaves uncovered.  The Earth is a sphere of radius
// 6378.137 km x 0.998340 (the mean radius of the oblate Earth's shadow that
// the eclipse almanacs take), enlarged for its atmosphere by Danjon's rule:
// the lower atmosphere is opaque to some 1/85 of the Earth's radius, so the
// occulting disc is 1/85 larger (about 75 km).  The same disc makes both
// cones, so the umbra (Sun hidden whole), the penumbra (Sun partly hidden)
// and the antumbra (Sun ring round the Earth, beyond the umbra's tip, some
// 1.4 million km away) all follow from it.  The Sun's disc is taken as
// uniform (no limb darkening), and the overlap of the two discs as that of
// two plane circles of their angular radii: for an Earth 10 degrees wide and
// a Sun of 0.27 degrees the curvature of the Earth's limb across the Sun
// changes the fraction by under 1e-3.
//
// Light time: the body at t sees the Sun where it was at t - |r_body -
// r_sun| / c (8 minutes) and the Earth where it was at t - |r_body -
// r_earth| / c (0.13 s at 38 000 km, 4 km of the Earth's orbital motion):
// both are solved by light_time.h with the body as the observer (they turn
// the two directions by at most the bodies' speeds over c, 1e-4 rad: a body
// farther than twice that outside the penumbra is found lit from the
// positions at t alone).  Times are
// the body's own (TDB MJDs); an observer sees what happens there later by
// the light time from the body to it.
//
// Positions barycentric in AU, any one frame; angles in radians.
#pragma once

#include "common/common.h"
#include "observing/light_time.h"

namespace apophis {

constexpr double SUN_RADIUS_KM = 695700.0;
constexpr double EARTH_SHADOW_RADIUS_KM = 6378.137 * 0.998340;
constexpr double DANJON_ENLARGEMENT = 1.0 + 1.0 / 85.0;

struct ShadowModel {
  double sun_radius_km = SUN_RADIUS_KM;
  double earth_radius_km = EARTH_SHADOW_RADIUS_KM;
  double enlargement = DANJON_ENLARGEMENT;  // 1: the bare geometric Earth
  double c_au_per_day = SPEED_OF_LIGHT_AU_PER_DAY;
};

enum class ShadowZone { lit, penumbra, umbra, antumbra };
const char* shadow_zone_name(ShadowZone z);  // "lit", "penumbra", "umbra", "antumbra"

struct ShadowGeometry {
  double sun_radius_rad = 0.0;    // angular radii on the body's sky
  double earth_radius_rad = 0.0;  // with the atmosphere's enlargement
  double separation_rad = 0.0;    // between the two centres
  double lit_fraction = 1.0;      // of the Sun's disc, 0 ... 1
  ShadowZone zone = ShadowZone::lit;
  // Signed margins, positive inside: penumbra a + b - c (the penumbra and
  // everything deeper), umbra b - a - c, antumbra a - b - c (a the Sun's
  // radius, b the Earth's, c the separation).
  double penumbra_margin_rad = 0.0;
  double umbra_margin_rad = 0.0;
  double antumbra_margin_rad = 0.0;
};

// The two discs from positions taken at their light-time-corrected times.
ShadowGeometry shadow_geometry(const Vec3& body_au, const Vec3& sun_au, const Vec3& earth_au,
                               const ShadowModel& model);

// The shadow at the body's time t (TDB MJD) for its barycentric position
// there; the Sun and the Earth from planets at their retarded times.  False
// when planets fails or a light time does not converge.
bool shadow_at(double t_tdb_mjd, const Vec3& body_au, BodyStatesFunction planets,
                        const ShadowModel& model, ShadowGeometry& out);
// The same with the planets' states at t already read.
bool shadow_at(double t_tdb_mjd, const Vec3& body_au, const BodyStates& states_at_t,
               BodyStatesFunction planets, const ShadowModel& model, ShadowGeometry& out);

// The magnitude added by the shadow: -2.5 log10(lit fraction); 0 when lit,
// +infinity in the umbra.
double shadow_magnitude_loss(double lit_fraction);

}  // namespace apophis

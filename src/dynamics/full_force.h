// The full force model of a small body: a force object with switchable
// terms, its constants from the ephemeris's header and the bodies from a
// source of barycentric positions (the ephemeris object through
// body_source.h, or a synthetic one).
//
// Terms (formulas and units in force_terms.h):
//   - point masses: the Sun (central term), Mercury .. Neptune, Pluto, the
//     Earth and the Moon apart (3 and 10), each with its direct pull and its
//     pull on the Sun (the integration is heliocentric);
//   - the Sun's relativity, one-body PPN form;
//   - the Earth's J2, J3, J4 about the frame's z axis (as JPL does: no
//     precession of the pole);
//   - Marsden's non-gravitational A1, A2, A3 with g(r) = (1 au/r)^2.
//
// Units and frames: the time is TDB as an MJD (days); r and v are the small
// body's heliocentric position and velocity in the ephemeris's own AU and
// AU/day, in the ephemeris's frame; the acceleration is in AU/day^2.  States
// given in au of 149,597,870.700 km (JPL's small-body states) are converted
// with au_to_ephemeris / ephemeris_to_au; A1..A3 are given in that au per
// day^2 and converted by the force object.
//
// The object is immutable after construction and keeps no state of its own;
// what varies (the source's record cache) lives behind the source's context,
// so integrations in several threads each need their own source.
#pragma once

#include <cstddef>

#include "common/common.h"
#include "ephemeris/body_states.h"

namespace apophis {

// JPL's astronomical unit for small-body states and A1..A3, km.
constexpr double IAU_AU_KM = 149597870.700;

// A position or velocity from au (IAU_AU_KM) to the ephemeris's AU
// (au_km km), and back: through the kilometre, x * IAU_AU_KM / au_km.
Vec3 au_to_ephemeris(const Vec3& x, double au_km);
Vec3 ephemeris_to_au(const Vec3& x, double au_km);

// Which terms act.  body[i] for i = 1..10 switches perturber i (3 the Earth,
// 10 the Moon), body[SUN] the Sun's central term; the relativity always uses
// the Sun's GM.
struct ForceTerms {
  BodyTable<bool> body{};
  bool relativity = false;
  bool j2 = false;
  bool j3 = false;
  bool j4 = false;
  bool nongrav = false;

  bool earth_figure() const { return j2 || j3 || j4; }
};

// Every term on: the Sun, the ten perturbers, relativity, J2..J4 and the
// non-gravitational terms.
ForceTerms all_force_terms();
// The Newtonian point masses only (the seed's physics).
ForceTerms point_mass_terms();

// Marsden's non-gravitational parameters, au/day^2 with au = IAU_AU_KM.
struct NonGravParams {
  double a1 = 0.0;  // radial
  double a2 = 0.0;  // transverse, in the orbit plane along the motion
  double a3 = 0.0;  // normal, along r x v
};

// Where the bodies come from: fills the barycentric positions of bodies
// 1..11 (AU of the ephemeris; 3 the Earth alone, 10 the Moon) at a TDB
// instant given as an MJD.  Returns false when it cannot (a time outside
// the ephemeris).  The force needs no velocities of the bodies.  damage,
// when given, writes why the source failed if the ephemeris itself is at
// fault (a damaged or changed record: its index, date and reason) into
// text, and leaves it empty otherwise.
struct BodySource {
  bool (*positions)(void* context, double mjd_tdb, BodyTable<Vec3>& r) = nullptr;
  void* context = nullptr;
  void (*damage)(const void* context, char* text, std::size_t size) = nullptr;
};

// What depends on the time alone, for the perturbers switched on (slot k
// is the k-th of them in body order, padded to an even count with a far,
// massless one, so that they go two at a time): heliocentric positions d
// (AU) and d/|d|^3 (1/AU^2); and the heliocentric Earth, for its figure.
constexpr int PERTURBER_SLOTS = 10;
struct FullForceField {
  alignas(16) double dx[PERTURBER_SLOTS];
  alignas(16) double dy[PERTURBER_SLOTS];
  alignas(16) double dz[PERTURBER_SLOTS];
  alignas(16) double ix[PERTURBER_SLOTS];
  alignas(16) double iy[PERTURBER_SLOTS];
  alignas(16) double iz[PERTURBER_SLOTS];
  Vec3 earth;
};

// Why the constants do not serve the chosen terms (a GM, the AU, c or the
// Earth's radius missing, zero or not finite, a non-finite A1..A3), or
// nullptr when they do.
// The partial derivatives of the acceleration at one state, for the
// variational equations (force_partials.h): AU and days of the ephemeris.
struct ForceJacobian {
  Mat3 dr;     // d a / d r, 1/day^2
  Mat3 dv;     // d a / d v, 1/day
  Vec3 da[3];  // d a / d A1, A2, A3 (dimensionless; zero when the term is off)
};

const char* force_constants_error(const EphemerisConstants& constants, const ForceTerms& terms,
                                  const NonGravParams& nongrav = {});

class FullForce {
 public:
  using Field = FullForceField;

  // The constants are copied; check them first with force_constants_error.
  FullForce(const EphemerisConstants& constants, BodySource source, const ForceTerms& terms,
            const NonGravParams& nongrav = {});

  // The time-dependent half at t (MJD TDB).  False when the source fails;
  // the source is not called at all when no term needs a body.
  bool field(double mjd_tdb, Field& f) const;
  // The acceleration (AU/day^2) at r, v from the field of its time.
  void sum(const Field& f, const Vec3& r, const Vec3& v, Vec3& acc) const;
  // The Jacobian of sum(f, r, v) at r, v, term by term as sum adds them.
  void jacobian(const Field& f, const Vec3& r, const Vec3& v, ForceJacobian& jac) const;
  // Both halves: exactly sum(field(t), r, v).
  bool operator()(double mjd_tdb, const Vec3& r, const Vec3& v, Vec3& acc) const;

  const ForceTerms& terms() const { return terms_; }
  // The speed of light squared, (AU/day)^2, and 1 au in AU of the ephemeris.
  double c2() const { return c2_; }
  double au() const { return au_; }

 private:
  BodySource source_;
  ForceTerms terms_;
  double gm_sun_ = 0.0;
  double gm_earth_ = 0.0;
  int perturber_[PERTURBER_SLOTS]{};  // the perturbers switched on, in body order
  alignas(16) double perturber_gm_[PERTURBER_SLOTS]{};  // their GMs, 0 in a padding slot
  int perturbers_ = 0;
  int slots_ = 0;  // perturbers_ rounded up to even
  bool needs_bodies_ = false;
  double c2_ = 0.0;
  double au_ = 1.0;
  double earth_radius_ = 0.0;  // AU
  double j2_ = 0.0;
  double j3_ = 0.0;
  double j4_ = 0.0;
  double a1_ = 0.0;  // AU/day^2 of the ephemeris
  double a2_ = 0.0;
  double a3_ = 0.0;
};

}  // namespace apophis

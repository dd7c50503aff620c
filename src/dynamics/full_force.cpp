#include "dynamics/full_force.h"

#include <cmath>

#include "dynamics/force_terms.h"

namespace apophis {

namespace {

bool positive(double x) { return std::isfinite(x) && x > 0.0; }

void add(Vec3& a, const Vec3& t) {
  a.x = a.x + t.x;
  a.y = a.y + t.y;
  a.z = a.z + t.z;
}

}  // namespace

Vec3 au_to_ephemeris(const Vec3& x, double au_km) {
  return Vec3{x.x * IAU_AU_KM / au_km, x.y * IAU_AU_KM / au_km, x.z * IAU_AU_KM / au_km};
}

Vec3 ephemeris_to_au(const Vec3& x, double au_km) {
  return Vec3{x.x * au_km / IAU_AU_KM, x.y * au_km / IAU_AU_KM, x.z * au_km / IAU_AU_KM};
}

ForceTerms point_mass_terms() {
  ForceTerms t;
  for (int i = 1; i <= BODY_COUNT; ++i) t.body[i] = true;
  return t;
}

ForceTerms all_force_terms() {
  ForceTerms t = point_mass_terms();
  t.relativity = true;
  t.j2 = t.j3 = t.j4 = true;
  t.nongrav = true;
  return t;
}

const char* force_constants_error(const EphemerisConstants& k, const ForceTerms& terms,
                                  const NonGravParams& nongrav) {
  if (!positive(k.au_km)) return "the ephemeris's AU (km) is missing or not positive";
  for (int i = 1; i <= BODY_COUNT; ++i) {
    if (terms.body[i] && !positive(k.gm[i])) return "a GM of a body switched on is missing";
  }
  if (terms.relativity && !positive(k.gm[SUN])) return "relativity needs the Sun's GM";
  if (terms.relativity && !positive(k.c_km_s)) return "relativity needs the speed of light";
  if (terms.earth_figure()) {
    if (!positive(k.gm[EARTH])) return "the Earth's figure needs the Earth's GM";
    if (!positive(k.earth_radius_km)) return "the Earth's figure needs the Earth's radius";
    if (!std::isfinite(k.j2) || !std::isfinite(k.j3) || !std::isfinite(k.j4)) {
      return "the Earth's J2..J4 are not finite";
    }
  }
  if (terms.nongrav &&
      !(std::isfinite(nongrav.a1) && std::isfinite(nongrav.a2) && std::isfinite(nongrav.a3))) {
    return "A1..A3 are not finite";
  }
  return nullptr;
}

FullForce::FullForce(const EphemerisConstants& k, BodySource source, const ForceTerms& terms,
                     const NonGravParams& nongrav)
    : source_(source), terms_(terms), gm_(k.gm) {
  for (int i = 1; i < SUN; ++i) {
    if (terms_.body[i]) perturber_[perturbers_++] = i;
  }
  needs_bodies_ = perturbers_ > 0 || terms_.earth_figure();
  // c in AU/day: km/s times seconds per day over km per AU.
  const double c = k.c_km_s * SECONDS_PER_DAY / k.au_km;
  c2_ = c * c;
  au_ = IAU_AU_KM / k.au_km;
  earth_radius_ = k.earth_radius_km / k.au_km;
  j2_ = terms_.j2 ? k.j2 : 0.0;
  j3_ = terms_.j3 ? k.j3 : 0.0;
  j4_ = terms_.j4 ? k.j4 : 0.0;
  // au/day^2 to AU/day^2: lengths through the kilometre.
  a1_ = nongrav.a1 * IAU_AU_KM / k.au_km;
  a2_ = nongrav.a2 * IAU_AU_KM / k.au_km;
  a3_ = nongrav.a3 * IAU_AU_KM / k.au_km;
}

bool FullForce::field(double mjd_tdb, Field& f) const {
  if (!needs_bodies_) return true;
  BodyStates s;
  if (source_.states == nullptr || !source_.states(source_.context, mjd_tdb, s)) return false;
  const Vec3& sun = s.r[SUN];
  for (int i = 1; i < SUN; ++i) {
    f.d[i] = Vec3{s.r[i].x - sun.x, s.r[i].y - sun.y, s.r[i].z - sun.z};
  }
  for (int k = 0; k < perturbers_; ++k) {
    const int i = perturber_[k];
    const Vec3& d = f.d[i];
    const double p = 1.0 / std::sqrt((square(d.x) + square(d.y)) + square(d.z));
    const double p3 = (p * p) * p;
    f.indirect[i] = Vec3{d.x * p3, d.y * p3, d.z * p3};
  }
  return true;
}

void FullForce::sum(const Field& f, const Vec3& r, const Vec3& v, Vec3& acc) const {
  Vec3 a{};
  if (terms_.body[SUN]) a = central_term(gm_[SUN], r);
  for (int k = 0; k < perturbers_; ++k) {
    const int i = perturber_[k];
    add(a, third_body_term(gm_[i], f.d[i], f.indirect[i], r));
  }
  if (terms_.relativity) add(a, solar_relativity_term(gm_[SUN], c2_, r, v));
  if (terms_.earth_figure()) {
    const Vec3& e = f.d[EARTH];
    const Vec3 p{r.x - e.x, r.y - e.y, r.z - e.z};
    add(a, zonal_harmonics_term(gm_[EARTH], earth_radius_, j2_, j3_, j4_, p));
  }
  if (terms_.nongrav) add(a, marsden_nongrav_term(a1_, a2_, a3_, au_, r, v));
  acc = a;
}

bool FullForce::operator()(double mjd_tdb, const Vec3& r, const Vec3& v, Vec3& acc) const {
  Field f;
  if (!field(mjd_tdb, f)) return false;
  sum(f, r, v, acc);
  return true;
}

}  // namespace apophis

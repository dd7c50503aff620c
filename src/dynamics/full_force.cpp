/*
 * Turns the ephemeris's constants and a set of switches into the acceleration of a small body and
 * its partial derivatives. The constructor converts the constants to the ephemeris's AU and days
 * and packs the perturbers switched on into slots. After that, field does the work that depends on
 * the time alone, and sum and jacobian read its result for any number of states at that time, so
 * field must have succeeded for the same time first. operator() joins field and sum for one state.
 */
#include "dynamics/full_force.h"

#include <cmath>

#include "common/lanes.h"
#include "dynamics/force_partials.h"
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

// Checks only the constants that the chosen terms use, so a missing GM of a body switched off is
// no error. The AU is tested whatever the terms, because the constructor divides by it. The text
// returned is a literal, which the caller does not free.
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
    // Zero and negative harmonics are valid, so only finiteness is asked for.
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
    : source_(source), terms_(terms), gm_sun_(k.gm[SUN]), gm_earth_(k.gm[EARTH]) {
  // Packs the bodies without gaps: with 3, 5 and 10 switched on, perturber_ starts 3, 5, 10 and
  // perturbers_ is 3. The Sun is left out because it has its own central term.
  for (int i = 1; i < SUN; ++i) {
    if (terms_.body[i]) {
      perturber_gm_[perturbers_] = k.gm[i];
      perturber_[perturbers_++] = i;
    }
  }
  // Three perturbers give four slots and ten stay ten, so the arrays of PERTURBER_SLOTS are never
  // exceeded. The GM of the padding slot keeps its initial 0.
  slots_ = perturbers_ + perturbers_ % 2;
  needs_bodies_ = perturbers_ > 0 || terms_.earth_figure();
  // c in AU/day: km/s times seconds per day over km per AU.
  const double c = k.c_km_s * SECONDS_PER_DAY / k.au_km;
  c2_ = c * c;
  au_ = IAU_AU_KM / k.au_km;
  earth_radius_ = k.earth_radius_km / k.au_km;
  // A harmonic switched off becomes 0 here, so that sum and jacobian can pass all three whenever
  // one is on.
  j2_ = terms_.j2 ? k.j2 : 0.0;
  j3_ = terms_.j3 ? k.j3 : 0.0;
  j4_ = terms_.j4 ? k.j4 : 0.0;
  // au/day^2 to AU/day^2: lengths through the kilometre.
  a1_ = nongrav.a1 * IAU_AU_KM / k.au_km;
  a2_ = nongrav.a2 * IAU_AU_KM / k.au_km;
  a3_ = nongrav.a3 * IAU_AU_KM / k.au_km;
}

bool FullForce::field(double mjd_tdb, Field& f) const {
  // f stays unfilled here, which sum and jacobian allow: slots_ is 0 and the Earth's figure is
  // off, so they read nothing from it.
  if (!needs_bodies_) return true;
  BodyTable<Vec3> p;
  if (source_.positions == nullptr || !source_.positions(source_.context, mjd_tdb, p)) return false;
  const Vec3& sun = p[SUN];
  f.earth = Vec3{p[EARTH].x - sun.x, p[EARTH].y - sun.y, p[EARTH].z - sun.z};
  for (int k = 0; k < slots_; ++k) {
    if (k < perturbers_) {
      const Vec3& b = p[perturber_[k]];
      f.dx[k] = b.x - sun.x;
      f.dy[k] = b.y - sun.y;
      f.dz[k] = b.z - sun.z;
    } else {  // the padding slot: far away and massless
      // The distance must not be zero: 0 times an infinite q3 would be NaN, and the zero GM would
      // not cancel it.
      f.dx[k] = 1e6;
      f.dy[k] = 0.0;
      f.dz[k] = 0.0;
    }
  }
  // d/|d|^3, two perturbers at a time.
  for (int k = 0; k < slots_; k += 2) {
    const Lanes dx = lanes_load(&f.dx[k]);
    const Lanes dy = lanes_load(&f.dy[k]);
    const Lanes dz = lanes_load(&f.dz[k]);
    const Lanes q = 1.0 / lanes_sqrt((dx * dx + dy * dy) + dz * dz);
    const Lanes q3 = (q * q) * q;
    lanes_store(&f.ix[k], dx * q3);
    lanes_store(&f.iy[k], dy * q3);
    lanes_store(&f.iz[k], dz * q3);
  }
  return true;
}

void FullForce::sum(const Field& f, const Vec3& r, const Vec3& v, Vec3& acc) const {
  const double r_norm = std::sqrt((square(r.x) + square(r.y)) + square(r.z));
  Vec3 a{};
  if (terms_.body[SUN]) a = central_term(gm_sun_, r, 1.0 / r_norm);
  // third_body_term, two perturbers at a time (SSE2 rounds each lane as
  // the scalar operation); the terms are added in body order.
  const Lanes rx = lanes_set1(r.x);
  const Lanes ry = lanes_set1(r.y);
  const Lanes rz = lanes_set1(r.z);
  for (int k = 0; k < slots_; k += 2) {
    const Lanes ex = lanes_load(&f.dx[k]) - rx;
    const Lanes ey = lanes_load(&f.dy[k]) - ry;
    const Lanes ez = lanes_load(&f.dz[k]) - rz;
    const Lanes q = 1.0 / lanes_sqrt((ex * ex + ey * ey) + ez * ez);
    const Lanes q3 = (q * q) * q;
    const Lanes gm = lanes_load(&perturber_gm_[k]);
    const Lanes tx = (ex * q3 - lanes_load(&f.ix[k])) * gm;
    const Lanes ty = (ey * q3 - lanes_load(&f.iy[k])) * gm;
    const Lanes tz = (ez * q3 - lanes_load(&f.iz[k])) * gm;
    // Lane 0 holds slot k and lane 1 slot k + 1; they go in one after the other, since a
    // floating-point sum depends on its order. A padding slot adds zero.
    a.x = a.x + tx[0];
    a.y = a.y + ty[0];
    a.z = a.z + tz[0];
    a.x = a.x + tx[1];
    a.y = a.y + ty[1];
    a.z = a.z + tz[1];
  }
  if (terms_.relativity) add(a, solar_relativity_term(gm_sun_, c2_, r, v, r_norm));
  if (terms_.earth_figure()) {
    const Vec3 p{r.x - f.earth.x, r.y - f.earth.y, r.z - f.earth.z};
    add(a, zonal_harmonics_term(gm_earth_, earth_radius_, j2_, j3_, j4_, p));
  }
  if (terms_.nongrav) add(a, marsden_nongrav_term(a1_, a2_, a3_, au_, r, v, r_norm));
  acc = a;
}

void FullForce::jacobian(const Field& f, const Vec3& r, const Vec3& v, ForceJacobian& jac) const {
  Mat3 dr;
  Mat3 dv;
  auto add_to = [](Mat3& m, const Mat3& t) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m.a[i][j] += t.a[i][j];
  };
  if (terms_.body[SUN]) add_point_mass_gradient(gm_sun_, r, dr);
  // The perturbers' pull on the Sun does not depend on r.
  for (int k = 0; k < perturbers_; ++k) {
    // The loop runs to perturbers_, not slots_, as the padding has no gradient to add.
    add_point_mass_gradient(perturber_gm_[k], Vec3{r.x - f.dx[k], r.y - f.dy[k], r.z - f.dz[k]}, dr);
  }
  if (terms_.relativity) {
    Mat3 gr;
    Mat3 gv;
    solar_relativity_partials(gm_sun_, c2_, r, v, gr, gv);
    add_to(dr, gr);
    add_to(dv, gv);
  }
  if (terms_.earth_figure()) {
    const Vec3 p{r.x - f.earth.x, r.y - f.earth.y, r.z - f.earth.z};
    add_to(dr, zonal_harmonics_gradient(gm_earth_, earth_radius_, j2_, j3_, j4_, p));
  }
  jac.da[0] = jac.da[1] = jac.da[2] = Vec3{};
  if (terms_.nongrav) {
    Mat3 gr;
    Mat3 gv;
    marsden_nongrav_partials(a1_, a2_, a3_, au_, r, v, gr, gv, jac.da);
    add_to(dr, gr);
    add_to(dv, gv);
  }
  jac.dr = dr;
  jac.dv = dv;
}

// acc is left untouched when field fails.
bool FullForce::operator()(double mjd_tdb, const Vec3& r, const Vec3& v, Vec3& acc) const {
  Field f;
  if (!field(mjd_tdb, f)) return false;
  sum(f, r, v, acc);
  return true;
}

}  // namespace apophis

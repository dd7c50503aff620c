/*
 * Evaluates the accelerations of the force model one term at a time, in closed form and with no
 * state kept between calls. The overloads without a norm compute |r| or its inverse and pass it
 * on, so a caller with several terms at one r can take the square root once. A norm passed in is
 * not checked against r, and each term needs a non-zero distance to its centre, since it divides
 * by it.
 */
#include "dynamics/force_terms.h"

#include <cmath>

namespace apophis {

namespace {

Vec3 scaled(const Vec3& a, double k) { return Vec3{a.x * k, a.y * k, a.z * k}; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double norm(const Vec3& a) { return std::sqrt((square(a.x) + square(a.y)) + square(a.z)); }

}  // namespace

Vec3 central_term(double gm, const Vec3& r) { return central_term(gm, r, 1.0 / norm(r)); }

Vec3 central_term(double gm, const Vec3& r, double rho) {
  return scaled(r, ((-gm * rho) * rho) * rho);
}

Vec3 third_body_term(double gm, const Vec3& d, const Vec3& indirect, const Vec3& r) {
  const Vec3 e{d.x - r.x, d.y - r.y, d.z - r.z};
  // e points from the small body to the perturber. With gm = 1, d = (2, 0, 0), r = (1, 0, 0) and
  // indirect = (0.25, 0, 0), q3 is 1 and the result is (0.75, 0, 0).
  const double q = 1.0 / norm(e);
  const double q3 = (q * q) * q;
  return Vec3{(e.x * q3 - indirect.x) * gm, (e.y * q3 - indirect.y) * gm,
              (e.z * q3 - indirect.z) * gm};
}

Vec3 solar_relativity_term(double gm, double c2, const Vec3& r, const Vec3& v) {
  return solar_relativity_term(gm, c2, r, v, norm(r));
}

Vec3 solar_relativity_term(double gm, double c2, const Vec3& r, const Vec3& v, double rr) {
  const double k = gm / (c2 * rr * rr * rr);
  const double radial = 4.0 * gm / rr - dot3(v, v);
  const double along = 4.0 * dot3(r, v);
  return Vec3{k * (radial * r.x + along * v.x), k * (radial * r.y + along * v.y),
              k * (radial * r.z + along * v.z)};
}

Vec3 zonal_harmonics_term(double gm, double radius, double j2, double j3, double j4,
                          const Vec3& p) {
  // In the unit vector p^ = p/|p| and u = z/|p| (the sine of the latitude),
  // with k_n = (GM/|p|^2) J_n (R/|p|)^n:
  //   J2: a_xy = -3/2 k2 (1 - 5u^2) p^_xy        a_z = -3/2 k2 (3 - 5u^2) u
  //   J3: a_xy = -5/2 k3 (3u - 7u^3) p^_xy       a_z = -1/2 k3 (30u^2 - 35u^4 - 3)
  //   J4: a_xy = 15/8 k4 (1 - 14u^2 + 21u^4) p^_xy
  //       a_z  = 15/8 k4 (5 - 70/3 u^2 + 21u^4) u
  const double rho = norm(p);
  const double inv = 1.0 / rho;
  const double ux = p.x * inv;
  const double uy = p.y * inv;
  const double u = p.z * inv;
  const double u2 = u * u;
  const double s = radius * inv;  // R/|p|
  const double f = gm * inv * inv;
  const double k2 = f * j2 * (s * s);
  const double k3 = f * j3 * (s * s) * s;
  const double k4 = f * j4 * (s * s) * (s * s);
  const double xy = -1.5 * k2 * (1.0 - 5.0 * u2) - 2.5 * k3 * u * (3.0 - 7.0 * u2) +
                    1.875 * k4 * (1.0 - 14.0 * u2 + 21.0 * u2 * u2);
  // The J3 part has no overall factor u, unlike the other two: on the equator, where u = 0, z
  // reduces to 1.5 k3.
  const double z = -1.5 * k2 * (3.0 - 5.0 * u2) * u - 0.5 * k3 * (30.0 * u2 - 35.0 * u2 * u2 - 3.0) +
                   1.875 * k4 * (5.0 - (70.0 / 3.0) * u2 + 21.0 * u2 * u2) * u;
  return Vec3{xy * ux, xy * uy, z};
}

Vec3 marsden_nongrav_term(double a1, double a2, double a3, double r0, const Vec3& r,
                          const Vec3& v) {
  return marsden_nongrav_term(a1, a2, a3, r0, r, v, norm(r));
}

Vec3 marsden_nongrav_term(double a1, double a2, double a3, double r0, const Vec3& r, const Vec3& v,
                          double rr) {
  const Vec3 rhat = scaled(r, 1.0 / rr);
  const Vec3 h = cross(r, v);
  // r and v must not be parallel: h would be zero and the result not finite, even with a3 = 0.
  const Vec3 nhat = scaled(h, 1.0 / norm(h));
  const Vec3 that = cross(nhat, rhat);
  // At rr = 2 r0 this is 0.25.
  const double g = square(r0 / rr);
  return Vec3{g * (a1 * rhat.x + a2 * that.x + a3 * nhat.x),
              g * (a1 * rhat.y + a2 * that.y + a3 * nhat.y),
              g * (a1 * rhat.z + a2 * that.z + a3 * nhat.z)};
}

}  // namespace apophis

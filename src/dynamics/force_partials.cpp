#include "dynamics/force_partials.h"

#include <cmath>

namespace apophis {

namespace {

// a b^T
Mat3 outer(const Vec3& a, const Vec3& b) {
  Mat3 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.a[i][j] = a[i] * b[j];
  return m;
}

Vec3 scaled(const Vec3& a, double k) { return Vec3{a.x * k, a.y * k, a.z * k}; }

}  // namespace

Mat3 point_mass_gradient(double gm, const Vec3& p) {
  Mat3 m;
  add_point_mass_gradient(gm, p, m);
  return m;
}

void add_point_mass_gradient(double gm, const Vec3& p, Mat3& m) {
  const double rho2 = dot3(p, p);
  const double q = 1.0 / std::sqrt(rho2);
  const double k3 = gm * (q * q * q);
  const double k5 = 3.0 * k3 / rho2;
  const double xy = k5 * p.x * p.y;
  const double xz = k5 * p.x * p.z;
  const double yz = k5 * p.y * p.z;
  m.a[0][0] += k5 * p.x * p.x - k3;
  m.a[1][1] += k5 * p.y * p.y - k3;
  m.a[2][2] += k5 * p.z * p.z - k3;
  m.a[0][1] += xy;
  m.a[1][0] += xy;
  m.a[0][2] += xz;
  m.a[2][0] += xz;
  m.a[1][2] += yz;
  m.a[2][1] += yz;
}

void solar_relativity_partials(double gm, double c2, const Vec3& r, const Vec3& v, Mat3& dr,
                               Mat3& dv) {
  // a = k W with k = GM / (c^2 |r|^3), W = (4 GM/|r| - v.v) r + 4 (r.v) v:
  //   d a/d r = k dW/dr - 3 k W r^T / |r|^2,
  //   dW/dr = (4 GM/|r| - v.v) I - 4 GM r r^T / |r|^3 + 4 v v^T,
  //   d a/d v = k (-2 r v^T + 4 v r^T + 4 (r.v) I).
  const double rr = norm3(r);
  const double k = gm / (c2 * rr * rr * rr);
  const double radial = 4.0 * gm / rr - dot3(v, v);
  const double rv = dot3(r, v);
  const Vec3 w{radial * r.x + 4.0 * rv * v.x, radial * r.y + 4.0 * rv * v.y,
               radial * r.z + 4.0 * rv * v.z};
  const Mat3 rrt = outer(r, r);
  const Mat3 vvt = outer(v, v);
  const Mat3 wrt = outer(w, r);
  const Mat3 rvt = outer(r, v);
  const Mat3 vrt = outer(v, r);
  const double g3 = 4.0 * gm / (rr * rr * rr);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double dw = (i == j ? radial : 0.0) - g3 * rrt.a[i][j] + 4.0 * vvt.a[i][j];
      dr.a[i][j] = k * dw - 3.0 * k * wrt.a[i][j] / (rr * rr);
      dv.a[i][j] = k * (-2.0 * rvt.a[i][j] + 4.0 * vrt.a[i][j] + (i == j ? 4.0 * rv : 0.0));
    }
  }
}

Mat3 zonal_harmonics_gradient(double gm, double radius, double j2, double j3, double j4,
                              const Vec3& p) {
  // The term is a_xy = X(rho, u) p^_xy, a_z = Z(rho, u), u = z/rho, with
  // X = sum k_n X_n(u), Z = sum k_n Z_n(u) and k_n = GM J_n R^n / rho^(n+2)
  // (zonal_harmonics_term).  With d k_n/d p = -(n+2) k_n p^/rho,
  // d u/d p = (e_z - u p^)/rho and d p^_i/d p = (e_i - p^_i p^)/rho:
  //   d X/d p = ((X_rho - u X_u) p^ + X_u e_z) / rho,
  //   X_rho = -sum (n+2) k_n X_n, X_u = sum k_n X_n'(u), and Z alike;
  //   d a_i/d p = p^_i dX/dp + X (e_i - p^_i p^)/rho   (i = x, y).
  const double rho = norm3(p);
  const double inv = 1.0 / rho;
  const Vec3 ph = scaled(p, inv);
  const double u = ph.z;
  const double u2 = u * u;
  const double s = radius * inv;
  const double f = gm * inv * inv;
  const double k2 = f * j2 * (s * s);
  const double k3 = f * j3 * (s * s) * s;
  const double k4 = f * j4 * (s * s) * (s * s);

  const double x2 = -1.5 * (1.0 - 5.0 * u2), x2u = 15.0 * u;
  const double x3 = -2.5 * u * (3.0 - 7.0 * u2), x3u = -2.5 * (3.0 - 21.0 * u2);
  const double x4 = 1.875 * (1.0 - 14.0 * u2 + 21.0 * u2 * u2), x4u = 1.875 * (-28.0 * u + 84.0 * u2 * u);
  const double z2 = -1.5 * (3.0 - 5.0 * u2) * u, z2u = -1.5 * (3.0 - 15.0 * u2);
  const double z3 = -0.5 * (30.0 * u2 - 35.0 * u2 * u2 - 3.0), z3u = -0.5 * (60.0 * u - 140.0 * u2 * u);
  const double z4 = 1.875 * (5.0 - (70.0 / 3.0) * u2 + 21.0 * u2 * u2) * u;
  const double z4u = 1.875 * (5.0 - 70.0 * u2 + 105.0 * u2 * u2);

  const double X = k2 * x2 + k3 * x3 + k4 * x4;
  const double Xr = -(4.0 * k2 * x2 + 5.0 * k3 * x3 + 6.0 * k4 * x4);
  const double Xu = k2 * x2u + k3 * x3u + k4 * x4u;
  const double Zr = -(4.0 * k2 * z2 + 5.0 * k3 * z3 + 6.0 * k4 * z4);
  const double Zu = k2 * z2u + k3 * z3u + k4 * z4u;

  Vec3 dX = scaled(ph, (Xr - u * Xu) * inv);
  dX.z += Xu * inv;
  Vec3 dZ = scaled(ph, (Zr - u * Zu) * inv);
  dZ.z += Zu * inv;

  Mat3 m;
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      m.a[i][j] = ph[i] * dX[j] + X * ((i == j ? 1.0 : 0.0) - ph[i] * ph[j]) * inv;
    }
  }
  for (int j = 0; j < 3; ++j) m.a[2][j] = dZ[j];
  return m;
}

void marsden_nongrav_partials(double a1, double a2, double a3, double r0, const Vec3& r,
                              const Vec3& v, Mat3& dr, Mat3& dv, Vec3 da[3]) {
  // a = g(r) w with w = A1 r^ + A2 t^ + A3 n^, g = (r0/|r|)^2, n^ = h/|h|,
  // h = r x v, t^ = n^ x r^.  In the orbit's own triad (r^, t^, n^):
  //   d r^/d r = (t^ t^T + n^ n^T) / |r|,
  //   d n^/d r = (r^ (v x r^)^T + t^ (v x t^)^T) / |h|,  d n^/d v = -(|r|/|h|) t^ n^T,
  //   d t^/d r = -n^ (v x t^)^T / |h| - r^ t^T / |r|,     d t^/d v = (|r|/|h|) n^ n^T,
  //   d g/d r = -2 g r^T / |r|.
  const double rr = norm3(r);
  const Vec3 rh = scaled(r, 1.0 / rr);
  const Vec3 h = cross3(r, v);
  const double hn = norm3(h);
  const Vec3 nh = scaled(h, 1.0 / hn);
  const Vec3 th = cross3(nh, rh);
  const Vec3 vr = cross3(v, rh);
  const Vec3 vt = cross3(v, th);
  const double g = square(r0 / rr);
  const double ir = 1.0 / rr;
  const double ih = 1.0 / hn;
  const double rh_ratio = rr / hn;
  const Vec3 w{a1 * rh.x + a2 * th.x + a3 * nh.x, a1 * rh.y + a2 * th.y + a3 * nh.y,
               a1 * rh.z + a2 * th.z + a3 * nh.z};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double drh = (th[i] * th[j] + nh[i] * nh[j]) * ir;
      const double dnh = (rh[i] * vr[j] + th[i] * vt[j]) * ih;
      const double dth = -nh[i] * vt[j] * ih - rh[i] * th[j] * ir;
      dr.a[i][j] = g * (a1 * drh + a2 * dth + a3 * dnh) - 2.0 * g * w[i] * rh[j] * ir;
      dv.a[i][j] = g * rh_ratio * (a2 * nh[i] * nh[j] - a3 * th[i] * nh[j]);
    }
  }
  da[0] = scaled(rh, g);
  da[1] = scaled(th, g);
  da[2] = scaled(nh, g);
}

}  // namespace apophis

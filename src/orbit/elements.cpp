#include "orbit/elements.h"

#include <cmath>

#include "common/cr_math.h"

namespace apophis {

namespace orbit_detail {

// Below this the angle is first brought into (-360, 0] by fmod, so that a
// runaway mean anomaly (or -inf) cannot keep the loop going for ever.  For
// any finite x with |x| < 2^56 (unit in the last place at most 8, a divisor
// of 360) every "x += 360" that leaves x <= 0 is exact, and fmod is exact
// too; the two forms then meet in the same value and the last, rounded
// addition is the same.  Only a zero result differs in sign (fmod keeps the
// sign of x), hence the explicit +0.  The bound keeps the loop to at most
// a thousand passes; the run's angles never come near it.
constexpr double LOOP_BOUND_DEG = 360000.0;

double raise_angle_degrees(double angle) {
  if (angle < -LOOP_BOUND_DEG) {
    angle = std::fmod(angle, 360.0);  // -inf gives NaN, which ends the loop
    if (angle == 0.0) {
      angle = 0.0;
    }
  }
  while (angle < 0.0) {  // false for NaN
    angle += 360.0;
  }
  return angle;
}

}  // namespace orbit_detail

double mean_motion(double a) { return GAUSS_K / std::sqrt((a * a) * a); }

double solve_kepler(double e, double mean_anomaly) {
  // A fixed number of passes, so that the digits do not depend on a
  // tolerance; five are ample for the moderate eccentricities followed here.
  double E = mean_anomaly + e * cr::sin(mean_anomaly);
  for (int pass = 0; pass < 5; ++pass) {
    E = E - ((E - e * cr::sin(E)) - mean_anomaly) / (1.0 - e * cr::cos(E));
  }
  return E;
}

void elements_to_state(double t0, const ElementTriple& aei, const ElementTriple& angles, double t,
                       Vec3& position, Vec3& velocity) {
  const double a = aei[0];
  const double e = aei[1];
  const double inc = aei[2];
  const double node = angles[0];
  const double peri = angles[1];
  const double m0 = angles[2];

  constexpr double se = SIN_OBLIQUITY_J2000;
  constexpr double ce = COS_OBLIQUITY_J2000;
  const double mu = square(GAUSS_K);

  double si = 0.0, ci = 0.0;
  cr::sincos(inc * DEG_TO_RAD, si, ci);

  const double n = mean_motion(a);
  // Not reduced to one revolution: the true anomaly below follows E through
  // any number of turns.
  const double M = n * (t - t0) + m0 * DEG_TO_RAD;

  const double E = solve_kepler(e, M);
  double sE = 0.0, cE = 0.0;
  cr::sincos(E, sE, cE);

  const double D = 1.0 - e * cE;
  const double snu = (std::sqrt(1.0 - square(e)) * sE) / D;
  const double cnu = (cE - e) / D;
  // tan(nu - E); nu - E stays within (-90, 90) degrees on an ellipse.
  const double nu = E + cr::atan((snu * cE - cnu * sE) / (cnu * cE + snu * sE));

  const double u = peri * DEG_TO_RAD + nu;
  double su = 0.0, cu = 0.0, sO = 0.0, cO = 0.0;
  cr::sincos(u, su, cu);
  cr::sincos(node * DEG_TO_RAD, sO, cO);

  const double r = a * (1.0 - e * cE);

  // P towards the body, Q ahead of it in the orbital plane (ecliptic axes).
  const Vec3 P{cu * cO - (su * sO) * ci, cu * sO + (su * cO) * ci, su * si};
  const Vec3 Q{-su * cO - (cu * sO) * ci, -su * sO + (cu * cO) * ci, cu * si};

  const double w = std::sqrt(mu / ((1.0 - square(e)) * a));
  const double vr = (w * e) * snu;
  const double vt = w * (1.0 + e * cnu);

  const double x = r * P.x;
  const double y = r * P.y;
  const double z = r * P.z;
  const double vx = vr * P.x + vt * Q.x;
  const double vy = vr * P.y + vt * Q.y;
  const double vz = vr * P.z + vt * Q.z;

  // Ecliptic to equator: a rotation by -epsilon about the equinox direction.
  position.x = x;
  position.y = ce * y - se * z;
  position.z = se * y + ce * z;
  velocity.x = vx;
  velocity.y = ce * vy - se * vz;
  velocity.z = se * vy + ce * vz;
}

namespace {

// What a, e and i come from: the state in the ecliptic of J2000, its
// angular momentum h and Laplace vector A (mu times the eccentricity
// vector), and sin i (a tiny stand-in in the ecliptic).
struct EclipticOrbit {
  double x, y, z, vx, vy, vz;
  double r, q;
  double hx, hy, hz, H;
  double Ax, Ay, Az, A;
  double a, e, s, inc;
};

[[gnu::always_inline]] inline EclipticOrbit ecliptic_orbit(const Vec3& position,
                                                           const Vec3& velocity) {
  const double mu = square(GAUSS_K);
  constexpr double se = SIN_OBLIQUITY_J2000;
  constexpr double ce = COS_OBLIQUITY_J2000;
  EclipticOrbit o{};

  // Equator to ecliptic.
  o.x = position.x;
  o.y = ce * position.y + se * position.z;
  o.z = -se * position.y + ce * position.z;
  o.vx = velocity.x;
  o.vy = ce * velocity.y + se * velocity.z;
  o.vz = -se * velocity.y + ce * velocity.z;
  const double x = o.x, y = o.y, z = o.z, vx = o.vx, vy = o.vy, vz = o.vz;

  o.r = std::sqrt((square(x) + square(y)) + square(z));
  const double v2 = (square(vx) + square(vy)) + square(vz);
  o.q = mu / o.r;
  const double W = v2 - 2.0 * o.q;  // twice the orbital energy per unit mass

  o.hx = y * vz - z * vy;
  o.hy = z * vx - x * vz;
  o.hz = x * vy - y * vx;
  o.H = std::sqrt((square(o.hx) + square(o.hy)) + square(o.hz));

  // Laplace vector v x h - (mu/r) r, which is mu times the eccentricity vector.
  o.Ax = (-o.q * x + vy * o.hz) - vz * o.hy;
  o.Ay = (-o.q * y + vz * o.hx) - vx * o.hz;
  o.Az = (-o.q * z + vx * o.hy) - vy * o.hx;
  o.A = std::sqrt((square(o.Ax) + square(o.Ay)) + square(o.Az));

  o.a = -mu / W;
  o.e = o.A / mu;

  const double ci = o.hz / o.H;
  o.s = std::sqrt(std::fabs(1.0 - square(ci)));
  o.inc = 0.0;
  if (o.s >= 1e-11) {
    o.inc = cr::atan2(o.s, ci);
  } else {
    // In the ecliptic the node is undefined; a tiny stand-in for sin i keeps
    // the divisions finite and lets the arctangents pick some direction.
    o.s = 1e-11;
  }
  return o;
}

}  // namespace

void osculating_aei(const Vec3& position, const Vec3& velocity, ElementTriple& aei) {
  const EclipticOrbit o = ecliptic_orbit(position, velocity);
  aei[0] = o.a;
  aei[1] = o.e;
  aei[2] = o.inc * RAD_TO_DEG;
}

void state_to_elements(double t0, const Vec3& position, const Vec3& velocity, double t,
                       ElementTriple& aei, ElementTriple& angles) {
  const EclipticOrbit o = ecliptic_orbit(position, velocity);
  const double x = o.x, y = o.y, z = o.z, r = o.r;
  const double hx = o.hx, hy = o.hy, H = o.H;
  const double Ax = o.Ax, Ay = o.Ay, Az = o.Az, A = o.A;
  const double a = o.a, e = o.e, s = o.s, inc = o.inc;

  const double sO = hx / (H * s);
  const double cO = -hy / (H * s);
  const double node = cr::atan2(sO, cO);

  const double sw = Az / (A * s);
  const double cw = (Ax / A) * cO + (Ay / A) * sO;
  const double peri = cr::atan2(sw, cw);

  const double rinv = 1.0 / r;
  const double su = (z * rinv) / s;
  const double cu = (x * rinv) * cO + (y * rinv) * sO;

  const double snu = su * cw - cu * sw;
  const double cnu = cu * cw + su * sw;
  const double nu = cr::atan2(snu, cnu);

  const double g = 1.0 / (1.0 + e * cnu);
  const double sE = (std::sqrt(1.0 - square(e)) * snu) * g;
  const double cE = (cnu + e) * g;
  // tan(E - nu); E - nu stays within (-90, 90) degrees on an ellipse.
  const double E = nu + cr::atan((sE * cnu - cE * snu) / (cE * cnu + sE * snu));
  const double m0 = E - e * sE;

  aei[0] = a;
  aei[1] = e;
  aei[2] = inc * RAD_TO_DEG;
  angles[0] = node * RAD_TO_DEG;
  angles[1] = peri * RAD_TO_DEG;
  angles[2] = (mean_motion(a) * (t - t0) + m0) * RAD_TO_DEG;

  // Negative angles are raised into [0, 360); angles of 360 or more, as a
  // mean anomaly carried forward, are kept as they are.
  for (double& angle : angles) {
    angle = orbit_detail::raise_angle_degrees(angle);
  }
}

double atan2_degrees(double y, double x) {
  double angle = cr::atan2(y, x) * RAD_TO_DEG;
  if (angle < 0.0) {
    angle += 360.0;
  }
  return angle;
}

}  // namespace apophis

#include "dynamics/force_model.h"

#include <emmintrin.h>

#include <cmath>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

// Two doubles in the two lanes of one SSE2 register.  SSE2 rounds every lane
// exactly as the scalar operation, and the baseline instruction set has no
// FMA, so lane arithmetic gives the scalar formula's bits.
using Lanes = __m128d;

Lanes square(Lanes x) { return x * x; }

}  // namespace

void acceleration(double t_utc, const Vec3& r, Vec3& acc) {
  double t_tt = 0.0;
  double offset_days = 0.0;  // TT-UTC; not needed here
  utc_to_tt(t_utc, t_tt, offset_days);
  double t_tdb = 0.0;
  tt_to_tdb(t_tt, t_tdb);
  acceleration_tdb(t_tdb, r, acc);
}

void acceleration_tdb(double t_tdb, const Vec3& r, Vec3& acc) {
  // Barycentric positions of all bodies at the one time.  The file's
  // Earth-Moon barycentre is split into the Earth (3) and the Moon (10),
  // which then act as two separate perturbers.
  BodyTable<Vec3> P;
  all_body_positions(t_tdb, P);

  // The Sun's attraction.
  const double rho = 1.0 / std::sqrt((square(r.x) + square(r.y)) + square(r.z));
  const double w = ((-body_gm[SUN] * rho) * rho) * rho;
  double ax = r.x * w;
  double ay = r.y * w;
  double az = r.z * w;

  // Each perturber's direct pull on the small body minus its pull on the Sun
  // (the heliocentric frame accelerates with the Sun), added in body order.
  // The two inverse cubes of a perturber are formed side by side: lane 0
  // works on d - r (from the small body to the perturber) and lane 1 on d
  // (from the Sun), so that one square root and one division serve both.
  // Subtracting 0.0 leaves d exactly as it is, -0.0 included.
  const Vec3& sun = P[SUN];
  const Lanes rx = {r.x, 0.0};
  const Lanes ry = {r.y, 0.0};
  const Lanes rz = {r.z, 0.0};
  for (int i = 1; i <= MOON; ++i) {
    const double dx = P[i].x - sun.x;
    const double dy = P[i].y - sun.y;
    const double dz = P[i].z - sun.z;
    const Lanes sx = Lanes{dx, dx} - rx;  // {d.x - r.x, d.x}
    const Lanes sy = Lanes{dy, dy} - ry;
    const Lanes sz = Lanes{dz, dz} - rz;
    const Lanes inv = 1.0 / _mm_sqrt_pd((square(sx) + square(sy)) + square(sz));  // {q, p}
    const Lanes cube = (inv * inv) * inv;  // {q^3, p^3}
    const Lanes tx = sx * cube;            // {(d.x - r.x) q^3, d.x p^3}
    const Lanes ty = sy * cube;
    const Lanes tz = sz * cube;
    ax = (tx[0] - tx[1]) * body_gm[i] + ax;
    ay = (ty[0] - ty[1]) * body_gm[i] + ay;
    az = (tz[0] - tz[1]) * body_gm[i] + az;
  }
  acc = {ax, ay, az};
}

}  // namespace apophis

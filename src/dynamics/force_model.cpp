#include "dynamics/force_model.h"

#include <cmath>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_scales.h"

namespace apophis {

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
  acc.x = r.x * w;
  acc.y = r.y * w;
  acc.z = r.z * w;

  // Each perturber's direct pull on the small body minus its pull on the Sun
  // (the heliocentric frame accelerates with the Sun).
  const Vec3& sun = P[SUN];
  for (int i = 1; i <= MOON; ++i) {
    const Vec3 d{P[i].x - sun.x, P[i].y - sun.y, P[i].z - sun.z};
    const double q = 1.0 / std::sqrt((square(d.x - r.x) + square(d.y - r.y)) + square(d.z - r.z));
    const double q3 = (q * q) * q;
    const double p = 1.0 / std::sqrt((square(d.x) + square(d.y)) + square(d.z));
    const double p3 = (p * p) * p;
    acc.x = (((d.x - r.x) * q3) - d.x * p3) * body_gm[i] + acc.x;
    acc.y = (((d.y - r.y) * q3) - d.y * p3) * body_gm[i] + acc.y;
    acc.z = (((d.z - r.z) * q3) - d.z * p3) * body_gm[i] + acc.z;
  }
}

}  // namespace apophis

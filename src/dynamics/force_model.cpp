#include "dynamics/force_model.h"

#include <cmath>

#include "common/lanes.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

Lanes square(Lanes x) { return x * x; }

}  // namespace

void acceleration(double t_utc, const Vec3& r, Vec3& acc) {
  PerturberField field;
  perturber_field(t_utc, field);
  acceleration_sum(field, r, acc);
}

void acceleration_tdb(double t_tdb, const Vec3& r, Vec3& acc) {
  PerturberField field;
  perturber_field_tdb(t_tdb, field);
  acceleration_sum(field, r, acc);
}

void perturber_field(double t_utc, PerturberField& field) {
  double t_tt = 0.0;
  double offset_days = 0.0;  // TT-UTC; not needed here
  utc_to_tt(t_utc, t_tt, offset_days);
  double t_tdb = 0.0;
  tt_to_tdb(t_tt, t_tdb);
  perturber_field_tdb(t_tdb, field);
}

APOPHIS_AVX_CLONES void perturber_field_tdb(double t_tdb, PerturberField& field) {
  // Barycentric positions of all bodies at the one time.  The file's
  // Earth-Moon barycentre is split into the Earth (3) and the Moon (10),
  // which then act as two separate perturbers.
  BodyTable<Vec3> P;
  all_body_positions(t_tdb, P);

  // The perturbers go two at a time, body i in lane 0 and body i + 1 in
  // lane 1, through the same formula.
  const Vec3& sun = P[SUN];
  const Lanes sun_x = lanes_set1(sun.x);
  const Lanes sun_y = lanes_set1(sun.y);
  const Lanes sun_z = lanes_set1(sun.z);
  static_assert(MOON % 2 == 0, "the perturbers 1 .. MOON go in pairs");
  for (int i = 1; i < MOON; i += 2) {
    const Lanes dx = Lanes{P[i].x, P[i + 1].x} - sun_x;  // d: heliocentric
    const Lanes dy = Lanes{P[i].y, P[i + 1].y} - sun_y;
    const Lanes dz = Lanes{P[i].z, P[i + 1].z} - sun_z;
    const Lanes p = 1.0 / lanes_sqrt((square(dx) + square(dy)) + square(dz));
    const Lanes p3 = (p * p) * p;
    lanes_storeu(&field.dx[i], dx);
    lanes_storeu(&field.dy[i], dy);
    lanes_storeu(&field.dz[i], dz);
    lanes_storeu(&field.ix[i], dx * p3);
    lanes_storeu(&field.iy[i], dy * p3);
    lanes_storeu(&field.iz[i], dz * p3);
  }
}

APOPHIS_AVX_CLONES void acceleration_sum(const PerturberField& field, const Vec3& r, Vec3& acc) {
  // The Sun's attraction.
  const double rho = 1.0 / std::sqrt((square(r.x) + square(r.y)) + square(r.z));
  const double w = ((-body_gm[SUN] * rho) * rho) * rho;
  double ax = r.x * w;
  double ay = r.y * w;
  double az = r.z * w;

  // Each perturber's direct pull on the small body minus its pull on the Sun
  // (the heliocentric frame accelerates with the Sun), two perturbers at a
  // time; their terms are then added one by one, in body order.
  const Lanes r_x = lanes_set1(r.x);
  const Lanes r_y = lanes_set1(r.y);
  const Lanes r_z = lanes_set1(r.z);
  for (int i = 1; i < MOON; i += 2) {
    const Lanes ex = lanes_loadu(&field.dx[i]) - r_x;  // d - r: from the small body
    const Lanes ey = lanes_loadu(&field.dy[i]) - r_y;
    const Lanes ez = lanes_loadu(&field.dz[i]) - r_z;
    const Lanes q = 1.0 / lanes_sqrt((square(ex) + square(ey)) + square(ez));
    const Lanes q3 = (q * q) * q;
    const Lanes gm = lanes_loadu(&body_gm[i]);
    const Lanes tx = ((ex * q3) - lanes_loadu(&field.ix[i])) * gm;
    const Lanes ty = ((ey * q3) - lanes_loadu(&field.iy[i])) * gm;
    const Lanes tz = ((ez * q3) - lanes_loadu(&field.iz[i])) * gm;
    ax = tx[0] + ax;
    ay = ty[0] + ay;
    az = tz[0] + az;
    ax = tx[1] + ax;
    ay = ty[1] + ay;
    az = tz[1] + az;
  }
  acc = {ax, ay, az};
}

}  // namespace apophis

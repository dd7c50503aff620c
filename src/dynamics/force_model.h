// Heliocentric acceleration of a massless body under the Sun, the planets,
// Pluto and the Moon (Newtonian point masses, direct and indirect terms).
#pragma once

#include "common/common.h"

namespace apophis {

void acceleration(double t_utc, const Vec3& r, Vec3& acc);
void acceleration_tdb(double t_tdb, const Vec3& r, Vec3& acc);

// The same acceleration in its two halves.  What depends on the time alone
// (the TDB instant, the eleven positions, each perturber's heliocentric
// position d_i and its pull on the Sun per unit mass, d_i / |d_i|^3) is
// gathered once in a PerturberField; the sum for a position r then costs only
// the terms that depend on r.  acceleration(t, r) is exactly
// acceleration_sum(field at t, r).  Arrays are indexed by body, 1 to 10.
struct PerturberField {
  alignas(16) double dx[MOON + 2];
  alignas(16) double dy[MOON + 2];
  alignas(16) double dz[MOON + 2];
  alignas(16) double ix[MOON + 2];  // d_i / |d_i|^3
  alignas(16) double iy[MOON + 2];
  alignas(16) double iz[MOON + 2];
};
void perturber_field(double t_utc, PerturberField& field);
void perturber_field_tdb(double t_tdb, PerturberField& field);
void acceleration_sum(const PerturberField& field, const Vec3& r, Vec3& acc);

// The model as the integrator's right-hand side (time: MJD UTC; positions
// only), in its two halves so that the steps gather the bodies once per node
// time.  The run's global integrator uses it, and an integrator object given
// one takes exactly the same steps.
struct SeedForce {
  using Field = PerturberField;
  void operator()(double t_utc, const Vec3& r, Vec3& acc) const { acceleration(t_utc, r, acc); }
  void field(double t_utc, Field& f) const { perturber_field(t_utc, f); }
  void sum(const Field& f, const Vec3& r, Vec3& acc) const { acceleration_sum(f, r, acc); }
};

}  // namespace apophis

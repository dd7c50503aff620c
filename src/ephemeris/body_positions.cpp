#include "ephemeris/body_positions.h"

#include <cmath>

#include "ephemeris/ephemeris_file.h"

namespace apophis {

namespace {

constexpr int MAX_COEFS = 16;  // the largest block has 15 per component

}  // namespace

void body_state(int b, double t, Vec3& position, Vec3& velocity) {
  load_ephemeris_record(t);
  const EphemerisRecord& rec = ephemeris.current_record;

  const int n = COEF_COUNT[b];
  const int days = SUBINTERVAL_DAYS[b];
  const double L = days;
  const double s = 2.0 / L;
  const double t0 = rec[0];

  // The bias puts a border time (and a hair after it) into the earlier
  // sub-interval at tau = +1.  The limits keep the reads inside the body's
  // own block: the record's start gives -1, its end 32 / L; a time outside
  // the record (or NaN) is clamped in double so the conversion stays defined.
  const double x = (t - t0) / L;
  const double m_real = std::floor(x - 1e-10);
  const int m_last = 32 / days - 1;
  int m = 0;
  if (m_real > m_last) {
    m = m_last;
  } else if (m_real > 0.0) {
    m = static_cast<int>(m_real);
  }
  const double ts = t0 + m * days;
  const double tau = (t - ts) * s - 1.0;
  const double two_tau = 2.0 * tau;

  double T[MAX_COEFS];
  double U[MAX_COEFS];
  T[0] = 1.0;
  T[1] = tau;
  U[0] = 1.0;
  U[1] = two_tau;
  for (int i = 2; i < n; ++i) {
    T[i] = two_tau * T[i - 1] - T[i - 2];
    U[i] = two_tau * U[i - 1] - U[i - 2];
  }

  for (int j = 0; j < 3; ++j) {
    // Word COEF_START + 3nm + jn + i lives at current_record[word - 1].
    const double* c = &rec[static_cast<std::size_t>(COEF_START[b] + 3 * n * m + j * n - 1)];
    double p = c[0];
    for (int i = 1; i < n; ++i) p = p + c[i] * T[i];
    double v = 0.0;
    for (int i = 1; i < n; ++i) v = v + (i * c[i]) * U[i - 1];
    position[j] = KM_TO_AU * p;
    velocity[j] = (s * v) * KM_TO_AU;
  }
}

void earth_and_moon(double t, Vec3& earth_pos, Vec3& earth_vel, Vec3& moon_pos, Vec3& moon_vel) {
  const double f = MOON_MASS_FRACTION;
  Vec3 g;
  Vec3 gv;
  Vec3 B;
  Vec3 Bv;
  body_state(MOON, t, g, gv);
  body_state(EARTH, t, B, Bv);
  for (int j = 0; j < 3; ++j) {
    earth_pos[j] = B[j] - f * g[j];
    earth_vel[j] = Bv[j] - f * gv[j];
    moon_pos[j] = earth_pos[j] + g[j];
    moon_vel[j] = earth_vel[j] + gv[j];
  }
}

void earth_heliocentric(double t, Vec3& position, Vec3& velocity) {
  const double f = MOON_MASS_FRACTION;
  Vec3 S;
  Vec3 Sv;
  Vec3 g;
  Vec3 gv;
  Vec3 B;
  Vec3 Bv;
  body_state(SUN, t, S, Sv);
  body_state(MOON, t, g, gv);
  body_state(EARTH, t, B, Bv);
  for (int j = 0; j < 3; ++j) {
    position[j] = (B[j] - f * g[j]) - S[j];
    velocity[j] = (Bv[j] - f * gv[j]) - Sv[j];
  }
}

}  // namespace apophis

#include "fit/observation_partials.h"

#include <cmath>

namespace apophis {

namespace {

constexpr double RAD_TO_ARCSEC = 206264.80624709636;
constexpr double MICROSECONDS_PER_DAY = 86400e6;

double dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
Vec3 scaled(const Vec3& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Row g applied after the matrix (I - v w^T / s): g - (g.v / s) w.
Vec3 through_light_time(const Vec3& g, const Vec3& v, const Vec3& w, double s) {
  const double k = dot(g, v) / s;
  return {g.x - k * w.x, g.y - k * w.y, g.z - k * w.z};
}

// d unit(x) / dx applied on the left by row a: a^T (I - n n^T) / |x|.
Vec3 unit_vector_row(const Vec3& a, const Vec3& n, double length) {
  const double k = dot(a, n);
  return scaled(minus(a, scaled(n, k)), 1.0 / length);
}

void put_row(ObservationPartials& p, int row, const Vec3& dr, const Vec3& dv) {
  p.d[row][0] = dr.x;
  p.d[row][1] = dr.y;
  p.d[row][2] = dr.z;
  p.d[row][3] = dv.x;
  p.d[row][4] = dv.y;
  p.d[row][5] = dv.z;
}

// The legs' lengths as the orbit moves by dr: dD = a . dr down, dU = b . dr
// up, with the bounce time moving by -dD / c and the transmit time by
// -(dD + dU) / c.
struct LegRows {
  Vec3 nd, nu;      // unit vectors from receiver and transmitter to the body
  double down, up;  // the legs' lengths
  Vec3 a, b;
};

LegRows leg_rows(const obs::RadarComputed& c, double cl) {
  LegRows g;
  g.down = norm(c.down_au);
  g.up = norm(c.up_au);
  g.nd = scaled(c.down_au, 1.0 / g.down);
  g.nu = scaled(c.up_au, 1.0 / g.up);
  const Vec3& va = c.body_v_au_per_day;
  // Down: dD = n_d . (dr + v_A dt_b), dt_b = -dD / c.
  g.a = scaled(g.nd, 1.0 / (1.0 + dot(g.nd, va) / cl));
  // Up, the body at the moved bounce time, (I - v_A a^T / c) dr, and the
  // transmitter at the moved transmit time:
  // dU (1 - n_u.v_T / c) = n_u . (I - v_A a^T / c) dr + (n_u.v_T / c) a . dr.
  const double nu_vt = dot(g.nu, c.transmitter.v_au_per_day);
  const Vec3 b = through_light_time(g.nu, va, g.a, cl);
  g.b = scaled(Vec3{b.x + nu_vt / cl * g.a.x, b.y + nu_vt / cl * g.a.y, b.z + nu_vt / cl * g.a.z},
               1.0 / (1.0 - nu_vt / cl));
  return g;
}

}  // namespace

ObservationPartials optical_partials(const obs::OpticalComputed& c, double c_au_per_day) {
  const Vec3& rho = c.rho_au;
  const double xy2 = rho.x * rho.x + rho.y * rho.y;
  const double xy = std::sqrt(xy2);
  const double r2 = xy2 + rho.z * rho.z;
  const double r = std::sqrt(r2);
  const double cos_dec = xy / r;
  // d alpha / d rho times cos delta, and d delta / d rho.
  const Vec3 g_ra = scaled(Vec3{-rho.y, rho.x, 0.0}, cos_dec / xy2);
  const Vec3 g_dec = scaled(Vec3{-rho.x * rho.z / xy, -rho.y * rho.z / xy, xy}, 1.0 / r2);
  const Vec3 u = scaled(rho, 1.0 / r);
  const Vec3& v = c.body_v_au_per_day;
  const double s = c_au_per_day + dot(u, v);
  ObservationPartials p;
  p.rows = 2;
  const Vec3 zero{};
  put_row(p, 0, scaled(through_light_time(g_ra, v, u, s), RAD_TO_ARCSEC), zero);
  put_row(p, 1, scaled(through_light_time(g_dec, v, u, s), RAD_TO_ARCSEC), zero);
  return p;
}

ObservationPartials delay_partials(const obs::RadarComputed& c, double c_au_per_day) {
  const LegRows g = leg_rows(c, c_au_per_day);
  const double k = MICROSECONDS_PER_DAY / c_au_per_day;
  ObservationPartials p;
  p.rows = 1;
  put_row(p, 0, scaled(Vec3{g.a.x + g.b.x, g.a.y + g.b.y, g.a.z + g.b.z}, k), Vec3{});
  return p;
}

ObservationPartials doppler_partials(const obs::RadarComputed& c, double transmitter_hz,
                                     double c_au_per_day, const Vec3& body_acceleration,
                                     const Vec3& transmitter_acceleration) {
  const double cl = c_au_per_day;
  const LegRows g = leg_rows(c, cl);
  const Vec3& nd = g.nd;
  const Vec3& nu = g.nu;
  const Vec3& va = c.body_v_au_per_day;
  const Vec3 rel_d = minus(va, c.receiver.v_au_per_day);
  const Vec3 rel_u = minus(va, c.transmitter.v_au_per_day);
  const Vec3 rd = unit_vector_row(rel_d, nd, g.down);
  const Vec3 ru = unit_vector_row(rel_u, nu, g.up);
  // The velocities at the moved bounce and transmit times.
  const Vec3& a = g.a;
  const Vec3& b = g.b;
  const double body_rate = dot(Vec3{nd.x + nu.x, nd.y + nu.y, nd.z + nu.z}, body_acceleration);
  const double transmitter_rate = dot(nu, transmitter_acceleration);
  const Vec3 ab{a.x + b.x, a.y + b.y, a.z + b.z};
  const Vec3 times = minus(scaled(ab, transmitter_rate / cl), scaled(a, body_rate / cl));
  const double k = -transmitter_hz / c_au_per_day;
  ObservationPartials p;
  p.rows = 1;
  put_row(p, 0, scaled(Vec3{rd.x + ru.x + times.x, rd.y + ru.y + times.y, rd.z + ru.z + times.z}, k),
          scaled(Vec3{nd.x + nu.x, nd.y + nu.y, nd.z + nu.z}, k));
  return p;
}

}  // namespace apophis

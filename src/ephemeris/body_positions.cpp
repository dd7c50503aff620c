#include "ephemeris/body_positions.h"

#include <array>
#include <initializer_list>

#include "common/lanes.h"
#include "ephemeris/ephemeris_file.h"

namespace apophis {

namespace {

constexpr int MAX_COEFS = 16;  // the largest block has 15 per component

// Where time t falls in the record that starts at t0, for a body whose
// sub-intervals last `days` days.
struct SeriesTime {
  int m;         // sub-interval, 0 .. 32 / days - 1
  double tau;    // normalised time, -1 at the sub-interval's start, +1 at its end
  double scale;  // dtau/dt, 1/day
};

// Inlined, so that with a constant length the division by it becomes the
// exact multiplication by its reciprocal (a power of two) in the fast path.
[[gnu::always_inline]] inline SeriesTime series_time(double t, double t0, int days) {
  const double L = days;
  const double s = 2.0 / L;
  // m = floor(x - 1e-10), limited to 0 .. 32 / L - 1.  The bias puts a
  // border time (and a hair after it) into the earlier sub-interval at
  // tau = +1.  The limits keep the reads inside the body's own block: the
  // record's start gives -1, its end 32 / L.  Above 0 the floor is the
  // truncation, and everything at or below 0 becomes 0, so the limits are
  // applied to the biased value itself, in double, which also keeps the
  // conversion defined for a time outside the record (or NaN).
  const double x = (t - t0) / L;
  const double biased = x - 1e-10;
  const int m_last = 32 / days - 1;
  int m = 0;
  if (biased > m_last) {
    m = m_last;
  } else if (biased > 0.0) {
    m = static_cast<int>(biased);
  }
  const double ts = t0 + m * days;
  return {m, (t - ts) * s - 1.0, s};
}

// Coefficient 0 of the x component of body b in sub-interval m: word
// COEF_START + 3nm, which lives at current_record[word - 1].  The y and z
// coefficients follow at n and 2n.
const double* series_block(const EphemerisRecord& rec, int b, int m) {
  return &rec[static_cast<std::size_t>(COEF_START[b] + 3 * COEF_COUNT[b] * m - 1)];
}

// The Earth from the Earth-Moon barycentre B and the geocentric Moon g, for
// positions and velocities alike.
double earth_from_barycentre(double B, double g) { return B - MOON_MASS_FRACTION * g; }

}  // namespace

void body_state(int b, double t, Vec3& position, Vec3& velocity) {
  load_ephemeris_record(t);
  const EphemerisRecord& rec = ephemeris.current_record;

  const int n = COEF_COUNT[b];
  const SeriesTime st = series_time(t, rec[0], SUBINTERVAL_DAYS[b]);
  const double two_tau = 2.0 * st.tau;

  double T[MAX_COEFS];
  double U[MAX_COEFS];
  T[0] = 1.0;
  T[1] = st.tau;
  U[0] = 1.0;
  U[1] = two_tau;
  for (int i = 2; i < n; ++i) {
    T[i] = two_tau * T[i - 1] - T[i - 2];
    U[i] = two_tau * U[i - 1] - U[i - 2];
  }

  const double* block = series_block(rec, b, st.m);
  for (int j = 0; j < 3; ++j) {
    const double* c = block + j * n;
    double p = c[0];
    for (int i = 1; i < n; ++i) p = p + c[i] * T[i];
    double v = 0.0;
    for (int i = 1; i < n; ++i) v = v + (i * c[i]) * U[i - 1];
    position[j] = KM_TO_AU * p;
    velocity[j] = (st.scale * v) * KM_TO_AU;
  }
}

void earth_and_moon(double t, Vec3& earth_pos, Vec3& earth_vel, Vec3& moon_pos, Vec3& moon_vel) {
  Vec3 g;
  Vec3 gv;
  Vec3 B;
  Vec3 Bv;
  body_state(MOON, t, g, gv);
  body_state(EARTH, t, B, Bv);
  for (int j = 0; j < 3; ++j) {
    earth_pos[j] = earth_from_barycentre(B[j], g[j]);
    earth_vel[j] = earth_from_barycentre(Bv[j], gv[j]);
    moon_pos[j] = earth_pos[j] + g[j];
    moon_vel[j] = earth_vel[j] + gv[j];
  }
}

void earth_heliocentric(double t, Vec3& position, Vec3& velocity) {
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
    position[j] = earth_from_barycentre(B[j], g[j]) - S[j];
    velocity[j] = earth_from_barycentre(Bv[j], gv[j]) - Sv[j];
  }
}

// --- All eleven positions at one time (the force model's path) -----------
//
// Three things make this cheaper than eleven body_state calls, none of which
// changes a rounding:
// - no velocity sums: the force depends on positions only;
// - one T table per sub-interval length: bodies that share a length are at
//   the same tau, and the T recurrence is the same arithmetic whichever body
//   asks for it (there are four lengths among the eleven bodies);
// - the x and y sums run side by side in the two lanes of one SSE2 register
//   (from the reader's paired copy of the record, where x_i and y_i are
//   neighbours), and so do the z sums of two 32-day bodies (interleaved
//   there as well); z alone for the others.  Each lane adds the same terms
//   in the same order as the scalar sum, SSE2 rounds every lane as the
//   scalar operation, and the baseline instruction set has no FMA.
// The record is selected once, since all eleven share the time.

namespace {

// The sub-interval lengths that occur, and for each body the one it uses.
constexpr int LENGTH_COUNT = 4;
constexpr std::array<int, LENGTH_COUNT> LENGTH_DAYS = {32, 16, 8, 4};

constexpr int length_slot(int days) {
  int slot = 0;
  while (LENGTH_DAYS[slot] != days) ++slot;
  return slot;
}

constexpr BodyTable<int> LENGTH_SLOT = [] {
  BodyTable<int> slot{};
  for (int b = 1; b <= BODY_COUNT; ++b) slot[b] = length_slot(SUBINTERVAL_DAYS[b]);
  return slot;
}();

// T terms needed per length: the most coefficients among its bodies.
constexpr std::array<int, LENGTH_COUNT> LENGTH_TERMS = [] {
  std::array<int, LENGTH_COUNT> terms{};
  for (int b = 1; b <= BODY_COUNT; ++b) {
    int& n = terms[length_slot(SUBINTERVAL_DAYS[b])];
    if (COEF_COUNT[b] > n) n = COEF_COUNT[b];
  }
  return terms;
}();
static_assert(LENGTH_TERMS[0] <= MAX_COEFS && LENGTH_TERMS[1] <= MAX_COEFS &&
              LENGTH_TERMS[2] <= MAX_COEFS && LENGTH_TERMS[3] <= MAX_COEFS);

// T_0 .. T_(n-1) at tau, each in both lanes: the recurrence of body_state,
// lane by lane.
[[gnu::always_inline]] inline void chebyshev_t(double tau, int n, Lanes* T) {
  Lanes two_tau = lanes_set1(2.0 * tau);
  // Keeps the recurrence in vector pairs: the compiler would otherwise see
  // two equal lanes, redo it in scalar and broadcast every term.
  lanes_keep(two_tau);
  T[0] = lanes_set1(1.0);
  T[1] = lanes_set1(tau);
  for (int i = 2; i < n; ++i) T[i] = two_tau * T[i - 1] - T[i - 2];
}

// p = c_0 + c_1 T_1 + ... + c_(n-1) T_(n-1) for x and y, in km.
[[gnu::always_inline]] inline Lanes xy_sum(const double* group, int n, const Lanes* T) {
  Lanes xy = lanes_load(group);
  for (int i = 1; i < n; ++i) xy = xy + lanes_load(group + 2 * i) * T[i];
  return xy;
}

// One lane's sum, z_first + z_i T_i for i = first .. n - 1, on the low lane
// of T_i, term by term.
[[gnu::always_inline]] inline double lane_sum(double sum, const double* z, int first, int n,
                                              const Lanes* T) {
  return lanes_low_sum(sum, z, first, n, T);
}

// The same for z, from a group that holds its own z series.
[[gnu::always_inline]] inline double z_sum(const double* group, int n, const Lanes* T) {
  const double* z = group + 2 * n;
  return lane_sum(z[0], z, 1, n, T);
}

Vec3 in_au(Lanes xy, double z) { return {KM_TO_AU * xy[0], KM_TO_AU * xy[1], KM_TO_AU * z}; }

const double* paired_group(const PairedRecord& paired, int b, int m) {
  return &paired.words[static_cast<std::size_t>(PAIRED_START[b] + paired_stride(b) * m)];
}

// Whether a body in `wanted` has sub-intervals of LENGTH_DAYS[k].
constexpr bool length_used(unsigned wanted, int k) {
  for (int b = 1; b <= BODY_COUNT; ++b) {
    if (((wanted >> b) & 1u) != 0 && LENGTH_SLOT[b] == k) return true;
  }
  return false;
}

// The positions of the bodies in `wanted` (a bit per body number), as
// all_body_positions computes them: only the T tables and sums they need.
// A z leader is summed with its partner's z whichever of the two is wanted.
// From the record that starts at t0, in its paired form.
template <unsigned wanted>
[[gnu::always_inline]] inline void positions_of(double t, double t0, const PairedRecord& paired,
                                                BodyTable<Vec3>& positions) {
  const auto want = [](int b) { return ((wanted >> b) & 1u) != 0; };

  // Unrolled, so that each length and each body's coefficient count is a
  // constant of the code.
  SeriesTime at[LENGTH_COUNT];
  Lanes T[LENGTH_COUNT][MAX_COEFS];
#pragma GCC unroll 4
  for (int k = 0; k < LENGTH_COUNT; ++k) {
    if (!length_used(wanted, k)) continue;
    at[k] = series_time(t, t0, LENGTH_DAYS[k]);
    chebyshev_t(at[k].tau, LENGTH_TERMS[k], T[k]);
  }
#pragma GCC unroll 11
  for (int b = 1; b <= BODY_COUNT; ++b) {
    if (holds_no_z(b)) continue;  // evaluated with the body that holds its z
    const int partner = Z_PARTNER[b];
    if (!want(b) && !(partner != 0 && want(partner))) continue;
    const int k = LENGTH_SLOT[b];
    const int n = COEF_COUNT[b];
    const double* group = paired_group(paired, b, at[k].m);
    if (partner == 0) {
      positions[b] = in_au(xy_sum(group, n, T[k]), z_sum(group, n, T[k]));
      continue;
    }
    // Body b in lane 0 and its partner in lane 1 while both have terms,
    // then b alone; both have the one sub-interval of 32 days.
    const int np = COEF_COUNT[partner];
    const double* z = group + 2 * n;
    Lanes zz = lanes_load(z);
    for (int i = 1; i < np; ++i) zz = zz + lanes_load(z + 2 * i) * T[k][i];
    if (want(b)) {
      const double zb = lane_sum(zz[0], z + np, np, n, T[k]);
      positions[b] = in_au(xy_sum(group, n, T[k]), zb);
    }
    if (want(partner)) {
      positions[partner] = in_au(xy_sum(paired_group(paired, partner, 0), np, T[k]), zz[1]);
    }
  }

  // The file's 3 is the Earth-Moon barycentre and its 10 the geocentric
  // Moon; split them as earth_and_moon does.
  if constexpr (((wanted >> EARTH) & 1u) != 0 && ((wanted >> MOON) & 1u) != 0) {
    const Vec3 B = positions[EARTH];
    const Vec3 g = positions[MOON];
    for (int j = 0; j < 3; ++j) {
      positions[EARTH][j] = earth_from_barycentre(B[j], g[j]);
      positions[MOON][j] = positions[EARTH][j] + g[j];
    }
  }
}

constexpr unsigned body_bits(std::initializer_list<int> bodies) {
  unsigned bits = 0;
  for (int b : bodies) bits |= 1u << b;
  return bits;
}

}  // namespace

APOPHIS_AVX_CLONES void all_body_positions(double t, BodyTable<Vec3>& positions) {
  constexpr unsigned ALL = ((1u << (BODY_COUNT + 1)) - 1) & ~1u;
  load_ephemeris_record(t);
  positions_of<ALL>(t, ephemeris.current_record[0], ephemeris.paired_record, positions);
}

APOPHIS_AVX_CLONES void earth_heliocentric_position(double t, Vec3& position) {
  const RecordSlot& slot = load_report_record(t);
  BodyTable<Vec3> P;
  positions_of<body_bits({SUN, EARTH, MOON})>(t, slot.record[0], slot.paired, P);
  for (int j = 0; j < 3; ++j) position[j] = P[EARTH][j] - P[SUN][j];
}

}  // namespace apophis

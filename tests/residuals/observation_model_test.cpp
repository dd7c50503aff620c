// The observation model against independent peers on a small world of
// straight lines (the Sun, the Earth and a body near the Apophis radar
// nights of 2013 January), where every light time has a closed form:
//   - the astrometric place against ERFA: the site from eraPvtob with the
//     IAU 1976/1980 chain (eraPmat76, eraNut80 + pole offsets, eraNumat,
//     the frame bias of eraBi00, eraGmst82 + eraEqeq94, eraPom00), the
//     light time solved as the quadratic of straight-line motion, eraC2s;
//   - the radar delay of a body at rest seen from a station on a rotating
//     sphere (the Earth's centre at rest, the Sun far away), both legs
//     solved by bisection in long double;
//   - the Shapiro term against its formula;
//   - the Doppler shift against a symmetric difference of the delay.
#include "observations/observation_model.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "earth/earth_rotation.h"
#include "observing/elementary.h"
#include "support/erfa_1980_chain.h"
#include "time/time_scales.h"
#include "time/utc.h"

namespace apophis::obs {
namespace {

constexpr double KM = 1.0 / AU_KM;  // AU
constexpr double MAS = 4.84813681109536e-9;
constexpr double ARCSEC = 4.84813681109536e-6;
constexpr double C = SPEED_OF_LIGHT_AU_PER_DAY;

struct Line {
  Vec3 r0;  // AU at T0 (TDB), barycentric
  Vec3 v;   // AU/day
  double t0;
  Vec3 at(double t) const { return add(r0, scale(t - t0, v)); }
};

constexpr double T0 = 56301.3;  // 2013 January 9, TDB

// The Earth in early January, the Sun near the barycentre, a body 0.097 AU
// away moving at 10 km/s relative to the Earth.
const Line SUN_LINE{{-0.0031, 0.0042, 0.0001}, {1.2e-6, -2.1e-6, 0.0}, T0};
const Line EARTH_LINE{{-0.2, 0.88, 0.38}, {-0.0171, -0.0032, -0.0014}, T0};
const Line BODY_LINE{add(EARTH_LINE.r0, {0.05, 0.07, -0.045}),
                add(EARTH_LINE.v, {3.0e-3, -4.0e-3, 1.5e-3}), T0};

bool line_planets(double t, BodyStates& s) {
  s = BodyStates{};
  s.r[SUN] = SUN_LINE.at(t);
  s.v[SUN] = SUN_LINE.v;
  s.r[EARTH] = EARTH_LINE.at(t);
  s.v[EARTH] = EARTH_LINE.v;
  return true;
}

bool line_body(double t, Vec3& r, Vec3& v) {
  r = BODY_LINE.at(t);
  v = BODY_LINE.v;
  return true;
}

// Goldstone DSS-14 as the MPC list gives it (code 253), and Mauna Kea.
StationPosition station(double lon_deg, double rho_cos, double rho_sin) {
  return {site_from_parallax_constants(lon_deg * DEG_TO_RAD, rho_cos, rho_sin, 6378.137)};
}
const StationPosition GOLDSTONE = station(243.11047, 0.815913, 0.576510);
const StationPosition MAUNA_KEA = station(204.52780, 0.941706, 0.336736);

EarthOrientationParameters sample_eop() {
  return {0.2653, 0.0714 * ARCSEC, 0.2890 * ARCSEC, -99.9 * MAS, -9.6 * MAS};
}

double utc_of_tdb(double tdb) {
  double utc = 0.0;
  convert_time(tdb, TimeScale::TDB, TimeScale::UTC, utc);
  return utc;
}

// ERFA's site in the celestial frame, km.
void erfa_site(double utc, const EarthOrientationParameters& e, double r_km[3]) {
  double tai = 0.0;
  utc_to_tai(utc, tai);
  const double tt = tai_to_tt(tai);
  double tdb = 0.0;
  tt_to_tdb(tt, tdb);
  test_support::Erfa1980 chain = test_support::erfa_1980_chain(utc, tt, tdb, e, true);
  const double gast = chain.gast;
  // Mauna Kea's geocentric vector, back to geodetic for eraPvtob.
  const Vec3& x = MAUNA_KEA.itrs_km;
  double xyz[3] = {x.x * 1e3, x.y * 1e3, x.z * 1e3};
  double elong = 0.0, phi = 0.0, height = 0.0;
  ASSERT_EQ(eraGc2gd(ERFA_WGS84, xyz, &elong, &phi, &height), 0);
  double pv[2][3];
  eraPvtob(elong, phi, height, e.x_pole_rad, e.y_pole_rad, 0.0, gast, pv);
  double r_m[3];
  eraTrxp(chain.npb, pv[0], r_m);
  for (int k = 0; k < 3; ++k) r_km[k] = r_m[k] * 1e-3;
}

TEST(OpticalPlace, AgreesWithErfaSiteAndClosedFormLightTime) {
  const ModelSources sources{line_body, line_planets, true};
  double worst = 0.0;
  for (const double dt : {-0.3, -0.11, 0.0, 0.07, 0.25, 0.41}) {
    ObservingInstant at;
    at.utc_mjd = utc_of_tdb(T0 + dt);
    at.eop = sample_eop();
    OpticalComputed out;
    ASSERT_EQ(compute_optical(sources, MAUNA_KEA, at, out), ModelStatus::ok);

    // The peer: observer = Earth + ERFA's site at t_o; body on its line, so
    // |r0 + v (t_o - tau - T0) - r_obs| = c tau is a quadratic in tau.
    double site_km[3] = {0.0, 0.0, 0.0};
    erfa_site(at.utc_mjd, at.eop, site_km);
    double tai = 0.0;
    utc_to_tai(at.utc_mjd, tai);
    double t_o = 0.0;
    tt_to_tdb(tai_to_tt(tai), t_o);
    const Vec3 obs_r = add(EARTH_LINE.at(t_o), {site_km[0] * KM, site_km[1] * KM, site_km[2] * KM});
    const Vec3 d = sub(BODY_LINE.at(t_o), obs_r);  // rho(tau) = d - v tau
    const double a = dot3(BODY_LINE.v, BODY_LINE.v) - C * C;
    const double bq = -2.0 * dot3(d, BODY_LINE.v);
    const double cq = dot3(d, d);
    const double tau = (-bq - std::sqrt(bq * bq - 4.0 * a * cq)) / (2.0 * a);
    const Vec3 rho = sub(d, scale(tau, BODY_LINE.v));
    double p[3] = {rho.x, rho.y, rho.z};
    double ra = 0.0, dec = 0.0;
    eraC2s(p, &ra, &dec);
    const double dra = std::remainder(out.ra_rad - ra, 2.0 * ERFA_DPI) * std::cos(dec);
    worst = std::fmax(worst, std::fmax(std::fabs(dra), std::fabs(out.dec_rad - dec)));
    EXPECT_NEAR(out.t_emitted_tdb, t_o - tau, 2e-12);
  }
  // At 0.1 AU the site's 1e-3 mas of rotation is nothing; what remains is the
  // light time's 1e-12 day tolerance (3 mm of the body's motion) and rounding.
  EXPECT_LT(worst, 0.01 * MAS);
  std::printf("astrometric place against ERFA's site and the closed form: %.2g mas\n", worst / MAS);
}

// What the parameters do: with UT1-UTC of 0.27 s Mauna Kea turns by 116 m
// along its parallel, 0.25" of parallax at 0.1 AU at most: the place must
// move, by no more than that.
TEST(OpticalPlace, UsesTheEarthOrientationParameters) {
  const ModelSources sources{line_body, line_planets, true};
  ObservingInstant with;
  with.utc_mjd = utc_of_tdb(T0);
  with.eop = sample_eop();
  ObservingInstant without = with;
  without.eop = {};
  OpticalComputed a;
  OpticalComputed b;
  ASSERT_EQ(compute_optical(sources, MAUNA_KEA, with, a), ModelStatus::ok);
  ASSERT_EQ(compute_optical(sources, MAUNA_KEA, without, b), ModelStatus::ok);
  const double moved = std::hypot(std::remainder(a.ra_rad - b.ra_rad, 2 * ERFA_DPI) * std::cos(a.dec_rad),
                                  a.dec_rad - b.dec_rad);
  const double distance = norm(a.rho_au);
  const double site_shift_km = 6378.137 * 0.941706 * EARTH_ROTATION_RATE_RAD_PER_DAY * 0.2653 / SECONDS_PER_DAY;
  EXPECT_GT(moved, 0.1 * site_shift_km * KM / distance);
  EXPECT_LT(moved, 1.1 * (site_shift_km + 0.05) * KM / distance);  // + polar motion's few metres
}

// A body at rest, the Earth's centre at rest, the Sun a million AU away
// (its Shapiro delay 1e-12 s): the delay is the sum of two legs to a station
// that turns at the Earth's rate between transmission and reception.
TEST(RadarDelay, BodyAtRestStationOnARotatingSphere) {
  const Vec3 earth{0.3, -0.9, 0.1};
  const Vec3 body = add(earth, {0.04, -0.06, 0.05});
  const auto planets = [&](double, BodyStates& s) {
    s = BodyStates{};
    s.r[EARTH] = earth;
    s.r[SUN] = {1e6, 0.0, 0.0};
    return true;
  };
  const auto at_rest = [&](double, Vec3& r, Vec3& v) {
    r = body;
    v = {};
    return true;
  };
  const ModelSources sources{at_rest, planets, false};
  ObservingInstant at;
  at.utc_mjd = 56301.35;
  RadarComputed out;
  ASSERT_EQ(compute_radar(sources, GOLDSTONE, GOLDSTONE, at, out), ModelStatus::ok);

  // The peer: the station at t_r + s (seconds) is the rotation of its place
  // at t_r about the true pole of date (precession-nutation does not move in
  // an echo); both legs by bisection on |A - R(s)| = c |s|.
  double tai = 0.0;
  utc_to_tai(at.utc_mjd, tai);
  const double tt = tai_to_tt(tai);
  double tdb = 0.0;
  tt_to_tdb(tt, tdb);
  const EarthRotation rot = earth_rotation(at.utc_mjd, tt, tdb, {}, false);
  const long double omega = EARTH_ROTATION_RATE_RAD_PER_DAY / SECONDS_PER_DAY;  // rad/s
  const long double c_km_s = SPEED_OF_LIGHT_KM_S;
  const Vec3 r_itrs = GOLDSTONE.itrs_km;
  const auto station_at = [&](long double s, long double out_km[3]) {
    const long double th = static_cast<long double>(rot.gast_rad) + omega * s;
    const long double tod[3] = {std::cos(th) * r_itrs.x - std::sin(th) * r_itrs.y,
                                std::sin(th) * r_itrs.x + std::cos(th) * r_itrs.y, r_itrs.z};
    for (int i = 0; i < 3; ++i) {
      out_km[i] = earth[i] * static_cast<long double>(AU_KM);
      for (int j = 0; j < 3; ++j) out_km[i] += rot.npb(j + 1, i + 1) * tod[j];
    }
  };
  const auto leg = [&](long double s) {  // |A - R(s)| / c, seconds
    long double r[3];
    station_at(s, r);
    long double d2 = 0.0L;
    for (int i = 0; i < 3; ++i) {
      const long double d = body[i] * static_cast<long double>(AU_KM) - r[i];
      d2 += d * d;
    }
    return std::sqrt(d2) / c_km_s;
  };
  const long double down = leg(0.0L);
  // Up leg: the transmission at s < 0 with -s - down = leg(s).
  long double lo = -2.0L * down - 10.0L;
  long double hi = -down;
  for (int i = 0; i < 200; ++i) {
    const long double mid = 0.5L * (lo + hi);
    ((-mid - down) > leg(mid) ? lo : hi) = mid;
  }
  const long double expected = -0.5L * (lo + hi);
  EXPECT_NEAR(out.delay_s, static_cast<double>(expected), 2e-10);  // 0.2 ns of a 100 s echo
  // The rotation matters: a station frozen at t_r would give 2 x down, some
  // 9 us away here.
  EXPECT_GT(std::fabs(static_cast<double>(expected - 2.0L * down)), 1e-6);
  EXPECT_LT(out.shapiro_down_s + out.shapiro_up_s, 1e-10);
}

// The Shapiro delay of each leg is (1 + gamma) GM/c^3 ln[(r1 + r2 + r12) /
// (r1 + r2 - r12)]; with the real Sun the delay grows by exactly both legs'
// terms over the same geometry with the Sun removed far away.
TEST(RadarDelay, ShapiroTermFollowsItsFormula) {
  const ModelSources sources{line_body, line_planets, true};
  ObservingInstant at;
  at.utc_mjd = utc_of_tdb(T0);
  RadarComputed out;
  ASSERT_EQ(compute_radar(sources, GOLDSTONE, GOLDSTONE, at, out), ModelStatus::ok);
  const double two_gm_c3 = 2.0 * 1.32712440018e20 / std::pow(299792458.0, 3);  // s
  EXPECT_NEAR(two_gm_c3, 9.8510e-6, 1e-9);
  const auto formula = [&](const Vec3& a, const Vec3& b) {
    const Vec3 sun = SUN_LINE.at(out.receiver.tdb_mjd);
    const double r1 = norm(sub(a, sun)) * AU_KM;
    const double r2 = norm(sub(b, sun)) * AU_KM;
    const double r12 = norm(sub(a, b)) * AU_KM;
    return two_gm_c3 * std::log((r1 + r2 + r12) / (r1 + r2 - r12));
  };
  EXPECT_NEAR(out.shapiro_down_s, formula(out.body_r_au, out.receiver.r_au), 1e-15);
  EXPECT_NEAR(out.shapiro_up_s, formula(out.body_r_au, out.transmitter.r_au), 1e-15);
  // About 1 us a leg at 1 AU from the Sun and 0.1 AU from the Earth:
  // 9.85 us x ln(2.1 / 1.9).
  EXPECT_GT(out.shapiro_down_s, 0.8e-6);
  EXPECT_LT(out.shapiro_down_s, 1.2e-6);

  const auto far_sun = [](double t, BodyStates& s) {
    line_planets(t, s);
    s.r[SUN] = {1e6, 0.0, 0.0};
    return true;
  };
  const ModelSources without{line_body, far_sun, true};
  RadarComputed flat;
  ASSERT_EQ(compute_radar(without, GOLDSTONE, GOLDSTONE, at, flat), ModelStatus::ok);
  // The legs themselves change by the body's and station's motion during
  // the extra microseconds: 30 km/s x 4 us = 0.1 m, 0.4 ns.
  EXPECT_NEAR(out.delay_s - flat.delay_s, out.shapiro_down_s + out.shapiro_up_s, 1e-9);
}

// f_D = -f dtau/dt_r, exact, against the delay's numerical derivative: the
// secant slopes over +-h and +-2h (h = 50 s; the rounded times' own
// differences as denominators), combined by Richardson's rule so that the
// Earth's rotation (third derivative of tau ~ 2 R omega^3 / c = 1.6e-14 /s^2)
// leaves h^4 tau^(5) / 30 = 1e-17 of the rate.  What remains is rounding: a
// TDB MJD in one double resolves 0.6 us, in which the body and the station
// move 9 mm, 3e-11 s of a leg, 5e-13 of the rate over 100 s: 0.005 Hz at
// 8.56 GHz.
TEST(RadarDoppler, IsMinusFTimesTheDelaysRate) {
  const ModelSources sources{line_body, line_planets, true};
  const double f_hz = 8560e6;
  double worst_hz = 0.0;
  for (const double dt : {-0.2, 0.0, 0.15}) {
    ObservingInstant at;
    at.utc_mjd = utc_of_tdb(T0 + dt);
    at.eop = sample_eop();
    RadarComputed mid;
    ASSERT_EQ(compute_radar(sources, GOLDSTONE, GOLDSTONE, at, mid), ModelStatus::ok);
    const auto secant = [&](double h_s) {
      ObservingInstant before = at;
      ObservingInstant after = at;
      before.utc_mjd -= h_s / SECONDS_PER_DAY;
      after.utc_mjd += h_s / SECONDS_PER_DAY;
      RadarComputed a;
      RadarComputed b;
      EXPECT_EQ(compute_radar(sources, GOLDSTONE, GOLDSTONE, before, a), ModelStatus::ok);
      EXPECT_EQ(compute_radar(sources, GOLDSTONE, GOLDSTONE, after, b), ModelStatus::ok);
      return (b.delay_s - a.delay_s) / ((after.utc_mjd - before.utc_mjd) * SECONDS_PER_DAY);
    };
    const double rate = (4.0 * secant(50.0) - secant(100.0)) / 3.0;
    worst_hz = std::fmax(worst_hz, std::fabs(mid.doppler_hz(f_hz) - (-f_hz * rate)));
    // The size of a real shift: the body's 10 km/s give some 1e5 Hz.
    EXPECT_GT(std::fabs(mid.doppler_hz(f_hz)), 1e4);
  }
  // The Doppler sigmas are 0.1 Hz and more.
  EXPECT_LT(worst_hz, 0.02);
  std::printf("Doppler against the delay's numerical derivative: %.2g Hz\n", worst_hz);
}

TEST(ObservationModel, RefusesTimesItCannotModel) {
  const ModelSources sources{line_body, line_planets, true};
  ObservingInstant old;
  old.utc_mjd = 41000.0;  // 1970
  OpticalComputed o;
  EXPECT_EQ(compute_optical(sources, MAUNA_KEA, old, o), ModelStatus::before_1972);
  const auto nothing = [](double, Vec3&, Vec3&) { return false; };
  const ModelSources no_body{nothing, line_planets, true};
  ObservingInstant at;
  at.utc_mjd = 56301.0;
  EXPECT_EQ(compute_optical(no_body, MAUNA_KEA, at, o), ModelStatus::body_unavailable);
  RadarComputed r;
  EXPECT_EQ(compute_radar(no_body, GOLDSTONE, GOLDSTONE, at, r), ModelStatus::body_unavailable);
  const auto no_planets = [](double, BodyStates&) { return false; };
  const ModelSources no_eph{line_body, no_planets, true};
  EXPECT_EQ(compute_radar(no_eph, GOLDSTONE, GOLDSTONE, at, r), ModelStatus::ephemeris_unavailable);
}

}  // namespace
}  // namespace apophis::obs

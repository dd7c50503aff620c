// The whole chain of one observation against the same chain built from
// ERFA's functions of the same models (eraGd2gc, eraGmst82 with the
// equation of the equinoxes from eraNut80/eraObl80, eraPnm80, eraAb,
// eraHd2ae, eraRefco), with the light time from the closed form of
// straight-line motion; and the topocentric vector against the geocentric
// one minus the site.
#include "observing/observation.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "observing/elementary.h"
#include "observing/straight_line_world.h"

namespace apophis {
namespace {

constexpr double ARCSEC = 4.84813681109536e-6;  // radians
constexpr double MAS = 1e-3 * ARCSEC;
constexpr double C = SPEED_OF_LIGHT_AU_PER_DAY;
using line_world::KM;
using line_world::Line;
using line_world::MOON_LINE;
using line_world::SUN_LINE;
using line_world::TT_MINUS_UTC_S;
const Line& EARTH_LINE = line_world::EARTH_LINE;

// A body 38000 km from the Earth's centre, passing at 7.4 km/s.
const Line BODY_LINE{obs::add(EARTH_LINE.r0, obs::scale(38000.0 * KM, obs::unit({-0.4, 0.7, 0.59}))),
                     obs::add(EARTH_LINE.v, obs::scale(7.4 * 86400.0 * KM, obs::unit({0.9, 0.3, -0.3})))};

// Lambdas, for the non-owning callbacks of the library.
const auto planets = [](double t, BodyStates& s) { return line_world::planets(t, s); };
const auto body = [](double t, Vec3& r, Vec3& v) {
  r = BODY_LINE.at(t);
  v = BODY_LINE.v;
  return true;
};

// ---- The peer chain, from ERFA and the closed form ----

using V3 = std::array<double, 3>;
V3 arr(const Vec3& v) { return {v.x, v.y, v.z}; }

// Light time from a line to a point: (c^2 - v.v) tau^2 + 2 (d.v) tau - d.d = 0.
double closed_form_tau(const Line& line, V3 observer, double t) {
  V3 d;
  V3 r = arr(line.at(t));
  eraPmp(r.data(), observer.data(), d.data());
  V3 v = arr(line.v);
  const double a = C * C - eraPdp(v.data(), v.data());
  const double b = 2.0 * eraPdp(d.data(), v.data());
  const double dd = eraPdp(d.data(), d.data());
  return 2.0 * dd / (b + std::sqrt(b * b + 4.0 * a * dd));
}

struct PeerPlace {
  V3 rho;          // astrometric vector, AU
  double tau = 0;  // days
  double ra = 0, dec = 0;          // astrometric
  double ra_app = 0, dec_app = 0;  // true of date
  V3 app;          // unit, true of date
  double az = 0, el = 0, ha = 0;
};

struct PeerObserver {
  V3 r, v;      // barycentric, AU and AU/day
  double gast = 0;
  double np[3][3];
  double sun_distance = 0;
};

PeerObserver peer_observer(const GeodeticSite& site, const ObservationTime& t, bool geocentric) {
  PeerObserver o;
  double xyz[3] = {0.0, 0.0, 0.0};
  if (!geocentric) eraGd2gc(ERFA_WGS84, site.longitude_rad, site.latitude_rad, site.height_m, xyz);
  for (double& x : xyz) x /= AU_KM * 1e3;
  o.gast = eraGmst82(ERFA_DJM0, t.utc_mjd + t.eop.ut1_minus_utc_s / SECONDS_PER_DAY) +
           eraEqeq94(ERFA_DJM0, t.tt_mjd);
  double r3[3][3];
  eraIr(r3);
  eraRz(-o.gast, r3);
  double tod[3];
  eraRxp(r3, xyz, tod);
  const double omega = 2.0 * ERFA_DPI * 1.002737909350795;  // rad per UT1 day
  double vtod[3] = {-omega * tod[1], omega * tod[0], 0.0};
  eraPnm80(ERFA_DJM0, t.tdb_mjd, o.np);
  double site_r[3];
  double site_v[3];
  eraTrxp(o.np, tod, site_r);
  eraTrxp(o.np, vtod, site_v);
  V3 er = arr(EARTH_LINE.at(t.tdb_mjd));
  V3 ev = arr(EARTH_LINE.v);
  eraPpp(er.data(), site_r, o.r.data());
  eraPpp(ev.data(), site_v, o.v.data());
  V3 from_sun;
  V3 sun = arr(SUN_LINE.at(t.tdb_mjd));
  eraPmp(o.r.data(), sun.data(), from_sun.data());
  o.sun_distance = eraPm(from_sun.data());
  return o;
}

PeerPlace peer_place(const Line& line, PeerObserver o, const GeodeticSite& site,
                     double t_tdb) {
  PeerPlace p;
  p.tau = closed_form_tau(line, o.r, t_tdb);
  V3 r = arr(line.at(t_tdb - p.tau));
  eraPmp(r.data(), o.r.data(), p.rho.data());
  eraC2s(p.rho.data(), &p.ra, &p.dec);
  p.ra = eraAnp(p.ra);
  double u[3];
  double length = 0.0;
  eraPn(p.rho.data(), &length, u);
  double beta[3];
  eraSxp(1.0 / C, o.v.data(), beta);
  const double bm1 = std::sqrt(1.0 - eraPdp(beta, beta));
  double ab[3];
  eraAb(u, beta, o.sun_distance, bm1, ab);
  eraRxp(o.np, ab, p.app.data());
  eraC2s(p.app.data(), &p.ra_app, &p.dec_app);
  p.ra_app = eraAnp(p.ra_app);
  p.ha = o.gast + site.longitude_rad - p.ra_app;
  eraHd2ae(p.ha, p.dec_app, site.latitude_rad, &p.az, &p.el);
  return p;
}

// H-G magnitude (Bowell et al. 1989).
double hg_magnitude(double h, double g, double r, double delta, double alpha) {
  const double t = std::tan(0.5 * alpha);
  const double phi1 = std::exp(-3.33 * std::pow(t, 0.63));
  const double phi2 = std::exp(-1.87 * std::pow(t, 1.22));
  return h + 5.0 * std::log10(r * delta) - 2.5 * std::log10((1.0 - g) * phi1 + g * phi2);
}

// ---- The cases ----

struct SiteCase {
  const char* name;
  GeodeticSite site;
};

const SiteCase SITES[] = {
    {"Lisbon", {-9.14 * DEG_TO_RAD, 38.72 * DEG_TO_RAD, 50.0}},
    {"Cape Town", {18.42 * DEG_TO_RAD, -33.92 * DEG_TO_RAD, 10.0}},
    {"Quito", {-78.47 * DEG_TO_RAD, -0.18 * DEG_TO_RAD, 2850.0}},
    {"Longyearbyen", {15.63 * DEG_TO_RAD, 78.22 * DEG_TO_RAD, 0.0}},
    {"Auckland", {174.76 * DEG_TO_RAD, -36.85 * DEG_TO_RAD, 30.0}},
};

// UTC hours of the night of April 13-14 and UT1-UTC of either sign.
const double UTC_MJDS[] = {62239.75, 62239.875, 62240.0, 62240.1234567, 62240.25};
const double UT1_MINUS_UTC_S[] = {0.0, -0.35, 0.62};

double angle(V3 a, V3 b) { return eraSepp(a.data(), b.data()); }

struct Worst {
  double value = 0.0;
  void take(double d) { value = std::max(value, std::fabs(d)); }
};

TEST(Observation, AgreesWithTheSameChainBuiltFromErfa) {
  ObservingOptions options;
  Worst places, horizontal_angles, separations, distance_km, light_time_s, rate_km_s, rates,
      magnitudes;
  for (const SiteCase& sc : SITES) {
    const Observer observer = make_observer(sc.site);
    for (const double utc : UTC_MJDS) {
      for (const double dut1 : UT1_MINUS_UTC_S) {
        const ObservationTime t = observation_time(utc, TT_MINUS_UTC_S, dut1);
        Observation ours;
        ASSERT_EQ(observe(observer, t, body, planets, options, ours), ObserveStatus::ok);

        const PeerObserver o = peer_observer(sc.site, t, false);
        PeerPlace b = peer_place(BODY_LINE, o, sc.site, t.tdb_mjd);
        const PeerPlace s = peer_place(SUN_LINE, o, sc.site, t.tdb_mjd);
        const PeerPlace m = peer_place(MOON_LINE, o, sc.site, t.tdb_mjd);

        const double cos_dec = std::cos(b.dec);
        const auto dra = [](double a, double e) { return std::remainder(a - e, obs::TWO_PI); };
        places.take(dra(ours.astrometric.ra_rad, b.ra) * cos_dec);
        places.take(ours.astrometric.dec_rad - b.dec);
        places.take(dra(ours.apparent.ra_rad, b.ra_app) * std::cos(b.dec_app));
        places.take(ours.apparent.dec_rad - b.dec_app);
        horizontal_angles.take(dra(ours.horizontal.hour_angle_rad, b.ha) * std::cos(b.dec_app));
        horizontal_angles.take(dra(ours.horizontal.azimuth_rad, b.az) * std::cos(b.el));
        horizontal_angles.take(ours.horizontal.altitude_rad - b.el);
        horizontal_angles.take(ours.observed_altitude_rad - b.el);
        horizontal_angles.take(ours.sun_altitude_rad - s.el);
        separations.take(ours.solar_elongation_rad - angle(s.app, b.app));
        separations.take(ours.moon_distance_rad - angle(m.app, b.app));

        // The phase at the body, the Sun taken when the light left it.
        V3 sun_then = arr(SUN_LINE.at(t.tdb_mjd - b.tau));
        V3 body_then = arr(BODY_LINE.at(t.tdb_mjd - b.tau));
        V3 to_sun;
        V3 to_observer;
        eraPmp(sun_then.data(), body_then.data(), to_sun.data());
        eraSxp(-1.0, b.rho.data(), to_observer.data());
        const double phase = angle(to_sun, to_observer);
        separations.take(ours.phase_angle_rad - phase);

        const double delta = eraPm(b.rho.data());
        distance_km.take((ours.distance_au - delta) * AU_KM);
        light_time_s.take(ours.light_time_s - b.tau * SECONDS_PER_DAY);
        distance_km.take((ours.heliocentric_distance_au - eraPm(to_sun.data())) * AU_KM);
        magnitudes.take(ours.magnitude - hg_magnitude(options.h_magnitude, options.g_slope,
                                                      eraPm(to_sun.data()), delta, phase));

        // Range rate and angular rate from the peer's own places a few
        // seconds either side (fourth-order differences 30 s apart: the
        // line of sight turns in 5000 s, and the rounding of the MJDs, 0.6
        // microseconds, moves the body by 2 cm).
        const double h = 30.0 / SECONDS_PER_DAY;
        const double offsets[4] = {-2.0, -1.0, 1.0, 2.0};
        double d[4];
        V3 u[4];
        for (int k = 0; k < 4; ++k) {
          const ObservationTime tk = observation_time(utc + offsets[k] * h, TT_MINUS_UTC_S, dut1);
          PeerPlace pk = peer_place(BODY_LINE, peer_observer(sc.site, tk, false), sc.site,
                                          tk.tdb_mjd);
          d[k] = eraPm(pk.rho.data());
          double r = 0.0;
          eraPn(pk.rho.data(), &r, u[k].data());
        }
        const double dt = (utc + h) - (utc - h);  // as rounded
        const double range_rate = (8.0 * (d[2] - d[1]) - (d[3] - d[0])) / (6.0 * dt);
        rate_km_s.take(ours.range_rate_km_s - range_rate * AU_KM / SECONDS_PER_DAY);
        V3 du;
        for (int j = 0; j < 3; ++j) du[j] = (8.0 * (u[2][j] - u[1][j]) - (u[3][j] - u[0][j])) / (6.0 * dt);
        const double to_deg_per_min = RAD_TO_DEG / 1440.0;
        V3 east{-std::sin(b.ra), std::cos(b.ra), 0.0};
        V3 north{-std::sin(b.dec) * std::cos(b.ra), -std::sin(b.dec) * std::sin(b.ra),
                       std::cos(b.dec)};
        const double peer_rate = eraPm(du.data()) * to_deg_per_min;
        rates.take((ours.rate_deg_per_min - peer_rate) / peer_rate);
        rates.take((ours.rate_ra_cos_dec_deg_per_min - eraPdp(du.data(), east.data()) * to_deg_per_min) /
                   peer_rate);
        rates.take((ours.rate_dec_deg_per_min - eraPdp(du.data(), north.data()) * to_deg_per_min) /
                   peer_rate);
        EXPECT_EQ(ours.twilight, twilight_from_sun_altitude(s.el));
      }
    }
  }
  std::printf("worst differences from the ERFA chain: places %.3g mas, horizontal %.3g mas, "
              "separations %.3g mas, distances %.3g km, light time %.3g s, range rate %.3g km/s, "
              "angular rate %.3g (relative), magnitude %.3g\n",
              places.value / MAS, horizontal_angles.value / MAS, separations.value / MAS,
              distance_km.value, light_time_s.value, rate_km_s.value, rates.value,
              magnitudes.value);
  // The milliarcsecond asked for, with room to spare: the two chains do the
  // same arithmetic in a different order, and the library's nutation
  // series is held to its published digits.
  EXPECT_LT(places.value, 0.01 * MAS);
  EXPECT_LT(horizontal_angles.value, 0.01 * MAS);
  EXPECT_LT(separations.value, 0.01 * MAS);
  EXPECT_LT(distance_km.value, 1e-6);  // a millimetre
  // The iteration stops within 1e-12 day (86 ns) of the light time.
  EXPECT_LT(light_time_s.value, 1e-7);
  EXPECT_LT(rate_km_s.value, 1e-6);     // a millimetre per second
  EXPECT_LT(rates.value, 1e-6);
  EXPECT_LT(magnitudes.value, 1e-9);
}

TEST(Observation, TopocentricIsGeocentricMinusTheSite) {
  ObservingOptions options;
  for (const SiteCase& sc : SITES) {
    const Observer topo = make_observer(sc.site);
    const Observer geo{sc.site, {0.0, 0.0, 0.0}};
    for (const double utc : UTC_MJDS) {
      const ObservationTime t = observation_time(utc, TT_MINUS_UTC_S, 0.2);
      Observation a;
      Observation g;
      ASSERT_EQ(observe(topo, t, body, planets, options, a), ObserveStatus::ok);
      ASSERT_EQ(observe(geo, t, body, planets, options, g), ObserveStatus::ok);
      const SiteState site = site_state(topo.earth_fixed_km, earth_orientation(t));
      // rho_topo = r(t - tau_t) - E - s and rho_geo = r(t - tau_g) - E, so
      // rho_topo - (rho_geo - s) = r(t - tau_t) - r(t - tau_g): on a line,
      // v (tau_g - tau_t), some hundreds of metres here.  Both hold to the
      // 1.5 cm (1e-13 AU) that a body moving at 30 km/s covers in the
      // rounding of an MJD and the light-time tolerance.
      const double dtau = (g.light_time_s - a.light_time_s) / SECONDS_PER_DAY;
      const Vec3 expected = obs::add(obs::sub(g.topocentric_au, site.r_au),
                                     obs::scale(dtau, BODY_LINE.v));
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(a.topocentric_au[j], expected[j], 1e-13) << sc.name << " axis " << j;
      }
      // The parallax itself: the site is up to 6378 km from the centre.
      const double parallax_km = (g.distance_au - a.distance_au) * AU_KM;
      EXPECT_LT(std::fabs(parallax_km), 6400.0) << sc.name;
      EXPECT_NEAR(parallax_km, obs::norm(g.topocentric_au) * AU_KM - obs::norm(expected) * AU_KM,
                  3e-5)
          << sc.name;
      // Above the horizon, the body is nearer than from the centre.
      if (a.horizontal.altitude_rad > 0.1) {
        EXPECT_GT(parallax_km, 0.0) << sc.name;
      }
    }
  }
}

TEST(Observation, RefractionRaisesOnlyTheObservedAltitude) {
  ObservingOptions plain;
  ObservingOptions refracted;
  refracted.refraction = true;
  refracted.refraction_constants = refraction_constants({10.0, 1010.0, 0.5, 0.574});
  const Observer observer = make_observer(SITES[0].site);
  for (const double utc : UTC_MJDS) {
    const ObservationTime t = observation_time(utc, TT_MINUS_UTC_S, 0.0);
    Observation a;
    Observation r;
    ASSERT_EQ(observe(observer, t, body, planets, plain, a), ObserveStatus::ok);
    ASSERT_EQ(observe(observer, t, body, planets, refracted, r), ObserveStatus::ok);
    EXPECT_EQ(a.observed_altitude_rad, a.horizontal.altitude_rad);
    EXPECT_EQ(r.horizontal.altitude_rad, a.horizontal.altitude_rad);
    EXPECT_EQ(r.apparent.ra_rad, a.apparent.ra_rad);
    EXPECT_EQ(r.observed_altitude_rad,
              refracted_altitude(a.horizontal.altitude_rad, refracted.refraction_constants));
    EXPECT_GT(r.observed_altitude_rad, a.horizontal.altitude_rad);
  }
}

TEST(Observation, SaysWhichStateIsMissing) {
  const Observer observer = make_observer(SITES[0].site);
  const ObservationTime t = observation_time(62240.0, TT_MINUS_UTC_S, 0.0);
  const ObservingOptions options;
  Observation out;
  const auto no_body = [](double, Vec3&, Vec3&) { return false; };
  const auto no_planets = [](double, BodyStates&) { return false; };
  EXPECT_EQ(observe(observer, t, no_body, planets, options, out), ObserveStatus::body_unavailable);
  EXPECT_EQ(observe(observer, t, body, no_planets, options, out),
            ObserveStatus::ephemeris_unavailable);
  // The planets cover the instant but not the light's departure from the Sun
  // 8 minutes earlier.
  const auto planets_from_now = [&](double tb, BodyStates& s) {
    return tb >= t.tdb_mjd - 1e-3 && planets(tb, s);
  };
  EXPECT_EQ(observe(observer, t, body, planets_from_now, options, out),
            ObserveStatus::ephemeris_unavailable);
  for (const ObserveStatus s : {ObserveStatus::ok, ObserveStatus::body_unavailable,
                                ObserveStatus::ephemeris_unavailable,
                                ObserveStatus::light_time_failed}) {
    EXPECT_STRNE(observe_status_text(s), "?");
  }
}

TEST(Twilight, CodeFollowsTheSunsAltitude) {
  const struct {
    double sun_deg;
    Twilight code;
  } cases[] = {
      {45.0, Twilight::day},           {-0.832, Twilight::day},
      {-0.834, Twilight::civil},       {-5.999, Twilight::civil},
      {-6.001, Twilight::nautical},    {-11.999, Twilight::nautical},
      {-12.001, Twilight::astronomical}, {-17.999, Twilight::astronomical},
      {-18.001, Twilight::night},      {-90.0, Twilight::night},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(twilight_from_sun_altitude(c.sun_deg * DEG_TO_RAD), c.code) << c.sun_deg;
  }
  EXPECT_STREQ(twilight_name(Twilight::astronomical), "astronomical");
  EXPECT_STREQ(twilight_name(Twilight::night), "night");
}

}  // namespace
}  // namespace apophis

// Places on the sky against ERFA: eraC2s for right ascension and
// declination, eraAb for aberration, eraHd2ae for azimuth and altitude,
// eraRefco for the refraction constants; the refracted altitude against
// the model equation it solves.
#include "observing/sky.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "observing/elementary.h"
#include "observing/light_time.h"

namespace apophis {
namespace {

constexpr double ARCSEC = 4.84813681109536e-6;  // radians
constexpr double MAS = 1e-3 * ARCSEC;
// 1 microarcsecond: the geometry itself is held far below the milliarcsecond.
constexpr double UAS = 1e-3 * MAS;

// Directions spread over the sphere, the poles and the axes included.
const Vec3 DIRECTIONS[] = {
    {1.0, 0.0, 0.0},   {0.0, 1.0, 0.0},  {-1.0, 0.0, 0.0},      {0.0, -1.0, 0.0},
    {0.0, 0.0, 1.0},   {0.0, 0.0, -1.0}, {0.3, -0.4, 0.5},      {-2.0, 1e-9, 0.1},
    {-2.0, -1e-9, 0.1}, {1e-12, 1e-12, -1.0}, {2.5e-4, 1.1e-4, -3e-5}, {-0.6, -0.7, 0.38},
};

TEST(RaDec, AgreesWithErfaC2sAndKeepsRightAscensionInOneTurn) {
  for (const Vec3& p : DIRECTIONS) {
    const RaDec ours = ra_dec(p);
    double p3[3] = {p.x, p.y, p.z};
    double ra = 0.0;
    double dec = 0.0;
    eraC2s(p3, &ra, &dec);
    EXPECT_GE(ours.ra_rad, 0.0);
    EXPECT_LT(ours.ra_rad, obs::TWO_PI);
    EXPECT_NEAR(std::remainder(ours.ra_rad - eraAnp(ra), obs::TWO_PI), 0.0, UAS)
        << p.x << " " << p.y << " " << p.z;
    EXPECT_NEAR(ours.dec_rad, dec, UAS) << p.x << " " << p.y << " " << p.z;
  }
}

TEST(Aberration, AgreesWithErfaAb) {
  // Observer velocities: the Earth's orbital speed with the diurnal part,
  // a spacecraft's, and none.
  const Vec3 velocities[] = {
      {-0.0172, 0.0031, 0.0013}, {0.0101, -0.0120, -0.0052}, {0.05, 0.05, -0.05}, {0.0, 0.0, 0.0}};
  const double sun_distances[] = {0.983, 1.0167, 5.2};
  const double c = SPEED_OF_LIGHT_AU_PER_DAY;
  for (const Vec3& v : velocities) {
    for (const double s : sun_distances) {
      for (const Vec3& p : DIRECTIONS) {
        const Vec3 u = obs::unit(p);
        const Vec3 ours = aberrate(u, v, s, c);
        double pnat[3] = {u.x, u.y, u.z};
        double beta[3] = {v.x / c, v.y / c, v.z / c};
        const double bm1 = std::sqrt(1.0 - eraPdp(beta, beta));
        double ppr[3];
        eraAb(pnat, beta, s, bm1, ppr);
        double peer[3] = {ppr[0], ppr[1], ppr[2]};
        double mine[3] = {ours.x, ours.y, ours.z};
        EXPECT_NEAR(eraSepp(mine, peer), 0.0, UAS) << s << " " << p.x << " " << p.y;
        EXPECT_NEAR(obs::norm(ours), 1.0, 1e-15);
      }
    }
  }
  // The size of the effect: v/c, 20.4926" at right angles to a motion at
  // the Gaussian mean speed of 1 AU, 29.78 km/s.
  const Vec3 v{0.0, 0.01720209895, 0.0};
  const Vec3 moved = aberrate({1.0, 0.0, 0.0}, v, 1.0, c);
  EXPECT_NEAR(obs::angle_between(moved, {1.0, 0.0, 0.0}) / ARCSEC, 20.4926, 0.0005);
}

TEST(Horizontal, AgreesWithErfaHd2ae) {
  const double hour_angles_deg[] = {-179.9, -120.0, -45.0, -1e-6, 0.0, 1e-6, 30.0, 90.0, 180.0};
  const double decs_deg[] = {-89.0, -40.0, -5.0, 0.0, 12.5, 38.72, 60.0, 89.9};
  const double lats_deg[] = {-90.0, -33.92, 0.0, 38.72, 51.48, 89.0, 90.0};
  for (const double ha : hour_angles_deg) {
    for (const double dec : decs_deg) {
      for (const double lat : lats_deg) {
        // The hour angle from sidereal time, longitude and right ascension.
        const double lon = -9.14 * DEG_TO_RAD;
        const double gast = 1.234;
        const RaDec place{obs::wrap_positive(gast + lon - ha * DEG_TO_RAD), dec * DEG_TO_RAD};
        const Horizontal h = horizontal(place, gast, lon, lat * DEG_TO_RAD);
        double az = 0.0;
        double el = 0.0;
        eraHd2ae(ha * DEG_TO_RAD, dec * DEG_TO_RAD, lat * DEG_TO_RAD, &az, &el);
        EXPECT_NEAR(std::remainder(h.hour_angle_rad - ha * DEG_TO_RAD, obs::TWO_PI), 0.0, UAS);
        EXPECT_GT(h.hour_angle_rad, -obs::PI);
        EXPECT_LE(h.hour_angle_rad, obs::PI);
        EXPECT_NEAR(h.altitude_rad, el, UAS) << ha << " " << dec << " " << lat;
        EXPECT_GE(h.azimuth_rad, 0.0);
        EXPECT_LT(h.azimuth_rad, obs::TWO_PI);
        // At the zenith and at the poles the azimuth has no meaning.
        if (std::fabs(el) < 0.5 * obs::PI - 1e-6 && std::fabs(lat) < 90.0) {
          EXPECT_NEAR(std::remainder(h.azimuth_rad - az, obs::TWO_PI) * std::cos(el), 0.0, UAS)
              << ha << " " << dec << " " << lat;
        }
      }
    }
  }
}


// Limits of the formula's range included; saturated air at 200 C is left
// out (the vapour pressure exceeds the total and the refraction turns
// negative, in ERFA's constants as in ours).
const Atmosphere AIRS[] = {
    {10.0, 1010.0, 0.0, 0.574},  {10.0, 1013.25, 0.5, 0.574}, {-20.0, 1030.0, 0.9, 0.45},
    {35.0, 990.0, 1.0, 0.65},    {0.0, 615.0, 0.1, 0.574},    {15.0, 0.0, 0.5, 0.574},
    {25.0, 1000.0, 0.3, 2.2},    {-150.0, 1013.0, 0.0, 0.1},  {200.0, 2000.0, 0.0, 100.0},
};

TEST(Refraction, ConstantsAgreeWithErfaRefco) {
  for (const Atmosphere& a : AIRS) {
    ASSERT_EQ(atmosphere_error(a), nullptr);
    const RefractionConstants k = refraction_constants(a);
    double refa = 0.0;
    double refb = 0.0;
    eraRefco(a.pressure_hpa, a.temperature_c, a.relative_humidity, a.wavelength_um, &refa, &refb);
    EXPECT_NEAR(k.a_rad, refa, 1e-13 + 1e-12 * std::fabs(refa)) << a.temperature_c;
    EXPECT_NEAR(k.b_rad, refb, 1e-15 + 1e-12 * std::fabs(refb)) << a.temperature_c;
  }
  // The textbook figure: some 58" at 45 degrees at sea level.
  const RefractionConstants k = refraction_constants({10.0, 1010.0, 0.0, 0.574});
  EXPECT_NEAR((k.a_rad + k.b_rad) / ARCSEC, 58.2, 0.5);
}

TEST(Refraction, ObservedAltitudeSolvesTheModelAndHoldsBelowItsFloor) {
  for (const Atmosphere& a : AIRS) {
    const RefractionConstants k = refraction_constants(a);
    const double floor_alt = std::asin(REFRACTION_FLOOR_SIN_ALTITUDE);
    const double floor_refraction = refracted_altitude(floor_alt, k) - floor_alt;
    for (double alt_deg = -5.0; alt_deg <= 90.0; alt_deg += 0.5) {
      const double alt = alt_deg * DEG_TO_RAD;
      const double observed = refracted_altitude(alt, k);
      EXPECT_GE(observed, alt) << alt_deg << " degrees, " << a.temperature_c << " C";
      if (alt < floor_alt) {
        EXPECT_NEAR(observed - alt, floor_refraction, 1e-15) << alt_deg;
        continue;
      }
      // z_true - z_obs = A tan z_obs + B tan^3 z_obs.
      const double z_obs = 0.5 * obs::PI - observed;
      const double z_true = 0.5 * obs::PI - alt;
      const double t = std::tan(z_obs);
      EXPECT_NEAR(z_true - z_obs, (k.a_rad + k.b_rad * t * t) * t, 1e-3 * UAS)
          << alt_deg << " degrees, " << a.temperature_c << " C";
    }
    // No refraction at the zenith, and none in a vacuum.
    EXPECT_NEAR(refracted_altitude(0.5 * obs::PI, k), 0.5 * obs::PI, 1e-15);
  }
  const RefractionConstants vacuum = refraction_constants({15.0, 0.0, 0.0, 0.574});
  EXPECT_EQ(refracted_altitude(0.3, vacuum), 0.3);
}

TEST(Refraction, AtmosphereOutsideTheFormulasRangeIsRefused) {
  const Atmosphere bad[] = {
      {-151.0, 1000.0, 0.5, 0.574}, {201.0, 1000.0, 0.5, 0.574}, {10.0, -1.0, 0.5, 0.574},
      {10.0, 2001.0, 0.5, 0.574},   {10.0, 1000.0, -0.1, 0.574}, {10.0, 1000.0, 1.1, 0.574},
      {10.0, 1000.0, 0.5, 0.05},    {10.0, 1000.0, 0.5, 101.0},  {NAN, 1000.0, 0.5, 0.574},
      {10.0, NAN, 0.5, 0.574},      {10.0, 1000.0, NAN, 0.574},  {10.0, 1000.0, 0.5, NAN},
  };
  for (const Atmosphere& a : bad) EXPECT_NE(atmosphere_error(a), nullptr) << a.temperature_c;
}

}  // namespace
}  // namespace apophis

// The geometry of a pass by the Earth on straight lines, where every event
// has a closed form: the geostationary radius crossed at t_c -+ sqrt(R^2 -
// m^2) / v, the lowest height over the pole m less the polar radius, the
// Moon's closest approach where the relative position is square to the
// relative velocity, the equator of date crossed where the line meets it;
// and the geodetic coordinates of points that ERFA's eraGd2gc placed.
#include "observing/flyby.h"

#include <erfa.h>
#include <gtest/gtest.h>

#include <cmath>

#include "observing/elementary.h"
#include "observing/ground_track.h"
#include "observing/shadow_pass.h"
#include "observing/straight_line_world.h"

namespace apophis {
namespace {

using namespace line_world;
constexpr double SECOND = 1.0 / SECONDS_PER_DAY;
constexpr double POLAR_RADIUS_KM = 6356.752314245;  // WGS84 b

PassSpan night(double half_days = 0.4) {
  PassSpan s;
  s.from_utc_mjd = EPOCH_TDB - half_days;
  s.to_utc_mjd = EPOCH_TDB + half_days;
  s.step_days = 60.0 * SECOND;
  s.tt_minus_utc_s = TT_MINUS_UTC_S;
  return s;
}

struct Flyby {
  double t_closest_tdb;
  double miss_km;
  Vec3 miss_direction;
  double speed_km_s;
  Vec3 direction;
};

FlybyGeometry geometry_of(const Flyby& f, const PassSpan& span) {
  const Line line = flyby(f.t_closest_tdb, f.miss_km, f.miss_direction, f.speed_km_s, f.direction);
  const auto body = [&line](double t, Vec3& r, Vec3& v) {
    r = line.at(t);
    v = line.v;
    return true;
  };
  FlybyGeometry g;
  EXPECT_EQ(find_flyby_geometry(span, body, planets, g), ObserveStatus::ok);
  return g;
}

double tdb_of(const PassSpan& span, double utc) { return pass_time(span, utc).tdb_mjd; }

TEST(Flyby, GeostationaryRadiusCrossedWhereTheLineMeetsTheSphere) {
  const PassSpan span = night();
  // Over the north pole, 38 000 km from the centre, at 7.4 km/s.
  const Flyby f{EPOCH_TDB, 38000.0, {0.0, 0.0, 1.0}, 7.4, {1.0, 0.3, 0.0}};
  const FlybyGeometry g = geometry_of(f, span);
  const double half = std::sqrt(square(GEOSTATIONARY_RADIUS_KM) - square(f.miss_km)) / f.speed_km_s * SECOND;
  ASSERT_EQ(g.ring.size(), 2u);
  EXPECT_FALSE(g.ring[0].outward);
  EXPECT_TRUE(g.ring[1].outward);
  EXPECT_NEAR(tdb_of(span, g.ring[0].utc_mjd), EPOCH_TDB - half, 0.1 * SECOND);
  EXPECT_NEAR(tdb_of(span, g.ring[1].utc_mjd), EPOCH_TDB + half, 0.1 * SECOND);
  // Lowest over the pole (the J2000 pole is 0.4 degree from that of date:
  // the ellipsoid's radius there differs from the polar one by a millimetre).
  EXPECT_NEAR(tdb_of(span, g.lowest.t), EPOCH_TDB, 1.0 * SECOND);
  EXPECT_NEAR(g.lowest.value, f.miss_km - POLAR_RADIUS_KM, 0.01);
  EXPECT_TRUE(g.equator.empty());
}

TEST(Flyby, AFarPassCrossesNoRingAndAPassThroughItCrossesTheEquator) {
  const PassSpan span = night();
  const FlybyGeometry far = geometry_of({EPOCH_TDB, 60000.0, {0.0, 0.0, 1.0}, 7.4, {1.0, 0.0, 0.0}}, span);
  EXPECT_TRUE(far.ring.empty());
  // Up through the equatorial plane 30 000 km out, northward.
  const Flyby f{EPOCH_TDB, 30000.0, {1.0, 0.0, 0.0}, 7.4, {0.0, 0.2, 1.0}};
  const FlybyGeometry g = geometry_of(f, span);
  ASSERT_EQ(g.equator.size(), 1u);
  EXPECT_TRUE(g.equator[0].northward);
  // The line against the equator of date at the crossing: n . (p0 + v s) = 0.
  const Line line = flyby(f.t_closest_tdb, f.miss_km, f.miss_direction, f.speed_km_s, f.direction);
  const EarthOrientation eo = earth_orientation(pass_time(span, g.equator[0].utc_mjd));
  const Vec3 pole{eo.npb(3, 1), eo.npb(3, 2), eo.npb(3, 3)};
  const Vec3 p0 = obs::sub(line.at(EPOCH_TDB), EARTH_LINE.at(EPOCH_TDB));
  const Vec3 v = obs::sub(line.v, EARTH_LINE.v);
  const double s = -dot3(pole, p0) / dot3(pole, v);
  EXPECT_NEAR(tdb_of(span, g.equator[0].utc_mjd), EPOCH_TDB + s, 0.1 * SECOND);
  EXPECT_NEAR(g.equator[0].distance_km, obs::norm(obs::add(p0, obs::scale(s, v))) * AU_KM, 1.0);
}

TEST(Flyby, TheMoonsClosestApproachIsWhereTheRelativeMotionIsSquare) {
  const PassSpan span = night(0.7);
  const Flyby f{EPOCH_TDB, 38000.0, {0.3, -0.2, 1.0}, 7.4, {0.2, 1.0, 0.1}};
  const FlybyGeometry g = geometry_of(f, span);
  const Line line = flyby(f.t_closest_tdb, f.miss_km, f.miss_direction, f.speed_km_s, f.direction);
  const Vec3 p0 = obs::sub(line.at(EPOCH_TDB), MOON_LINE.at(EPOCH_TDB));
  const Vec3 v = obs::sub(line.v, MOON_LINE.v);
  const double s = -dot3(p0, v) / dot3(v, v);
  ASSERT_LT(std::fabs(s), 0.6);
  EXPECT_NEAR(tdb_of(span, g.moon_closest.t), EPOCH_TDB + s, 2.0 * SECOND);
  EXPECT_NEAR(g.moon_closest.value, obs::norm(obs::add(p0, obs::scale(s, v))) * AU_KM, 1e-3);
  EXPECT_FALSE(g.moon_closest.at_span_end);
}

TEST(Flyby, TheBrightestMomentIsNeverOneInTheUmbra) {
  // Closest 38 000 km behind the Earth, on the shadow's axis, where the
  // lit body would be brightest (nearest, at opposition).
  const PassSpan span = night(0.05);
  const Vec3 anti = obs::sub(EARTH_LINE.at(EPOCH_TDB), SUN_LINE.at(EPOCH_TDB));
  const Line line = flyby(EPOCH_TDB, 38000.0, anti, 7.4, {0.0, 0.0, 1.0});
  const auto body = [&line](double t, Vec3& r, Vec3& v) {
    r = line.at(t);
    v = line.v;
    return true;
  };
  const ShadowModel model;
  ShadowPass shadow;
  ASSERT_EQ(find_shadow_pass(span, body, planets, model, shadow), ObserveStatus::ok);
  ASSERT_EQ(shadow.events.size(), 4u);
  ASSERT_EQ(shadow.events[1].kind, ShadowEventKind::umbra_entry);
  ExtremumEvent brightest;
  ASSERT_EQ(find_geocentric_brightest(span, body, planets, 19.09, 0.24, model, brightest), ObserveStatus::ok);
  ASSERT_TRUE(std::isfinite(brightest.value));
  EXPECT_FALSE(brightest.t > shadow.events[1].utc_mjd && brightest.t < shadow.events[2].utc_mjd);
  // No moment of a scan every 2 s is brighter.
  for (double t = span.from_utc_mjd; t <= span.to_utc_mjd; t += 2.0 * SECOND) {
    double m = 0.0;
    ASSERT_TRUE(geocentric_magnitude(pass_time(span, t).tdb_mjd, body, planets, 19.09, 0.24, model, m));
    if (std::isfinite(m)) {
      EXPECT_GE(m, brightest.value - 1e-6) << t;
    }
  }
  // Without the shadow it would be the closest moment, inside the umbra.
  ShadowModel none = model;
  none.earth_radius_km = 1e-3;
  ExtremumEvent lit;
  ASSERT_EQ(find_geocentric_brightest(span, body, planets, 19.09, 0.24, none, lit), ObserveStatus::ok);
  EXPECT_GT(lit.t, shadow.events[1].utc_mjd);
  EXPECT_LT(lit.t, shadow.events[2].utc_mjd);
}

TEST(GroundTrack, GeodeticCoordinatesOfPointsThatErfaPlaced) {
  // From the ground to the Moon's distance, poles and the equator included.
  // (ERFA's own inverse, eraGc2gd, is made for the ground: at the Moon's
  // distance it is 3.5e-12 rad off; the forward formula is closed.)
  const double lat[] = {0.0, 38.72, -33.9, 89.9, -90.0, 60.0, 5.0};
  const double height_km[] = {0.0, 0.05, 400.0, 31640.0, 1000.0, 384400.0, -5.0};
  for (int k = 0; k < 7; ++k) {
    double xyz[3];
    const double lon = -170.0 + 53.0 * k;
    ASSERT_EQ(eraGd2gc(1, lon * DEG_TO_RAD, lat[k] * DEG_TO_RAD, height_km[k] * 1e3, xyz), 0);
    const GeodeticPoint g = geodetic_from_earth_fixed({xyz[0] * 1e-3, xyz[1] * 1e-3, xyz[2] * 1e-3});
    EXPECT_NEAR(g.latitude_rad, lat[k] * DEG_TO_RAD, 1e-14) << k;
    if (std::fabs(lat[k]) < 90.0) {
      EXPECT_NEAR(g.longitude_rad, lon * DEG_TO_RAD, 1e-14) << k;
    }
    EXPECT_NEAR(g.height_km, height_km[k], 1e-8) << k;  // 10 micrometres
  }
}

}  // namespace
}  // namespace apophis

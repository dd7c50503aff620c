// The Earth's shadow against hand geometry: a body crossing the shadow's
// axis at a known distance behind the Earth enters and leaves the umbra and
// the penumbra where the tangent cones of the two spheres (similar
// triangles) put their surfaces, shifted by the light times when the Sun
// and the Earth move; the lit part of the Sun's disc against a count of
// directions on the sphere; observe's magnitude in the shadow.
#include "observing/shadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "observing/elementary.h"
#include "observing/observation.h"
#include "observing/shadow_pass.h"
#include "observing/straight_line_world.h"

namespace apophis {
namespace {

constexpr double KM = 1.0 / AU_KM;
constexpr double KM_S = SECONDS_PER_DAY / AU_KM;  // km/s in AU/day
constexpr double T0 = 62240.0;                    // TDB MJD: the body crosses y = 0
constexpr double L_KM = 149597870.7;             // Sun to Earth
const double C_KM_S = SPEED_OF_LIGHT_KM_S;

// The occulting Earth's radius and the tangent cones (km).
const double R = EARTH_SHADOW_RADIUS_KM * DANJON_ENLARGEMENT;
const double RS = SUN_RADIUS_KM;
// Umbra: the cone tangent outside both spheres, apex X behind the Earth.
const double X_U = L_KM * R / (RS - R);
const double TAN_U = std::tan(std::asin(R / X_U));
// Penumbra: the cone tangent across them, apex X_P in front of the Earth.
const double X_P = L_KM * R / (RS + R);
const double TAN_P = std::tan(std::asin(R / X_P));
double umbra_radius(double d) { return (X_U - d) * TAN_U; }
double antumbra_radius(double d) { return (d - X_U) * TAN_U; }
double penumbra_radius(double d) { return (X_P + d) * TAN_P; }

// Sun at (-L, u_s t, 0), Earth at (0, u_e t, 0), body at (D, w t, z0).
struct World {
  double d_km;
  double w_km_s;
  double z0_km;
  double u_earth_km_s;
  double u_sun_km_s;
};

struct Case {
  const char* name;
  World world;
  double step_s;
  // Offsets from the retarded axis at which the events happen, in order.
  std::vector<std::pair<ShadowEventKind, double>> expected;
};

// The TDB time at which the body's offset from the line through the
// retarded Sun and Earth is y (at its distance along the axis, d).
double time_at_offset(const World& w, double y) {
  const double tau_e = std::hypot(w.d_km, y) / C_KM_S;
  const double tau_s = std::hypot(L_KM + w.d_km, y) / C_KM_S;
  const double k = w.d_km / L_KM;
  // w s - [u_e (s - tau_e)(1 + k) - u_s (s - tau_s) k] = y
  const double rate = w.w_km_s - w.u_earth_km_s * (1.0 + k) + w.u_sun_km_s * k;
  const double s = (y - w.u_earth_km_s * tau_e * (1.0 + k) + w.u_sun_km_s * tau_s * k) / rate;
  return T0 + s / SECONDS_PER_DAY;
}

PassSpan span_around(double half_days, double step_s) {
  PassSpan s;
  s.from_utc_mjd = T0 - half_days;
  s.to_utc_mjd = T0 + half_days;
  s.step_days = step_s / SECONDS_PER_DAY;
  s.tt_minus_utc_s = line_world::TT_MINUS_UTC_S;
  return s;
}

ShadowPass shadow_pass_of(const World& w, const PassSpan& span) {
  const auto body = [&w](double t, Vec3& r, Vec3& v) {
    const double s = (t - T0) * SECONDS_PER_DAY;
    r = {w.d_km * KM, w.w_km_s * s * KM, w.z0_km * KM};
    v = {0.0, w.w_km_s * KM_S, 0.0};
    return true;
  };
  const auto planets = [&w](double t, BodyStates& b) {
    const double s = (t - T0) * SECONDS_PER_DAY;
    b = BodyStates{};
    b.r[SUN] = {-L_KM * KM, w.u_sun_km_s * s * KM, 0.0};
    b.v[SUN] = {0.0, w.u_sun_km_s * KM_S, 0.0};
    b.r[EARTH] = {0.0, w.u_earth_km_s * s * KM, 0.0};
    b.v[EARTH] = {0.0, w.u_earth_km_s * KM_S, 0.0};
    b.r[MOON] = {0.0, 0.0, 384400.0 * KM};
    return true;
  };
  ShadowPass pass;
  EXPECT_EQ(find_shadow_pass(span, body, planets, ShadowModel{}, pass), ObserveStatus::ok);
  return pass;
}

TEST(ShadowPass, EntriesAndExitsWhereTheTangentConesPutThem) {
  constexpr double D = 38000.0;
  const double yu = umbra_radius(D);
  const double yp = penumbra_radius(D);
  const double far = 1.6e6;  // beyond the umbra's tip, 1.38 million km
  const double ya = antumbra_radius(far);
  const double ypf = penumbra_radius(far);
  // A chord of 20 s through the umbra, sampled every minute.
  const double z0 = std::sqrt(yu * yu - 70.0 * 70.0);
  const double yg = 70.0;
  using K = ShadowEventKind;
  const std::vector<Case> cases = {
      {"Sun and Earth at rest", {D, 7.0, 0.0, 0.0, 0.0}, 30.0,
       {{K::penumbra_entry, -yp}, {K::umbra_entry, -yu}, {K::umbra_exit, yu}, {K::penumbra_exit, yp}}},
      // The body sees the Earth 0.13 s late: 3.8 km of the Earth's motion.
      {"the Earth moving", {D, 37.0, 0.0, 30.0, 0.0}, 30.0,
       {{K::penumbra_entry, -yp}, {K::umbra_entry, -yu}, {K::umbra_exit, yu}, {K::penumbra_exit, yp}}},
      // And the Sun 8 minutes late: for a Sun and Earth moving together the
      // two light times cancel (only the motion relative to them counts);
      // with the Earth's alone the events would be half a second off.
      {"the Sun and the Earth moving together", {D, 37.0, 0.0, 30.0, 30.0}, 30.0,
       {{K::penumbra_entry, -yp}, {K::umbra_entry, -yu}, {K::umbra_exit, yu}, {K::penumbra_exit, yp}}},
      {"beyond the umbra's tip", {far, 1.0, 0.0, 0.0, 0.0}, 60.0,
       {{K::penumbra_entry, -ypf}, {K::antumbra_entry, -ya}, {K::antumbra_exit, ya}, {K::penumbra_exit, ypf}}},
      {"a graze of the umbra between two samples", {D, 7.0, z0, 0.0, 0.0}, 60.0,
       {{K::penumbra_entry, -std::sqrt(yp * yp - z0 * z0)}, {K::umbra_entry, -yg}, {K::umbra_exit, yg},
        {K::penumbra_exit, std::sqrt(yp * yp - z0 * z0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double half = 1.3 * std::fabs(c.expected.front().second) / std::fabs(c.world.w_km_s - c.world.u_earth_km_s) /
                        SECONDS_PER_DAY;
    const PassSpan span = span_around(half, c.step_s);
    const ShadowPass pass = shadow_pass_of(c.world, span);
    ASSERT_EQ(pass.events.size(), c.expected.size());
    EXPECT_EQ(pass.zone_at_start, ShadowZone::lit);
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_EQ(pass.events[k].kind, c.expected[k].first) << k;
      const double tdb = pass_time(span, pass.events[k].utc_mjd).tdb_mjd;
      // The search's tolerance, 0.09 s, and 0.01 s of the cone's tilt.
      EXPECT_NEAR((tdb - time_at_offset(c.world, c.expected[k].second)) * SECONDS_PER_DAY, 0.0, 0.1) << k;
    }
  }
}

// A pass beside the penumbra: the search may skip the samples of a body
// clearly lit, but never one that dips into the penumbra's edge.
TEST(ShadowPass, ANearMissIsLitThroughoutAndAShallowDipIsFound) {
  constexpr double D = 38000.0;
  const double yp = penumbra_radius(D);
  const struct {
    const char* name;
    double z0_km;
    std::size_t events;
  } cases[] = {{"30 km outside the penumbra", yp + 30.0, 0},
               {"30 km inside it", yp - 30.0, 2},
               {"far outside it", 5.0 * yp, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PassSpan span = span_around(0.1, 60.0);
    const ShadowPass pass = shadow_pass_of({D, 7.0, c.z0_km, 30.0, 30.0}, span);
    ASSERT_EQ(pass.events.size(), c.events);
    EXPECT_EQ(pass.zone_at_start, ShadowZone::lit);
    if (c.events == 0) {
      EXPECT_EQ(pass.least_lit_fraction, 1.0);
      EXPECT_EQ(pass.deepest_utc_mjd, span.from_utc_mjd);
    } else {
      EXPECT_EQ(pass.events[0].kind, ShadowEventKind::penumbra_entry);
      EXPECT_EQ(pass.events[1].kind, ShadowEventKind::penumbra_exit);
      EXPECT_LT(pass.least_lit_fraction, 1.0);
    }
  }
}

TEST(ShadowPass, LightTimesMoveTheEventsByWhatTheyShouldBeMoved) {
  // The crossing behind a moving Earth without the light times would be
  // found half a second away: the test above tells them apart.
  const World moving{38000.0, 37.0, 0.0, 30.0, 0.0};
  const double y = umbra_radius(38000.0);
  const double with = time_at_offset(moving, y);
  const double without = T0 + y / (moving.w_km_s - moving.u_earth_km_s) / SECONDS_PER_DAY;
  EXPECT_GT(std::fabs(with - without) * SECONDS_PER_DAY, 0.4);
}

// The part of the Sun's disc (radius a, centre along x) outside the
// Earth's (radius b, centre at angle c): directions on the sphere counted
// on a fine grid over the Sun's disc.
double counted_lit_fraction(double a, double b, double c) {
  const Vec3 earth{std::cos(c), std::sin(c), 0.0};
  const int n = 800;
  long inside = 0;
  long lit = 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const double y = a * (2.0 * (i + 0.5) / n - 1.0);
      const double z = a * (2.0 * (j + 0.5) / n - 1.0);
      if (y * y + z * z > a * a) continue;
      ++inside;
      const Vec3 d = obs::unit({1.0, std::tan(y), std::tan(z)});
      if (std::acos(std::fmin(1.0, dot3(d, earth))) > b) ++lit;
    }
  }
  return static_cast<double>(lit) / static_cast<double>(inside);
}

TEST(ShadowGeometry, LitFractionAgreesWithACountOnTheSphere) {
  const ShadowModel model;
  const double sun_km = L_KM;
  const double a = std::asin(RS / sun_km);
  struct Disc {
    double earth_distance_km;
    double separation_over_a;  // c - b in units of the Sun's radius
  };
  // A near Earth (10 degrees wide) and a far one (smaller than the Sun).
  for (const Disc d : {Disc{38000.0, -0.8}, Disc{38000.0, 0.0}, Disc{38000.0, 0.6}, Disc{2.5e6, 0.0},
                       Disc{2.5e6, -0.5}}) {
    const double b = std::asin(R / d.earth_distance_km);
    const double c = d.earth_distance_km < 1e6 ? b + d.separation_over_a * a : std::fabs(d.separation_over_a) * a;
    const Vec3 body{};
    const Vec3 sun{sun_km * KM, 0.0, 0.0};
    const Vec3 earth = obs::scale(d.earth_distance_km * KM, Vec3{std::cos(c), std::sin(c), 0.0});
    const ShadowGeometry g = shadow_geometry(body, sun, earth, model);
    EXPECT_NEAR(g.sun_radius_rad, a, 1e-15);
    EXPECT_NEAR(g.separation_rad, c, 1e-12);
    EXPECT_NEAR(g.lit_fraction, counted_lit_fraction(a, b, c), 2e-3)
        << d.earth_distance_km << " " << d.separation_over_a;
    EXPECT_GT(g.lit_fraction, 0.0);
    EXPECT_LT(g.lit_fraction, 1.0);
  }
  // Whole, hidden, and the ring of an annular eclipse.
  const Vec3 sun{sun_km * KM, 0.0, 0.0};
  EXPECT_EQ(shadow_geometry({}, sun, {0.0, 1.0, 0.0}, model).zone, ShadowZone::lit);
  const ShadowGeometry umbra = shadow_geometry({}, sun, {38000.0 * KM, 0.0, 0.0}, model);
  EXPECT_EQ(umbra.zone, ShadowZone::umbra);
  EXPECT_EQ(umbra.lit_fraction, 0.0);
  const ShadowGeometry ring = shadow_geometry({}, sun, {2.5e6 * KM, 0.0, 0.0}, model);
  EXPECT_EQ(ring.zone, ShadowZone::antumbra);
  EXPECT_NEAR(ring.lit_fraction, 1.0 - std::pow(std::asin(R / 2.5e6) / a, 2), 1e-12);
}

TEST(ShadowGeometry, DanjonsAtmosphereWidensTheUmbraBy75Km) {
  ShadowModel bare;
  bare.enlargement = 1.0;
  const Vec3 sun{-L_KM * KM, 0.0, 0.0};
  // 6300 km off the axis, 38 000 km behind: in the umbra only with the atmosphere.
  const Vec3 body{38000.0 * KM, 6250.0 * KM, 0.0};
  EXPECT_EQ(shadow_geometry(body, sun, {}, ShadowModel{}).zone, ShadowZone::umbra);
  EXPECT_EQ(shadow_geometry(body, sun, {}, bare).zone, ShadowZone::penumbra);
}

TEST(ObserveInTheShadow, MagnitudeIsDimmedInThePenumbraAndBlankInTheUmbra) {
  using namespace line_world;
  const Observer lisbon = make_observer({-9.14 * DEG_TO_RAD, 38.72 * DEG_TO_RAD, 50.0});
  const ObservationTime time = observation_time(EPOCH_TDB - TT_MINUS_UTC_S / SECONDS_PER_DAY, TT_MINUS_UTC_S, 0.0);
  // A body resting 38 000 km behind the Earth, on the axis or off it.
  const auto observe_at_offset = [&](double offset_km, bool shadow, Observation& o) {
    const Vec3 anti = obs::unit(obs::sub(EARTH_LINE.at(time.tdb_mjd), SUN_LINE.at(time.tdb_mjd)));
    const Vec3 across = obs::unit(obs::cross(anti, Vec3{0.0, 0.0, 1.0}));
    const auto body = [&](double t, Vec3& r, Vec3& v) {
      r = obs::add(EARTH_LINE.at(t), obs::add(obs::scale(38000.0 * KM, anti), obs::scale(offset_km * KM, across)));
      v = EARTH_LINE.v;
      return true;
    };
    ObservingOptions options;
    options.shadow = shadow;
    return observe(lisbon, time, body, planets, options, o);
  };
  Observation lit;
  Observation dim;
  ASSERT_EQ(observe_at_offset(0.5 * (umbra_radius(38000.0) + penumbra_radius(38000.0)), false, lit), ObserveStatus::ok);
  ASSERT_EQ(observe_at_offset(0.5 * (umbra_radius(38000.0) + penumbra_radius(38000.0)), true, dim), ObserveStatus::ok);
  EXPECT_EQ(lit.shadow, ShadowZone::lit);
  EXPECT_EQ(dim.shadow, ShadowZone::penumbra);
  // Half way across the penumbra about half the Sun is hidden.
  EXPECT_GT(dim.lit_fraction, 0.3);
  EXPECT_LT(dim.lit_fraction, 0.7);
  EXPECT_NEAR(dim.magnitude - lit.magnitude, -2.5 * std::log10(dim.lit_fraction), 1e-12);
  Observation dark;
  ASSERT_EQ(observe_at_offset(0.0, true, dark), ObserveStatus::ok);
  EXPECT_EQ(dark.shadow, ShadowZone::umbra);
  EXPECT_EQ(dark.lit_fraction, 0.0);
  EXPECT_TRUE(std::isnan(dark.magnitude));
  EXPECT_NEAR(dark.distance_au, dim.distance_au, 0.1);  // the rest of the place is there
}

}  // namespace
}  // namespace apophis

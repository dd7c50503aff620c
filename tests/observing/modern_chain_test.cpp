// A second peer with other models: ERFA's IAU 2000/2006 chain from the
// astrometric place (eraApco13 for the observer, then eraAtciqn without
// light deflection and eraAtioq), against the library's IAU 1976/1980/1982
// chain.  The two differ by the models, not by their arithmetic: the frame
// bias (23 mas), the IAU 2000 corrections to the precession rates and the
// celestial pole offsets that the 1980 nutation lacks, and the Earth
// rotation angle against the 1982 sidereal time: tens of milliarcseconds.
//
// The Sun, the Earth and the Moon come from the real ephemeris (DE200) so
// that the observer's velocity, and with it the aberration, is the one
// ERFA's own Earth model gives to a few 1e-9 AU/day.
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "observing/elementary.h"
#include "observing/observation.h"
#include "support/project_files.h"

namespace apophis {
namespace {

constexpr double MAS = 4.84813681109536e-9;  // radians
constexpr double TT_MINUS_UTC_S = 69.184;
constexpr double CLOSEST_TDB = 62239.9072;  // 2029 April 13, 21:46

class ModernChain : public ::testing::Test {
 protected:
  void SetUp() override {
    init_body_gm();
    ASSERT_EQ(open_ephemeris(test_support::real_ephemeris().c_str()), EPH_OK)
        << test_support::real_ephemeris();
  }
  void TearDown() override {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
  }
};

bool planets(double t, BodyStates& s) {
  body_state(SUN, t, s.r[SUN], s.v[SUN]);
  earth_and_moon(t, s.r[EARTH], s.v[EARTH], s.r[MOON], s.v[MOON]);
  return true;
}

TEST_F(ModernChain, AgreesToTensOfMilliarcseconds) {
  // The flyby on a straight line through its closest point, 38000 km from
  // the Earth's centre.
  BodyStates at_closest;
  planets(CLOSEST_TDB, at_closest);
  const double km = 1.0 / AU_KM;
  const double kmps = SECONDS_PER_DAY / AU_KM;
  const Vec3 r0 = obs::add(at_closest.r[EARTH], {-19000.0 * km, 13300.0 * km, 30000.0 * km});
  const Vec3 v0 = obs::add(at_closest.v[EARTH], {5.9 * kmps, 3.7 * kmps, -2.2 * kmps});
  const auto body = [&](double t, Vec3& r, Vec3& v) {
    r = obs::add(r0, obs::scale(t - CLOSEST_TDB, v0));
    v = v0;
    return true;
  };
  const auto states = [](double t, BodyStates& s) { return planets(t, s); };

  const struct {
    const char* name;
    double lon_deg, lat_deg, height_m;
  } sites[] = {{"Lisbon", -9.14, 38.72, 50.0},
               {"Cape Town", 18.42, -33.92, 10.0},
               {"Tenerife", -16.51, 28.30, 2390.0}};
  const double utcs[] = {62239.80, 62239.85, 62239.90, 62239.95};
  double worst_place = 0.0;
  double worst_horizontal = 0.0;
  for (const auto& s : sites) {
    const GeodeticSite site{s.lon_deg * DEG_TO_RAD, s.lat_deg * DEG_TO_RAD, s.height_m};
    const Observer observer = make_observer(site);
    for (const double utc : utcs) {
      const double dut1 = -0.2;
      Observation ours;
      ASSERT_EQ(observe(observer, observation_time(utc, TT_MINUS_UTC_S, dut1), body, states,
                        ObservingOptions{}, ours),
                ObserveStatus::ok);

      eraASTROM astrom;
      double eo = 0.0;
      // No polar motion and no refraction (zero pressure), as in ours.
      ASSERT_GE(eraApco13(ERFA_DJM0, utc, dut1, site.longitude_rad, site.latitude_rad,
                          site.height_m, 0.0, 0.0, 0.0, 10.0, 0.5, 0.55, &astrom, &eo),
                0);
      double ri = 0.0;
      double di = 0.0;
      eraAtciqn(ours.astrometric.ra_rad, ours.astrometric.dec_rad, 0.0, 0.0, 0.0, 0.0, &astrom, 0,
                nullptr, &ri, &di);
      double aob = 0.0, zob = 0.0, hob = 0.0, dob = 0.0, rob = 0.0;
      eraAtioq(ri, di, &astrom, &aob, &zob, &hob, &dob, &rob);

      // The apparent place on the equinox of date: CIRS right ascension
      // less the equation of the origins.
      const double d_ra = std::remainder(ours.apparent.ra_rad - (ri - eo), obs::TWO_PI);
      const double place = std::hypot(d_ra * std::cos(di), ours.apparent.dec_rad - di);
      const double el = 0.5 * obs::PI - zob;
      const double d_az = std::remainder(ours.horizontal.azimuth_rad - aob, obs::TWO_PI);
      const double horizontal =
          std::hypot(d_az * std::cos(el), ours.horizontal.altitude_rad - el);
      worst_place = std::max(worst_place, place);
      worst_horizontal = std::max(worst_horizontal, horizontal);
      EXPECT_LT(place, 100.0 * MAS) << s.name << " UTC MJD " << utc;
      EXPECT_LT(horizontal, 100.0 * MAS) << s.name << " UTC MJD " << utc;
    }
  }
  std::printf("IAU 1976/1980/1982 chain against ERFA's IAU 2000/2006 chain: apparent place %.1f "
              "mas, azimuth and altitude %.1f mas at worst\n",
              worst_place / MAS, worst_horizontal / MAS);
}

}  // namespace
}  // namespace apophis

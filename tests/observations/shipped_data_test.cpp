// The shipped data files read whole, with the counts that data/README.md
// (and the package's own README) give for them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "observations/earth_orientation.h"
#include "observations/high_precision.h"
#include "observations/observatories.h"
#include "observations/radar.h"
#include "observations/site_check.h"
#include "support/project_files.h"
#include "time/time_text.h"

namespace apophis::obs {
namespace {

std::string data(const std::string& name) { return test_support::project_root() + "/data/" + name; }

// The whole day is enough, since the fraction cannot carry a time into another year.
int year_of(const UtcEpoch& t) {
  int y = 0, m = 0, d = 0;
  calendar_date_from_mjd(t.mjd_day, y, m, d);
  return y;
}

class ShippedOptical : public ::testing::Test {
 protected:
  // Runs once for the whole suite, because reading and merging thousands of records for each test
  // would be wasteful. The tests share this one set, so they must leave it unchanged.
  static void SetUpTestSuite() {
    set_ = new OpticalSet(read_optical_set(data("observations/99942-optical.mpc80"),
                                           data("observations/99942-tholen2013.mpc80"),
                                           data("observations/99942-tholen2013-sigmas.csv")));
  }
  static void TearDownTestSuite() { delete set_; }
  static OpticalSet* set_;
};
// Static members need this definition outside the class; the pointer is null until the suite's
// set-up has run.
OpticalSet* ShippedOptical::set_ = nullptr;

TEST_F(ShippedOptical, RecordsPerYearCatalogueBandAndStation) {
  const auto& obs = set_->observations;
  // Fatal on purpose: with a wrong count the totals below mean little, and front() and back() need
  // a set that is not empty.
  ASSERT_EQ(obs.size(), 7819u);
  std::map<int, int> per_year;
  std::map<char, int> per_catalogue, per_band;
  std::set<std::string> stations;
  for (const auto& o : obs) {
    ++per_year[year_of(o.time)];
    ++per_catalogue[o.catalogue];
    ++per_band[o.band];
    stations.insert(o.station);
    EXPECT_EQ(o.observer, ObserverKind::Ground);
  }
  // Comparing whole maps also catches a year that should not be there. The thirteen counts add up
  // to the 7819 records.
  EXPECT_EQ(per_year, (std::map<int, int>{{2004, 335}, {2005, 644}, {2006, 273}, {2007, 133}, {2008, 24},
                                          {2011, 99},  {2012, 257}, {2013, 2691}, {2014, 7},  {2015, 6},
                                          {2019, 2},   {2020, 185}, {2021, 3163}}));
  // Looking up a code that did not occur inserts a zero, so a missing catalogue shows as a plain
  // mismatch.
  EXPECT_EQ(per_catalogue[' '], 485);
  EXPECT_EQ(per_catalogue['V'], 1967);
  EXPECT_EQ(per_catalogue['q'], 1376);
  EXPECT_EQ(per_catalogue['L'], 448);
  // Less the 1967 of 'V', this leaves 59 records for 'U' and 'X' together.
  EXPECT_EQ(per_catalogue['U'] + per_catalogue['V'] + per_catalogue['X'], 2026);
  EXPECT_EQ(per_band[' '], 1329);
  EXPECT_EQ(per_band['R'], 3355);
  EXPECT_EQ(per_band['G'], 1442);
  EXPECT_EQ(stations.size(), 230u);
  // The first and last records fix the ends of the set: 2004 March 15 and 2021 April 18.
  EXPECT_EQ(obs.front().time.mjd_day, mjd_from_calendar_date(2004, 3, 15));
  EXPECT_DOUBLE_EQ(obs.front().time.fraction, 0.10789);
  EXPECT_EQ(obs.back().time.mjd_day, mjd_from_calendar_date(2021, 4, 18));
  EXPECT_DOUBLE_EQ(obs.back().time.fraction, 0.889735);
}

// One superseded record (line 7), the five other original reductions of the
// 2004 Kitt Peak exposures that Tholen's 2MASS re-reductions replace, the
// second of each 2021 near-duplicate pair: flagged, none removed.
TEST_F(ShippedOptical, SupersededAndDuplicateRecordsAreFlaggedNotDropped) {
  // Collected by line number in the file, so a failure points straight at the record concerned.
  std::set<int> superseded, duplicate;
  int with_sigmas = 0;
  for (const auto& o : set_->observations) {
    if (o.superseded()) superseded.insert(o.line);
    if (o.flags & FLAG_DUPLICATE) duplicate.insert(o.line);
    // A positive sigma marks a record that got its own from the sigma table; the others keep a
    // value that is not positive.
    if (o.sigma_ra_arcsec > 0.0) ++with_sigmas;
  }
  EXPECT_EQ(superseded, (std::set<int>{7}));
  EXPECT_EQ(duplicate, (std::set<int>{9, 12, 13, 16, 17, 7444, 7594}));
  EXPECT_EQ(set_->merge.matched, 432);
  EXPECT_EQ(set_->merge.originals_flagged, 5);
  EXPECT_EQ(set_->repeated_flagged, 2);
  // Every record matched in the merge must have received a sigma, hence the same 432 as
  // `merge.matched`.
  EXPECT_EQ(with_sigmas, 432);
}

// Tholen's records get their own sigmas: the first record's six components
// (0.030, 0.025, 0.127, 0.104, 0.050, 0.050) combined per coordinate.
TEST_F(ShippedOptical, HighPrecisionSigmasReachTheirRecords) {
  const auto& obs = set_->observations;
  const OpticalObservation& line8 = obs[7];
  ASSERT_EQ(line8.line, 8);
  EXPECT_EQ(line8.reference, "~09vB");
  // The six components alternate between RA and Dec, so RA takes the first, third and fifth and
  // Dec the others. The root of the sum of squares gives about 0.1397 arcsec in RA and 0.1181 in
  // Dec.
  EXPECT_NEAR(line8.sigma_ra_arcsec, std::sqrt(0.030 * 0.030 + 0.127 * 0.127 + 0.050 * 0.050), 1e-15);
  EXPECT_NEAR(line8.sigma_dec_arcsec, std::sqrt(0.025 * 0.025 + 0.104 * 0.104 + 0.050 * 0.050), 1e-15);
  std::map<std::string, int> per_station;
  for (const auto& o : obs) {
    if (o.sigma_ra_arcsec > 0.0) ++per_station[o.station];
  }
  // 421 and 11 make up the 432 records with sigmas, so no other station received any.
  EXPECT_EQ(per_station, (std::map<std::string, int>{{"568", 421}, {"695", 11}}));
}

TEST(ShippedData, RadarObservatoriesAndEveryStationKnown) {
  const auto radar = read_radar_file(data("observations/99942-radar.txt"));
  std::map<std::string, int> count;
  for (const auto& r : radar) {
    const std::string kind = r.kind == RadarKind::Delay ? " delay" : " Doppler";
    // Each echo is counted twice in one map, by receiver and by year. Three-character codes and
    // four-digit years cannot collide as keys, and each of the two groups adds up to 50: 20 delays
    // and 30 Doppler shifts.
    ++count[r.receiver + kind];
    ++count[std::to_string(year_of(r.time)) + kind];
    EXPECT_EQ(r.receiver, r.transmitter);
    // The frequency goes with the station: 2380 MHz at 251, 8560 MHz at the other one, 253.
    EXPECT_EQ(r.frequency_mhz, r.receiver == "251" ? 2380.0 : 8560.0);
    EXPECT_EQ(r.bounce_point, 'C');
  }
  EXPECT_EQ(radar.size(), 50u);
  EXPECT_EQ(count, (std::map<std::string, int>{{"251 delay", 5}, {"251 Doppler", 12}, {"253 delay", 15},
                                               {"253 Doppler", 18}, {"2005 delay", 2}, {"2005 Doppler", 4},
                                               {"2006 Doppler", 1}, {"2012 delay", 1}, {"2012 Doppler", 2},
                                               {"2013 delay", 14}, {"2013 Doppler", 22}, {"2021 delay", 3},
                                               {"2021 Doppler", 1}}));

  const ObservatoryTable sites = read_observatories_file(data("observatories.txt"));
  EXPECT_EQ(sites.entries().size(), 2701u);
  int without = 0;
  // Counts the entries without coordinates; the other 2675 can serve as ground sites.
  for (const auto& s : sites.entries()) without += s.has_coordinates ? 0 : 1;
  EXPECT_EQ(without, 26);
  std::string why;
  const Observatory* goldstone = sites.site("253", why);
  ASSERT_NE(goldstone, nullptr);
  EXPECT_DOUBLE_EQ(goldstone->east_longitude_deg, 243.11047);
  EXPECT_DOUBLE_EQ(goldstone->rho_cos_phi, 0.815913);
  EXPECT_DOUBLE_EQ(goldstone->rho_sin_phi, 0.576510);
  for (const char* code : {"245", "247", "270", "275", "C51", "C57"}) {
    EXPECT_EQ(sites.site(code, why), nullptr) << code;
  }

  EXPECT_NO_THROW(require_sites(radar, sites, "radar"));
  // The optical file is read on its own here, without the merge. Its ground records need stations
  // with coordinates, not merely listed codes, so this ties the two shipped files to each other.
  const auto optical = read_mpc80_file(data("observations/99942-optical.mpc80"));
  EXPECT_NO_THROW(require_sites(optical, sites, "optical"));
}

}  // namespace
}  // namespace apophis::obs

// The optical sigmas of Veres et al. 2017 (Tables 2-5) and the batch rule,
// case by case as the paper's tables read.
#include "observations/weights.h"

#include <gtest/gtest.h>

#include <cmath>

namespace apophis::obs {
namespace {

OpticalObservation record(const char* station, double mjd, char catalogue, char note1 = ' ', char note2 = 'C') {
  OpticalObservation o;
  o.station = station;
  o.time.mjd_day = static_cast<int>(std::floor(mjd));
  o.time.fraction = mjd - std::floor(mjd);
  o.catalogue = catalogue;
  o.note1 = note1;
  o.note2 = note2;
  return o;
}

struct SigmaCase {
  const char* what;
  OpticalObservation o;
  double sigma;
};

TEST(StationSigma, FollowsTheTables) {
  const SigmaCase cases[] = {
      {"Catalina before 2014", record("703", 56000.0, 'q'), 1.0},
      {"Catalina from 2014", record("703", 56658.0, 'q'), 0.8},
      {"Spacewatch before 2003", record("691", 52639.9, 'o'), 0.6},
      {"Spacewatch from 2003", record("691", 53000.0, 'o'), 0.5},
      {"NEAT Palomar before 2003-09", record("644", 52882.0, 'c'), 0.6},
      {"NEAT Palomar from 2003-09", record("644", 52883.0, 'c'), 0.4},
      {"Pan-STARRS 1", record("F51", 56000.0, 'q'), 0.2},
      {"Mount Lemmon survey", record("G96", 56000.0, 'V'), 0.5},
      {"LCO network", record("W87", 59000.0, 'V'), 0.4},
      {"Mauna Kea with USNO-B1.0", record("568", 53500.0, 'o'), 0.5},
      {"Mauna Kea with PPMXL", record("568", 56000.0, 't'), 0.2},
      {"Mauna Kea with Gaia DR2", record("568", 59000.0, 'V'), 0.1},
      {"Mauna Kea with 2MASS: no table entry", record("568", 54000.0, 'L'), 1.0},
      {"G83 program 2 with UCAC-4", record("G83", 57000.0, 'q', '2'), 0.3},
      {"G83 program 2 with Gaia", record("G83", 58500.0, 'X', '2'), 0.2},
      {"G83 without the program code", record("G83", 58500.0, 'X'), 1.0},
      {"309 program & with PPMXL", record("309", 57000.0, 't', '&'), 0.3},
      {"Y28 with Gaia", record("Y28", 58500.0, 'U'), 0.3},
      {"T12 with Gaia", record("T12", 58500.0, 'V'), 0.1},
      {"T12 with UCAC-4: default", record("T12", 58500.0, 'q'), 1.0},
      {"any CCD with a catalogue", record("C40", 56300.0, 'q'), 1.0},
      {"any CCD without a catalogue", record("C40", 56300.0, ' '), 1.5},
      {"CMOS counts as CCD", record("C40", 59300.0, 'V', ' ', 'B'), 1.0},
      {"photographic before 1890", record("000", 10000.0, ' ', ' ', 'P'), 10.0},
      {"photographic 1890-1950", record("000", 30000.0, ' ', ' ', ' '), 5.0},
      {"photographic after 1950", record("000", 40000.0, ' ', ' ', 'P'), 2.5},
      {"occultation", record("244", 58000.0, 'V', ' ', 'E'), 0.2},
      {"micrometer", record("000", 20000.0, ' ', ' ', 'M'), 2.0},
      {"transit circle", record("000", 40000.0, ' ', ' ', 'T'), 0.5},
  };
  for (const SigmaCase& c : cases) {
    const OpticalSigma s = station_sigma(c.o);
    EXPECT_DOUBLE_EQ(s.ra_arcsec, c.sigma) << c.what << " (" << s.rule << ")";
    EXPECT_DOUBLE_EQ(s.dec_arcsec, c.sigma) << c.what;
  }
}

TEST(StationSigma, ARecordsOwnSigmasComeFirst) {
  OpticalObservation o = record("568", 53500.0, 'L');
  o.sigma_ra_arcsec = 0.05;
  o.sigma_dec_arcsec = 0.07;
  const OpticalSigma s = station_sigma(o);
  EXPECT_EQ(s.ra_arcsec, 0.05);
  EXPECT_EQ(s.dec_arcsec, 0.07);
  EXPECT_EQ(s.rule, "own");
}

// One station's night of 16 records at Mauna Kea (longitude 204.5 E: its
// local mean noon, where the night key changes, falls at 22:22 UTC), four at
// another station the same night, and single records of the first station
// the night before and after.  N = 16 gives sqrt(16/4) = 2; four or fewer
// keep their sigma; a superseded record neither counts nor is counted.
TEST(BatchRule, InflatesBusyNightsBySqrtNOver4) {
  std::vector<Observatory> sites(2);
  sites[0].code = "568";
  sites[0].has_coordinates = true;
  sites[0].east_longitude_deg = 204.5278;
  sites[1].code = "F51";
  sites[1].has_coordinates = true;
  sites[1].east_longitude_deg = 203.7447;
  const ObservatoryTable table(sites);
  std::vector<OpticalObservation> obs;
  for (int k = 0; k < 15; ++k) obs.push_back(record("568", 56300.30 + 0.01 * k, 't'));
  obs.push_back(record("568", 56299.94, 't'));  // 22:34 UTC the UTC day before: after the local noon
  for (int k = 0; k < 4; ++k) obs.push_back(record("F51", 56300.30 + 0.01 * k, 'q'));
  obs.push_back(record("568", 56301.30, 't'));
  OpticalObservation superseded = record("568", 56300.50, 't');
  superseded.flags = FLAG_SUPERSEDED;
  obs.push_back(superseded);
  obs.push_back(record("568", 56299.92, 't'));  // 22:05 UTC: before the local noon, the night before

  const std::vector<OpticalWeight> w = optical_weights(obs, table);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(w[k].night_count, 16);
    EXPECT_DOUBLE_EQ(w[k].sigma_ra_arcsec, 0.2 * 2.0);
  }
  for (int k = 16; k < 20; ++k) {
    EXPECT_EQ(w[k].night_count, 4);
    EXPECT_DOUBLE_EQ(w[k].sigma_dec_arcsec, 0.2);
  }
  EXPECT_EQ(w[20].night_count, 1);
  EXPECT_EQ(w[21].night_count, 0);
  EXPECT_EQ(w[22].night_count, 1);
}

}  // namespace
}  // namespace apophis::obs

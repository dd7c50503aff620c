// propagate and encounters with options, run as a user runs them from
// build/: the 2029 pass from JPL's orbit 218, the seed's model through the
// new programs against close_approach's stored run and bare encounters, the
// three formats against each other, and the refusals.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/common.h"
#include "support/csv.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::ProgramRun;
using test_support::split_lines;

ProgramRun propagate(const std::string& args) { return test_support::run_program(PROPAGATE_EXE, args); }
ProgramRun encounters(const std::string& args) {
  return test_support::run_program(ENCOUNTERS_EXE, args);
}

using test_support::csv_rows;

double num(const std::map<std::string, std::string>& row, const std::string& key) {
  const auto it = row.find(key);
  EXPECT_NE(it, row.end()) << key;
  return it == row.end() ? NAN : std::stod(it->second);
}

// The command of the README: geocentric states every hour across the pass.
TEST(Propagate, GeocentricStatesAcrossThe2029Pass) {
  const std::string args =
      "--orbit ../orbits/apophis-jpl218.orbit --center earth --from 2029-04-13T18:00 "
      "--to 2029-04-14T02:00 --step 1h";
  const ProgramRun text = propagate(args);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  const ProgramRun csv = propagate(args + " --format csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = csv_rows(csv.out);
  ASSERT_EQ(rows.size(), 9u);  // 18h to 2h, both ends
  double closest = 1e9;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& r = rows[k];
    char expected[64];
    std::snprintf(expected, sizeof expected, "2029-04-%02dT%02d:00:00.000",
                  static_cast<int>(13 + (18 + k) / 24), static_cast<int>((18 + k) % 24));
    EXPECT_EQ(r.at("time_UTC"), expected);
    // Geocentric: the distance is the length of the state's position.
    const double d = std::sqrt(square(num(r, "x_au")) + square(num(r, "y_au")) + square(num(r, "z_au")));
    EXPECT_NEAR(d, num(r, "distance_au"), 5e-13);  // printed to 1e-12
    EXPECT_NEAR(num(r, "distance_km"), num(r, "distance_au") * 149597870.700, 0.01);
    closest = std::fmin(closest, num(r, "distance_km"));
  }
  // The hour nearest the minimum (21:45 UTC) is 22:00, some 470 km beyond it.
  EXPECT_GT(closest, 38013.0);
  EXPECT_LT(closest, 39000.0);
  EXPECT_EQ(rows[4].at("time_UTC"), "2029-04-13T22:00:00.000");
  EXPECT_EQ(num(rows[4], "distance_km"), closest);
  // The pass turns the orbit from inside the Earth's to outside it.
  EXPECT_LT(num(rows[0], "a_au"), 1.0);
  EXPECT_GT(num(rows[8], "a_au"), 1.1);

  // The text and JSON carry the same values as the CSV.
  const ProgramRun json = propagate(args + " --format json");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  ASSERT_EQ(doc["rows"].size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    for (const char* key : {"x_au", "vz_au_day", "distance_km", "M_deg", "mag"}) {
      EXPECT_EQ(doc["rows"][k][key].get<double>(), num(rows[k], key)) << key;
    }
    EXPECT_NE(text.out.find(rows[k].at("distance_km")), std::string::npos);
  }
  EXPECT_NE(doc["notes"]["model"].get<std::string>().find("full (DE405"), std::string::npos);
}

// The seed's model through propagate gives close_approach's daily lines
// (its stored run): the same orbit, force, ephemeris and time variable.
TEST(Propagate, TheSeedsModelGivesCloseApproachsDailyLines) {
  const ProgramRun r =
      propagate("--model seed --from 2029-04-11 --to 2029-04-16 --step 1d --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::string, std::string> stored;  // "2029  4 13" -> line
  for (const std::string& line :
       split_lines(test_support::read_file(CLOSE_APPROACH_GOLDEN_FILE))) {
    if (line.rfind("2029  4 1", 0) == 0) stored[line.substr(0, 10)] = line;
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string day = "2029  4 " + std::to_string(11 + k);
    ASSERT_TRUE(stored.count(day)) << day;
    // a, e, i, distance in AU and km as the daily line prints them; the
    // magnitude, printed here to 0.01, within the rounding of both.
    char mine[128];
    std::snprintf(mine, sizeof mine, "%10.6f%10.7f%9.5f%9.5f%12.1f", num(rows[k], "a_au"),
                  num(rows[k], "e"), num(rows[k], "i_deg"), num(rows[k], "distance_au"),
                  num(rows[k], "distance_km"));
    EXPECT_EQ(stored[day].substr(16, 50), mine) << day;
    EXPECT_NEAR(std::stod(stored[day].substr(66, 5)), num(rows[k], "mag"), 0.055) << day;
  }
}

// encounters with options: the 2029 pass of JPL's orbit 218 on the full
// model, the minimum to 0.01 s and 1 m.  Measured with DE405: 21:46:12.78
// TDB (21:45:03.59 UTC) at 38,013.323 km, where the propagation's own test
// (a search of its own over the same steps) finds 38,013.32 km at MJD
// 62239.907092 TDB.
TEST(Encounters, The2029PassOfJpl218) {
  const ProgramRun r = encounters("--orbit ../orbits/apophis-jpl218.orbit --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;  // 2021 March and 2029 April, 2021-2038
  const auto& pass = rows[1];
  EXPECT_EQ(pass.at("minimum_UTC").substr(0, 16), "2029-04-13T21:45");
  EXPECT_EQ(pass.at("minimum_UTC").size(), 22u);  // to 0.01 s
  EXPECT_NEAR(num(pass, "minimum_TDB_JD"), 2462240.40709, 2e-5);  // 2 s
  EXPECT_NEAR(num(pass, "distance_km"), 38013.32, 0.05);
  EXPECT_EQ(pass.at("distance_km").size(), std::string("38013.324").size());  // to 1 m
  EXPECT_NEAR(num(pass, "v_rel_km_s"), 7.42, 0.01);
  EXPECT_NEAR(num(pass, "brightest"), 3.1, 0.1);  // H = 19.09
  EXPECT_NEAR(num(rows[0], "distance_au"), 0.1127, 0.0001);
  EXPECT_EQ(rows[0].at("minimum_UTC").substr(0, 10), "2021-03-06");
}

// Around the 2029 pass: no shadow; the geostationary radius crossed where
// propagate's geocentric distance passes 42,164 km (inward, then outward);
// the equator's crossing at propagate's distance there; the lowest height
// and the Moon where they must be.
TEST(Encounters, TheSurroundingsOfThe2029Pass) {
  const ProgramRun r = encounters("--orbit ../orbits/apophis-jpl218.orbit --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 2u);
  const auto& pass = rows[1];
  EXPECT_EQ(pass.at("shadow"), "none");
  for (const char* key : {"penumbra_in_UTC", "penumbra_out_UTC", "umbra_in_UTC", "umbra_out_UTC"}) {
    EXPECT_EQ(pass.at(key), "") << key;
  }
  // propagate's distance a second before and after each crossing, and at it
  // (printed to 0.1 s: within 0.1 s of radial motion, under a kilometre).
  const auto distance_at = [](const std::string& t) {
    const ProgramRun p = propagate("--orbit ../orbits/apophis-jpl218.orbit --center earth --format csv --at " + t);
    EXPECT_EQ(p.status, 0) << p.err;
    const auto rs = csv_rows(p.out);
    return rs.empty() ? NAN : num(rs[0], "distance_km");
  };
  const auto shifted = [](const std::string& t, int seconds) {
    // "2029-04-13T20:59:26.3": the seconds field moved (no carry needed here).
    const int s = std::stoi(t.substr(17, 2)) + seconds;
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d%s", t.substr(0, 17).c_str(), s, t.substr(19).c_str());
    return std::string(text);
  };
  for (const auto& [key, sign] : {std::pair{"geo_in_UTC", -1.0}, std::pair{"geo_out_UTC", 1.0}}) {
    const std::string t = pass.at(key);
    ASSERT_EQ(t.size(), 21u) << key;  // to 0.1 s
    ASSERT_GE(std::stoi(t.substr(17, 2)), 2);
    ASSERT_LE(std::stoi(t.substr(17, 2)), 57);
    EXPECT_NEAR(distance_at(t), 42164.0, 1.0) << key;
    EXPECT_GT(sign * (distance_at(shifted(t, 2)) - 42164.0), 0.0) << key;
    EXPECT_LT(sign * (distance_at(shifted(t, -2)) - 42164.0), 0.0) << key;
  }
  EXPECT_LT(pass.at("geo_in_UTC"), pass.at("minimum_UTC"));
  EXPECT_GT(pass.at("geo_out_UTC"), pass.at("minimum_UTC"));
  EXPECT_NEAR(distance_at(pass.at("equator_UTC")), num(pass, "equator_distance_km"), 1.0);
  EXPECT_GT(num(pass, "equator_distance_km"), 42164.0);  // outside the ring of satellites
  // The lowest height: the least distance less at most the equatorial radius,
  // at least the polar one.
  EXPECT_GT(num(pass, "min_altitude_km"), num(pass, "distance_km") - 6378.2);
  EXPECT_LT(num(pass, "min_altitude_km"), num(pass, "distance_km") - 6356.7);
  // The Moon, some 96,000 km away the next afternoon; its surface 1737.4 km nearer.
  EXPECT_EQ(pass.at("moon_closest_UTC").substr(0, 13), "2029-04-14T14");
  EXPECT_NEAR(num(pass, "moon_distance_km"), 96000.0, 1000.0);
  EXPECT_NEAR(num(pass, "moon_distance_km") - num(pass, "moon_surface_km"), 1737.4, 0.11);
}

// A span that starts hours before the pass, or before the orbit's epoch,
// finds the minimum of the whole span: the search does not restart the
// integration at --from with a coarse first step.
TEST(Encounters, AnySpanAroundThePassFindsTheSameMinimum) {
  auto pass = [](const std::string& span) {
    const ProgramRun r = encounters("--format csv " + span);
    EXPECT_EQ(r.status, 0) << span << ": " << r.err;
    const auto rows = csv_rows(r.out);
    return rows.empty() ? std::map<std::string, std::string>{} : rows.back();
  };
  const auto whole = pass("");
  for (const char* span : {"--from 2029-04-13T12:00 --to 2029-04-14T06:00",
                           "--from 2029-04-01 --to 2029-05-01", "--from 2020-03-01"}) {
    const auto part = pass(span);
    EXPECT_NEAR(num(part, "distance_km"), num(whole, "distance_km"), 0.002) << span;
    EXPECT_NEAR(num(part, "minimum_TDB_JD"), num(whole, "minimum_TDB_JD"), 1e-7) << span;
  }
}

// What each term does to the 2029 minimum of JPL 218 (against all terms:
// 38,013.323 km at 21:45:03.59 UTC).  An independent integrator with DE405
// finds 210 km and 12 s without relativity and 45 km without the Yarkovsky
// term; measured here: -211.5 km and -12.3 s, +43.2 km, and +0.1 km
// without the Earth's J2-J4.
TEST(Encounters, EachTermsShareOfThe2029Minimum) {
  struct TermCase {
    const char* terms;  // --terms: all but one
    double km_shift;
    double km_margin;
    double s_shift;
    double s_margin;
  };
  const TermCase cases[] = {
      {"j2,j3,j4,nongrav", -211.5, 5.0, -12.28, 0.3},  // without relativity
      {"gr,j2,j3,j4", 43.2, 2.0, 0.96, 0.3},           // without the Yarkovsky term
      {"gr,nongrav", 0.10, 0.1, -0.01, 0.1},          // without the Earth's figure
  };
  auto pass = [](const std::string& terms) {
    const ProgramRun r = encounters("--format csv" + (terms.empty() ? "" : " --terms " + terms));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = csv_rows(r.out);
    return rows.empty() ? std::map<std::string, std::string>{} : rows.back();
  };
  const auto all = pass("");
  for (const TermCase& c : cases) {
    const auto one_off = pass(c.terms);
    EXPECT_NEAR(num(one_off, "distance_km") - num(all, "distance_km"), c.km_shift, c.km_margin)
        << c.terms;
    EXPECT_NEAR((num(one_off, "minimum_TDB_JD") - num(all, "minimum_TDB_JD")) * 86400.0,
                c.s_shift, c.s_margin)
        << c.terms;
  }
}

// The seed's model through the modern search finds bare encounters's
// minima (its stored table): the same steps, the same search.
TEST(Encounters, TheSeedsModelFindsBareEncountersMinima) {
  const ProgramRun r =
      encounters("--model seed --scale utc --from 2005-03-13 --to 2038-01-02 --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv_rows(r.out);
  const std::vector<std::string> stored =
      split_lines(test_support::read_file(ENCOUNTERS_GOLDEN_FILE));
  ASSERT_EQ(rows.size() + 1, stored.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string& line = stored[k + 1];
    // "2029-04-13 21:44:39   62239.906004    0.000253611        37939.7 ..."
    EXPECT_EQ(rows[k].at("minimum_UTC").substr(0, 10), line.substr(0, 10));
    double mjd = 0.0, au = 0.0, km = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str() + 20, "%lf %lf %lf", &mjd, &au, &km), 3) << line;
    char km_text[32];
    std::snprintf(km_text, sizeof km_text, "%.1f", num(rows[k], "distance_km"));
    EXPECT_EQ(std::stod(km_text), km) << line;
  }
}

struct Refusal {
  const char* program;  // "propagate" or "encounters"
  const char* args;
  int status;
  const char* message;  // in standard error
};

TEST(Programs, BadOptionsGiveAClearErrorAndANonZeroStatus) {
  const Refusal cases[] = {
      {"propagate", "", 1, "give --from, --to and --step"},
      {"propagate", "--from 2029-04-13 --to 2029-04-14", 1, "--step"},
      {"propagate", "--from 2029-04-13 --to 2029-04-14 --step 0", 1, "positive"},
      {"propagate", "--from 2029-04-14 --to 2029-04-13 --step 1h", 1, "must follow"},
      {"propagate", "--from 2029-04-31 --to 2029-05-01 --step 1h", 1, "--from"},
      {"propagate", "--at 2029-04-13 --center moon", 1, "--center"},
      {"propagate", "--at 2029-04-13 --format xml", 1, "--format"},
      {"propagate", "--at 2029-04-13 --terms gr,warp", 1, "unknown term \"warp\""},
      {"propagate", "--at 2029-04-13 --model seed --terms gr", 1, "own terms"},
      {"encounters", "--terms j5", 1, "unknown term \"j5\""},
      {"propagate", "--at 2029-04-13 --orbit /nonexistent.orbit", 2,
       "/nonexistent.orbit: cannot be read: No such file or directory"},
      {"propagate", "--at 2029-04-13 --orbit ../tests/driver/golden/close_approach.out", 2,
       "close_approach.out: line 2: expected 'key = value'"},
      {"propagate", "--at 2029-04-13 --ephemeris ../thouseph/ephtheo.dat", 2, "ephtheo.dat"},
      {"propagate", "--at 2090-01-01", 3, "ephemeris"},
      {"encounters", "--format xml", 1, "usage"},
      {"encounters", "--from 2030-01-01 --to 2029-01-01", 1, "--to"},
      {"encounters", "--orbit", 1, "--orbit"},
      {"encounters", "--to 2090-01-01", 3, "ephemeris"},
  };
  for (const Refusal& c : cases) {
    const std::string program = c.program;
    const ProgramRun r = program == "propagate" ? propagate(c.args) : encounters(c.args);
    EXPECT_EQ(r.status, c.status) << program << " " << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << program << " " << c.args << ": " << r.err;
  }
}

TEST(Programs, De200WithAnIcrfOrbitIsWarnedAbout) {
  const ProgramRun r = propagate("--at 2029-04-13 --ephemeris ../thouseph/de200.eph");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ICRF"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace apophis

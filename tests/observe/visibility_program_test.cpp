// `visibility` as a user starts it, on the night of 2029 April 13-14: its
// grid cells against `observe` run for the same sites (the altitude, azimuth
// and magnitude at the best moment, the Sun and the body at the first and
// last visible moments, the visible time against observe's own minutes),
// the ground track against observe from the sub-point (the body at the
// zenith), shards merged against one run, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::csv_rows;
using test_support::ProgramRun;
using Row = std::map<std::string, std::string>;

const char* NIGHT = "--from 2029-04-13T17:00 --to 2029-04-14T02:00";

ProgramRun visibility(const std::string& args) { return test_support::run_program(VISIBILITY_EXE, args); }
ProgramRun observe(const std::string& args) { return test_support::run_program(OBSERVE_EXE, args); }

std::string scratch_name() {
  char name[] = "/tmp/apophis-visibility-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  return name;
}

// The first table of a CSV output (observe's observations).
std::vector<Row> first_table(const std::string& text) {
  return csv_rows(text.substr(0, text.find("\n\n") == std::string::npos ? text.size() : text.find("\n\n") + 1));
}

double number(const Row& r, const std::string& key) { return std::stod(r.at(key)); }

// observe at one instant of the night from a site: its first row.
Row observed(const std::string& site, const std::string& time) {
  const ProgramRun r = observe("--site " + site + " --from " + time + " --to 2029-04-14T03:00 --step 12h --format csv");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = first_table(r.out);
  EXPECT_FALSE(rows.empty());
  return rows.empty() ? Row{} : rows.front();
}

// The grid of 15 degrees, computed once for the tests that read it.
const std::vector<Row>& coarse_grid() {
  static const std::vector<Row> rows = [] {
    const ProgramRun r = visibility(std::string(NIGHT) + " --grid-step 15 --format csv");
    EXPECT_EQ(r.status, 0) << r.err;
    return csv_rows(r.out);
  }();
  return rows;
}

const Row& cell(double lat, double lon) {
  for (const Row& r : coarse_grid()) {
    if (number(r, "latitude_deg") == lat && number(r, "longitude_deg") == lon) return r;
  }
  static const Row none;
  ADD_FAILURE() << "no cell " << lat << " " << lon;
  return none;
}

TEST(VisibilityGrid, CellsAgreeWithObserveAtTheSameSites) {
  ASSERT_EQ(coarse_grid().size(), 13u * 24u);
  // West Africa, Europe, the Atlantic: the pass at night; the Pacific: not.
  struct Site {
    double lat;
    double lon;
  };
  int visible = 0;
  for (const Site s : {Site{15, -15}, Site{45, 0}, Site{30, -30}, Site{0, -45}, Site{60, 15}, Site{-15, -15},
                       Site{0, -165}}) {
    SCOPED_TRACE(std::to_string(s.lat) + " " + std::to_string(s.lon));
    const Row& g = cell(s.lat, s.lon);
    const std::string site = std::to_string(s.lon) + "," + std::to_string(s.lat) + ",0";
    // observe's own minutes of the night that meet the conditions.
    const ProgramRun night = observe("--site " + site + " " + NIGHT + " --step 1m --format csv");
    ASSERT_EQ(night.status, 0) << night.err;
    int minutes = 0;
    for (const Row& r : first_table(night.out)) {
      if (number(r, "altitude_deg") >= 10.0 && number(r, "sun_altitude_deg") <= -12.0) ++minutes;
    }
    const double hours = number(g, "visible_h");
    EXPECT_NEAR(hours, minutes / 60.0, 1.5 / 60.0);
    if (hours == 0.0) {
      EXPECT_EQ(g.at("best_UTC"), "");
      EXPECT_EQ(g.at("peak_altitude_deg"), "");
      continue;
    }
    ++visible;
    // At the best moment observe sees the peak altitude, the azimuth and the magnitude.
    const Row best = observed(site, g.at("best_UTC"));
    EXPECT_NEAR(number(best, "altitude_deg"), number(g, "peak_altitude_deg"), 0.01);
    // The azimuth near the zenith turns fast: compare it as an angle on the sky.
    EXPECT_NEAR((number(best, "azimuth_deg") - number(g, "azimuth_deg")) *
                    std::cos(number(best, "altitude_deg") * 3.141592653589793 / 180.0),
                0.0, 0.01);
    EXPECT_NEAR(number(best, "magnitude_mag"), number(g, "magnitude_mag"), 0.02);
    // And at the first and last ones one condition is at its limit, within
    // the rates over the second the times are rounded to (0.25 deg/min for
    // the Sun, under 1 deg/min for the body).
    for (const char* key : {"first_UTC", "last_UTC"}) {
      const Row edge = observed(site, g.at(key));
      const double body_margin = number(edge, "altitude_deg") - 10.0;
      const double sun_margin = -12.0 - number(edge, "sun_altitude_deg");
      EXPECT_GT(body_margin, -0.02) << key;
      EXPECT_GT(sun_margin, -0.005) << key;
      const bool span_end = g.at(key) == "2029-04-13T17:00:00" || g.at(key) == "2029-04-14T02:00:00";
      if (!span_end) {
        EXPECT_LT(std::fmin(body_margin / 0.02, sun_margin / 0.005), 1.0) << key;
      }
    }
  }
  EXPECT_GE(visible, 4);
}

TEST(VisibilityGrid, TheSubPointSeesTheBodyAtTheZenith) {
  const std::string track = scratch_name();
  const ProgramRun r = visibility(std::string(NIGHT) + " --grid-step 90 --track " + track + " --track-step 90m --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(test_support::read_file(track));
  std::remove(track.c_str());
  ASSERT_EQ(rows.size(), 7u);
  for (const Row& p : rows) {
    SCOPED_TRACE(p.at("time_UTC"));
    const std::string site = p.at("longitude_deg") + "," + p.at("latitude_deg") + ",0";
    const Row seen = observed(site, p.at("time_UTC"));
    // To observe's printed 1e-4 degree (0.36"; the track's 1e-4 degree is
    // 11 m on the ground, 0.07" at 31 000 km).  Without the Earth's turn
    // over the light time the body would stand 1.4" to 5" off the zenith.
    EXPECT_GE(number(seen, "altitude_deg"), 90.0 - 1.5e-4);
    // Its height is the distance from the sub-point but for the Earth's
    // motion over the light time along the line (30 km/s, a third of a second at most).
    EXPECT_NEAR(number(seen, "distance_km"), number(p, "height_km"), 30.0 * number(p, "height_km") / 299792.458 + 0.2);
  }
}

TEST(VisibilityGrid, ShardsMergedGiveTheSingleRun) {
  const std::string opts = std::string(NIGHT) + " --grid-step 10 --magnitude 4.5";
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const ProgramRun whole = visibility(opts + " --format " + format);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> files;
    for (int k = 3; k >= 1; --k) {
      const ProgramRun s = visibility(opts + " --threads 2 --shard " + std::to_string(k) + "/3");
      ASSERT_EQ(s.status, 0) << s.err;
      files.push_back(scratch_name());
      std::FILE* f = std::fopen(files.back().c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(s.out.c_str(), f);
      std::fclose(f);
    }
    const ProgramRun merged = visibility(opts + " --format " + format + " --merge " + files[0] + " " + files[1] + " " +
                                         files[2]);
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
    // A shard of another night is refused.
    const ProgramRun other = visibility(std::string("--from 2029-04-13T18:00 --to 2029-04-14T02:00 --grid-step 10 "
                                                    "--magnitude 4.5 --merge ") +
                                        files[0] + " " + files[1] + " " + files[2]);
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("another run"), std::string::npos) << other.err;
    for (const std::string& f : files) std::remove(f.c_str());
  }
}

TEST(VisibilityGrid, AMagnitudeLimitShortensTheNight) {
  const ProgramRun r = visibility(std::string(NIGHT) + " --grid-step 15 --magnitude 3.0 --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> limited = csv_rows(r.out);
  ASSERT_EQ(limited.size(), coarse_grid().size());
  int shorter = 0;
  for (std::size_t k = 0; k < limited.size(); ++k) {
    const double h = number(limited[k], "visible_h");
    EXPECT_LE(h, number(coarse_grid()[k], "visible_h") + 1e-9);
    if (h < number(coarse_grid()[k], "visible_h")) ++shorter;
    if (h > 0.0) {
      EXPECT_LT(number(limited[k], "magnitude_mag"), 3.0 + 1e-9);
    }
  }
  EXPECT_GT(shorter, 0);
}

TEST(VisibilityArguments, BadOptionsAreRefusedWithTheReason) {
  struct Refusal {
    const char* args;
    const char* says;
  };
  for (const Refusal& c : {
           Refusal{"--grid-step 0", "--grid-step"},
           Refusal{"--grid-step -1", "--grid-step"},
           Refusal{"--min-altitude 91", "--min-altitude"},
           Refusal{"--sun-altitude -90.5", "--sun-altitude"},
           Refusal{"--step 0", "--step"},
           Refusal{"--step 20m", "10 minutes"},
           Refusal{"--magnitude nan", "--magnitude"},
           Refusal{"--shard 4/3", "--shard"},
           Refusal{"--ut1-utc 1.2", "--ut1-utc"},
       }) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = visibility(std::string(NIGHT) + " " + c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
  for (const Refusal& c : {Refusal{"--from 2029-04-13T17:00 --to 2029-04-16T02:00", "48 hours"},
                           Refusal{"--from 2029-04-14T02:00 --to 2029-04-13T17:00", "--to"},
                           Refusal{"--to 2029-04-14T02:00", "--from"}}) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = visibility(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  const ProgramRun outside = visibility("--from 2070-04-13T17:00 --to 2070-04-14T02:00");
  EXPECT_EQ(outside.status, 3);
  EXPECT_NE(outside.err.find("outside the ephemeris"), std::string::npos) << outside.err;
}

}  // namespace
}  // namespace apophis

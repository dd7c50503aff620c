// `observe` as a user starts it, on the 2029 pass seen from Lisbon: its
// table and events against what the pass must look like, its topocentric
// place against one built from `propagate`'s geocentric state and ERFA's
// site and Earth, its three formats against each other, and its refusals.
#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/csv.h"
#include "support/project_files.h"
#include "support/run_program.h"

namespace apophis {
namespace {

using test_support::read_file;
using test_support::split_lines;

using test_support::ProgramRun;

std::string folder_of(const std::string& exe) { return exe.substr(0, exe.rfind('/')); }

std::string scratch_name() {
  char name[] = "/tmp/apophis-observe-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  return name;
}

// The program started from the folder that holds it (its default files are
// relative to it).  A CSV run of observe writes its events to a file of
// their own (--events): they are read back and joined to the output after
// an empty line, as two tables for parse_csv.
ProgramRun run(const char* exe, const std::string& args) {
  const bool csv_observe = std::string(exe) == OBSERVE_EXE && args.find("--format csv") != std::string::npos &&
                           args.find("--events") == std::string::npos;
  if (!csv_observe) return test_support::run_program(exe, args);
  const std::string events = scratch_name();
  ProgramRun r = test_support::run_program(exe, args + " --events " + events);
  if (r.status == 0) {
    r.out += '\n';
    r.out += read_file(events);
  }
  std::remove(events.c_str());
  return r;
}

// One CSV table: its header keys and rows of cells by key.
struct CsvTable {
  std::vector<std::string> keys;
  std::vector<std::map<std::string, std::string>> rows;
  double number(std::size_t row, const std::string& key) const { return std::stod(rows.at(row).at(key)); }
};

// The CSV blocks of the output (observations, then events), separated by an
// empty line.
std::vector<CsvTable> parse_csv(const std::string& text) {
  std::vector<CsvTable> tables(1);
  for (const std::string& line : split_lines(text)) {
    if (line.empty()) {
      tables.emplace_back();
      continue;
    }
    CsvTable& t = tables.back();
    const std::vector<std::string> cells = test_support::csv_cells(line);
    if (t.keys.empty()) {
      t.keys = cells;
      continue;
    }
    EXPECT_EQ(cells.size(), t.keys.size()) << line;
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < cells.size() && k < t.keys.size(); ++k) row[t.keys[k]] = cells[k];
    t.rows.push_back(row);
  }
  return tables;
}

const char* LISBON = "--site -9.14,38.72,50";
const char* NIGHT = "--from 2029-04-13T18:00 --to 2029-04-14T03:00";

const double EARTH_RADIUS_KM = 6378.137;
const double ARCSEC = 1.0 / 3600.0;

// The night from Lisbon in each format, run once for the suite.
class LisbonNight : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string args = std::string(LISBON) + " " + NIGHT + " --step 5m";
    text_ = new ProgramRun(run(OBSERVE_EXE, args));
    csv_ = new ProgramRun(run(OBSERVE_EXE, args + " --format csv"));
    json_ = new ProgramRun(run(OBSERVE_EXE, args + " --format json"));
  }
  static void TearDownTestSuite() {
    delete text_;
    delete csv_;
    delete json_;
  }
  static const CsvTable& rows() {
    static const std::vector<CsvTable> t = parse_csv(csv_->out);
    return t.at(0);
  }
  static const CsvTable& events() {
    static const std::vector<CsvTable> t = parse_csv(csv_->out);
    return t.at(1);
  }
  static std::size_t event(const std::string& kind) {
    for (std::size_t k = 0; k < events().rows.size(); ++k) {
      if (events().rows[k].at("event") == kind) return k;
    }
    ADD_FAILURE() << "no event " << kind;
    return 0;
  }
  static ProgramRun* text_;
  static ProgramRun* csv_;
  static ProgramRun* json_;
};
ProgramRun* LisbonNight::text_ = nullptr;
ProgramRun* LisbonNight::csv_ = nullptr;
ProgramRun* LisbonNight::json_ = nullptr;

TEST_F(LisbonNight, RunsAndNamesItsColumnsWithUnits) {
  ASSERT_EQ(csv_->status, 0) << csv_->err;
  EXPECT_EQ(text_->status, 0);
  EXPECT_EQ(json_->status, 0);
  for (const char* key : {"time_UTC", "ra_deg", "dec_deg", "ra_app_deg", "dec_app_deg",
                          "hour_angle_deg", "azimuth_deg", "altitude_deg", "distance_km",
                          "range_rate_km_s", "phase_deg", "elongation_deg", "magnitude_mag",
                          "rate_deg_min", "sun_altitude_deg", "twilight", "moon_distance_deg"}) {
    EXPECT_NE(std::find(rows().keys.begin(), rows().keys.end(), key), rows().keys.end()) << key;
  }
  // 18:00 to 03:00 every 5 minutes, both ends.
  ASSERT_EQ(rows().rows.size(), 9u * 12u + 1u);
  EXPECT_EQ(rows().rows.front().at("time_UTC"), "2029-04-13T18:00:00");
  EXPECT_EQ(rows().rows[1].at("time_UTC"), "2029-04-13T18:05:00");
  EXPECT_EQ(rows().rows.back().at("time_UTC"), "2029-04-14T03:00:00");
}

// What the pass must look like from Lisbon: it rises in the east in the
// evening twilight, passes high in the south near 38,000 km from the
// Earth's centre (the site a few thousand km nearer), brighter than
// magnitude 4, and sets in the north-west before midnight.
TEST_F(LisbonNight, ThePassLooksAsItMust) {
  ASSERT_EQ(csv_->status, 0) << csv_->err;
  const std::size_t c = event("closest");
  const std::string closest_time = events().rows[c].at("time_UTC");
  EXPECT_EQ(closest_time.substr(0, 14), "2029-04-13T21:") << closest_time;
  const double closest_km = events().number(c, "distance_km");
  // JPL 218's geocentric minimum is 38,013 km at 21:45 UTC; the site is
  // at most an Earth radius nearer.
  EXPECT_GT(closest_km, 38000.0 - EARTH_RADIUS_KM - 100.0);
  EXPECT_LT(closest_km, 38100.0);
  EXPECT_GT(events().number(c, "altitude_deg"), 30.0);
  EXPECT_LT(events().number(c, "magnitude_mag"), 4.0);
  EXPECT_LT(events().number(event("brightest"), "magnitude_mag"), 3.0);
  const double highest = events().number(event("highest"), "altitude_deg");
  EXPECT_GT(highest, 55.0);
  EXPECT_LT(highest, 75.0);

  // The table's own minimum distance and maximum altitude lie within a step
  // of the events and never beat them.
  double min_km = 1e300;
  double max_alt = -90.0;
  for (std::size_t k = 0; k < rows().rows.size(); ++k) {
    min_km = std::fmin(min_km, rows().number(k, "distance_km"));
    max_alt = std::fmax(max_alt, rows().number(k, "altitude_deg"));
    EXPECT_LT(rows().number(k, "magnitude_mag"), 16.5);
  }
  EXPECT_GE(min_km, closest_km - 0.05);
  EXPECT_LT(min_km - closest_km, 50.0);
  EXPECT_LE(max_alt, highest + 0.00005);
  EXPECT_LT(highest - max_alt, 0.5);

  // One rise (east, evening twilight) and one set (north-west, night).
  const std::size_t r = event("rise");
  const std::size_t s = event("set");
  EXPECT_EQ(events().rows.size(), 5u);
  EXPECT_LT(events().rows[r].at("time_UTC"), closest_time);
  EXPECT_GT(events().rows[s].at("time_UTC"), closest_time);
  EXPECT_NEAR(events().number(r, "azimuth_deg"), 110.0, 20.0);
  EXPECT_NEAR(events().number(s, "azimuth_deg"), 315.0, 20.0);
  EXPECT_NEAR(events().number(r, "altitude_deg"), 0.0, 0.001);
  EXPECT_NEAR(events().number(s, "altitude_deg"), 0.0, 0.001);
  // The table's altitudes change sign where the events say.
  for (std::size_t k = 1; k < rows().rows.size(); ++k) {
    const bool up_before = rows().number(k - 1, "altitude_deg") >= 0.0;
    const bool up_after = rows().number(k, "altitude_deg") >= 0.0;
    if (up_before == up_after) continue;
    const std::string& t0 = rows().rows[k - 1].at("time_UTC");
    const std::string& t1 = rows().rows[k].at("time_UTC");
    const std::string& e = events().rows[up_after ? r : s].at("time_UTC");
    EXPECT_TRUE(t0 < e && e < t1) << t0 << " " << e << " " << t1;
  }
  // The Sun sets during the pass: day at the start, night at the closest.
  EXPECT_EQ(rows().rows.front().at("twilight"), "day");
  EXPECT_EQ(rows().rows[12 * 4].at("twilight"), "night");  // 22:00
}

TEST_F(LisbonNight, TheThreeFormatsCarryTheSameNumbers) {
  ASSERT_EQ(json_->status, 0) << json_->err;
  const nlohmann::json j = nlohmann::json::parse(json_->out);
  const auto& obs = j.at("observations");
  ASSERT_EQ(obs.at("rows").size(), rows().rows.size());
  EXPECT_EQ(obs.at("notes").at("model").get<std::string>().substr(0, 4), "full");
  EXPECT_NE(obs.at("notes").at("site").get<std::string>().find("polar motion left out"), std::string::npos);
  const auto& ev = j.at("events").at("rows");
  ASSERT_EQ(ev.size(), events().rows.size());
  for (std::size_t k = 0; k < rows().rows.size(); k += 17) {
    const auto& row = obs.at("rows").at(k);
    EXPECT_EQ(row.at("time_UTC").get<std::string>(), rows().rows[k].at("time_UTC"));
    for (const char* key : {"ra_deg", "dec_deg", "altitude_deg", "distance_km", "magnitude_mag"}) {
      EXPECT_EQ(row.at(key).get<double>(), rows().number(k, key)) << key << " row " << k;
    }
    EXPECT_EQ(row.at("twilight").get<std::string>(), rows().rows[k].at("twilight"));
  }
  for (std::size_t k = 0; k < ev.size(); ++k) {
    EXPECT_EQ(ev.at(k).at("time_UTC").get<std::string>(), events().rows[k].at("time_UTC"));
  }

  // The text table: the same cells, aligned, after '#' notes and header.
  ASSERT_EQ(text_->status, 0);
  std::vector<std::vector<std::string>> text_rows;
  for (const std::string& line : split_lines(text_->out)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<std::string> cells;
    for (std::string cell; in >> cell;) cells.push_back(cell);
    text_rows.push_back(cells);
  }
  ASSERT_EQ(text_rows.size(), rows().rows.size() + events().rows.size());
  for (std::size_t k = 0; k < rows().rows.size(); ++k) {
    ASSERT_EQ(text_rows[k].size(), rows().keys.size());
    for (std::size_t c = 0; c < rows().keys.size(); ++c) {
      EXPECT_EQ(text_rows[k][c], rows().rows[k].at(rows().keys[c]));
    }
  }
}

// CSV on standard output is one table (a CSV reader loads it whole); the
// events go to --events in the same format; text keeps them after its
// observations unless they go to a file; JSON carries both.
TEST(ObserveOutput, CsvIsOneTableAndTheEventsGoToTheirOwnFile) {
  const std::string args = std::string(LISBON) + " " + NIGHT + " --step 30m";
  const std::string events = scratch_name();
  const ProgramRun csv = test_support::run_program(OBSERVE_EXE, args + " --format csv --events " + events);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> lines = split_lines(csv.out);
  ASSERT_EQ(lines.size(), 1u + 19u);
  const std::size_t columns = test_support::csv_cells(lines[0]).size();
  for (const std::string& line : lines) EXPECT_EQ(test_support::csv_cells(line).size(), columns) << line;
  const std::vector<std::string> event_lines = split_lines(read_file(events));
  ASSERT_EQ(event_lines.size(), 1u + 5u);
  EXPECT_EQ(event_lines[0], "event,time_UTC,azimuth_deg,altitude_deg,distance_km,magnitude_mag,note");
  // Without --events a CSV run prints no events at all.
  const ProgramRun bare = test_support::run_program(OBSERVE_EXE, args + " --format csv");
  EXPECT_EQ(bare.out, csv.out);
  const ProgramRun text = test_support::run_program(OBSERVE_EXE, args);
  const ProgramRun text_apart = test_support::run_program(OBSERVE_EXE, args + " --events " + events);
  EXPECT_NE(text.out.find("# event "), std::string::npos);
  EXPECT_EQ(text_apart.out.find("# event "), std::string::npos);
  EXPECT_EQ(text.out.substr(0, text_apart.out.size()), text_apart.out);
  EXPECT_NE(read_file(events).find("# event "), std::string::npos);
  const ProgramRun json = test_support::run_program(OBSERVE_EXE, args + " --format json --events " + events);
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j.at("events").at("rows").size(), 5u);
  EXPECT_EQ(nlohmann::json::parse(read_file(events)).at("rows").size(), 5u);
  // An events file that cannot be written.
  const ProgramRun nowhere = test_support::run_program(OBSERVE_EXE, args + " --format csv --events /nonexistent/events.csv");
  EXPECT_EQ(nowhere.status, 5);
  EXPECT_NE(nowhere.err.find("--events /nonexistent/events.csv: No such file or directory"), std::string::npos)
      << nowhere.err;
  std::remove(events.c_str());
}

// The astrometric place and distance from an independent construction:
// propagate's geocentric state of the same orbit, the site from ERFA's
// WGS84 and IAU 2006/2000A Earth rotation, the light time solved here with
// the Earth's barycentric velocity from ERFA; azimuth and altitude of that
// geometric direction (no aberration, up to 30", no refraction).
TEST(ObserveAgainstPeers, TopocentricPlaceFromPropagateAndErfa) {
  const char* when[] = {"2029-04-13T19:30:00", "2029-04-13T21:40:00", "2029-04-13T23:10:00"};
  const double lon = -9.14 * ERFA_DD2R;
  const double lat = 38.72 * ERFA_DD2R;
  double site_itrs[3];
  ASSERT_EQ(eraGd2gc(ERFA_WGS84, lon, lat, 50.0, site_itrs), 0);
  for (const char* t : when) {
    SCOPED_TRACE(t);
    // The first row of a half-minute span.
    const std::string to = std::string(t).substr(0, 17) + "30";
    const ProgramRun o = run(OBSERVE_EXE, std::string(LISBON) + " --from " + t + " --to " + to +
                                              " --step 1h --format csv");
    ASSERT_EQ(o.status, 0) << o.err;
    const CsvTable table = parse_csv(o.out).at(0);
    const ProgramRun p = run(PROPAGATE_EXE, std::string("--center earth --at ") + t + " --format csv");
    ASSERT_EQ(p.status, 0) << p.err;
    const CsvTable geo = parse_csv(p.out).at(0);
    const double au_km = 149597870.700;  // propagate's au
    double r[3] = {geo.number(0, "x_au") * au_km, geo.number(0, "y_au") * au_km, geo.number(0, "z_au") * au_km};
    const double v[3] = {geo.number(0, "vx_au_day") * au_km / 86400.0, geo.number(0, "vy_au_day") * au_km / 86400.0,
                         geo.number(0, "vz_au_day") * au_km / 86400.0};

    // UTC -> TT (TAI-UTC 37 s) and UT1 = UTC.
    int iy = 0, im = 0, id = 0, ih = 0, mi = 0;
    std::sscanf(t, "%d-%d-%dT%d:%d", &iy, &im, &id, &ih, &mi);
    double u1 = 0.0, u2 = 0.0;
    ASSERT_GE(eraDtf2d("UTC", iy, im, id, ih, mi, 0.0, &u1, &u2), 0);  // 1: a "dubious" future year
    const double tt2 = u2 + (37.0 + 32.184) / 86400.0;
    double rc2t[3][3];
    eraC2t06a(u1, tt2, u1, u2, 0.0, 0.0, rc2t);
    double site_gcrs_m[3];
    eraTrxp(rc2t, site_itrs, site_gcrs_m);
    double pvh[2][3], pvb[2][3];
    eraEpv00(u1, tt2, pvh, pvb);
    const double ve[3] = {pvb[1][0] * ERFA_DAU / 1000.0 / 86400.0, pvb[1][1] * ERFA_DAU / 1000.0 / 86400.0,
                          pvb[1][2] * ERFA_DAU / 1000.0 / 86400.0};
    // rho = geo(t - tau) + [earth(t - tau) - earth(t)] - site(t).
    double rho[3] = {0, 0, 0};
    double tau = 0.0;
    for (int it = 0; it < 4; ++it) {
      for (int k = 0; k < 3; ++k) rho[k] = r[k] - v[k] * tau - ve[k] * tau - site_gcrs_m[k] / 1000.0;
      tau = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2]) / 299792.458;
    }
    const double dist = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2]);
    double ra = 0.0, dec = 0.0;
    eraC2s(rho, &ra, &dec);
    // What the README states: 0.02" (the printed 5 decimals of a degree
    // round to 0.018") and the distance to its printed tenth of a km.
    EXPECT_NEAR(table.number(0, "distance_km"), dist, 0.051);
    EXPECT_NEAR(std::remainder(table.number(0, "ra_deg") - eraAnp(ra) * ERFA_DR2D, 360.0) * std::cos(dec), 0.0,
                0.02 * ARCSEC);
    EXPECT_NEAR(table.number(0, "dec_deg"), dec * ERFA_DR2D, 0.02 * ARCSEC);

    // Geometric azimuth and altitude: the direction in the ITRS, then the
    // site's east, north and up.
    double rho_itrs[3];
    eraRxp(rc2t, rho, rho_itrs);
    const double e = -std::sin(lon) * rho_itrs[0] + std::cos(lon) * rho_itrs[1];
    const double n = -std::sin(lat) * std::cos(lon) * rho_itrs[0] - std::sin(lat) * std::sin(lon) * rho_itrs[1] +
                     std::cos(lat) * rho_itrs[2];
    const double up = std::cos(lat) * std::cos(lon) * rho_itrs[0] + std::cos(lat) * std::sin(lon) * rho_itrs[1] +
                      std::sin(lat) * rho_itrs[2];
    const double alt = std::atan2(up, std::hypot(e, n)) * ERFA_DR2D;
    const double az = eraAnp(std::atan2(e, n)) * ERFA_DR2D;
    EXPECT_NEAR(table.number(0, "altitude_deg"), alt, 30.0 * ARCSEC);
    EXPECT_NEAR(std::remainder(table.number(0, "azimuth_deg") - az, 360.0) * std::cos(alt * ERFA_DD2R), 0.0,
                30.0 * ARCSEC);
  }
}

// Events do not depend on the table's step: the minute grid of the events
// is the same for 5-minute and 1-hour tables; against a 30-second table
// (its own, finer grid) they agree to the second.
TEST(ObserveEvents, TheSameToASecondWhateverTheStep) {
  const std::string base = std::string(LISBON) + " " + NIGHT + " --format csv --step ";
  const ProgramRun fine = run(OBSERVE_EXE, base + "30s");
  const ProgramRun coarse = run(OBSERVE_EXE, base + "1h");
  ASSERT_EQ(fine.status, 0) << fine.err;
  ASSERT_EQ(coarse.status, 0) << coarse.err;
  const CsvTable a = parse_csv(fine.out).at(1);
  const CsvTable b = parse_csv(coarse.out).at(1);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t k = 0; k < a.rows.size(); ++k) {
    SCOPED_TRACE(a.rows[k].at("event"));
    EXPECT_EQ(a.rows[k].at("event"), b.rows[k].at("event"));
    const auto seconds = [](const std::string& iso) {
      return std::stoi(iso.substr(11, 2)) * 3600 + std::stoi(iso.substr(14, 2)) * 60 + std::stoi(iso.substr(17, 2));
    };
    EXPECT_LE(std::abs(seconds(a.rows[k].at("time_UTC")) - seconds(b.rows[k].at("time_UTC"))), 1);
  }
}

// Where the pass cannot be seen (Sydney faces away from it through the
// hours of the closest approach), the events hold no rise and no set, and
// the altitude stays below the horizon.
TEST(ObserveEvents, NoRiseWhereThePassIsBelowTheHorizon) {
  const ProgramRun r = run(OBSERVE_EXE, "--site 151.21,-33.87 --from 2029-04-13T19:00 --to 2029-04-14T00:00 "
                                        "--step 10m --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<CsvTable> t = parse_csv(r.out);
  for (std::size_t k = 0; k < t.at(0).rows.size(); ++k) EXPECT_LT(t[0].number(k, "altitude_deg"), 0.0);
  for (const auto& row : t.at(1).rows) {
    EXPECT_NE(row.at("event"), "rise");
    EXPECT_NE(row.at("event"), "set");
  }
}

// Refraction lifts the body near the horizon by about half a degree and
// moves the rise earlier; a lower --min-altitude does the same.
TEST(ObserveEvents, RefractionAndMinimumAltitudeMoveTheRise) {
  const std::string base = std::string(LISBON) + " --from 2029-04-13T18:00 --to 2029-04-13T19:00 --step 30m --format csv";
  const ProgramRun plain = run(OBSERVE_EXE, base);
  const ProgramRun refracted = run(OBSERVE_EXE, base + " --refraction");
  const ProgramRun cold = run(OBSERVE_EXE, base + " --refraction -10,1030");
  const ProgramRun lower = run(OBSERVE_EXE, base + " --min-altitude -1");
  for (const ProgramRun* p : {&plain, &refracted, &cold, &lower}) ASSERT_EQ(p->status, 0) << p->err;
  const auto rise = [](const ProgramRun& p) {
    const std::vector<CsvTable> t = parse_csv(p.out);
    for (const auto& row : t.at(1).rows) {
      if (row.at("event") == "rise") return row.at("time_UTC");
    }
    return std::string("none");
  };
  EXPECT_LT(rise(refracted), rise(plain));
  EXPECT_LT(rise(cold), rise(refracted));  // denser air bends more
  EXPECT_LT(rise(lower), rise(plain));
  // At 19:00 the body stands 8 degrees high: Bennett's formula for
  // 10 C and 1010 hPa, R = cot(h + 7.31 / (h + 4.4)) arcminutes (h the
  // observed altitude in degrees, good to 0.07'), gives the same lift to
  // within the two-term tan z model's own error this low (0.13' at 8 degrees).
  const double a0 = parse_csv(plain.out).at(0).number(2, "altitude_deg");
  const double a1 = parse_csv(refracted.out).at(0).number(2, "altitude_deg");
  const double bennett_deg = 1.0 / std::tan((a1 + 7.31 / (a1 + 4.4)) * M_PI / 180.0) / 60.0;
  EXPECT_NEAR(a1 - a0, bennett_deg, 0.25 / 60.0);
}

// A span that ends before the closest approach: the closest and the
// highest lie at its end and say so; the brightest moment (20:44) lies
// inside it.
TEST(ObserveEvents, ExtremaAtTheSpansEndAreMarked) {
  const ProgramRun r = run(OBSERVE_EXE, std::string(LISBON) +
                                            " --from 2029-04-13T20:00 --to 2029-04-13T21:00 --step 30m --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const CsvTable ev = parse_csv(r.out).at(1);
  ASSERT_EQ(ev.rows.size(), 3u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(ev.rows[k].at("time_UTC"), "2029-04-13T21:00:00");
    EXPECT_EQ(ev.rows[k].at("note"), "edge");
  }
  EXPECT_EQ(ev.rows[2].at("event"), "brightest");
  EXPECT_EQ(ev.rows[2].at("note"), "");
}

// An orbit file without H: blank magnitudes, no brightest event, and a note
// that says why.
TEST(ObserveModels, AnOrbitWithoutHGivesNoMagnitudes) {
  const std::string orbit = scratch_name();
  {
    std::ofstream out(orbit);
    for (const std::string& line : split_lines(read_file(test_support::project_root() + "/orbits/apophis-jpl218.orbit"))) {
      if (line.rfind("H ", 0) != 0 && line.rfind("H=", 0) != 0 && line.rfind("G ", 0) != 0 && line.rfind("G=", 0) != 0) {
        out << line << "\n";
      }
    }
  }
  const std::string args = "--orbit " + orbit + " " + LISBON + " --from 2029-04-13T20:00 --to 2029-04-13T22:00 --step 1h";
  const ProgramRun csv = run(OBSERVE_EXE, args + " --format csv");
  const ProgramRun json = run(OBSERVE_EXE, args + " --format json");
  std::remove(orbit.c_str());
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<CsvTable> t = parse_csv(csv.out);
  for (const auto& row : t.at(0).rows) EXPECT_EQ(row.at("magnitude_mag"), "");
  for (const auto& row : t.at(1).rows) EXPECT_NE(row.at("event"), "brightest");
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_TRUE(j.at("observations").at("rows").at(0).at("magnitude_mag").is_null());
  EXPECT_TRUE(j.at("observations").at("notes").contains("magnitude"));
}

// UT1-UTC turns the Earth under the sky: 0.9 s moves the site by
// 0.465 km cos(lat) x 0.9 along its parallel, which shifts the astrometric
// place by that over the distance (parallax, about 1.8" here), and turns
// the horizon by 15" x 0.9 more; the distance changes by a fraction of the
// site's motion.
TEST(ObserveSite, UtOneMinusUtcTurnsTheSiteAsMuchAsItShould) {
  const std::string args = std::string(LISBON) + " --from 2029-04-13T21:40 --to 2029-04-13T21:41 --step 1m --format csv";
  const ProgramRun a = run(OBSERVE_EXE, args);
  const ProgramRun b = run(OBSERVE_EXE, args + " --ut1-utc 0.9");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const CsvTable ta = parse_csv(a.out).at(0);
  const CsvTable tb = parse_csv(b.out).at(0);
  const double deg = M_PI / 180.0;
  const auto sep = [&](double ra1, double dec1, double ra2, double dec2) {  // arcsec
    const double c = std::sin(dec1 * deg) * std::sin(dec2 * deg) +
                     std::cos(dec1 * deg) * std::cos(dec2 * deg) * std::cos((ra1 - ra2) * deg);
    return std::acos(std::fmin(1.0, c)) / deg * 3600.0;
  };
  const double km = ta.number(0, "distance_km");
  const double site_move_km = 0.465 * std::cos(38.72 * deg) * 0.9;
  const double parallax = site_move_km / km / deg * 3600.0;
  const double moved = sep(ta.number(0, "ra_deg"), ta.number(0, "dec_deg"), tb.number(0, "ra_deg"), tb.number(0, "dec_deg"));
  EXPECT_GT(moved, 0.5 * parallax);
  EXPECT_LT(moved, parallax + 0.05);
  const double turned = sep(ta.number(0, "azimuth_deg"), ta.number(0, "altitude_deg"), tb.number(0, "azimuth_deg"),
                            tb.number(0, "altitude_deg"));
  EXPECT_GT(turned, 15.04 * 0.9 * 0.5);
  EXPECT_LT(turned, 15.04 * 0.9 + parallax + 0.5);
  EXPECT_LE(std::fabs(ta.number(0, "distance_km") - tb.number(0, "distance_km")), site_move_km + 0.1);
}

// Inside the IERS file (2021 March 5: UT1-UTC = -0.1719 s) the Earth turns
// 15.04" x -0.172 = -2.59" behind UTC, and the hour angle shows it (the
// nutation corrections move the equinox and the apparent place alike);
// outside it (2029) observe says so and observes as without the file.
TEST(ObserveSite, TheEopFileGivesUt1InsideItsSpanAndSaysWhenItDoesNot) {
  const std::string args = std::string(LISBON) + " --from 2021-03-05T21:00 --to 2021-03-05T21:01 --step 1m --format csv";
  const ProgramRun with = run(OBSERVE_EXE, args);
  const ProgramRun without = run(OBSERVE_EXE, args + " --eop none");
  ASSERT_EQ(with.status, 0) << with.err;
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(with.err, "");
  const CsvTable a = parse_csv(with.out).at(0);
  const CsvTable b = parse_csv(without.out).at(0);
  const double turned = (a.number(0, "hour_angle_deg") - b.number(0, "hour_angle_deg")) * 3600.0;
  EXPECT_NEAR(turned, -15.041 * 0.1719, 0.4);  // the column's 4 decimals are 0.36"

  const ProgramRun later = run(OBSERVE_EXE, std::string(LISBON) +
                                                " --from 2029-04-13T21:40 --to 2029-04-13T21:41 --step 1m");
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_NE(later.err.find("outside the Earth orientation file"), std::string::npos) << later.err;
  EXPECT_NE(later.out.find("polar motion left out"), std::string::npos);

  const ProgramRun missing = run(OBSERVE_EXE, args + " --eop /nonexistent/finals.txt");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/finals.txt"), std::string::npos) << missing.err;
  EXPECT_TRUE(missing.out.empty());
}

TEST(ObserveArguments, BadInputIsRefusedWithAReason) {
  struct Case {
    const char* args;
    int status;
    const char* on_err;
  };
  const Case cases[] = {
      {"--site 10,91 --from 2029-04-13T18:00 --to 2029-04-14T03:00", 1, "latitude"},
      {"--site 10 --from 2029-04-13T18:00 --to 2029-04-14T03:00", 1, "LON,LAT"},
      {"--from 2029-04-13T18:00 --to 2029-04-14T03:00", 1, "--site"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --step 0", 1, "--step"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --step -5m", 1, "--step"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --step 5x", 1, "--step"},
      {"--site 10,45 --from 2029-04-14T03:00 --to 2029-04-13T18:00", 1, "--to"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-13T18:00", 1, "--to"},
      {"--site 10,45 --from 2029-04-13T18:00", 1, "--from/--to"},
      {"--site 10,45 --from 2029-13-01 --to 2029-04-14", 1, "--from"},
      {"--site 10,45 --from 2029-01-01 --to 2031-01-01 --step 30s", 1, "100,000 times"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --ut1-utc 1.5", 1, "--ut1-utc"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --min-altitude 95", 1, "--min-altitude"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --refraction 10", 1, "--refraction"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --refraction 10,-5", 1, "--refraction"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --format xml", 1, "--format"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --model kepler", 1, "--model"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --orbit /nonexistent", 2, "/nonexistent: cannot be read"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --bogus", 1, "--bogus"},
      {"--site 10,45 --from 1960-01-01 --to 1960-01-02", 1, "1972"},
      // DE405 of the set-up covers 1960 to 2060.
      {"--site 10,45 --from 2200-01-01 --to 2200-01-02", 3, "outside the ephemeris"},
      {"--site 10,45 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --ephemeris ../orbits/apophis-jpl218.orbit", 2,
       "observe: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run(OBSERVE_EXE, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.on_err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("time [UTC]"), std::string::npos);
  }
}

// A report that does not reach its destination is a failure with its
// reason: a full disk, a closed standard output.
TEST(ObserveOutput, AReportThatCannotBeWrittenFails) {
  struct Case {
    const char* redirect;
    const char* on_err;
  };
  const Case cases[] = {{">/dev/full", "No space left on device"}, {">&-", "standard output is closed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect);
    const std::string err = scratch_name();
    const std::string cmd = "cd '" + folder_of(OBSERVE_EXE) + "' && ./observe " + LISBON + " " + NIGHT + " " +
                            c.redirect + " 2>'" + err + "'";
    const int w = std::system(cmd.c_str());
    const std::string text = read_file(err);
    std::remove(err.c_str());
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 5);
    EXPECT_NE(text.find(std::string("observe: cannot write the report: ") + c.on_err), std::string::npos) << text;
  }
}

TEST(ObserveArguments, HelpNamesEveryOption) {
  const ProgramRun r = run(OBSERVE_EXE, "--help");
  EXPECT_EQ(r.status, 0);
  for (const char* o : {"--site", "--from", "--to", "--step", "--ut1-utc", "--refraction", "--min-altitude",
                        "--format", "--orbit", "--ephemeris", "--model", "Exit status:"}) {
    EXPECT_NE(r.out.find(o), std::string::npos) << o;
  }
}

// The seed's model observes the seed's orbit (2005 elements, H = 19.7) on
// the seed's file: the same pass within minutes, fainter by the older H.
TEST(ObserveModels, TheSeedModelSeesTheSamePass) {
  const ProgramRun r = run(OBSERVE_EXE, std::string(LISBON) + " " + NIGHT + " --step 10m --model seed --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const CsvTable ev = parse_csv(r.out).at(1);
  ASSERT_FALSE(ev.rows.empty());
  EXPECT_EQ(ev.rows[0].at("event"), "closest");
  EXPECT_EQ(ev.rows[0].at("time_UTC").substr(0, 14), "2029-04-13T21:");
  EXPECT_NEAR(ev.number(0, "distance_km"), 32500.0, 1500.0);
}

}  // namespace
}  // namespace apophis

// The search on the real run: against the daily report of close_approach
// (its stored output), against well-known facts of Apophis's approaches,
// and the program itself, including its stops on an unusable ephemeris.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/plane_approaches.h"
#include "driver/close_approach.h"
#include "driver/seed_encounters.h"
#include "ephemeris/ephemeris_file.h"
#include "support/project_files.h"
#include "support/run_program.h"
#include "time/calendar.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;
using test_support::read_file;
using test_support::split_lines;

std::string text_of(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

void collect(const Approach& a, void* context) {
  static_cast<std::vector<Approach>*>(context)->push_back(a);
}

struct Search {
  StepStatus status = StepStatus::OK;
  std::vector<Approach> approaches;
};

// The Earth as the program takes it, counting the states asked for.
bool counted_earth(void* context, double t, Vec3& r, Vec3& v) {
  ++*static_cast<long*>(context);
  earth_at_utc(t, r, v);
  return true;
}

// The program's search, in process, with the given samples per step
// (every step sampled in full when skip_far is false); `states` counts the
// Earth's states it asks for.
Search search_real_run(int samples, bool skip_far = true, long* states = nullptr) {
  Search out;
  auto search = std::make_unique<EncounterSearch>();
  RunState s;
  EXPECT_EQ(set_up_run_quiet(real_ephemeris().c_str(), s), EPH_OK);
  long count = 0;
  encounter_search_init(*search, counted_earth, &count, report_span_end(), collect,
                        &out.approaches);
  search->samples = samples;
  search->skip_far_steps = skip_far;
  out.status = search_run(s, *search);
  ::close(ephemeris.ephemeris_fd);
  if (states != nullptr) *states = count;
  return out;
}

const Search& real_run() {
  static const Search run = search_real_run(ENCOUNTER_SAMPLES_PER_STEP);
  return run;
}

// The daily report of close_approach as stored: MJD -> line.
constexpr size_t HEADER_LINES = 26;
struct DailyLine {
  double km = 0.0;
  double mag = 0.0;
};
const std::map<double, DailyLine>& daily_report() {
  static const std::map<double, DailyLine> report = [] {
    std::map<double, DailyLine> m;
    const std::vector<std::string> lines = split_lines(read_file(GOLDEN_FILE));
    EXPECT_GT(lines.size(), HEADER_LINES);
    for (size_t k = HEADER_LINES; k < lines.size(); ++k) {
      int y = 0, mo = 0, d = 0, hh = 0, mm = 0;
      double a = 0, e = 0, i = 0, au = 0, km = 0, mag = 0, h = 0;
      if (std::sscanf(lines[k].c_str(), "%4d%3d%3d%3d%3d%10lf%10lf%9lf%9lf%12lf%5lf%5lf", &y, &mo,
                      &d, &hh, &mm, &a, &e, &i, &au, &km, &mag, &h) == 12) {
        m[calendar_to_mjd(d, mo, y, 0, 0, 0.0)] = {km, mag};
      }
    }
    return m;
  }();
  return report;
}

std::string utc(double t) {
  char buf[UTC_TEXT_SIZE];
  format_utc(t, buf);
  return buf;
}

// --- The same integration as the daily report -----------------------------

// The search steps the run itself and evaluates kept steps by swapping the
// integrator's state: the daily report rebuilt from those very steps, with
// the search running alongside, must be the stored output line for line.
TEST(RealRun, StepsAreThoseOfTheDailyReport) {
  auto search = std::make_unique<EncounterSearch>();
  std::vector<Approach> found;
  RunState s;
  ASSERT_EQ(set_up_run_quiet(real_ephemeris().c_str(), s), EPH_OK);
  encounter_search_init(*search, earth_at_utc, report_span_end(), collect, &found);
  std::FILE* f = std::tmpfile();
  double t_out = REPORT_START_MJD + OUTPUT_INTERVAL;
  const StepStatus st = for_each_step(s, report_span_end(), [&](const RunState& step) {
    encounter_search_step(*search, step);
    while (t_out <= report_span_end() && t_out - STEP_END_TOLERANCE <= step.t_end) {
      RunState at = step;
      at.t_out = t_out;
      const StepStatus line = print_report_line(f, at);
      if (line != StepStatus::OK) return line;
      t_out = t_out + OUTPUT_INTERVAL;
    }
    return StepStatus::OK;
  });
  ::close(ephemeris.ephemeris_fd);
  ASSERT_EQ(st, StepStatus::OK);
  EXPECT_FALSE(found.empty());
  const std::vector<std::string> rebuilt = split_lines(text_of(f));
  std::fclose(f);
  const std::vector<std::string> golden = split_lines(read_file(GOLDEN_FILE));
  ASSERT_EQ(rebuilt.size() + HEADER_LINES, golden.size());
  for (size_t k = 0; k < rebuilt.size(); ++k) {
    ASSERT_EQ(rebuilt[k], golden[k + HEADER_LINES]) << "report line " << k + 1;
  }
}

// --- Against the daily report -------------------------------------------------

// Each minimum lies between two daily lines at 0h and is below both; the
// daily distances fall up to the first and rise after the second.  And
// every local minimum of the daily table below the limit is one of the
// approaches: none is missed.
TEST(RealRun, MinimaAgreeWithTheDailyTable) {
  const Search& run = real_run();
  ASSERT_EQ(run.status, StepStatus::OK);
  const auto& daily = daily_report();
  ASSERT_FALSE(run.approaches.empty());
  for (const Approach& a : run.approaches) {
    SCOPED_TRACE(utc(a.t_min));
    const double before = std::floor(a.t_min);
    ASSERT_TRUE(daily.count(before - 1.0) && daily.count(before + 2.0));
    const double km = a.distance * AU_KM;
    EXPECT_LT(km, daily.at(before).km + 0.05);  // the table rounds to 0.1 km
    EXPECT_LT(km, daily.at(before + 1.0).km + 0.05);
    EXPECT_GT(daily.at(before - 1.0).km, daily.at(before).km);
    EXPECT_GT(daily.at(before + 2.0).km, daily.at(before + 1.0).km);
    EXPECT_LT(a.brightest, a.magnitude + 1e-12);
  }
  for (auto it = std::next(daily.begin()); std::next(it) != daily.end(); ++it) {
    const double km = it->second.km;
    if (!(km < std::prev(it)->second.km && km <= std::next(it)->second.km)) continue;
    if (!(km < ENCOUNTER_DISTANCE_LIMIT * AU_KM)) continue;
    bool matched = false;
    for (const Approach& a : run.approaches) matched = matched || std::fabs(a.t_min - it->first) < 1.0;
    EXPECT_TRUE(matched) << "daily minimum at MJD " << it->first << " has no approach";
  }
}

// The search's answer does not depend on the sampling: eight times denser
// samples find the same approaches, at the same moments.
TEST(RealRun, DenserSamplingFindsTheSameApproaches) {
  const Search& run = real_run();
  const Search dense = search_real_run(8 * ENCOUNTER_SAMPLES_PER_STEP);
  ASSERT_EQ(dense.status, StepStatus::OK);
  ASSERT_EQ(dense.approaches.size(), run.approaches.size());
  for (size_t k = 0; k < run.approaches.size(); ++k) {
    const Approach& a = run.approaches[k];
    const Approach& b = dense.approaches[k];
    EXPECT_NEAR(a.t_min, b.t_min, 2.0 * ENCOUNTER_TIME_TOLERANCE) << k;
    EXPECT_NEAR(a.distance, b.distance, 1e-12) << k;
    EXPECT_NEAR(a.brightest, b.brightest, 1e-6) << k;
    EXPECT_NEAR(a.t_brightest, b.t_brightest, 1.0 / 86400.0) << k;
  }
}

// Steps that stay beyond the distance limit are sampled at their end only:
// the approaches are those of the search that samples every step, bit for
// bit, from a fraction of the Earth's states.
TEST(RealRun, SkippingFarStepsChangesNoApproach) {
  long skipping = 0;
  long every = 0;
  const Search fast = search_real_run(ENCOUNTER_SAMPLES_PER_STEP, true, &skipping);
  const Search full = search_real_run(ENCOUNTER_SAMPLES_PER_STEP, false, &every);
  ASSERT_EQ(fast.status, StepStatus::OK);
  ASSERT_EQ(full.status, StepStatus::OK);
  ASSERT_EQ(fast.approaches.size(), full.approaches.size());
  for (size_t k = 0; k < full.approaches.size(); ++k) {
    EXPECT_EQ(std::memcmp(&fast.approaches[k], &full.approaches[k], sizeof(Approach)), 0) << k;
  }
  EXPECT_LT(skipping, every / 2) << skipping << " of " << every;
}

// --- Against well-known facts ---------------------------------------------

// The published close approaches of the span, 2008-2038, within 0.2 AU.
// This run starts from 2005 elements, integrates without relativity or
// non-gravitational forces on DE200, and uses H = 19.7 (the value of its
// time; later photometry gives about 19.1, so every magnitude here is
// about 0.6 fainter than in the current tables).  The tolerances allow for
// that model, not for the search, which is far more precise.
struct KnownApproach {
  const char* name;
  double t_utc;         // MJD (UTC) of the published minimum
  double t_tolerance;   // day
  double km;            // published distance, km
  double km_tolerance;
};

class Known : public ::testing::TestWithParam<KnownApproach> {};

TEST_P(Known, ApproachIsFoundNearThePublishedOne) {
  const KnownApproach& k = GetParam();
  const Search& run = real_run();
  const Approach* hit = nullptr;
  for (const Approach& a : run.approaches)
    if (std::fabs(a.t_min - k.t_utc) < 5.0) hit = &a;
  ASSERT_NE(hit, nullptr) << "no approach near MJD " << k.t_utc;
  EXPECT_NEAR(hit->t_min, k.t_utc, k.t_tolerance) << utc(hit->t_min);
  EXPECT_NEAR(hit->distance * AU_KM, k.km, k.km_tolerance);
  EXPECT_FALSE(window_cut(*hit));
}

const KnownApproach KNOWN_APPROACHES[] = {
    // 2013 January 9, about 11:40 UTC, 0.0966 AU.
    {"y2013", calendar_to_mjd(9, 1, 2013, 11, 40, 0.0), 0.1, 0.0966 * AU_KM, 0.001 * AU_KM},
    // 2021 March 6, about 01:15 UTC, 0.1127 AU.
    {"y2021", calendar_to_mjd(6, 3, 2021, 1, 15, 0.0), 0.1, 0.1127 * AU_KM, 0.001 * AU_KM},
    // 2029 April 13, about 21:46 UTC, 38000 km from the Earth's centre.
    {"y2029", calendar_to_mjd(13, 4, 2029, 21, 46, 0.0), 0.03, 38000.0, 1500.0},
};

INSTANTIATE_TEST_SUITE_P(Published, Known, ::testing::ValuesIn(KNOWN_APPROACHES),
                         [](const ::testing::TestParamInfo<KnownApproach>& i) {
                           return std::string(i.param.name);
                         });

// Only those three: nothing else comes within 0.2 AU in 2005-2038.
TEST(RealRun, NoOtherApproachWithinTheLimit) { EXPECT_EQ(real_run().approaches.size(), 3u); }

// The 2029 pass in detail: between 21h and 22h UTC on April 13, about six
// Earth radii from the centre, 7.4 km/s, and naked-eye bright: magnitude
// about 3.1 with today's H, so about 3.7 with this run's.
TEST(RealRun, The2029PassMatchesItsKnownCircumstances) {
  const Search& run = real_run();
  const Approach* p = nullptr;
  for (const Approach& a : run.approaches)
    if (a.distance < 0.001) p = &a;
  ASSERT_NE(p, nullptr);
  const std::string when = utc(p->t_min);
  EXPECT_EQ(when.substr(0, 10), "2029-04-13");
  EXPECT_GE(when.substr(11), "21:00:00");
  EXPECT_LT(when.substr(11), "22:00:00");
  EXPECT_NEAR(p->distance * AU_KM / EARTH_RADIUS_KM, 6.0, 0.3);
  EXPECT_NEAR(p->speed * AU_KM / 86400.0, 7.42, 0.1);
  EXPECT_NEAR(p->brightest, 3.7, 0.5);
  // Brightest within a few hours of the minimum, and far brighter than any
  // 0h sample of the daily table (which misses the hour of the pass).
  EXPECT_LT(std::fabs(p->t_brightest - p->t_min), 0.25);
  double best_daily = 99.0;
  for (const auto& [mjd, line] : daily_report()) best_daily = std::fmin(best_daily, line.mag);
  EXPECT_LT(p->brightest, best_daily - 3.0);
}

// The search over the step records of the propagation unit, with the
// seed's model, finds the very approaches of the seed's own search: the
// same steps, bit for bit, through the other entry of the same search.
TEST(RealRun, TheStepStreamOfTheSeedsModelGivesTheSameApproaches) {
  CommonOptions options;
  options.model = ForceModelChoice::SEED;
  options.orbit_path = test_support::project_root() + "/orbits/apophis-2005.orbit";
  options.ephemeris_path = real_ephemeris();
  ModelSetup run;
  std::string error;
  ASSERT_TRUE(set_up_model(options, "", run, error)) << error;
  const ApproachRun r = find_plane_approaches(run, run.initial, report_span_end(), EPOCH_MJD);
  ASSERT_TRUE(r.completed) << r.error;
  std::vector<Approach> found;
  for (const PlaneApproach& p : r.approaches) found.push_back(p.approach);
  const std::vector<Approach>& seed = real_run().approaches;
  ASSERT_EQ(found.size(), seed.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(found[k].t_min, seed[k].t_min) << k;
    EXPECT_EQ(found[k].distance, seed[k].distance) << k;
    EXPECT_EQ(found[k].speed, seed[k].speed) << k;
    EXPECT_EQ(found[k].magnitude, seed[k].magnitude) << k;
    EXPECT_EQ(found[k].t_brightest, seed[k].t_brightest) << k;
    EXPECT_EQ(found[k].brightest, seed[k].brightest) << k;
  }
}

// --- The program ------------------------------------------------------------

using test_support::ProgramRun;

ProgramRun run_program(const std::string& args) {
  return test_support::run_program(ENCOUNTERS_EXE, args);
}

// Run as a user runs it, from build/ with no argument: a header line, then
// the approaches exactly as the library formats them, each line of one
// width and readable by a script.
TEST(Program, PrintsTheHeaderAndOneLinePerApproach) {
  const ProgramRun r = run_program("");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::FILE* f = std::tmpfile();
  print_encounter_header(f);
  for (const Approach& a : real_run().approaches) print_encounter_line(f, a);
  EXPECT_EQ(r.out, text_of(f));
  std::fclose(f);

  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 1 + real_run().approaches.size());
  EXPECT_EQ(lines[0][0], '#');
  for (const char* name : {"minimum (UTC)", "MJD (UTC)", "distance [AU]", "distance [km]",
                           "[Earth radii]", "v_rel [km/s]", "mag", "brightest", "brightest at (UTC)"})
    EXPECT_NE(lines[0].find(name), std::string::npos) << name;
  for (size_t k = 1; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].size(), lines[0].size()) << lines[k];
    int y, mo, d, hh, mm, ss, y2, mo2, d2, hh2, mm2, ss2;
    double mjd, au, km, re, v, mag, bright;
    ASSERT_EQ(std::sscanf(lines[k].c_str(),
                          "%d-%d-%d %d:%d:%d %lf %lf %lf %lf %lf %lf %lf %d-%d-%d %d:%d:%d", &y,
                          &mo, &d, &hh, &mm, &ss, &mjd, &au, &km, &re, &v, &mag, &bright, &y2, &mo2,
                          &d2, &hh2, &mm2, &ss2),
              19)
        << lines[k];
    EXPECT_NEAR(calendar_to_mjd(d, mo, y, hh, mm, ss), mjd, 1e-5) << lines[k];
    EXPECT_NEAR(km, au * AU_KM, 0.05 + 1e-9 * km);
    EXPECT_NEAR(re, km / EARTH_RADIUS_KM, 1e-3);
  }
}

// Bare `encounters` prints, byte for byte, what it printed before the
// program learnt the modern options (stored in golden/encounters.out).
TEST(Program, BareRunMatchesTheStoredOutput) {
  const ProgramRun r = run_program("");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string stored = read_file(ENCOUNTERS_GOLDEN_FILE);
  ASSERT_FALSE(stored.empty()) << "missing " << ENCOUNTERS_GOLDEN_FILE;
  EXPECT_EQ(r.out, stored);
  EXPECT_EQ(run_program("../thouseph/ephtheo.dat").out, stored);
}

// An ephemeris the run cannot use: the program says why on standard error
// and exits with the status that close_approach uses for the same stop,
// after the approaches it found before the stop.  Wrong arguments give the
// usage.
class ProgramStops : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/apophis-enc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The real file's records up to the one that holds mjd (TDB), and with
  // Jupiter's coefficients of the last record made NaN when poisoned.
  std::string copy_until(double mjd, bool poison) const {
    std::ifstream in(real_ephemeris(), std::ios::binary);
    EXPECT_TRUE(in) << "missing " << real_ephemeris();
    double first_jd = 0.0;
    in.read(reinterpret_cast<char*>(&first_jd), sizeof first_jd);
    in.seekg(0);
    const int records = static_cast<int>((mjd - (first_jd - MJD_TO_JD)) / RECORD_SPAN_DAYS) + 1;
    std::vector<char> buf(static_cast<size_t>(records) * RECORD_BYTES);
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (poison) {
      const double nan = std::nan("");
      for (int k = 0; k < 3 * COEF_COUNT[JUPITER]; ++k) {
        std::memcpy(buf.data() + buf.size() - RECORD_BYTES + 8 * (COEF_START[JUPITER] - 1 + k),
                    &nan, 8);
      }
    }
    const std::string p = dir_ + "/until-" + std::to_string(static_cast<int>(mjd)) + ".dat";
    std::ofstream(p, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    return p;
  }
  std::string dir_;
};

TEST_F(ProgramStops, UnusableEphemerisAndWrongArguments) {
  struct Case {
    const char* name;
    std::string args;
    int status;
    const char* message;       // on standard error
    size_t approaches_before;  // lines printed before the stop
  };
  const Case cases[] = {
      {"missing_file", dir_ + "/absent.dat", EXIT_EPHEMERIS_UNUSABLE, "No such file or directory (status -10)", 0},
      {"a_directory", dir_, EXIT_EPHEMERIS_UNUSABLE, "is a directory (status -15)", 0},
      {"coverage_ends_in_2023", copy_until(60000.0, false), EXIT_EPHEMERIS_FAULT,
       "outside the ephemeris", 2},
      // Refused at opening: no approach is computed from a damaged record.
      {"not_a_number_in_2017", copy_until(58000.0, true), EXIT_EPHEMERIS_FAULT,
       "a coefficient of Jupiter (word 302) is not a finite number (status -24)", 0},
      {"two_arguments", "a b", 1, "usage", 0},
      {"an_option", "-x", 1, "usage", 0},
      {"an_empty_path", "''", 1, "usage", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = run_program(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    const std::vector<std::string> lines = split_lines(r.out);
    const size_t expected_lines = c.status == 1 || c.status == EXIT_EPHEMERIS_UNUSABLE ||
                                          (c.status == EXIT_EPHEMERIS_FAULT && c.approaches_before == 0)
                                      ? 0
                                      : 1 + c.approaches_before;
    ASSERT_EQ(lines.size(), expected_lines) << r.out;
    for (size_t k = 1; k < lines.size(); ++k) {
      // The approaches before the stop are those of the full run.
      std::FILE* f = std::tmpfile();
      print_encounter_line(f, real_run().approaches[k - 1]);
      EXPECT_EQ(lines[k] + "\n", text_of(f));
      std::fclose(f);
    }
  }
}

}  // namespace
}  // namespace apophis

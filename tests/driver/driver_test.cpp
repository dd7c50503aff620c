// The run as a whole: the header text, the daily report against facts of the
// physics and against the stored output, and the run's behaviour on an
// ephemeris it cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/close_approach.h"
#include "dynamics/radau.h"
#include "ephemeris/ephemeris_file.h"
#include "ephemeris/synthetic_ephemeris.h"
#include "model/run_parameters.h"
#include "support/project_files.h"
#include "time/calendar.h"

namespace apophis {
namespace {

using test_support::real_ephemeris;
using test_support::split_lines;

struct RunOutput {
  int status = 0;
  std::string text;
  std::vector<std::string> lines;
};

RunOutput run_in_process(const std::string& path) {
  RunOutput run;
  std::FILE* f = std::tmpfile();
  run.status = run_close_approach(path.c_str(), f);
  std::fflush(f);
  std::rewind(f);
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) run.text.append(buf, n);
  std::fclose(f);
  run.lines = split_lines(run.text);
  return run;
}

// The program itself, started from the folder that holds it, as a user runs it.
const RunOutput& real_program_run() {
  static RunOutput run = [] {
    RunOutput r;
    const std::string exe = CLOSE_APPROACH_EXE;
    const std::string dir = exe.substr(0, exe.rfind('/'));
    const std::string cmd = "cd '" + dir + "' && ./close_approach";
    std::FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.text.append(buf, n);
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1000;
    r.lines = split_lines(r.text);
    return r;
  }();
  return run;
}

constexpr int HEADER_LINES = 26;

struct ReportLine {
  int year, month, day, hour, minute;
  double a, e, i, delta, km, mag, h;
};

bool parse_report_line(const std::string& s, ReportLine& L) {
  return std::sscanf(s.c_str(), "%4d%3d%3d%3d%3d%10lf%10lf%9lf%9lf%12lf%5lf%5lf", &L.year, &L.month,
                     &L.day, &L.hour, &L.minute, &L.a, &L.e, &L.i, &L.delta, &L.km, &L.mag,
                     &L.h) == 12;
}

std::vector<ReportLine> report_of(const RunOutput& run) {
  std::vector<ReportLine> out;
  for (size_t k = HEADER_LINES; k < run.lines.size(); ++k) {
    ReportLine L{};
    if (parse_report_line(run.lines[k], L)) out.push_back(L);
  }
  return out;
}

// --- Header -------------------------------------------------------------

TEST(Header, TextOfBannerStatusAndElements) {
  const RunOutput& run = real_program_run();
  ASSERT_GE(run.lines.size(), static_cast<size_t>(HEADER_LINES));
  const std::vector<std::string> expected = {
      "",
      "to integrate orbit with minimum range and magnitude",
      " ",
      "     0   a try to open file",
      " ",
      "   input",
      "   minor body 99942 Apophis",
      "   initial elements ecliptic heliocentric",
      "        53442.00000000  epoch in mjd         ",
      "            0.92237795  a semimajor axis   AU",
      "            0.19105485  e eccentricity       ",
      "              3.330921  i inclination degree ",
      "            204.472155  O ascending node deg.",
      "            126.383971  o arg.perihelium deg.",
      "            183.947092  M mean anomaly degree",
      " ",
      "   initial condition vector",
      "   coordinate and velosity equator heliocentric",
      "        53442.00000000  moment in mjd        ",
  };
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(run.lines[k], expected[k]) << "line " << k + 1;
  EXPECT_EQ(run.lines[25], " ");
}

// The printed state is the orbit of the printed elements: vis-viva gives a
// back, and the distance lies between perihelion and aphelion.
TEST(Header, StateVectorLinesDescribeTheElements) {
  const RunOutput& run = real_program_run();
  ASSERT_GE(run.lines.size(), static_cast<size_t>(HEADER_LINES));
  const char* labels[6] = {"  x  coordinate   in AU", "  y  coordinate   in AU",
                           "  z  coordinate   in AU", "  vx velosity in AU/day",
                           "  vy velosity in AU/day", "  vz velosity in AU/day"};
  double s[6];
  for (int k = 0; k < 6; ++k) {
    const std::string& line = run.lines[19 + k];
    ASSERT_EQ(line.size(), 3u + 19u + std::string(labels[k]).size()) << line;
    EXPECT_EQ(line.substr(22), labels[k]);
    const size_t decimals = line.substr(3, 19).size() - line.substr(3, 19).find('.') - 1;
    EXPECT_EQ(decimals, k < 3 ? 9u : 12u) << line;
    s[k] = std::atof(line.substr(3, 19).c_str());
  }
  const double mu = GAUSS_K * GAUSS_K;
  const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  const double v2 = s[3] * s[3] + s[4] * s[4] + s[5] * s[5];
  const double a = 1.0 / (2.0 / r - v2 / mu);
  EXPECT_NEAR(a, INITIAL_ELEMENTS.aei[0], 1e-7);
  const double e = INITIAL_ELEMENTS.aei[1];
  EXPECT_GT(r, a * (1 - e));
  EXPECT_LT(r, a * (1 + e));
}

// --- The full report ------------------------------------------------------

TEST(FullRun, ExitsZeroWithOneLinePerDayOfTheSpan) {
  const RunOutput& run = real_program_run();
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), static_cast<size_t>(HEADER_LINES + 10958));
  EXPECT_EQ(run.lines[HEADER_LINES].substr(0, 16), "2008  1  3  0  0");
  EXPECT_EQ(run.lines.back().substr(0, 16), "2038  1  2  0  0");

  // Consecutive days at 0h, every line of the fixed width (no field overflows
  // on this run), and the kilometre column is the AU column converted.
  const auto report = report_of(run);
  ASSERT_EQ(report.size(), 10958u);
  double prev = 0.0;
  for (size_t k = 0; k < report.size(); ++k) {
    const ReportLine& L = report[k];
    EXPECT_EQ(run.lines[HEADER_LINES + k].size(), 76u) << run.lines[HEADER_LINES + k];
    EXPECT_EQ(L.hour, 0);
    EXPECT_EQ(L.minute, 0);
    const double mjd = calendar_to_mjd(L.day, L.month, L.year, 0, 0, 0.0);
    if (k == 0) {
      EXPECT_EQ(mjd, 54468.0);
    } else {
      EXPECT_EQ(mjd, prev + 1.0) << run.lines[HEADER_LINES + k];
    }
    prev = mjd;
    EXPECT_NEAR(L.km, L.delta * AU_KM, 0.5e-5 * AU_KM + 0.05);
  }
  EXPECT_EQ(prev, 65425.0);
}

// The 2029 encounter: the deepest daily minimum of the geocentric distance is
// on the day after the close approach of 13 April 2029, well inside the
// Moon's distance; the Earth's pull moves the orbit from inside to outside
// 1 AU (an Aten becomes an Apollo), and the asteroid is brightest within a
// day of it.
TEST(FullRun, TheApril2029EncounterChangesTheOrbit) {
  const auto report = report_of(real_program_run());
  ASSERT_FALSE(report.empty());
  size_t kmin = 0;
  for (size_t k = 0; k < report.size(); ++k)
    if (report[k].delta < report[kmin].delta) kmin = k;
  const ReportLine& m = report[kmin];
  EXPECT_EQ(m.year, 2029);
  EXPECT_EQ(m.month, 4);
  EXPECT_TRUE(m.day == 13 || m.day == 14) << m.day;
  EXPECT_LT(m.km, 150000.0);  // well inside the Moon's orbit
  EXPECT_GT(m.km, 6378.0);    // and outside the Earth
  ASSERT_GT(kmin, 30u);
  ASSERT_LT(kmin + 30, report.size());
  EXPECT_LT(report[kmin - 30].a, 1.0);
  EXPECT_GT(report[kmin + 30].a, 1.0);
  // Before the encounter a stays near its 2005 value.
  EXPECT_NEAR(report[kmin - 30].a, INITIAL_ELEMENTS.aei[0], 2e-3);
  size_t kbright = 0;
  for (size_t k = 0; k < report.size(); ++k)
    if (report[k].mag < report[kbright].mag) kbright = k;
  EXPECT_LE(kbright > kmin ? kbright - kmin : kmin - kbright, 1u);
  // A daily sample misses the hour of the pass, when it reaches about 3;
  // the nearest samples still show it in binoculars.
  EXPECT_LT(report[kbright].mag, 9.0);
}

// Any change of a printed digit shows here.  After an intended change:
//   bash scripts/regen_golden.sh
TEST(FullRun, OutputMatchesTheStoredRun) {
  const RunOutput& run = real_program_run();
  std::ifstream in(std::string(GOLDEN_DIR) + "/close_approach.out", std::ios::binary);
  ASSERT_TRUE(in) << "no stored run; make it with: bash scripts/regen_golden.sh";
  std::stringstream golden;
  golden << in.rdbuf();
  const std::vector<std::string> g = split_lines(golden.str());
  const size_t n = std::min(g.size(), run.lines.size());
  for (size_t k = 0; k < n; ++k) {
    ASSERT_EQ(run.lines[k], g[k]) << "first difference at line " << k + 1;
  }
  EXPECT_EQ(run.lines.size(), g.size());
  EXPECT_EQ(run.text, golden.str());
}

// --- An ephemeris the run cannot use ------------------------------------

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/apophis-driver-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // A copy of the real file's records up to the one that holds `mjd` (TDB).
  std::string copy_until(double mjd) const {
    std::ifstream in(real_ephemeris(), std::ios::binary);
    EXPECT_TRUE(in) << "missing " << real_ephemeris();
    double first_jd = 0.0;
    in.read(reinterpret_cast<char*>(&first_jd), sizeof first_jd);
    in.seekg(0);
    const int records = static_cast<int>((mjd - (first_jd - MJD_TO_JD)) / RECORD_SPAN_DAYS) + 1;
    std::vector<char> buf(static_cast<size_t>(records) * RECORD_BYTES);
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(buf.size()));
    const std::string p = path("short.dat");
    std::ofstream(p, std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    return p;
  }
  std::string dir_;
};

// Lines printed before a stop are those of the full run: nothing is printed
// from a step that the ephemeris did not cover.
void expect_prefix_of_full_run(const RunOutput& run) {
  const RunOutput& full = real_program_run();
  ASSERT_GE(run.lines.size(), static_cast<size_t>(HEADER_LINES + 1));
  // Header lines 4 (status) onward agree, and every report line is the full run's.
  for (size_t k = 0; k + 1 < run.lines.size(); ++k) {
    ASSERT_LT(k, full.lines.size());
    EXPECT_EQ(run.lines[k], full.lines[k]) << "line " << k + 1;
  }
}

TEST_F(ScratchDir, MissingFileGivesHeaderMessageAndNoReport) {
  const std::string p = path("absent.dat");
  const RunOutput run = run_in_process(p);
  EXPECT_EQ(run.status, EXIT_EPHEMERIS_UNUSABLE);
  ASSERT_EQ(run.lines.size(), static_cast<size_t>(HEADER_LINES + 1));
  EXPECT_EQ(run.lines[3], "   -10   a try to open file");
  EXPECT_NE(run.lines.back().find(p), std::string::npos) << run.lines.back();
  EXPECT_NE(run.lines.back().find("status -10"), std::string::npos);
}

TEST_F(ScratchDir, FileShorterThanARecordGivesMinusEleven) {
  const std::string p = path("tiny.dat");
  std::ofstream(p, std::ios::binary) << std::string(100, '\0');
  const RunOutput run = run_in_process(p);
  EXPECT_EQ(run.status, EXIT_EPHEMERIS_UNUSABLE);
  EXPECT_EQ(run.lines[3], "   -11   a try to open file");
  ASSERT_EQ(run.lines.size(), static_cast<size_t>(HEADER_LINES + 1));
}

TEST_F(ScratchDir, CoverageEndingEarlyStopsTheRunWithAMessage) {
  // The file ends in 2012; the run needs twenty-six more years.
  const std::string p = copy_until(56000.0);
  const RunOutput run = run_in_process(p);
  EXPECT_EQ(run.status, EXIT_EPHEMERIS_FAULT);
  ASSERT_GT(run.lines.size(), static_cast<size_t>(HEADER_LINES + 1));
  const std::string& msg = run.lines.back();
  EXPECT_NE(msg.find("outside the ephemeris"), std::string::npos) << msg;
  EXPECT_NE(msg.find(p), std::string::npos) << msg;
  expect_prefix_of_full_run(run);
  // The last printed day lies inside the coverage.
  ReportLine last{};
  ASSERT_TRUE(parse_report_line(run.lines[run.lines.size() - 2], last));
  EXPECT_LT(calendar_to_mjd(last.day, last.month, last.year, 0, 0, 0.0), ephemeris.coverage_end);
}

TEST_F(ScratchDir, CoverageEndingBeforeTheFirstReportDayPrintsNoLine) {
  const RunOutput run = run_in_process(copy_until(54000.0));
  EXPECT_EQ(run.status, EXIT_EPHEMERIS_FAULT);
  EXPECT_EQ(run.lines.size(), static_cast<size_t>(HEADER_LINES + 1));
}

// A copy of the real file with some records damaged, as a failing disk, a
// bad copy or a careless edit would leave it.  Every such file is refused at
// opening, before any report line, with the record, its date and the reason.
TEST_F(ScratchDir, DamagedRecordsStopTheRunBeforeAnyLine) {
  std::ifstream in(real_ephemeris(), std::ios::binary);
  ASSERT_TRUE(in) << "missing " << real_ephemeris();
  const std::vector<char> real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int records = static_cast<int>(real.size() / RECORD_BYTES);
  using Words = std::vector<double>;
  const auto word_count = static_cast<size_t>(RECORD_WORDS);
  const auto record = [](Words& w, int k) { return w.begin() + static_cast<std::ptrdiff_t>(k) * RECORD_WORDS; };
  // The record that holds 2029 April 13, the day of the pass.
  const int k29 = static_cast<int>((62239.0 - (reinterpret_cast<const double*>(real.data())[0] - MJD_TO_JD)) /
                                   RECORD_SPAN_DAYS);
  struct Case {
    const char* what;
    std::function<void(Words&)> damage;
    const char* reason;
  };
  const Case cases[] = {
      {"coefficients scaled by 1.001",
       [&](Words& w) { for (size_t i = 2; i < word_count; ++i) record(w, k29)[static_cast<std::ptrdiff_t>(i)] *= 1.001; },
       "jumps by"},
      {"coefficients scaled by 1e10",
       [&](Words& w) { for (size_t i = 2; i < word_count; ++i) record(w, k29)[static_cast<std::ptrdiff_t>(i)] *= 1e10; },
       "jumps by"},
      {"record replaced by its successor",
       [&](Words& w) { std::copy(record(w, k29 + 1), record(w, k29 + 2), record(w, k29)); }, "starts at JD"},
      {"successor's coefficients under the record's own dates",
       [&](Words& w) { std::copy(record(w, k29 + 1) + 2, record(w, k29 + 2), record(w, k29) + 2); }, "jumps by"},
      {"a gap hidden by renumbering",
       [&](Words& w) {
         // Record k29 removed, the later ones moved up a place and dated to
         // fit, and the last one repeated so that the size stays the same.
         std::copy(record(w, k29 + 1), w.end(), record(w, k29));
         for (int k = k29; k < records - 1; ++k) {
           record(w, k)[0] -= RECORD_SPAN_DAYS;
           record(w, k)[1] -= RECORD_SPAN_DAYS;
         }
         std::copy(record(w, records - 2), record(w, records - 1), record(w, records - 1));
         record(w, records - 1)[0] += RECORD_SPAN_DAYS;
         record(w, records - 1)[1] += RECORD_SPAN_DAYS;
       },
       "jumps by"},
      {"one coefficient not a number",
       [&](Words& w) { record(w, k29)[COEF_START[JUPITER] + 4] = std::nan(""); }, "is not a finite number"},
      {"one coefficient infinite in 2017",
       [&](Words& w) { record(w, 660)[COEF_START[MOON] + 1] = HUGE_VAL; }, "is not a finite number"},
      {"a start word off by 1e-7 day",
       [&](Words& w) { record(w, k29)[0] += 1e-7; }, "starts at JD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Words w(real.size() / sizeof(double));
    std::memcpy(w.data(), real.data(), real.size());
    c.damage(w);
    const std::string p = path("damaged.dat");
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(w.data()),
                                             static_cast<std::streamsize>(real.size()));
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    const int status = run_close_approach(p.c_str(), out, err);
    std::rewind(err);
    std::rewind(out);
    const std::vector<std::string> lines = split_lines(test_support::read_stream(out));
    const std::string message = test_support::read_stream(err);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(status, EXIT_EPHEMERIS_FAULT);
    ASSERT_EQ(lines.size(), static_cast<size_t>(HEADER_LINES + 1));
    EXPECT_EQ(lines[3], "   -24   a try to open file");
    EXPECT_NE(lines.back().find(c.reason), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("record "), std::string::npos) << lines.back();
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find(p), std::string::npos) << message;
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      if (k != 3) {
        EXPECT_EQ(lines[k], real_program_run().lines[k]) << "line " << k + 1;
      }
    }
  }
}

// A step size below the integrator's limit would leave the run stepping on
// the spot for ever; the schedule sees that the step did not advance.
TEST(Schedule, CollapsedStepIsDetectedNotLoopedOn) {
  RunState s;
  std::FILE* sink = std::tmpfile();
  ASSERT_EQ(set_up_run(real_ephemeris().c_str(), sink, s), EPH_OK);
  ASSERT_EQ(start_integration(s), StepStatus::OK);
  s.h = 1e-13;
  EXPECT_EQ(step_until(s, s.t_end + 10.0), StepStatus::STALLED);
  report_stop(sink, StepStatus::STALLED, s);
  std::rewind(sink);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, sink)) > 0;) text.append(buf, n);
  EXPECT_NE(text.find("makes no progress"), std::string::npos);
  std::fclose(sink);
  ::close(ephemeris.ephemeris_fd);
}

// The backward phase runs only when the report starts before the state; it
// must then end one fixed step before the first output time.
TEST(Schedule, BackwardPhaseEndsBeforeTheFirstOutputTime) {
  RunState s;
  std::FILE* sink = std::tmpfile();
  ASSERT_EQ(set_up_run(real_ephemeris().c_str(), sink, s), EPH_OK);
  s.t_out = EPOCH_MJD - 5.5;
  ASSERT_EQ(start_integration(s), StepStatus::OK);
  // Fixed steps of -1 day go on until a step starts at or before t_out: the
  // seventh, from epoch - 6 to epoch - 7.  The forward step starts at its end.
  EXPECT_EQ(s.t_start, EPOCH_MJD - 7.0);
  EXPECT_EQ(s.t_end, EPOCH_MJD - 6.0);
  EXPECT_EQ(step_until(s, s.t_out + 1.0), StepStatus::OK);
  std::fclose(sink);
  ::close(ephemeris.ephemeris_fd);
}


// --- Edges of the daily schedule -----------------------------------------
//
// On a synthetic ephemeris of zero coefficients every body sits at the
// barycentre, so the geocentric distance of a report line is the state's
// own length, and a step from the state is exactly predictable in size.
class ScheduleEdges : public test::EphemerisFileTest {
 protected:
  void SetUp() override {
    test::EphemerisFileTest::SetUp();
    ASSERT_EQ(open_records(test::consecutive_records(50000.0, 3, [](test::FileRecord&, int) {})), EPH_OK);
    init_body_gm();
    radau_init_constants();
    radau_reset();
    sink_ = std::tmpfile();
  }
  void TearDown() override {
    std::fclose(sink_);
    test::EphemerisFileTest::TearDown();
  }
  // The state at t_start, the step ending a day later, the output time t_out.
  RunState state(const Vec3& r, double t_out) const {
    RunState s;
    s.t_start = 50040.0;
    s.r_start = r;
    s.v_start = Vec3{0.0, 0.0, 0.0};
    s.t_end = 50041.0;
    s.r_end = r;
    s.v_end = s.v_start;
    s.t_out = t_out;
    s.h = 1.0;
    return s;
  }
  long printed() {
    std::fflush(sink_);
    return std::ftell(sink_);
  }
  std::FILE* sink_ = nullptr;
};

TEST_F(ScheduleEdges, NoLineAtFifteenAuOrBeyondAndALineJustInside) {
  struct Case {
    double distance;  // AU, at the output time (the step's start)
    bool line;
  };
  const Case cases[] = {{REPORT_DISTANCE_LIMIT, false},
                        {std::nextafter(REPORT_DISTANCE_LIMIT, 0.0), true},
                        {std::nextafter(REPORT_DISTANCE_LIMIT, 100.0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const long before = printed();
    EXPECT_EQ(print_report_line(sink_, state(Vec3{c.distance, 0.0, 0.0}, 50040.0)), StepStatus::OK);
    EXPECT_EQ(printed() > before, c.line);
  }
}

TEST_F(ScheduleEdges, OutputTimeJustPastTheStepEndIsServedByThatStep) {
  struct Case {
    double past_end;  // day
    bool line;
  };
  const Case cases[] = {{0.0, true}, {0.5 * STEP_END_TOLERANCE, true}, {2.0 * STEP_END_TOLERANCE, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.past_end);
    const long before = printed();
    EXPECT_EQ(print_report_line(sink_, state(Vec3{1.0, 0.0, 0.0}, 50041.0 + c.past_end)), StepStatus::OK);
    EXPECT_EQ(printed() > before, c.line);
  }
}

TEST_F(ScheduleEdges, TargetWithinTheToleranceOfTheStepEndTakesNoStep) {
  struct Case {
    double past_end;  // day
    bool steps;
  };
  const Case cases[] = {{-1.0, false}, {0.5 * STEP_END_TOLERANCE, false}, {2.0 * STEP_END_TOLERANCE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.past_end);
    // The force needs the bodies apart from the Sun: each fixed on the x axis.
    close_file();
    ASSERT_EQ(open_records(test::consecutive_records(50000.0, 3,
                                                     [](test::FileRecord& r, int) {
                                                       for (int b = 1; b < BODY_COUNT; ++b) {
                                                         for (int m = 0; m < 32 / SUBINTERVAL_DAYS[b]; ++m) {
                                                           r.words[static_cast<size_t>(test::coef_word(b, m, 0, 0) - 1)] =
                                                               b == MOON ? 4e5 : 2e8 * b;
                                                         }
                                                       }
                                                     }),
                           "bodies.dat"),
              EPH_OK);
    RunState s = state(Vec3{1.0, 0.0, 0.0}, 0.0);
    s.v_start = s.v_end = Vec3{0.0, 0.017, 0.0};
    radau_reset();
    EXPECT_EQ(step_until(s, 50041.0 + c.past_end), StepStatus::OK);
    EXPECT_EQ(s.t_end != 50041.0, c.steps) << s.t_end;
    EXPECT_EQ(s.t_start != 50040.0, c.steps);
  }
}

}  // namespace
}  // namespace apophis

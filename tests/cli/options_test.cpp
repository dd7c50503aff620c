// The shared options: steps and times as text, and the command line as the
// programs see it (values that are refused, --help, defaults).
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "common/common.h"

namespace apophis {
namespace {

// Checks how command-line text becomes step lengths, TDB times and option values, and how bad text
// is turned away. The step and time tests call the parsers directly and look at the value, the
// error text and whether a refused input left the output alone. The command-line tests go through
// parse(), which registers the shared options on a CLI11 app, runs the conversions in a callback
// and gathers status, output and values in one Parsed. Good and bad lines are then judged from
// that struct alone.
struct StepCase {
  const char* text;
  double days;  // 0: refused
};

TEST(StepText, UnitsAndPlainDays) {
  const StepCase cases[] = {
      {"30s", 30.0 / 86400.0}, {"5m", 300.0 / 86400.0}, {"1h", 1.0 / 24.0},
      {"1.5h", 1.5 / 24.0},    {"1d", 1.0},             {"0.25", 0.25},
      {"2", 2.0},              {"1e-3d", 1e-3},         {"86400s", 1.0},
  };
  for (const StepCase& c : cases) {
    double days = -1.0;
    std::string error;
    ASSERT_TRUE(parse_step_days(c.text, days, error)) << c.text << ": " << error;
    // Compared within 4 ULPs, because the parser may multiply or divide in another order than the
    // table does; 1.5h is 1.5 / 24 = 0.0625 day.
    EXPECT_DOUBLE_EQ(days, c.days) << c.text;
  }
}

TEST(StepText, RefusedWithTheText) {
  // Covers a missing number, a missing or unknown unit, zero and negative steps, stray blanks,
  // non-finite values, overflow (1e400) and a doubled sign.
  for (const char* text : {"", "d", "0", "0s", "-1h", "1x", "1 h", " 1h", "1hh", "1ms", "inf",
                           "nan", "1e400", "h1", "+-1"}) {
    double days = -1.0;
    std::string error;
    EXPECT_FALSE(parse_step_days(text, days, error)) << text;
    // No accepted step is negative, so an unchanged -1.0 shows that a refusal does not write to
    // the output.
    EXPECT_EQ(days, -1.0) << text;
    EXPECT_NE(error.find('"' + std::string(text) + '"'), std::string::npos) << error;
  }
}

// 2029: TAI - UTC = 37 s, TT - TAI = 32.184 s, |TDB - TT| < 1.7 ms.
TEST(TimeText, OnEachScaleToTdb) {
  // The same instant as JD 2462240.25, since MJD = JD - 2400000.5.
  const double utc_2029 = 62239.75;  // 2029-04-13T18:00 UTC
  double tdb = 0.0;
  std::string error;
  ASSERT_TRUE(parse_time_to_tdb("2029-04-13T18:00", TimeScale::UTC, tdb, error)) << error;
  // 37 + 32.184 = 69.184 s takes UTC to TT; the tolerance leaves room for the periodic TDB - TT
  // term.
  EXPECT_NEAR((tdb - utc_2029) * SECONDS_PER_DAY, 69.184, 0.0017);

  double tdb_from_jd = 0.0;
  ASSERT_TRUE(parse_time_to_tdb("2462240.25", TimeScale::UTC, tdb_from_jd, error)) << error;
  // Exact equality holds because both spellings end in a quarter of a day, which a double
  // represents without rounding.
  EXPECT_EQ(tdb_from_jd, tdb);

  ASSERT_TRUE(parse_time_to_tdb("2029-04-13T18:00", TimeScale::TT, tdb, error)) << error;
  EXPECT_NEAR((tdb - utc_2029) * SECONDS_PER_DAY, 0.0, 0.0017);

  ASSERT_TRUE(parse_time_to_tdb("JD2462240.25", TimeScale::TDB, tdb, error)) << error;
  EXPECT_EQ(tdb, utc_2029);  // TDB to TDB: the number itself
}

TEST(TimeText, RefusedTimes) {
  // A sentinel that must survive all three refusals; it is checked before the last parse, which
  // succeeds and overwrites it.
  double tdb = 123.0;
  std::string error;
  EXPECT_FALSE(parse_time_to_tdb("2029-13-01", TimeScale::UTC, tdb, error));
  EXPECT_FALSE(parse_time_to_tdb("tomorrow", TimeScale::TT, tdb, error));
  // UTC before 1972 is not modelled; the same date on TDB is a plain time.
  EXPECT_FALSE(parse_time_to_tdb("1960-01-01", TimeScale::UTC, tdb, error));
  EXPECT_NE(error.find("1972"), std::string::npos) << error;
  EXPECT_EQ(tdb, 123.0);
  EXPECT_TRUE(parse_time_to_tdb("1960-01-01", TimeScale::TDB, tdb, error)) << error;
}

// A program with every shared option and a --step, parsed as main() does.
struct Parsed {
  int status = 0;
  std::string out, err;
  CommonOptions options;
  double from_tdb = 0.0, step_days = 0.0;
};

// Takes args by value because it inserts the program name at the front, as argv[0]; callers pass
// only what follows it.
Parsed parse(std::vector<const char*> args) {
  Parsed p;
  CLI::App app{"test program", "prog"};
  add_orbit_option(app, p.options);
  add_ephemeris_option(app, p.options);
  add_model_option(app, p.options);
  add_span_options(app, p.options);
  add_scale_option(app, p.options);
  add_format_option(app, p.options);
  // The default is text too, so it goes through the same conversion as a given value.
  std::string step = "1d";
  app.add_option("--step", step);
  args.insert(args.begin(), "prog");
  std::ostringstream out, err;
  p.status = parse_command_line(
      app, static_cast<int>(args.size()), args.data(),
      [&] {
        // Without --from the text is empty and from_tdb stays 0.0. The conversion waits for the
        // callback because it needs the scale that --scale may have set.
        if (!p.options.from_text.empty()) {
          p.from_tdb = tdb_from_option("--from", p.options.from_text, p.options.scale);
        }
        p.step_days = step_from_option("--step", step);
      },
      out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(CommandLine, DefaultsAndGivenValues) {
  Parsed p = parse({});
  EXPECT_EQ(p.status, CONTINUE);
  EXPECT_EQ(p.options.model, ForceModelChoice::FULL);
  // Tells the default FULL apart from a FULL asked for by name.
  EXPECT_FALSE(p.options.model_given);
  EXPECT_EQ(p.options.scale, TimeScale::UTC);
  EXPECT_EQ(p.options.format, OutputFormat::TEXT);
  EXPECT_EQ(p.step_days, 1.0);

  p = parse({"--model", "seed", "--scale", "TDB", "--format", "json", "--from", "2451545.0",
             "--step", "6h"});
  ASSERT_EQ(p.status, CONTINUE) << p.err;
  EXPECT_EQ(p.options.model, ForceModelChoice::SEED);
  EXPECT_TRUE(p.options.model_given);
  EXPECT_EQ(p.options.scale, TimeScale::TDB);
  EXPECT_EQ(p.options.format, OutputFormat::JSON);
  // JD 2451545.0 is MJD 51544.5 exactly, and with --scale TDB no offset is added, so equality can
  // be exact.
  EXPECT_EQ(p.from_tdb, J2000_MJD);
  EXPECT_EQ(p.step_days, 0.25);
}

TEST(CommandLine, HelpListsTheOptionsAndExitsZero) {
  const Parsed p = parse({"--help"});
  EXPECT_EQ(p.status, 0);
  for (const char* option : {"--orbit", "--ephemeris", "--model", "--from", "--to", "--scale",
                             "--format"}) {
    EXPECT_NE(p.out.find(option), std::string::npos) << option;
  }
}

struct BadLine {
  std::vector<const char*> args;
  const char* mentions;  // in the message
};

TEST(CommandLine, BadOptionsGiveAMessageAndTheUsageStatus) {
  const BadLine cases[] = {
      {{"--format", "xml"}, "--format"},
      {{"--scale", "gps"}, "--scale"},
      {{"--model", "einstein"}, "--model"},
      // An empty value is refused, never read as the default.
      {{"--from", ""}, "--from: an empty value"},
      {{"--orbit", ""}, "--orbit: an empty value"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"--from"}, "--from"},
      {{"--from", "2029-02-30"}, "--from"},
      {{"--from", "1969-07-20"}, "1972"},
      {{"--step", "-1h"}, "--step"},
      {{"--step", "soon"}, "soon"},
      {{"stray"}, "stray"},
  };
  for (const BadLine& c : cases) {
    const Parsed p = parse(c.args);
    EXPECT_EQ(p.status, USAGE_STATUS) << c.args[0];
    EXPECT_NE(p.err.find(c.mentions), std::string::npos) << c.args[0] << ": " << p.err;
    // Messages go to the error stream only, so a program's piped output stays free of them.
    EXPECT_TRUE(p.out.empty()) << c.args[0];
  }
}

}  // namespace
}  // namespace apophis

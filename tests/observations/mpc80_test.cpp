// The MPC 80-column reader against hand-made lines, good and damaged.  The
// angles and dates are checked against ERFA's conversions (eraTf2a,
// eraAf2a, eraCal2jd), not against the reader's own arithmetic.
#include <erfa.h>
#include <gtest/gtest.h>

#include <string>

#include "observations/data_error.h"
#include "observations/optical.h"
#include "reader_support.h"

namespace apophis::obs {
namespace {

// A Gaia-era record of the shipped file (B67, 2021).
const std::string BASE = "99942         C2021 04 01.95020 08 11 56.49 +11 29 17.4          16.3 GVEG008B67";

// `line` with columns first.. (1-based) replaced by `text`.
std::string with(std::string line, int first, const std::string& text) {
  // The replaced span is as long as `text`, so a span inside the line leaves its length alone, and
  // only the blanks at the end of `text` wipe out what stood there. "08 11.941   " at column 33
  // covers columns 33 to 44 and clears the old seconds with its three trailing blanks.
  line.replace(static_cast<std::size_t>(first - 1), text.size(), text);
  return line;
}

// ERFA reports an hour, minute or second out of range through its status but still computes an
// angle. Checking the status here makes a mistyped expected value fail by itself instead of
// showing up as a reader error.
double erfa_ra(char sign, int h, int m, double s) {
  double rad = 0;
  EXPECT_EQ(eraTf2a(sign, h, m, s, &rad), 0);
  return rad;
}
// The sign is a separate argument because an integer degree of zero cannot carry one: '-', 0, 30,
// 0.0 gives minus half a degree, where -0 as an int would give plus half.
double erfa_dec(char sign, int d, int m, double s) {
  double rad = 0;
  EXPECT_EQ(eraAf2a(sign, d, m, s, &rad), 0);
  return rad;
}
// ERFA splits the date into the fixed 2400000.5 in `djm0` and the MJD at 0h in `djm`; the second
// part alone is what the reader stores, 59305 for 2021 April 1.
double erfa_mjd(int y, int mo, int d) {
  double djm0 = 0, djm = 0;
  EXPECT_EQ(eraCal2jd(y, mo, d, &djm0, &djm), 0);
  return djm;
}

// One record and everything the reader must make of it. The expected angles go through ERFA from
// the digits written in the line, so a new row needs its sexagesimal values typed twice: once in
// the columns, once in the conversion call.
struct GoodLine {
  const char* what;
  std::string line;
  // Day and fraction stay apart as in the reader's own time, so the day can be compared exactly
  // and the fraction keeps all its digits instead of sharing a double with a number near 59000.
  double mjd_day, fraction;
  // The number of decimals written for the day, trailing zeros included: .170150 counts as 6 and
  // .95020 as 5, although neither zero changes the value.
  int time_decimals;
  double ra, dec;  // rad, from ERFA
  // The size of the last digit written, with RA turned into arcseconds at 15 per second of time.
  // Seconds to 0.01 give 0.15, whole seconds give 15, and minutes to 0.001 are 0.06 s, hence 0.9.
  double ra_precision, dec_precision;  // arcsec
  // When false, the `magnitude` of the row is a filler and is not compared.
  bool has_magnitude;
  double magnitude;
  // A blank here means that the column is blank in the record; the reader hands the character on
  // as it stands.
  char note1, note2, band, catalogue;
  const char* number;
  const char* provisional;
  const char* reference;
  const char* station;
  // `superseded` is compared with a method of the observation, `discovery` with a plain field. In
  // the rows below, the record whose note 2 is 'X' is the superseded one.
  bool discovery, superseded;
};

// The rows differ in how the same columns may be filled: digits running into the next field, fewer
// decimals, minutes with a fraction, a reference where no magnitude stands. A change to the column
// handling has to keep all of them passing together.
TEST(Mpc80Line, EveryFieldOfGoodRecords) {
  const GoodLine cases[] = {
      {"CCD, Gaia DR2, 5 decimals of day", BASE, erfa_mjd(2021, 4, 1), 0.95020, 5,
       erfa_ra('+', 8, 11, 56.49), erfa_dec('+', 11, 29, 17.4), 0.15, 0.1, true, 16.3, ' ', 'C', 'G', 'V',
       "99942", "", "EG008", "B67", false, false},
      {"high-precision reduction: 6 decimals, mas digits, note 1 apostrophe",
       "99942        'C2004 06 19.17015009 44 29.677+13 18 50.67               L~09vB695",
       erfa_mjd(2004, 6, 19), 0.170150, 6, erfa_ra('+', 9, 44, 29.677), erfa_dec('+', 13, 18, 50.67), 0.015,
       0.01, false, 0.0, '\'', 'C', ' ', 'L', "99942", "", "~09vB", "695", false, false},
      {"a reference in columns 57-65 is not read as the magnitude",
       "99942K04M04N  C2004 06 19.17968 09 44 31.494+13 18 43.09MPC 5358520.9 Ro54280695",
       erfa_mjd(2004, 6, 19), 0.17968, 5, erfa_ra('+', 9, 44, 31.494), erfa_dec('+', 13, 18, 43.09), 0.015,
       0.01, true, 20.9, ' ', 'C', 'R', 'o', "99942", "K04M04N", "54280", "695", false, false},
      {"superseded discovery record: flagged, not refused",
       "99942K04M04N* X2004 06 19.17015 09 44 29.658+13 18 50.95MPC 53585      o54280695",
       erfa_mjd(2004, 6, 19), 0.17015, 5, erfa_ra('+', 9, 44, 29.658), erfa_dec('+', 13, 18, 50.95), 0.015,
       0.01, false, 0.0, ' ', 'X', ' ', 'o', "99942", "K04M04N", "54280", "695", true, true},
      {"southern Dec of less than one degree keeps its sign", with(BASE, 45, "-00 30 00.0 "),
       erfa_mjd(2021, 4, 1), 0.95020, 5, erfa_ra('+', 8, 11, 56.49), erfa_dec('-', 0, 30, 0.0), 0.15, 0.1,
       true, 16.3, ' ', 'C', 'G', 'V', "99942", "", "EG008", "B67", false, false},
      {"coarse photographic-era precision: whole seconds of RA, whole arcsec, one decimal of day",
       with(with(with(BASE, 15, " 1950 01 01.5     "), 33, "23 59 59    "), 45, "-89 59 59   "),
       erfa_mjd(1950, 1, 1), 0.5, 1, erfa_ra('+', 23, 59, 59.0), erfa_dec('-', 89, 59, 59.0), 15.0, 1.0, true,
       16.3, ' ', ' ', 'G', 'V', "99942", "", "EG008", "B67", false, false},
      {"RA in minutes with decimals", with(BASE, 33, "08 11.941   "), erfa_mjd(2021, 4, 1), 0.95020, 5,
       erfa_ra('+', 8, 11, 56.46), erfa_dec('+', 11, 29, 17.4), 0.9, 0.1, true, 16.3, ' ', 'C', 'G', 'V', "99942",
       "", "EG008", "B67", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file name and the 3 are labels passed in with the text; the line number has to come back
    // unchanged in the observation.
    const OpticalObservation o = parse_mpc80(c.line, nullptr, "test.mpc80", 3);
    EXPECT_EQ(o.time.mjd_day, c.mjd_day);
    EXPECT_DOUBLE_EQ(o.time.fraction, c.fraction);
    EXPECT_EQ(o.time_decimals, c.time_decimals);
    // 1e-14 rad is about 2e-9 arcsec. That leaves room for the reader and ERFA to round
    // differently, yet is millions of times below the finest digit in these rows, 0.01 arcsec.
    EXPECT_NEAR(o.ra, c.ra, 1e-14);
    EXPECT_NEAR(o.dec, c.dec, 1e-14);
    EXPECT_DOUBLE_EQ(o.ra_precision_arcsec, c.ra_precision);
    EXPECT_DOUBLE_EQ(o.dec_precision_arcsec, c.dec_precision);
    EXPECT_EQ(o.has_magnitude, c.has_magnitude);
    // A record without a magnitude has no agreed value in that field, so callers must look at the
    // flag first.
    if (c.has_magnitude) {
      EXPECT_DOUBLE_EQ(o.magnitude, c.magnitude);
    }
    EXPECT_EQ(o.note1, c.note1);
    EXPECT_EQ(o.note2, c.note2);
    EXPECT_EQ(o.band, c.band);
    EXPECT_EQ(o.catalogue, c.catalogue);
    EXPECT_EQ(o.number, c.number);
    EXPECT_EQ(o.provisional, c.provisional);
    EXPECT_EQ(o.reference, c.reference);
    EXPECT_EQ(o.station, c.station);
    EXPECT_EQ(o.discovery, c.discovery);
    EXPECT_EQ(o.superseded(), c.superseded);
    EXPECT_EQ(o.observer, ObserverKind::Ground);
    EXPECT_EQ(o.line, 3);
    // The observation keeps the record exactly as it was read, blanks included, so it can be
    // traced back to its source.
    EXPECT_EQ(o.text, c.line);
  }
}

// Each row but the blank line starts from the good record and spoils one thing, so the refusal can
// be put down to that one change. Values at the limit are refused, not carried over: 60 seconds
// does not become the next minute, and hour 24 does not wrap to 0.
TEST(Mpc80Line, DamagedRecordsAreRefusedWithFileLineAndReason) {
  const struct {
    const char* what;
    std::string line;
    // Matched as a substring, so the rest of the message may be reworded freely, but these
    // fragments have to survive.
    const char* reason;  // a part of the reason
  } cases[] = {
      {"one character short", BASE.substr(0, 79), "79 characters long, not 80"},
      {"one character long", BASE + " ", "81 characters long"},
      {"DOS line end", BASE + "\r", "CR"},
      {"tab inside", with(BASE, 60, "\t"), "not printable"},
      {"blank line", "", "blank line"},
      {"February 30", with(BASE, 16, "2021 02 30"), "does not exist"},
      {"month 13", with(BASE, 16, "2021 13 01"), "month 13"},
      {"comma for the decimal point", with(BASE, 26, ","), "is not YYYY MM DD.dddddd"},
      {"no decimals of day", with(BASE, 27, "      "), "is not YYYY MM DD.dddddd"},
      {"blank inside the decimals", with(BASE, 27, "95 20"), "is not YYYY MM DD.dddddd"},
      {"RA minutes 61", with(BASE, 33, "08 61 56.49"), "RA"},
      {"RA hour 24", with(BASE, 33, "24 00 00.00"), "24 h"},
      {"RA with a letter", with(BASE, 33, "08 1x 56.49"), "RA"},
      {"RA seconds 60", with(BASE, 33, "08 11 60.00"), "RA"},
      {"Dec without its sign", with(BASE, 45, " "), "Dec"},
      {"Dec beyond the pole", with(BASE, 45, "+91 00 00.0"), "beyond the pole"},
      {"Dec arcminutes 60", with(BASE, 45, "+11 60 17.4"), "Dec"},
      {"a radar record", with(BASE, 15, "R"), "radar"},
      {"a radar second line", with(BASE, 15, "r"), "radar"},
      {"a satellite second line alone", with(BASE, 15, "s"), "without the 'S' line"},
      {"a roving second line alone", with(BASE, 15, "v"), "without the 'V' line"},
      {"an unknown note 2", with(BASE, 15, "Q"), "not an MPC observation type"},
      {"a station in lower case", with(BASE, 78, "b67"), "observatory code"},
      {"a blank station", with(BASE, 78, "   "), "observatory code"},
      {"a magnitude that is not a number", with(BASE, 66, "16.x "), "magnitude"},
      {"column 13 neither blank nor asterisk", with(BASE, 13, "Z"), "column 13"},
      {"no designation", with(BASE, 1, "     "), "no designation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::expect_refusal([&] { parse_mpc80(c.line, nullptr, "bad.mpc80", 42); }, "bad.mpc80", 42, c.reason);
  }
}

// Two-line satellite and roving records, in files.
class Mpc80File : public test::TempFiles {};

// Column 15 ties a pair together: a capital letter on the line with the angles, the same letter in
// lower case on the line with the observer's position. Both lines carry the same designation, date
// and code.
const std::string SATELLITE = "     J91V00G  S1992 01 28.73167 10 45 41.32 +06 22 28.4          18.9 V      250";
// The 1 in column 33 is the unit, kilometres. Each coordinate has its sign in a column of its own
// (35, 47 and 59) with blanks allowed before the digits.
const std::string SATELLITE_KM = "     J91V00G  s1992 01 28.73167 1 - 3416.6564 + 5619.4826 + 1286.7563        250";
const std::string ROVING = "     K13U00B  V2013 10 30.85326 02 14 04.20 +17 04 58.6          19.1 R      247";
// The position here is east longitude and latitude in degrees and height in metres, with no unit
// column.
const std::string ROVING_SITE = "     K13U00B  v2013 10 30.85326     140.8347   -37.0778   190                247";

TEST_F(Mpc80File, SatelliteAndRovingPairsAreOneRecordEach) {
  const std::string path = write("pairs.mpc80", BASE + "\n" + SATELLITE + "\n" + SATELLITE_KM + "\n" + ROVING +
                                                    "\n" + ROVING_SITE + "\n" + BASE + "\n");
  // Six lines give four records, since each pair folds into one. The 4 passed here is the source
  // number to be stamped on the records and has nothing to do with how many there are.
  const auto records = read_mpc80_file(path, 4);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].line, 1);
  EXPECT_EQ(records[1].line, 2);
  EXPECT_EQ(records[2].line, 4);
  EXPECT_EQ(records[3].line, 6);
  EXPECT_EQ(records[3].source, 4);

  const OpticalObservation& s = records[1];
  EXPECT_EQ(s.observer, ObserverKind::Satellite);
  EXPECT_EQ(s.station, "250");
  // The sign and the digits are separated by a blank in the file, so "- 3416.6564" must be joined
  // to one negative number.
  EXPECT_DOUBLE_EQ(s.spacecraft_km.x, -3416.6564);
  EXPECT_DOUBLE_EQ(s.spacecraft_km.y, 5619.4826);
  EXPECT_DOUBLE_EQ(s.spacecraft_km.z, 1286.7563);
  // The text kept for a pair is its first line; the position line survives only as the numbers
  // taken from it.
  EXPECT_EQ(s.text, SATELLITE);

  const OpticalObservation& v = records[2];
  EXPECT_EQ(v.observer, ObserverKind::Roving);
  EXPECT_DOUBLE_EQ(v.roving_east_longitude_deg, 140.8347);
  EXPECT_DOUBLE_EQ(v.roving_latitude_deg, -37.0778);
  EXPECT_DOUBLE_EQ(v.roving_height_m, 190.0);
}

TEST_F(Mpc80File, SatellitePositionInAuIsConvertedToKm) {
  // Turns the kilometre line into an AU line by changing the unit digit to 2 and overwriting all
  // three coordinates. Each new value is 11 characters like the old one, so no old digits remain.
  // 0.000023 AU is about 3441 km, the same scale as before.
  const std::string au = with(with(with(with(SATELLITE_KM, 33, "2"), 35, "-  0.000023"), 47, "+  0.000038"),
                              59, "+  0.000009");
  const auto records = read_mpc80_file(write("au.mpc80", SATELLITE + "\n" + au + "\n"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_DOUBLE_EQ(records[0].spacecraft_km.x, -0.000023 * AU_KM);
  EXPECT_DOUBLE_EQ(records[0].spacecraft_km.y, 0.000038 * AU_KM);
  EXPECT_DOUBLE_EQ(records[0].spacecraft_km.z, 0.000009 * AU_KM);
}

TEST_F(Mpc80File, BrokenPairsAreRefusedAtTheRightLine) {
  const struct {
    const char* what;
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"satellite line last in the file", BASE + "\n" + SATELLITE + "\n", 2, "without its second line"},
      {"satellite line followed by an ordinary record", SATELLITE + "\n" + BASE + "\n", 2, "'s' in column 15"},
      {"second line of another date", SATELLITE + "\n" + with(SATELLITE_KM, 16, "1992 01 29") + "\n", 2,
       "repeat the designation, date and code"},
      {"satellite unit neither km nor AU", SATELLITE + "\n" + with(SATELLITE_KM, 33, "3") + "\n", 2,
       "1 (km) or 2 (AU)"},
      {"satellite X without its sign", SATELLITE + "\n" + with(SATELLITE_KM, 35, " ") + "\n", 2, "signed number"},
      {"satellite pair truncated", SATELLITE + "\n" + SATELLITE_KM.substr(0, 60) + "\n", 2, "60 characters"},
      {"roving line followed by a satellite line", ROVING + "\n" + SATELLITE_KM + "\n", 2, "'v' in column 15"},
      {"roving longitude beyond 360", ROVING + "\n" + with(ROVING_SITE, 35, "  400.0000") + "\n", 2,
       "roving longitude"},
      {"roving latitude beyond the pole", ROVING + "\n" + with(ROVING_SITE, 46, "  -97.0778") + "\n", 2,
       "roving latitude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name is written again for each row, which truncates the previous content. The error
    // must carry the full path given to the reader, not just the file name.
    const std::string path = write("broken.mpc80", c.text);
    test::expect_refusal([&] { read_mpc80_file(path); }, path, c.line, c.reason);
  }
}

TEST(DataError, TheMessageNamesFileAndLine) {
  EXPECT_STREQ(DataError("a.mpc80", 42, "why").what(), "a.mpc80:42: why");
  EXPECT_STREQ(DataError("a.mpc80", 0, "is empty").what(), "a.mpc80: is empty");
}

// The last record ends at the end of the file and must still count. The two lines are also
// identical, and the reader keeps both: marking repeats is not its task.
TEST_F(Mpc80File, AFileWithoutFinalNewlineIsReadWhole) {
  const auto records = read_mpc80_file(write("last.mpc80", BASE + "\n" + BASE));
  EXPECT_EQ(records.size(), 2u);
}

}  // namespace
}  // namespace apophis::obs

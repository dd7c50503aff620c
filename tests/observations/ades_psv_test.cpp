// ADES PSV: the designations against the MPC's published packing examples,
// hand-made rows good and damaged, and the round trip of the whole shipped
// optical set through the writer and the reader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "observations/data_error.h"
#include "observations/designation.h"
#include "observations/high_precision.h"
#include "observations/optical.h"
#include "reader_support.h"
#include "support/project_files.h"

namespace apophis::obs {
namespace {

// Each pair is checked in both directions, so a wrong digit or letter in one function cannot be
// hidden by the same mistake in its inverse.
TEST(Designation, PackingExamplesOfTheMinorPlanetCenter) {
  // The two characters before the last letter hold the cycle count. The first counts in base 62
  // (0-9, A-Z as 10-35, a-z as 36-61) and stands for tens: in K07Tf8A, f is 41 and 8 follows,
  // which gives 418, and the closing A moves in front of it as TA418.
  const struct {
    const char* packed;
    const char* unpacked;
  } provisional[] = {
      {"J95X00A", "1995 XA"},    {"J95X01L", "1995 XL1"},   {"J95F13B", "1995 FB13"},
      {"J98SA8Q", "1998 SQ108"}, {"J98SC7V", "1998 SV127"}, {"J98SG2S", "1998 SS162"},
      {"K99AJ3Z", "2099 AZ193"}, {"K08Aa0A", "2008 AA360"}, {"K07Tf8A", "2007 TA418"},
      {"K04M04N", "2004 MN4"},
  };
  for (const auto& c : provisional) {
    std::string out;
    EXPECT_TRUE(unpack_provisional(c.packed, out)) << c.packed;
    EXPECT_EQ(out, c.unpacked);
    EXPECT_TRUE(pack_provisional(c.unpacked, out)) << c.unpacked;
    EXPECT_EQ(out, c.packed);
  }
  // Up to 619999 the first character carries the ten-thousands (a is 36, so a0017 is 360017). From
  // 620000 on, a tilde precedes four base-62 digits of the excess: ~AZaz is 10*62^3 + 35*62^2 +
  // 36*62 + 61 = 2520113, plus 620000 = 3140113.
  const struct {
    const char* packed;
    const char* unpacked;
  } numbers[] = {{"00001", "1"},        {"99942", "99942"},   {"A0345", "100345"}, {"a0017", "360017"},
                 {"z9999", "619999"},   {"~0000", "620000"},  {"~000z", "620061"}, {"~AZaz", "3140113"},
                 {"~zzzz", "15396335"}};
  for (const auto& c : numbers) {
    std::string out;
    EXPECT_TRUE(unpack_number(c.packed, out)) << c.packed;
    EXPECT_EQ(out, c.unpacked);
    EXPECT_TRUE(pack_number(c.unpacked, out)) << c.unpacked;
    EXPECT_EQ(out, c.packed);
  }
  std::string out;
  for (const char* bad : {"1995 IA", "1995 X", "95 XA", "1995 XA0", "1995xa"}) {
    EXPECT_FALSE(pack_provisional(bad, out)) << bad;
  }
  // Zero, a leading zero, one more than ~zzzz can hold (620000 + 62^4 - 1 = 15396335), a sign, and
  // a stray letter.
  for (const char* bad : {"0", "015", "15396336", "-5", "12a"}) EXPECT_FALSE(pack_number(bad, out)) << bad;
}

const std::string HEADER =
    "# version=2017\n"
    "# observatory\n"
    "! mpcCode W84\n"
    "permID |provID     |trkSub  |mode|stn |obsTime                 |ra         |dec        |rmsRA|rmsDec|astCat|mag  |band|notes|remarks\n";

TEST(AdesPsv, AnOpticalRowWithItsUncertainties) {
  const std::string text =
      HEADER + "       |2016 VG19  |        |CCD |W84 |2016-11-05T02:37:54.60Z | 31.6324104|-43.3165004|0.155|0.158 |Gaia2 |22.35|G   |K    |a remark\n";
  const auto rows = parse_ades_psv(text, "t.psv", 2);
  // Fatal on purpose: rows[0] below would be out of range if nothing had been parsed.
  ASSERT_EQ(rows.size(), 1u);
  const OpticalObservation& o = rows[0];
  // The provID comes back packed: 2016 VG19 becomes K16 for the year, V, the count 19, then G.
  EXPECT_EQ(o.provisional, "K16V19G");
  EXPECT_EQ(o.number, "");
  EXPECT_EQ(o.note2, 'C');
  EXPECT_EQ(o.station, "W84");
  // 2016-11-05 is MJD 57697.
  EXPECT_EQ(o.time.mjd_day, 57697);
  // 02:37:54.60 is 9474.6 s, a day fraction of about 0.10966. The comparison is made in seconds,
  // so the tolerance is a nanosecond.
  EXPECT_NEAR(o.time.fraction * 86400.0, 2 * 3600 + 37 * 60 + 54.60, 1e-9);
  EXPECT_DOUBLE_EQ(o.ra, 31.6324104 * DEG_TO_RAD);
  EXPECT_DOUBLE_EQ(o.dec, -43.3165004 * DEG_TO_RAD);
  // The precision follows from the digits written: seven decimals of a degree are 1e-7 degrees, or
  // 0.00036 arcsec.
  EXPECT_DOUBLE_EQ(o.ra_precision_arcsec, 3600e-7);
  EXPECT_DOUBLE_EQ(o.sigma_ra_arcsec, 0.155);
  EXPECT_DOUBLE_EQ(o.sigma_dec_arcsec, 0.158);
  EXPECT_EQ(o.catalogue, 'V');
  EXPECT_DOUBLE_EQ(o.magnitude, 22.35);
  EXPECT_EQ(o.magnitude_decimals, 2);
  EXPECT_EQ(o.band, 'G');
  EXPECT_EQ(o.note1, 'K');
  EXPECT_EQ(o.line, 5);
  EXPECT_EQ(o.source, 2);
}

// The closing bar adds an empty last field to header and row alike, so their field counts still
// agree. The row also shows that mode, the rms columns and astCat may be absent.
TEST(AdesPsv, RowsThatEndWithABarLikeTheirHeader) {
  const std::string text =
      "permID|stn|obsTime|ra|dec|\n"
      "99942|568|2006-12-21T12:00:00Z|10.0|-5.0|\n";
  const auto rows = parse_ades_psv(text, "bars.psv");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].number, "99942");
  EXPECT_DOUBLE_EQ(rows[0].dec, -5.0 * DEG_TO_RAD);
}

TEST(AdesPsv, DamagedRowsAreRefusedWithTheLine) {
  // A valid row to start from, so that each case below that edits it has a single defect to be
  // refused for.
  const std::string good = "       |2016 VG19  |        |CCD |W84 |2016-11-05T02:37:54.60Z | 31.6324104|-43.3165004|0.155|0.158 |Gaia2 |22.35|G   |     |\n";
  // Changes the first occurrence only. The text sought must be present in the good row: otherwise
  // find gives npos and std::string::replace throws out_of_range.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string row = good;
    row.replace(row.find(from), from.size(), to);
    return row;
  };
  const struct {
    const char* what;
    std::string text;
    // 5 for a damaged row under HEADER, 1 when the header row itself is at fault, 0 when the
    // complaint concerns the file as a whole.
    int line;
    const char* reason;
  } cases[] = {
      {"a field missing", HEADER + good.substr(0, good.rfind('|')) + "\n", 5, "fields where the header row has"},
      {"radar mode", HEADER + replace("CCD ", "RAD "), 5, "radar"},
      {"an unknown mode", HEADER + replace("CCD ", "XYZ "), 5, "mode"},
      {"February 30", HEADER + replace("2016-11-05", "2016-02-30"), 5, "does not exist"},
      {"a time without seconds", HEADER + replace("2016-11-05T02:37:54.60Z", "2016-11-05T02:37Z"), 5, "obsTime"},
      {"RA beyond 360", HEADER + replace(" 31.6324104", "361.6324104"), 5, "ra"},
      {"Dec beyond the pole", HEADER + replace("-43.3165004", "-93.3165004"), 5, "dec"},
      {"an unknown catalogue", HEADER + replace("Gaia2 ", "Gaia9 "), 5, "astCat"},
      {"rmsRA without rmsDec", HEADER + replace("0.158 ", "      "), 5, "rmsRA and rmsDec"},
      {"a two-letter band", HEADER + replace("G   |", "Vg  |"), 5, "band"},
      {"a station of two characters", HEADER + replace("W84 ", "W8  "), 5, "stn"},
      {"no stn column", "permID|obsTime|ra|dec\n", 1, "no stn column"},
      {"only comments", "# version=2017\n", 0, "no header row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::expect_refusal([&] { parse_ades_psv(c.text, "bad.psv"); }, "bad.psv", c.line, c.reason);
  }
}

// Every shipped optical record (with the high-precision sigmas, the
// superseded record and the flags) through the writer and back: each field
// as read from the 80-column file, within the rounding of the written text.
TEST(AdesPsv, TheShippedRecordsSurviveTheRoundTrip) {
  const std::string root = test_support::project_root() + "/data/observations/";
  const OpticalSet set = read_optical_set(root + "99942-optical.mpc80", root + "99942-tholen2013.mpc80",
                                          root + "99942-tholen2013-sigmas.csv");
  const std::string psv = write_ades_psv(set.observations);
  const auto back = parse_ades_psv(psv, "round-trip.psv");
  // Records are paired by index below, so the writer and the reader must keep both their number
  // and their order.
  ASSERT_EQ(back.size(), set.observations.size());
  for (std::size_t k = 0; k < back.size(); ++k) {
    const OpticalObservation& a = set.observations[k];
    const OpticalObservation& b = back[k];
    SCOPED_TRACE("record of line " + std::to_string(a.line));
    EXPECT_EQ(b.number, a.number);
    EXPECT_EQ(b.provisional, a.provisional);
    EXPECT_EQ(b.discovery, a.discovery);
    EXPECT_EQ(b.note1, a.note1);
    // A blank note2 does not survive as a blank: it comes back as P, the one change of value this
    // test accepts.
    EXPECT_EQ(b.note2, a.note2 == ' ' ? 'P' : a.note2);
    EXPECT_EQ(b.time.mjd_day, a.time.mjd_day);
    // The time is written to 1e-(decimals - 1) s: far below its precision.
    EXPECT_NEAR(b.time.fraction, a.time.fraction, 1e-9);
    EXPECT_EQ(b.time_decimals, a.time_decimals);
    // Between 4 and 2 pi neighbouring doubles are 8.9e-16 apart, so this tolerance lets the
    // largest right ascensions be off by one unit in the last place, not two.
    EXPECT_NEAR(b.ra, a.ra, 1e-15);
    EXPECT_NEAR(b.dec, a.dec, 1e-15);
    EXPECT_NEAR(b.ra_precision_arcsec, a.ra_precision_arcsec, 1e-12);
    EXPECT_NEAR(b.dec_precision_arcsec, a.dec_precision_arcsec, 1e-12);
    // Exact equality: the sigmas must be written with enough digits to read back as the same
    // double.
    EXPECT_EQ(b.sigma_ra_arcsec, a.sigma_ra_arcsec);
    EXPECT_EQ(b.sigma_dec_arcsec, a.sigma_dec_arcsec);
    EXPECT_EQ(b.has_magnitude, a.has_magnitude);
    // The value is compared only where there is one; the flag itself was compared just above.
    if (a.has_magnitude) {
      EXPECT_EQ(b.magnitude, a.magnitude);
    }
    EXPECT_EQ(b.band, a.band);
    EXPECT_EQ(b.catalogue, a.catalogue);
    EXPECT_EQ(b.station, a.station);
    EXPECT_EQ(b.superseded(), a.superseded());
  }
  // What was read back writes the same text: nothing drifts on a second pass.
  EXPECT_EQ(write_ades_psv(back), psv);
}

// Observers away from a fixed station need a position of their own in the text: kilometres for a
// spacecraft, longitude, latitude and height for a roving observer.
TEST(AdesPsv, SatelliteAndRovingObserversRoundTrip) {
  OpticalObservation sat;
  sat.provisional = "J91V00G";
  sat.note2 = 'S';
  sat.observer = ObserverKind::Satellite;
  sat.spacecraft_km = {-3416.6564, 5619.4826, 1286.7563};
  sat.station = "250";
  sat.time = {48649, 0.73167};
  sat.time_decimals = 5;
  sat.ra = 1.0;
  sat.dec = 0.1;
  sat.ra_precision_arcsec = 0.15;
  sat.dec_precision_arcsec = 0.1;
  // Starts as a copy, so time, position and precisions are shared and only the observer's fields
  // differ.
  OpticalObservation rov = sat;
  rov.note2 = 'V';
  rov.observer = ObserverKind::Roving;
  rov.station = "247";
  rov.roving_east_longitude_deg = 140.8347;
  rov.roving_latitude_deg = -37.0778;
  rov.roving_height_m = 190.0;
  // Both kinds go through one text, so the reader must tell them apart record by record.
  const auto back = parse_ades_psv(write_ades_psv({sat, rov}), "observers.psv");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].observer, ObserverKind::Satellite);
  EXPECT_EQ(back[0].note2, 'S');
  EXPECT_EQ(back[0].spacecraft_km.x, sat.spacecraft_km.x);
  EXPECT_EQ(back[0].spacecraft_km.z, sat.spacecraft_km.z);
  EXPECT_EQ(back[1].observer, ObserverKind::Roving);
  EXPECT_EQ(back[1].roving_latitude_deg, rov.roving_latitude_deg);
  EXPECT_EQ(back[1].roving_height_m, rov.roving_height_m);
}

}  // namespace
}  // namespace apophis::obs

// The radar table reader: good and damaged lines.
#include <gtest/gtest.h>

#include <string>

#include "observations/data_error.h"
#include "observations/radar.h"
#include "reader_support.h"

namespace apophis::obs {
namespace {

class RadarFile : public test::TempFiles {};

// Nine fields separated by tabs: object, time, value, sigma, unit, frequency in MHz, receiver,
// transmitter, bounce point. The object name contains blanks, so splitting at white space would
// break it.
const std::string DELAY = "99942 Apophis (2004 MN4)\t2013-01-03 10:25:00\t98086754.\t0.250\tus\t8560\t253\t253\tC";
// The unit decides the kind: us makes a delay, Hz a Doppler shift. A Doppler value may be
// negative, whereas a delay must be positive.
const std::string DOPPLER = "99942 Apophis (2004 MN4)\t2005-01-27 23:31:00\t-100849.1434\t0.250\tHz\t2380\t251\t251\tC";

TEST_F(RadarFile, DelayAndDopplerLines) {
  const auto r = read_radar_file(write("r.txt", "# header\n" + DELAY + "\n" + DOPPLER + "\n"), 3);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, RadarKind::Delay);
  EXPECT_DOUBLE_EQ(r[0].value, 98086754.0);  // written with a trailing point
  EXPECT_DOUBLE_EQ(r[0].sigma, 0.25);
  EXPECT_DOUBLE_EQ(r[0].frequency_mhz, 8560.0);
  EXPECT_EQ(r[0].receiver, "253");
  EXPECT_EQ(r[0].transmitter, "253");
  EXPECT_EQ(r[0].bounce_point, 'C');
  EXPECT_EQ(r[0].time.mjd_day, 56295);  // 2013-01-03
  // 10:25:00 is 37500 s after 0h, or 0.43403 of a day.
  EXPECT_DOUBLE_EQ(r[0].time.fraction, (10 * 3600 + 25 * 60) / 86400.0);
  EXPECT_EQ(r[0].line, 2);
  EXPECT_EQ(r[0].source, 3);
  EXPECT_EQ(r[1].kind, RadarKind::Doppler);
  EXPECT_DOUBLE_EQ(r[1].value, -100849.1434);
  EXPECT_EQ(r[1].line, 3);
  EXPECT_EQ(r[1].object, "99942 Apophis (2004 MN4)");
}

TEST_F(RadarFile, DamagedLinesAreRefusedWithTheLine) {
  // Swaps the n-th field, counted from 1, by stepping over n - 1 tabs. The ninth has no tab after
  // it and so runs to the end of the line. An empty `to` leaves two tabs side by side, which still
  // makes nine fields. `n` must not exceed the number of fields.
  auto field = [](std::string line, int n, const std::string& to) {
    std::size_t start = 0;
    for (int k = 1; k < n; ++k) start = line.find('\t', start) + 1;
    const std::size_t end = line.find('\t', start);
    line.replace(start, (end == std::string::npos ? line.size() : end) - start, to);
    return line;
  };
  const struct {
    const char* what;
    std::string line;
    const char* reason;
  } cases[] = {
      {"eight fields", DELAY.substr(0, DELAY.rfind('\t')), "8 tab-separated fields"},
      {"blank-separated", "99942 2013-01-03 10:25:00 98086754. 0.250 us 8560 253 253 C", "1 tab-separated"},
      {"hour 25", field(DELAY, 2, "2013-01-03 25:25:00"), "out of range"},
      {"ISO T instead of a blank", field(DELAY, 2, "2013-01-03T10:25:00"), "field 2"},
      {"value not a number", field(DELAY, 3, "9808x754"), "value"},
      {"infinite value", field(DELAY, 3, "inf"), "value"},
      {"zero sigma", field(DELAY, 4, "0"), "sigma"},
      {"negative delay", field(DELAY, 3, "-5.0"), "delay must be positive"},
      {"unknown unit", field(DELAY, 5, "ms"), "unit"},
      {"zero frequency", field(DELAY, 6, "0"), "frequency"},
      {"blank receiver", field(DELAY, 7, ""), "receiver"},
      {"bad transmitter", field(DELAY, 8, "25"), "transmitter"},
      {"unknown bounce point", field(DELAY, 9, "X"), "bounce point"},
      {"DOS line end", DELAY + "\r", "CR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("bad.txt", DOPPLER + "\n" + c.line + "\n");
    test::expect_refusal([&] { read_radar_file(path); }, path, 2, c.reason);
  }
}

}  // namespace
}  // namespace apophis::obs

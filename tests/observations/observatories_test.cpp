// The observatory list: fixed columns, codes without coordinates, lookups.
#include <gtest/gtest.h>

#include <string>

#include "observations/data_error.h"
#include "observations/observatories.h"
#include "observations/site_check.h"
#include "reader_support.h"

namespace apophis::obs {
namespace {

class ObservatoryFile : public test::TempFiles {
 protected:
  const std::string header = "#Cod  Longitude  rhocosphi'  rhosinphi' Type        Name\n";
  const std::string arecibo = "251    293.24692    0.949577   +0.312734 radar       Arecibo";
  // All three coordinate columns are blank, which is how the list marks a code without a fixed
  // place.
  const std::string spitzer = "245                                      satellite   Spitzer Space Telescope";
  const std::string geocentre = "500      0.00000    0.000000   +0.000000 optical     Geocentric";
  // Fewer decimals and shifted decimal points compared with the other rows: the numbers are found
  // anywhere within their columns.
  const std::string nice = "020       7.3004     0.72391    +0.68767 optical     Nice";
};

TEST_F(ObservatoryFile, CoordinatesAndTheLookupsThatRefuse) {
  const ObservatoryTable t =
      read_observatories_file(write("o.txt", header + spitzer + "\n" + arecibo + "\n" + geocentre + "\n" + nice + "\n"));
  ASSERT_EQ(t.entries().size(), 4u);
  std::string why;
  // Two lookups work side by side: `find` returns an entry whenever the code is listed, `site`
  // also wants coordinates and otherwise returns null and puts the reason into `why`.
  const Observatory* a = t.site("251", why);
  ASSERT_NE(a, nullptr);
  EXPECT_DOUBLE_EQ(a->east_longitude_deg, 293.24692);
  EXPECT_DOUBLE_EQ(a->rho_cos_phi, 0.949577);
  EXPECT_DOUBLE_EQ(a->rho_sin_phi, 0.312734);
  EXPECT_EQ(a->type, "radar");
  EXPECT_EQ(a->name, "Arecibo");
  // The line in the file, not the position among the entries: the header is 1, Spitzer 2, Arecibo
  // 3.
  EXPECT_EQ(a->line, 3);

  // The geocentre has real zeros; Spitzer has none at all.
  ASSERT_NE(t.site("500", why), nullptr);
  EXPECT_EQ(t.site("500", why)->rho_cos_phi, 0.0);
  EXPECT_EQ(t.site("245", why), nullptr);
  EXPECT_NE(why.find("245 (Spitzer Space Telescope, satellite) has no fixed coordinates"), std::string::npos) << why;
  ASSERT_NE(t.find("245"), nullptr);
  // A zero coordinate is a valid value, so this flag is the one way to tell a code without
  // coordinates; anyone using `find` has to check it.
  EXPECT_FALSE(t.find("245")->has_coordinates);
  EXPECT_EQ(t.site("XYZ", why), nullptr);
  EXPECT_NE(why.find("'XYZ' is not in the observatory list"), std::string::npos) << why;
  EXPECT_EQ(t.find("XYZ"), nullptr);
}

TEST_F(ObservatoryFile, RecordsAtUnknownOrUncoordinatedStationsAreRefusedWithTheirLine) {
  const ObservatoryTable t = read_observatories_file(write("o.txt", header + spitzer + "\n" + arecibo + "\n"));
  // The observer kind is left at its default, which `require_sites` treats as needing a fixed
  // site. The copies below change just the station and the line.
  OpticalObservation ground;
  ground.station = "251";
  ground.line = 10;
  OpticalObservation unknown = ground;
  unknown.station = "Q99";
  unknown.line = 11;
  OpticalObservation at_spitzer = ground;
  at_spitzer.station = "245";
  at_spitzer.line = 12;
  EXPECT_NO_THROW(require_sites({ground}, t, "obs.mpc80"));
  test::expect_refusal([&] { require_sites({ground, unknown}, t, "obs.mpc80"); }, "obs.mpc80", 11,
                       "'Q99' is not in the observatory list");
  test::expect_refusal([&] { require_sites({at_spitzer}, t, "obs.mpc80"); }, "obs.mpc80", 12,
                       "no fixed coordinates");
  // A satellite record brings its own position: its code need only be known.
  at_spitzer.observer = ObserverKind::Satellite;
  EXPECT_NO_THROW(require_sites({at_spitzer}, t, "obs.mpc80"));

  // The receiver is in this table and the transmitter is not, so the message has to say which of
  // the two ends failed.
  RadarObservation echo;
  echo.receiver = "251";
  echo.transmitter = "253";
  echo.line = 7;
  test::expect_refusal([&] { require_sites(std::vector<RadarObservation>{echo}, t, "radar.txt"); }, "radar.txt", 7,
                       "transmitter: observatory code '253' is not in the observatory list");
}

TEST_F(ObservatoryFile, DamagedLinesAreRefused) {
  auto with = [](std::string line, int first, const std::string& text) {
    // As each replacement fills its columns exactly, the rest of the row stays in place and one
    // field at a time is wrong.
    line.replace(static_cast<std::size_t>(first - 1), text.size(), text);
    return line;
  };
  const struct {
    const char* what;
    std::string line;
    int line_number;
    const char* reason;
  } cases[] = {
      {"too short for a name", arecibo.substr(0, 50), 2, "characters long"},
      {"lower-case code", with(arecibo, 1, "2a1"), 2, "code"},
      {"longitude 360", with(arecibo, 6, "  360.00000"), 2, "longitude"},
      {"rho cos phi' not a number", with(arecibo, 18, "   0.9x9577"), 2, "rho cos phi'"},
      {"rho sin phi' unsigned", with(arecibo, 30, "   0.312734"), 2, "rho sin phi'"},
      {"a column separator overwritten", with(arecibo, 41, "x"), 2, "separated"},
      {"unknown type", with(arecibo, 42, "telescope  "), 2, "type"},
      {"a code twice", arecibo + "\n" + arecibo, 3, "appears twice (lines 2 and 3)"},
      {"half the coordinates", with(arecibo, 18, "           "), 2, "rho cos phi'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("bad.txt", header + c.line + "\n");
    test::expect_refusal([&] { read_observatories_file(path); }, path, c.line_number, c.reason);
  }
}

}  // namespace
}  // namespace apophis::obs

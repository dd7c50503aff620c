/*
 * Turns a tab-separated table of radar measurements into records, one for each line that is not a
 * comment. A line is split into views of the file's text, its fields are checked from left to
 * right, and the record is added only when the last has passed. The first fault throws a DataError
 * with the path and line, so the caller gets the whole file or nothing.
 */
#include "observations/radar.h"

#include <cmath>

#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/text_fields.h"

namespace apophis::obs {

namespace {

constexpr int RADAR_FIELDS = 9;

// Empty fields are kept, so that positions stay fixed: two tabs in a row give an empty field
// between them, and a tab at the end gives an empty last one. The views are valid only while the
// text behind `line` lives.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    // Without a further tab the length is npos and substr takes the rest of the line, which makes
    // the last field.
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) break;
    line.remove_prefix(tab + 1);
  }
  return fields;
}

// Tests the form only; whether the code is in the observatory list comes out when its position is
// looked up for the residuals.
bool station_code(std::string_view s) {
  if (s.size() != 3) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

std::vector<RadarObservation> read_radar_file(const std::string& path, int source) {
  const TextFile file = read_text_file(path);
  std::vector<RadarObservation> out;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string_view line = file.lines[i];
    const int number = static_cast<int>(i + 1);
    auto fail = [&](const std::string& why) { throw DataError(path, number, why); };
    if (!line.empty() && line[0] == '#') continue;
    if (trim(line).empty()) fail("blank line where a radar measurement was expected");
    if (const std::string why = unprintable(line, true); !why.empty()) fail(why);
    const std::vector<std::string_view> f = split_tabs(line);
    if (static_cast<int>(f.size()) != RADAR_FIELDS) {
      fail(std::to_string(f.size()) + " tab-separated fields, not 9 (object, UTC, value, sigma, unit, "
           "MHz, receiver, transmitter, bounce point)");
    }
    RadarObservation r;
    r.source = source;
    r.line = number;
    r.object = std::string(trim(f[0]));
    if (r.object.empty()) fail("no object name in field 1");
    int second_decimals = 0;
    std::string why;
    const std::string_view epoch = trim(f[1]);
    // The length is tested before epoch[10] is read. If either of these two tests fails, the
    // parser has not run and `why` is empty, which selects the general message below.
    if (epoch.size() < 19 || epoch[10] != ' ' || !parse_iso_epoch(epoch, r.time, second_decimals, why)) {
      fail(why.empty() ? "epoch " + quoted(epoch) + " (field 2) is not YYYY-MM-DD hh:mm:ss" : "field 2: " + why);
    }
    if (!parse_float(trim(f[2]), r.value)) fail("value " + quoted(f[2]) + " (field 3) is not a number");
    // Written as !(sigma > 0) so that a NaN is refused too; the residuals are later divided by
    // this value.
    if (!parse_float(trim(f[3]), r.sigma) || !(r.sigma > 0.0)) {
      fail("sigma " + quoted(f[3]) + " (field 4) is not a positive number");
    }
    const std::string_view unit = trim(f[4]);
    // The unit decides the kind. Only a delay has to be positive: a Doppler shift is negative when
    // the body recedes.
    if (unit == "us") {
      r.kind = RadarKind::Delay;
      if (!(r.value > 0.0)) fail("a round-trip delay must be positive, got " + quoted(f[2]));
    } else if (unit == "Hz") {
      r.kind = RadarKind::Doppler;
    } else {
      fail("unit " + quoted(unit) + " (field 5) is neither us (delay) nor Hz (Doppler)");
    }
    // Required of delay rows as well, though the residuals use the frequency only for Doppler.
    if (!parse_float(trim(f[5]), r.frequency_mhz) || !(r.frequency_mhz > 0.0)) {
      fail("frequency " + quoted(f[5]) + " (field 6) is not a positive number of MHz");
    }
    const std::string_view receiver = trim(f[6]), transmitter = trim(f[7]);
    if (!station_code(receiver)) fail("receiver " + quoted(receiver) + " (field 7) is not an MPC code");
    if (!station_code(transmitter)) fail("transmitter " + quoted(transmitter) + " (field 8) is not an MPC code");
    r.receiver = std::string(receiver);
    r.transmitter = std::string(transmitter);
    const std::string_view bounce = trim(f[8]);
    // Both letters are read here, but compute_residuals throws on a 'P' record.
    if (bounce != "C" && bounce != "P") {
      fail("bounce point " + quoted(bounce) + " (field 9) is neither C (centre of mass) nor P (peak power)");
    }
    r.bounce_point = bounce[0];
    out.push_back(std::move(r));
  }
  if (out.empty()) throw DataError(path, 0, "holds no radar measurement");
  return out;
}

}  // namespace apophis::obs

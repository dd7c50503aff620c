// ADES PSV optical rows (see optical.h): read and written.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/designation.h"
#include "observations/optical.h"
#include "observations/text_fields.h"

namespace apophis::obs {

namespace {

// MPC catalogue letters and their ADES astCat names (MPC "Catalogue Codes").
struct CatalogueName {
  // The one character an 80-column record carries; a blank is not listed, since catalogue_name and
  // read_row both pair it with UNK themselves.
  char letter;
  const char* name;
};
// Searched from both ends, by letter when writing and by name when reading, so letters and names
// must each stay unique. Names are compared exactly, upper and lower case included.
constexpr CatalogueName CATALOGUES[] = {
    {'a', "USNOA1"},  {'b', "USNOSA1"}, {'c', "USNOA2"},   {'d', "USNOSA2"}, {'e', "UCAC1"},
    {'f', "Tyc1"},    {'g', "Tyc2"},    {'h', "GSC1.0"},   {'i', "GSC1.1"},  {'j', "GSC1.2"},
    {'k', "GSC2.2"},  {'l', "ACT"},     {'m', "GSCACT"},   {'n', "SDSS8"},   {'o', "USNOB1"},
    {'p', "PPM"},     {'q', "UCAC4"},   {'r', "UCAC2"},    {'s', "USNOB2"},  {'t', "PPMXL"},
    {'u', "UCAC3"},   {'v', "NOMAD"},   {'w', "CMC14"},    {'x', "Hip2"},    {'y', "Hip1"},
    {'z', "GSC"},     {'A', "AC"},      {'B', "SAO1984"},  {'C', "SAO"},     {'D', "AGK3"},
    {'E', "FK4"},     {'F', "ACRS"},    {'G', "LickGas"},  {'H', "Ida93"},   {'I', "Perth70"},
    {'J', "COSMOS"},  {'K', "Yale"},    {'L', "2MASS"},    {'M', "GSC2.3"},  {'N', "SDSS7"},
    {'O', "SSTRC1"},  {'P', "MPOSC3"},  {'Q', "CMC15"},    {'R', "SSTRC4"},  {'S', "URAT1"},
    {'T', "URAT2"},   {'U', "Gaia1"},   {'V', "Gaia2"},    {'W', "Gaia3"},   {'X', "Gaia3E"},
    {'Y', "UCAC5"},   {'Z', "ATLAS2"},  {'0', "IHW"},      {'1', "PS1_DR1"}, {'2', "PS1_DR2"},
    {'3', "Gaia_Int"}, {'4', "GZ"},     {'5', "UBAD"},     {'6', "Gaia2016"},
};

// Note 2 <-> ADES mode.  Codes without an ADES mode are written UNK.
struct ModeName {
  // The character stored in OpticalObservation::note2. Codes 'S', 'V', 'X' and blank have no entry
  // because read_observer, the deprecated column and the writer handle them separately.
  char note2;
  const char* mode;
};
// Reading goes from mode to letter and writing from letter to mode, so an entry added here works
// in both directions.
constexpr ModeName MODES[] = {{'C', "CCD"}, {'B', "CMO"}, {'P', "PHO"}, {'e', "ENC"}, {'T', "MER"},
                              {'M', "MIC"}, {'E', "OCC"}, {'n', "VID"}};

// Note 1 of an 80-column record is an MPC note (a letter, written as ADES
// notes) or a station's program code (a digit or punctuation, written as
// prog).  '|' cannot stand inside a PSV field: it is written as its ASCII
// code in hex.
constexpr std::string_view PIPE_PROGRAM_CODE = "7C";
// Plain ASCII ranges, independent of the locale. The writer uses this to choose between the notes
// and prog columns.
bool is_note_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Returns nullptr for a letter outside the table, so a caller must test the result before building
// a string from it; a blank gives UNK.
const char* catalogue_name(char letter) {
  if (letter == ' ') return "UNK";
  for (const auto& c : CATALOGUES) {
    if (c.letter == letter) return c.name;
  }
  return nullptr;
}

// to_chars without a precision gives the fewest digits that read back as the same double, and the
// fixed format keeps exponents out of the field: 0.1 comes out as 0.1. The digit count therefore
// says nothing about the precision of the measurement, which is why the writer also fills precRA
// and precDec.
std::string shortest(double v) {
  char buf[64];
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, ptr);
}

// Ten significant digits hide the rounding noise of the precision conversions, and %g drops
// trailing zeros: 0.15 / 15 is written as 0.01.
std::string ten_digits(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// Keeps empty fields, so "a||b" gives three and a bar at the end gives one more empty field; even
// an empty line gives one field. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t bar = line.find('|');
    fields.push_back(trim(line.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  return fields;
}

// One data row addressed by column name. It holds references only, so the file name, the index and
// the fields must outlive it; parse_ades_psv builds it as a temporary within the call to read_row.
class RowReader {
 public:
  RowReader(const std::string& file, int line, const std::map<std::string, std::size_t>& index,
            const std::vector<std::string_view>& fields)
      : file_(file), line_(line), index_(index), fields_(fields) {}

  // A column missing from the header and a field left blank both come back empty, so callers treat
  // them alike. The position is in range because parse_ades_psv refuses a row whose field count
  // differs from the header's.
  std::string_view get(const char* name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? std::string_view() : fields_[it->second];
  }
  [[noreturn]] void fail(const std::string& why) const { throw DataError(file_, line_, why); }

  // Optional columns are tested for blank by the callers before they come here; the error names
  // the column and quotes its text.
  double number(const char* name) const {
    double v = 0.0;
    if (!parse_float(get(name), v)) fail(std::string(name) + " " + quoted(get(name)) + " is not a number");
    return v;
  }

 private:
  const std::string& file_;
  int line_;
  const std::map<std::string, std::size_t>& index_;
  const std::vector<std::string_view>& fields_;
};

// Stores the designation in packed form. permID and provID may both be given and are both kept;
// trkSub counts only when the two are blank.
void read_designation(const RowReader& row, OpticalObservation& o) {
  const std::string_view perm = row.get("permID");
  const std::string_view prov = row.get("provID");
  const std::string_view trk = row.get("trkSub");
  if (!perm.empty() && !pack_number(perm, o.number)) {
    row.fail("permID " + quoted(perm) + " is not a minor-planet number");
  }
  if (!prov.empty() && !pack_provisional(prov, o.provisional)) {
    row.fail("provID " + quoted(prov) + " is not a provisional designation YYYY AB[n]");
  }
  if (perm.empty() && prov.empty()) {
    // The tracklet name goes unpacked into the provisional field, which holds seven characters in
    // an 80-column record. write_ades_psv sends a text that does not unpack as a provisional
    // designation back to trkSub.
    if (trk.empty()) row.fail("no permID, provID or trkSub");
    if (trk.size() > 7) row.fail("trkSub " + quoted(trk) + " is longer than 7 characters");
    o.provisional = std::string(trk);
  }
}

// Precisions are first derived from the number of decimals written, then replaced by precTime,
// precRA and precDec where these are filled. That order matters, because the writer's digits can
// be finer than the measurement.
void read_time_and_place(const RowReader& row, OpticalObservation& o) {
  std::string why;
  int second_decimals = 0;
  if (!parse_iso_epoch(row.get("obsTime"), o.time, second_decimals, why)) row.fail("obsTime: " + why);
  // 1 s is 1.16e-5 day: seconds with s decimals carry about s + 5 of the day.
  o.time_decimals = second_decimals + 5;
  double ra_deg = 0.0, dec_deg = 0.0;
  int ra_decimals = 0, dec_decimals = 0;
  // The upper end is open: 360 is refused, so a direction has one right ascension only.
  if (!parse_decimal(row.get("ra"), ra_deg, ra_decimals) || ra_deg < 0.0 || ra_deg >= 360.0) {
    row.fail("ra " + quoted(row.get("ra")) + " is not 0-360 decimal degrees");
  }
  if (!parse_decimal(row.get("dec"), dec_deg, dec_decimals) || std::fabs(dec_deg) > 90.0) {
    row.fail("dec " + quoted(row.get("dec")) + " is not -90 to +90 decimal degrees");
  }
  o.ra = ra_deg * DEG_TO_RAD;
  o.dec = dec_deg * DEG_TO_RAD;
  // The size of the last written digit of a degree, in arcsec: four decimals give 3600 / 10000 =
  // 0.36.
  o.ra_precision_arcsec = 3600.0 / power_of_ten(ra_decimals);
  o.dec_precision_arcsec = 3600.0 / power_of_ten(dec_decimals);
  // The precisions of an 80-column record converted to ADES, when given.
  if (!row.get("precTime").empty()) {
    const double p = row.number("precTime");  // millionths of a day
    // 1e-3 (1e-9 day) to 1e6 (one day): the precisions a time can have.
    if (!(p >= 1e-3 && p <= 1e6)) row.fail("precTime " + quoted(row.get("precTime")) + " is not 0.001-1000000 millionths of a day");
    // Turns a step in millionths of a day into decimals of a day: 10 gives 6 - 1 = 5 and 1 gives
    // 6. Rounding takes values between powers of ten to the nearest count, so 11.57 (about one
    // second) also gives 5.
    o.time_decimals = static_cast<int>(std::lround(6.0 - std::log10(p)));
  }
  if (!row.get("precRA").empty()) {
    const double p = row.number("precRA");  // seconds of time
    // The negated form also refuses a NaN, which fails both comparisons; the same holds for
    // precTime and precDec.
    if (!(p > 0.0 && p <= 3600.0)) row.fail("precRA " + quoted(row.get("precRA")) + " is not 0-3600 s");
    // One second of time is 15 arcsec of right ascension, so 0.01 s becomes 0.15. No cos(dec)
    // factor is applied.
    o.ra_precision_arcsec = 15.0 * p;
  }
  if (!row.get("precDec").empty()) {
    const double p = row.number("precDec");  // arcsec
    if (!(p > 0.0 && p <= 3600.0)) row.fail("precDec " + quoted(row.get("precDec")) + " is not 0-3600 arcsec");
    o.dec_precision_arcsec = p;
  }
}

// A blank sys leaves the observer as it was. Otherwise the kind of position decides note2, and
// because read_row calls this last, 'S' or 'V' replaces what the mode or deprecated column put
// there.
void read_observer(const RowReader& row, OpticalObservation& o) {
  const std::string_view sys = row.get("sys");
  if (sys.empty()) return;
  const std::string_view ctr = row.get("ctr");
  // Checked for all three systems, WGS84 included, before any coordinate is read.
  if (ctr != "399") row.fail("ctr " + quoted(ctr) + ": only geocentric observer positions (399) are read");
  const double p1 = row.number("pos1"), p2 = row.number("pos2"), p3 = row.number("pos3");
  if (sys == "ICRF_KM" || sys == "ICRF_AU") {
    // Positions are kept in km whatever the unit of the row, so a position read in AU is written
    // back as ICRF_KM.
    const double scale = sys == "ICRF_KM" ? 1.0 : AU_KM;
    o.spacecraft_km = Vec3{scale * p1, scale * p2, scale * p3};
    o.observer = ObserverKind::Satellite;
    o.note2 = 'S';
  } else if (sys == "WGS84") {
    if (p1 < 0.0 || p1 >= 360.0 || std::fabs(p2) > 90.0) row.fail("WGS84 pos1, pos2 must be east longitude 0-360, latitude -90 to 90");
    o.roving_east_longitude_deg = p1;
    o.roving_latitude_deg = p2;
    o.roving_height_m = p3;
    o.observer = ObserverKind::Roving;
    o.note2 = 'V';
  } else {
    row.fail("sys " + quoted(sys) + " is not ICRF_KM, ICRF_AU or WGS84");
  }
}

// Builds the observation from one row and throws on the first field that does not fit. The source
// and line members are left to parse_ades_psv. The order matters for note2, which the mode sets
// first, the deprecated mark may replace and the observer position may replace again.
OpticalObservation read_row(const RowReader& row) {
  OpticalObservation o;
  read_designation(row, o);
  const std::string_view mode = row.get("mode");
  // Tested before the table search so that the user is told where radar data belong, not merely
  // that the mode is unknown.
  if (mode == "RAD") row.fail("a radar row (mode RAD): radar measurements are read from the radar table");
  o.note2 = ' ';
  // Blank and UNK both leave note2 blank; another mode must be in MODES.
  if (!mode.empty() && mode != "UNK") {
    bool known = false;
    for (const auto& m : MODES) {
      if (mode == m.mode) {
        o.note2 = m.note2;
        known = true;
      }
    }
    if (!known) row.fail("mode " + quoted(mode) + " is not an optical ADES mode");
  }
  const std::string_view station = row.get("stn");
  if (station.size() != 3) row.fail("stn " + quoted(station) + " is not a three-character MPC code");
  o.station = std::string(station);
  read_time_and_place(row, o);
  if (!row.get("rmsRA").empty()) o.sigma_ra_arcsec = row.number("rmsRA");
  if (!row.get("rmsDec").empty()) o.sigma_dec_arcsec = row.number("rmsDec");
  // Refuses negative values, one sigma without the other, and a zero in a given pair. The writer
  // likewise fills the pair only when both are above zero.
  if (o.sigma_ra_arcsec < 0.0 || o.sigma_dec_arcsec < 0.0 ||
      (row.get("rmsRA").empty() != row.get("rmsDec").empty()) ||
      (!row.get("rmsRA").empty() && (o.sigma_ra_arcsec == 0.0 || o.sigma_dec_arcsec == 0.0))) {
    row.fail("rmsRA and rmsDec must be given together, both positive (arcsec)");
  }
  const std::string_view cat = row.get("astCat");
  o.catalogue = ' ';
  // An unknown name is refused instead of being read as a blank, which would lose the catalogue
  // without notice.
  if (!cat.empty() && cat != "UNK") {
    bool known = false;
    for (const auto& c : CATALOGUES) {
      if (cat == c.name) {
        o.catalogue = c.letter;
        known = true;
      }
    }
    if (!known) row.fail("astCat " + quoted(cat) + " is not a catalogue with an MPC letter");
  }
  const std::string_view mag = row.get("mag");
  if (!mag.empty()) {
    // The number of decimals is kept beside the value so that the writer can repeat the text:
    // 19.70 is stored with 2 decimals and printed as 19.70, not 19.7.
    if (!parse_decimal(mag, o.magnitude, o.magnitude_decimals)) row.fail("mag " + quoted(mag) + " is not a number");
    o.has_magnitude = true;
  }
  const std::string_view band = row.get("band");
  // A longer band name is refused, not cut to its first letter, since the shortened form could
  // mean another band.
  if (band.size() > 1) row.fail("band " + quoted(band) + " has no one-letter MPC form");
  if (!band.empty()) o.band = band[0];
  const std::string_view notes = row.get("notes");
  const std::string_view prog = row.get("prog");
  // note1 has room for one character: the first of notes wins, and prog is then not looked at.
  // Without notes, prog must be 7C, which stands for '|', or a single character.
  if (!notes.empty()) {
    o.note1 = notes[0];
  } else if (prog == PIPE_PROGRAM_CODE) {
    o.note1 = '|';
  } else if (prog.size() == 1) {
    o.note1 = prog[0];
  } else if (!prog.empty()) {
    row.fail("prog " + quoted(prog) + " has no one-character 80-column form");
  }
  const std::string_view disc = row.get("disc");
  if (!disc.empty() && disc != "*") row.fail("disc " + quoted(disc) + " must be '*' or blank");
  o.discovery = disc == "*";
  const std::string_view deprecated = row.get("deprecated");
  if (!deprecated.empty()) {
    if (deprecated != "X" && deprecated != "x") row.fail("deprecated " + quoted(deprecated) + " must be X or x");
    // Replaces the letter taken from the mode column; the flag records the superseded state
    // separately from note2.
    o.note2 = deprecated[0];
    o.flags |= FLAG_SUPERSEDED;
  }
  read_observer(row, o);
  return o;
}

// Only the first character of the line counts, so a '#' after leading blanks makes a data or
// header row.
bool is_comment(std::string_view line) { return !line.empty() && (line[0] == '#' || line[0] == '!'); }

}  // namespace

// Reads the text line by line with one state, expect_header: the first line after a comment is
// taken as a row of column names, and the lines after it as data until the next comment. One text
// may thus hold several blocks with different columns.
std::vector<OpticalObservation> parse_ades_psv(std::string_view text, const std::string& file, int source) {
  std::vector<OpticalObservation> out;
  std::map<std::string, std::size_t> index;
  std::size_t width = 0;
  bool expect_header = true;
  bool trailing_bar = false;  // the header row ends with '|': so do its rows
  int number = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    // Without an LF the rest of the text was the last line. A final LF leaves nothing behind, so
    // it does not count as a blank line.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    ++number;
    if (is_comment(line)) {
      expect_header = true;  // a new header block brings its own column row
      continue;
    }
    if (trim(line).empty()) throw DataError(file, number, "blank line in a PSV table");
    if (const std::string why = unprintable(line); !why.empty()) throw DataError(file, number, why);
    std::string_view cut = trim(line);
    // cut.back() needs a non-empty view, which the blank-line test above guarantees.
    if (expect_header) trailing_bar = cut.back() == '|';
    // With the header "a|b|" the row "1||" is cut to "1|" and still gives two fields, the second
    // empty. Only one bar is removed; without a closing bar in the header, a row's last bar marks
    // an empty last column.
    if (trailing_bar && cut.back() == '|') cut.remove_suffix(1);
    const std::vector<std::string_view> fields = split(cut);
    if (expect_header) {
      index.clear();
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].empty()) throw DataError(file, number, "empty column name in the header row");
        // emplace leaves the first entry in place and reports false for a repeated name, which
        // would otherwise hide the second column.
        if (!index.emplace(std::string(fields[k]), k).second) {
          throw DataError(file, number, "column " + quoted(fields[k]) + " named twice");
        }
      }
      // Only the presence of the columns is tested here; read_row judges the value in each row.
      for (const char* needed : {"stn", "obsTime", "ra", "dec"}) {
        if (index.find(needed) == index.end()) {
          throw DataError(file, number, std::string("the header row has no ") + needed + " column");
        }
      }
      if (!index.count("permID") && !index.count("provID") && !index.count("trkSub")) {
        throw DataError(file, number, "the header row has no permID, provID or trkSub column");
      }
      width = fields.size();
      expect_header = false;
      continue;
    }
    // Equal widths keep each position stored in index valid for fields, which RowReader::get
    // relies on.
    if (fields.size() != width) {
      throw DataError(file, number, std::to_string(fields.size()) + " fields where the header row has " +
                                        std::to_string(width));
    }
    out.push_back(read_row(RowReader(file, number, index, fields)));
    out.back().source = source;
    out.back().line = number;
  }
  // An accepted header leaves at least four names in index, so it is empty only when no header was
  // met. A header without data rows is accepted and gives an empty result.
  if (index.empty()) {
    throw DataError(file, 0, "no header row of column names");
  }
  return out;
}

std::vector<OpticalObservation> read_ades_psv_file(const std::string& path, int source) {
  const TextFile file = read_text_file(path);
  return parse_ades_psv(file.text, path, source);
}

// Writes one block with a single header. It throws std::invalid_argument for a packed number or
// catalogue letter without an ADES form, so no partial text is returned.
std::string write_ades_psv(const std::vector<OpticalObservation>& observations) {
  // The five position columns appear when at least one observer is not on the ground; each row
  // then has to fill them, even if with blanks, to match the header's width.
  bool any_position = false;
  for (const auto& o : observations) any_position |= o.observer != ObserverKind::Ground;
  std::string out = "# version=2017\n";
  out += "permID|provID|trkSub|mode|stn|obsTime|ra|dec|rmsRA|rmsDec|astCat|mag|band|notes|prog|disc|deprecated|"
         "precTime|precRA|precDec";
  if (any_position) out += "|sys|ctr|pos1|pos2|pos3";
  out += '\n';
  for (const auto& o : observations) {
    std::string perm, prov, trk;
    if (!o.number.empty() && !unpack_number(o.number, perm)) {
      throw std::invalid_argument("packed number '" + o.number + "' has no ADES permID form");
    }
    // unpack_provisional assigns its result only on success, so prov stays empty when the text is
    // passed on as trkSub.
    if (!o.provisional.empty() && !unpack_provisional(o.provisional, prov)) trk = o.provisional;
    const char* mode = "UNK";
    for (const auto& m : MODES) {
      if (o.note2 == m.note2) mode = m.mode;
    }
    // These three codes are not in MODES. 'S' and 'V' come back from the sys column on reading, so
    // the mode column can say CCD; a blank is written as PHO, which reads back as 'P'.
    if (o.note2 == ' ' || o.note2 == 'S' || o.note2 == 'V') mode = o.note2 == ' ' ? "PHO" : "CCD";
    const char* cat = catalogue_name(o.catalogue);
    if (cat == nullptr) throw std::invalid_argument(std::string("catalogue letter '") + o.catalogue + "' has no ADES name");
    // The time gets more digits than its precision so that conversion to seconds loses little: 5
    // decimals of a day are written with 4 decimals of a second. Read alone that would count as 9,
    // and the precTime value of 10 brings it back to 5.
    std::string line = perm + "|" + prov + "|" + trk + "|" + mode + "|" + o.station + "|" +
                       format_iso_epoch(o.time, std::clamp(o.time_decimals - 1, 0, 9)) + "Z|" +
                       shortest(o.ra * RAD_TO_DEG) + "|" + shortest(o.dec * RAD_TO_DEG) + "|";
    if (o.sigma_ra_arcsec > 0.0 && o.sigma_dec_arcsec > 0.0) {
      line += shortest(o.sigma_ra_arcsec) + "|" + shortest(o.sigma_dec_arcsec) + "|";
    } else {
      line += "||";
    }
    line += std::string(cat) + "|";
    if (o.has_magnitude) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.*f", o.magnitude_decimals, o.magnitude);
      line += buf;
    }
    // Puts the bar before the value, since the text so far ends with the magnitude or the empty
    // place for it.
    auto field = [&line](std::string_view v) {
      line += '|';
      line.append(v);
    };
    const auto one = [](char c) { return c == ' ' ? std::string() : std::string(1, c); };
    field(one(o.band));
    field(is_note_letter(o.note1) ? one(o.note1) : std::string());
    // Exactly one of notes and prog is filled, or neither for a blank note1, so the reader's
    // preference for notes cannot hide a program code.
    field(is_note_letter(o.note1) ? std::string() : o.note1 == '|' ? std::string(PIPE_PROGRAM_CODE) : one(o.note1));
    field(o.discovery ? "*" : "");
    field(o.note2 == 'X' || o.note2 == 'x' ? one(o.note2) : std::string());
    // The inverse of the precTime conversion: 5 decimals give 10 millionths and 8 give 0.01. The
    // two branches keep the exponent passed to power_of_ten from going negative.
    field(ten_digits(o.time_decimals <= 6 ? power_of_ten(6 - o.time_decimals) : 1.0 / power_of_ten(o.time_decimals - 6)));
    field(ten_digits(o.ra_precision_arcsec / 15.0));
    field(ten_digits(o.dec_precision_arcsec));
    if (any_position) {
      if (o.observer == ObserverKind::Satellite) {
        line += "|ICRF_KM|399|" + shortest(o.spacecraft_km.x) + "|" + shortest(o.spacecraft_km.y) + "|" +
                shortest(o.spacecraft_km.z);
      } else if (o.observer == ObserverKind::Roving) {
        line += "|WGS84|399|" + shortest(o.roving_east_longitude_deg) + "|" + shortest(o.roving_latitude_deg) +
                "|" + shortest(o.roving_height_m);
      } else {
        // Five bars give five empty fields, one for each position column.
        line += "|||||";
      }
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace apophis::obs

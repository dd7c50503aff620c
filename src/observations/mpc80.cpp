// The MPC 80-column optical record (see optical.h for the columns).
#include <cmath>
#include <string>

#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/optical.h"
#include "observations/text_fields.h"

namespace apophis::obs {

namespace {

// The readers below index fixed positions without further bounds checks and rely on this length
// having been verified.
constexpr int RECORD_LENGTH = 80;

// Note 2 codes of the format: P/blank photographic, e encoder, C CCD,
// B CMOS, T transit circle, M micrometer, V/v roving, R/r radar, S/s
// satellite, c corrected CCD, E occultation, O offset, H Hipparcos, N normal
// place, n video mini-normal place, A reduced from B1950, X/x superseded.
constexpr std::string_view NOTE2_CODES = " PeCBTMVvRrSscEOHNnAXx";

// Binds a file name and line number so that the readers can report a fault with only its reason.
// It keeps a reference to the name, which must therefore outlive it. The call does not return, so
// code after a failed check may assume that the check held.
class LineFault {
 public:
  LineFault(const std::string& file, int line) : file_(file), line_(line) {}
  [[noreturn]] void operator()(const std::string& why) const { throw DataError(file_, line_, why); }

 private:
  const std::string& file_;
  int line_;
};

// Runs before any field is read. Once it returns, indices 0 to 79 of the line are valid.
void check_record_text(std::string_view text, const LineFault& fail) {
  if (text.empty()) fail("blank line where an 80-column record was expected");
  if (const std::string why = unprintable(text); !why.empty()) fail(why);
  if (text.size() != RECORD_LENGTH) {
    fail("the record is " + std::to_string(text.size()) + " characters long, not 80");
  }
}

// Columns 16-32: "YYYY MM DD.dddddd", decimals blank-padded on the right.
void read_date(std::string_view line, OpticalObservation& o, const LineFault& fail) {
  const std::string_view field = columns(line, 16, 32);
  int year = 0, month = 0, day = 0;
  const std::string_view decimals = trim(columns(line, 27, 32));
  // columns() counts from 1 and line[] from 0, so line[19] is column 20. The last condition
  // compares the trimmed decimals with the start of the field, which refuses decimals that do not
  // begin in column 27.
  bool ok = parse_digits(columns(line, 16, 19), year) && line[19] == ' ' &&
            parse_digits(columns(line, 21, 22), month) && line[22] == ' ' &&
            parse_digits(columns(line, 24, 25), day) && line[25] == '.' && !decimals.empty() &&
            columns(line, 27, 32).substr(0, decimals.size()) == decimals;
  int fraction_digits = 0;
  // At most six digits reach this point, so the integer cannot overflow.
  if (ok) ok = parse_digits(decimals, fraction_digits);
  if (!ok) fail("date " + quoted(field) + " (columns 16-32) is not YYYY MM DD.dddddd");
  std::string why;
  if (!epoch_day(year, month, day, o.time, why)) fail("date " + quoted(field) + ": " + why);
  // Written trailing zeros count as precision: ".50" gives 2 decimals and the fraction 50/100. The
  // search for repeated records derives its time tolerance from this number.
  o.time_decimals = static_cast<int>(decimals.size());
  // An integer over a power of ten: the fraction nearest the decimals written.
  o.time.fraction = fraction_digits / power_of_ten(o.time_decimals);
}

// A sexagesimal angle "AA BB CC.ccc" (or "AA BB.bbb"): `a`, `b` two digits,
// the rest a decimal number that fills the field from its left.  Returns the
// angle in units of A and the unit of its last digit in units of A.
bool read_sexagesimal(std::string_view field, double& value, double& last_digit_unit) {
  int a = 0, b = 0;
  // The shortest accepted field is "AA BB". The digits of B are checked here by hand because both
  // forms below depend on them.
  if (field.size() < 5 || !parse_digits(field.substr(0, 2), a) || field[2] != ' ' ||
      field[3] < '0' || field[3] > '9' || field[4] < '0' || field[4] > '9') {
    return false;
  }
  std::string_view rest = field.substr(5);
  const std::size_t used = rest.find_last_not_of(' ');
  // Only trailing blanks are cut. The leading character has to stay, since a point there means
  // decimal minutes and a blank means that seconds follow.
  rest = used == std::string_view::npos ? std::string_view() : rest.substr(0, used + 1);
  double minutes = 0.0;
  int decimals = 0;
  // The number is parsed again from the first minute digit, so that the two digits and the
  // decimals are read as one value.
  if (!rest.empty() && rest.front() == '.') {
    // Minutes with decimals, no seconds.
    if (!parse_decimal(field.substr(3, 2 + rest.size()), minutes, decimals) || decimals == 0) return false;
    if (minutes >= 60.0) return false;
    // For example "12 34.5" gives 12 + 34.5/60 = 12.575, with a last digit worth 0.1/60.
    value = a + minutes / 60.0;
    last_digit_unit = 1.0 / power_of_ten(decimals) / 60.0;
    return true;
  }
  if (!parse_digits(field.substr(3, 2), b) || b > 59) return false;
  if (rest.empty()) {  // whole minutes
    value = a + b / 60.0;
    // With nothing after the minutes, the last digit written is a whole minute, 1/60 of A.
    last_digit_unit = 1.0 / 60.0;
    return true;
  }
  double seconds = 0.0;
  // Needs the separating blank and at least two digits of seconds.
  if (rest.front() != ' ' || rest.size() < 3) return false;
  rest.remove_prefix(1);
  // Both digits and the point are checked explicitly, so a sign or a one-digit "5.12" is refused
  // before the number is parsed.
  if (rest[0] < '0' || rest[0] > '9' || rest[1] < '0' || rest[1] > '9' ||
      (rest.size() > 2 && rest[2] != '.') || !parse_decimal(rest, seconds, decimals) || seconds >= 60.0) {
    return false;
  }
  // "12 30 36.00" gives 12 + 0.5 + 0.01 = 12.51, and its last digit is worth 0.01/3600.
  value = a + b / 60.0 + seconds / 3600.0;
  last_digit_unit = 1.0 / power_of_ten(decimals) / 3600.0;
  return true;
}

void read_position(std::string_view line, OpticalObservation& o, const LineFault& fail) {
  const std::string_view ra_field = columns(line, 33, 44);
  double hours = 0.0, hour_unit = 0.0;
  if (!read_sexagesimal(ra_field, hours, hour_unit)) {
    fail("RA " + quoted(ra_field) + " (columns 33-44) is not HH MM SS.sss");
  }
  // The sexagesimal reader accepts any two digits for A, up to 99, so the range is checked by its
  // caller.
  if (hours >= 24.0) fail("RA " + quoted(ra_field) + " is 24 h or more");
  o.ra = hours * 15.0 * DEG_TO_RAD;
  // An hour is 15 degrees, so a last digit of 0.01 s of RA becomes 0.15 arcsec. No cos(dec) factor
  // is applied.
  o.ra_precision_arcsec = hour_unit * 15.0 * 3600.0;

  const std::string_view dec_field = columns(line, 45, 56);
  const char sign = dec_field[0];
  double degrees = 0.0, degree_unit = 0.0;
  if ((sign != '+' && sign != '-') || !read_sexagesimal(dec_field.substr(1), degrees, degree_unit)) {
    fail("Dec " + quoted(dec_field) + " (columns 45-56) is not sDD MM SS.ss");
  }
  // Exactly 90 degrees is accepted; anything above it, such as 90 00 00.1, is refused.
  if (degrees > 90.0) fail("Dec " + quoted(dec_field) + " is beyond the pole");
  // The sign is applied to the complete angle, so "-00 30 00" gives -0.5 degrees although its
  // degrees are zero.
  o.dec = (sign == '-' ? -degrees : degrees) * DEG_TO_RAD;
  o.dec_precision_arcsec = degree_unit * 3600.0;
}

void read_photometry_and_station(std::string_view line, OpticalObservation& o, const LineFault& fail) {
  const std::string_view mag = trim(columns(line, 66, 70));
  // A blank magnitude is legal and leaves has_magnitude unset; the flag is raised only after the
  // number has parsed.
  if (!mag.empty()) {
    if (!parse_decimal(mag, o.magnitude, o.magnitude_decimals) || mag.front() == '+') {
      fail("magnitude " + quoted(columns(line, 66, 70)) + " (columns 66-70) is not a number");
    }
    o.has_magnitude = true;
  }
  // Columns 71 and 72 are kept as written, blanks included. The merge compares the catalogue
  // character to tell an original from its re-reduction.
  o.band = line[70];
  o.catalogue = line[71];
  o.reference = std::string(trim(columns(line, 73, 77)));
  const std::string_view station = columns(line, 78, 80);
  // The field is always three characters long, and a blank fails this test, so a record without a
  // full station code is refused.
  for (char c : station) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
      fail("observatory code " + quoted(station) + " (columns 78-80) is not three digits or capitals");
    }
  }
  o.station = std::string(station);
}

// Columns 35-45 (and 47-57, 59-69): sign, blanks allowed after it, a number.
double read_signed_field(std::string_view line, int first, int last, const char* name,
                         const LineFault& fail) {
  const std::string_view field = columns(line, first, last);
  double value = 0.0;
  int decimals = 0;
  const char sign = field[0];
  // The sign is split off first, which allows "-  123.4". A second sign in front of the number is
  // refused below.
  const std::string_view number = trim(field.substr(1));
  if ((sign != '+' && sign != '-') || !parse_decimal(number, value, decimals) ||
      number.front() == '-' || number.front() == '+') {
    fail(std::string(name) + " " + quoted(field) + " (columns " + std::to_string(first) + "-" +
         std::to_string(last) + ") is not a signed number");
  }
  return sign == '-' ? -value : value;
}

void read_second_line(std::string_view first, std::string_view second, OpticalObservation& o,
                      const LineFault& fail) {
  // The caller comes here only for note 2 'S' or 'V', so everything that is not 'S' is a roving
  // observer.
  const char expected = o.note2 == 'S' ? 's' : 'v';
  const char* what = o.note2 == 'S' ? "satellite" : "roving-observer";
  // The second line gets the same length check, without which the fixed indices below could run
  // past its end.
  check_record_text(second, fail);
  if (second[14] != expected) {
    fail(std::string("the second line of a ") + what + " record must have '" + expected +
         "' in column 15, not " + quoted(second.substr(14, 1)));
  }
  // A line that belongs to another record would otherwise silently lend it a wrong observer
  // position.
  if (columns(second, 1, 12) != columns(first, 1, 12) || columns(second, 16, 32) != columns(first, 16, 32) ||
      columns(second, 78, 80) != columns(first, 78, 80)) {
    fail(std::string("the second line of a ") + what +
         " record must repeat the designation, date and code of the first");
  }
  if (o.note2 == 'S') {
    const char unit = second[32];
    if (unit != '1' && unit != '2') {
      fail("column 33 of a satellite position line must be 1 (km) or 2 (AU), not " + quoted(second.substr(32, 1)));
    }
    // Both units end up in km: a value in AU is multiplied by AU_KM, one in km by 1.
    const double scale = unit == '1' ? 1.0 : AU_KM;
    o.spacecraft_km.x = scale * read_signed_field(second, 35, 45, "X", fail);
    o.spacecraft_km.y = scale * read_signed_field(second, 47, 57, "Y", fail);
    o.spacecraft_km.z = scale * read_signed_field(second, 59, 69, "Z", fail);
    o.observer = ObserverKind::Satellite;
  } else {
    double value = 0.0;
    int decimals = 0;
    const std::string_view lon = trim(columns(second, 35, 44));
    // 360 itself is refused, and so is a signed value: west longitudes must be written as east,
    // -10 as 350.
    if (!parse_decimal(lon, value, decimals) || value < 0.0 || value >= 360.0 || lon.front() == '+' ||
        lon.front() == '-') {
      fail("roving longitude " + quoted(columns(second, 35, 44)) + " (columns 35-44) is not 0-360 degrees east");
    }
    o.roving_east_longitude_deg = value;
    const std::string_view lat = trim(columns(second, 46, 55));
    if (!parse_decimal(lat, value, decimals) || std::fabs(value) > 90.0) {
      fail("roving latitude " + quoted(columns(second, 46, 55)) + " (columns 46-55) is not -90 to +90 degrees");
    }
    o.roving_latitude_deg = value;
    const std::string_view height = trim(columns(second, 57, 61));
    // Accepts -12000 to 100000 m, ends included.
    if (!parse_decimal(height, value, decimals) || value < -12000.0 || value > 100000.0) {
      fail("roving height " + quoted(columns(second, 57, 61)) + " (columns 57-61) is not metres above sea level");
    }
    o.roving_height_m = value;
    o.observer = ObserverKind::Roving;
  }
}

}  // namespace

// `second` may be null; it is looked at only for note 2 'S' or 'V'. A fault found in it is
// reported with its own line number, one more than that of the first line.
OpticalObservation parse_mpc80(std::string_view first, const std::string_view* second,
                               const std::string& file, int line_number) {
  const LineFault fail(file, line_number);
  check_record_text(first, fail);
  OpticalObservation o;
  o.line = line_number;
  // The full text is kept because the merge identifies equal records by it.
  o.text = std::string(first);
  o.number = std::string(trim(columns(first, 1, 5)));
  o.provisional = std::string(trim(columns(first, 6, 12)));
  if (o.number.empty() && o.provisional.empty()) fail("no designation in columns 1-12");
  if (first[12] != ' ' && first[12] != '*') {
    fail("column 13 must be blank or the discovery asterisk, not " + quoted(first.substr(12, 1)));
  }
  o.discovery = first[12] == '*';
  o.note1 = first[13];
  o.note2 = first[14];
  // These codes are also in NOTE2_CODES, so they must be caught before that lookup to get their
  // own messages. No break is needed after fail(), which throws.
  switch (o.note2) {
    case 'R':
    case 'r':
      fail("a radar record (note 2 'R'/'r' in column 15): radar measurements are read from the radar table, not from 80-column records");
    case 's':
    case 'v':
      // Subtracting 32 turns an ASCII small letter into its capital: 's' (115) becomes 'S' (83).
      fail(std::string("a second line (note 2 '") + o.note2 + "') without the '" +
           static_cast<char>(o.note2 - 32) + "' line before it");
    default:
      break;
  }
  if (NOTE2_CODES.find(o.note2) == std::string_view::npos) {
    fail("note 2 " + quoted(first.substr(14, 1)) + " (column 15) is not an MPC observation type");
  }
  // A superseded record is still parsed in full and returned, only with a flag.
  if (o.note2 == 'X' || o.note2 == 'x') o.flags |= FLAG_SUPERSEDED;
  read_date(first, o, fail);
  read_position(first, o, fail);
  read_photometry_and_station(first, o, fail);
  if (o.note2 == 'S' || o.note2 == 'V') {
    if (second == nullptr) {
      fail(std::string(o.note2 == 'S' ? "a satellite" : "a roving-observer") + " record (note 2 '" + o.note2 +
           "') without its second line: the file ends");
    }
    read_second_line(first, *second, o, LineFault(file, line_number + 1));
  }
  return o;
}

std::vector<OpticalObservation> read_mpc80_file(const std::string& path, int source) {
  const TextFile file = read_text_file(path);
  std::vector<OpticalObservation> out;
  out.reserve(file.lines.size());
  const std::size_t n = file.lines.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view line = file.lines[i];
    const int number = static_cast<int>(i + 1);
    // The length is tested before column 15 is read, since a short line has not been refused yet.
    // Such a line is passed on and parse_mpc80 reports it.
    const bool two_line = line.size() == RECORD_LENGTH && (line[14] == 'S' || line[14] == 'V');
    // Stays null when the file ends after the first line; parse_mpc80 turns that into an error.
    const std::string_view* second = two_line && i + 1 < n ? &file.lines[i + 1] : nullptr;
    out.push_back(parse_mpc80(line, second, path, number));
    out.back().source = source;
    // Skips the second line, which has been consumed and would be refused as a record of its own.
    if (two_line) ++i;
  }
  return out;
}

}  // namespace apophis::obs

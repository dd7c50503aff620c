/*
 * Turns the text of an orbit, one "key = value" per line, into an OrbitFile and writes an
 * OrbitFile out as such text. Parsing runs in two stages: the first collects each key's line and
 * value into a table, so keys may come in any order; the second checks which keys occur together
 * and builds the result. The state is either taken as given or computed from the elements by
 * elements_to_state. Errors come back as text that starts with a line number, to which the file
 * reader adds the path.
 */
#include "orbit/orbit_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/text_file.h"
#include "orbit/elements.h"

namespace apophis {

namespace {

// Indexes both KEY_NAMES and the entries table. The order matters: X to VZ and A to M must each
// stay six neighbours, because first_line_of and form_complete walk them as ranges.
enum Key : int {
  NAME, EPOCH,
  X, Y, Z, VX, VY, VZ,
  A, E, I, NODE, PERI, M,
  A1, A2, A3, H, G, COVARIANCE, COVARIANCE_PARAMETERS,
  KEY_COUNT
};

// In the order of Key. A name left out at the end would still compile and leave an empty string in
// its place, so a new key has to be added in both lists. Case counts: "a" and "A1" belong to
// different groups.
constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {
    "name", "epoch", "x", "y", "z", "vx", "vy", "vz", "a", "e", "i", "node", "peri", "M",
    "A1", "A2", "A3", "H", "G", "covariance", "covariance_parameters"};

// What the first stage keeps of one key. The text is a view into the caller's buffer, so an Entry
// must not outlive the parse; the value stays 0 when the key is absent.
struct Entry {
  int line = 0;  // 0: not given
  std::string_view text;
  double value = 0.0;
};

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

std::string_view trim(std::string_view s) {
  // The carriage return is blank too, so that lines ending in CR LF parse like those ending in LF.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A finite decimal number and nothing else (a leading '+' allowed).
bool parse_number(std::string_view s, double& value) {
  // std::from_chars takes no leading '+', so it is removed here. The second sign check is needed
  // because "+-5" would otherwise be read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  }
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  // Comparing ptr with the end rejects trailing characters, as in "1.5x". from_chars also accepts
  // "inf" and "nan", which isfinite turns away; a number beyond the range of a double fails
  // through ec.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

int find_key(std::string_view key) {
  for (int k = 0; k < KEY_COUNT; ++k) {
    if (KEY_NAMES[k] == key) return k;
  }
  return -1;
}

// The first line that gave any of keys [first, last], or 0.
int first_line_of(const std::array<Entry, KEY_COUNT>& entries, int first, int last) {
  int line = 0;
  for (int k = first; k <= last; ++k) {
    if (entries[k].line != 0 && (line == 0 || entries[k].line < line)) line = entries[k].line;
  }
  return line;
}

// All six keys of a form present; else the error names the first missing one.
bool form_complete(const std::array<Entry, KEY_COUNT>& entries, int first, const char* form,
                   std::string& error) {
  for (int k = first; k < first + 6; ++k) {
    if (entries[k].line == 0) {
      error = at_line(first_line_of(entries, first, first + 5),
                      std::string(form) + " without '" + std::string(KEY_NAMES[k]) + "'");
      return false;
    }
  }
  return true;
}

// The items of a list separated by blanks or commas.
std::vector<std::string_view> list_items(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t pos = 0;
  // A run of separators counts as one, so "1, 2" and "1,,2" both give two items and no item is
  // ever empty.
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
    if (pos >= text.size()) break;
    std::size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',') ++end;
    items.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return items;
}

// The n (n + 1) / 2 numbers of the lower triangle, row by row, into the
// symmetric matrix.
bool parse_covariance(std::string_view text, int n,
                      std::array<std::array<double, OrbitFile::MAX_COVARIANCE_SIZE>,
                                 OrbitFile::MAX_COVARIANCE_SIZE>& c,
                      std::string& why) {
  const int expected = n * (n + 1) / 2;
  int count = 0;
  for (const std::string_view item : list_items(text)) {
    double x = 0.0;
    if (!parse_number(item, x)) {
      why = "'covariance' has a value that is not a finite number: \"";
      why += item;
      why += '"';
      return false;
    }
    // Numbers past the expected count are not stored, which keeps the indices inside the matrix,
    // but they are still counted so that the message can tell how many there were.
    if (count < expected) {
      // Row r of the triangle starts at number r (r + 1) / 2, counted from 0. For count = 4 the
      // loop passes rows 0 and 1 (1 <= 4, 3 <= 4) and stops at row 2 (6 > 4); the column is 4 - 3
      // = 1.
      int row = 0;
      while ((row + 1) * (row + 2) / 2 <= count) ++row;
      const int col = count - row * (row + 1) / 2;
      c[row][col] = x;
      c[col][row] = x;
    }
    ++count;
  }
  if (count != expected) {
    char message[120];
    if (n == 6) {
      std::snprintf(message, sizeof message,
                    "'covariance' needs the %d numbers of the lower triangle, got %d", expected, count);
    } else {
      std::snprintf(message, sizeof message,
                    "'covariance' needs the %d numbers of the lower triangle of its %d parameters, "
                    "got %d",
                    expected, n, count);
    }
    why = message;
    return false;
  }
  return true;
}

// "x y z vx vy vz [A1] [A2] [A3]" (blanks or commas): the size and which
// of A1..A3 follow the state.
bool parse_covariance_parameters(std::string_view text, OrbitFile& out, std::string& why) {
  static constexpr std::string_view ORDER[] = {"x", "y", "z", "vx", "vy", "vz", "A1", "A2", "A3"};
  int n = 0;
  int next = 0;  // the first name of ORDER still allowed
  for (const std::string_view name : list_items(text)) {
    int k = next;
    while (k < 9 && ORDER[k] != name) ++k;
    // Within the state's six names none may be skipped, so k must equal next. After them a gap is
    // allowed: "A1 A3" fits, while "A3 A1" or a repeated name runs the search to 9 and fails.
    if (k == 9 || (next < 6 && k != next)) {
      why = "'covariance_parameters' must be x y z vx vy vz in that order, then any of A1 A2 A3 "
            "in that order; \"";
      why += name;
      why += "\" does not fit";
      return false;
    }
    if (k == 6) out.covariance_a1 = true;
    if (k == 7) out.covariance_a2 = true;
    if (k == 8) out.covariance_a3 = true;
    next = k + 1;
    ++n;
  }
  if (n < 6) {
    why = "'covariance_parameters' must start with the state's x y z vx vy vz";
    return false;
  }
  out.covariance_size = n;
  return true;
}

}  // namespace

bool parse_orbit_text(std::string_view text, OrbitFile& orbit, std::string& error) {
  std::array<Entry, KEY_COUNT> entries{};
  int line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    // A last line without a newline ends at the end of the text; pos then lies past the size and
    // the loop stops.
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_number;

    // The comment is cut before anything else is looked at, so a '#' ends the value even inside a
    // name.
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;

    // Only the first '=' separates, so a name may itself contain one.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = at_line(line_number, "expected 'key = value', got \"" + std::string(line) + "\"");
      return false;
    }
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    const int k = find_key(key);
    if (k < 0) {
      error = at_line(line_number, "unknown key '" + std::string(key) + "'");
      return false;
    }
    Entry& entry = entries[k];
    if (entry.line != 0) {
      error = at_line(line_number, "duplicate key '" + std::string(key) + "' (first on line " +
                                       std::to_string(entry.line) + ")");
      return false;
    }
    if (value.empty()) {
      error = at_line(line_number, "no value for '" + std::string(key) + "'");
      return false;
    }
    entry.line = line_number;
    entry.text = value;
    // The name is free text, and the two covariance entries are lists whose reading has to wait:
    // the number of values expected depends on covariance_parameters, which may stand on a later
    // line.
    if (k != NAME && k != COVARIANCE && k != COVARIANCE_PARAMETERS &&
        !parse_number(value, entry.value)) {
      std::string what = "'";
      what += key;
      what += "' is not a finite number: \"";
      what += value;
      what += '"';
      error = at_line(line_number, what);
      return false;
    }
  }
  const int last_line = line_number > 0 ? line_number : 1;

  if (entries[EPOCH].line == 0) {
    error = at_line(last_line, "missing 'epoch' (TDB Julian Date)");
    return false;
  }
  const int state_line = first_line_of(entries, X, VZ);
  const int elements_line = first_line_of(entries, A, M);
  if (state_line != 0 && elements_line != 0) {
    error = at_line(state_line > elements_line ? state_line : elements_line,
                    "both a state (x ... vz) and elements (a ... M): give one");
    return false;
  }
  if (state_line == 0 && elements_line == 0) {
    error = at_line(last_line, "neither a state (x, y, z, vx, vy, vz) nor elements "
                               "(a, e, i, node, peri, M)");
    return false;
  }

  OrbitFile out;
  if (entries[NAME].line != 0) out.name = std::string(entries[NAME].text);
  out.epoch_tdb_jd = entries[EPOCH].value;
  // Accelerations that were not given are 0, the value of an untouched Entry.
  out.A1 = entries[A1].value;
  out.A2 = entries[A2].value;
  out.A3 = entries[A3].value;
  if (entries[H].line != 0) {
    out.has_magnitude = true;
    out.H = entries[H].value;
  }
  if (entries[G].line != 0) out.G = entries[G].value;
  // Comes before the covariance because it sets the matrix size: six names call for 21 numbers,
  // eight for 36.
  if (entries[COVARIANCE_PARAMETERS].line != 0) {
    std::string why;
    if (entries[COVARIANCE].line == 0) {
      error = at_line(entries[COVARIANCE_PARAMETERS].line,
                      "'covariance_parameters' without a 'covariance'");
      return false;
    }
    if (!parse_covariance_parameters(entries[COVARIANCE_PARAMETERS].text, out, why)) {
      error = at_line(entries[COVARIANCE_PARAMETERS].line, why);
      return false;
    }
  }
  if (entries[COVARIANCE].line != 0) {
    std::string why;
    if (out.covariance_size == 0) out.covariance_size = 6;
    if (!parse_covariance(entries[COVARIANCE].text, out.covariance_size, out.full_covariance, why)) {
      error = at_line(entries[COVARIANCE].line, why);
      return false;
    }
    // The state comes first in every accepted parameter list, so the leading 6 x 6 block is the
    // state's own covariance.
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j < 6; ++j) out.covariance[i][j] = out.full_covariance[i][j];
    }
    out.has_covariance = true;
  }

  if (state_line != 0) {
    if (!form_complete(entries, X, "state", error)) return false;
    out.position_au = {entries[X].value, entries[Y].value, entries[Z].value};
    out.velocity_au_per_day = {entries[VX].value, entries[VY].value, entries[VZ].value};
    if (dot3(out.position_au, out.position_au) == 0.0) {
      error = at_line(entries[X].line, "the position is the Sun's centre");
      return false;
    }
  } else {
    if (!form_complete(entries, A, "elements", error)) return false;
    if (!(entries[A].value > 0.0)) {
      error = at_line(entries[A].line, "a must be positive (au), got " +
                                           std::string(entries[A].text));
      return false;
    }
    // elements_to_state takes the square root of 1 - e * e and divides by it, which needs e below
    // 1.
    if (!(entries[E].value >= 0.0 && entries[E].value < 1.0)) {
      error = at_line(entries[E].line, "e must be in [0, 1) (an ellipse), got " +
                                           std::string(entries[E].text));
      return false;
    }
    out.from_elements = true;
    out.elements.aei = {entries[A].value, entries[E].value, entries[I].value};
    out.elements.angles = {entries[NODE].value, entries[PERI].value, entries[M].value};
    // The epoch as an MJD for both times: the state at the epoch itself.
    const double t0 = out.epoch_tdb_jd - MJD_TO_JD;
    // With both times equal the mean motion adds nothing, and M at the epoch is used as given.
    elements_to_state(t0, out.elements.aei, out.elements.angles, t0, out.position_au,
                      out.velocity_au_per_day);
  }
  // Assigned only after every check has passed: on failure the caller's orbit is unchanged, and on
  // success nothing of its former content remains.
  orbit = out;
  return true;
}

// The names follow the order of the rows in full_covariance. With A1 and A3 but no A2, row 6 is A1
// and row 7 is A3.
std::string covariance_parameter_names(const OrbitFile& orbit) {
  std::string names = "x y z vx vy vz";
  if (orbit.covariance_a1) names += " A1";
  if (orbit.covariance_a2) names += " A2";
  if (orbit.covariance_a3) names += " A3";
  return names;
}

bool read_orbit_file(const std::string& path, OrbitFile& orbit, std::string& error) {
  std::string text;
  const TextFileResult r = read_text_file(path, ORBIT_FILE_MAX_BYTES, text);
  if (!r.ok()) {
    error = path + ": cannot be read: " + r.reason;
    return false;
  }
  if (!parse_orbit_text(text, orbit, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

namespace {

void add_key(std::string& text, const char* key, double value) {
  char line[80];
  // Seventeen significant digits are enough to recover the same double when the text is read back.
  std::snprintf(line, sizeof line, "%-5s = %.17g\n", key, value);
  text += line;
}

}  // namespace

std::string orbit_text(const OrbitFile& orbit) {
  std::string text = "name  = " + orbit.name + "\n";
  add_key(text, "epoch", orbit.epoch_tdb_jd);
  // An orbit given as elements is written with those elements, not with the state computed from
  // them; writing both would be refused by parse_orbit_text.
  if (orbit.from_elements) {
    const OrbitalElements& el = orbit.elements;
    add_key(text, "a", el.aei[0]);
    add_key(text, "e", el.aei[1]);
    add_key(text, "i", el.aei[2]);
    add_key(text, "node", el.angles[0]);
    add_key(text, "peri", el.angles[1]);
    add_key(text, "M", el.angles[2]);
  } else {
    add_key(text, "x", orbit.position_au.x);
    add_key(text, "y", orbit.position_au.y);
    add_key(text, "z", orbit.position_au.z);
    add_key(text, "vx", orbit.velocity_au_per_day.x);
    add_key(text, "vy", orbit.velocity_au_per_day.y);
    add_key(text, "vz", orbit.velocity_au_per_day.z);
  }
  add_key(text, "A1", orbit.A1);
  add_key(text, "A2", orbit.A2);
  add_key(text, "A3", orbit.A3);
  if (orbit.has_magnitude) add_key(text, "H", orbit.H);
  add_key(text, "G", orbit.G);
  if (orbit.has_covariance) {
    text += "covariance =";
    char number[32];
    // Lower triangle row by row, (0,0), (1,0), (1,1) and so on, the order in which
    // parse_covariance fills its matrix.
    for (int i = 0; i < 6; ++i) {
      for (int j = 0; j <= i; ++j) {
        std::snprintf(number, sizeof number, " %.17g", orbit.covariance[i][j]);
        text += number;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace apophis

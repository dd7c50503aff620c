#include "orbit/orbit_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

#include "common/text_file.h"
#include "orbit/elements.h"

namespace apophis {

namespace {

enum Key : int {
  NAME, EPOCH,
  X, Y, Z, VX, VY, VZ,
  A, E, I, NODE, PERI, M,
  A1, A2, A3, H, G, COVARIANCE,
  KEY_COUNT
};

constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {
    "name", "epoch", "x", "y", "z", "vx", "vy", "vz", "a", "e", "i", "node", "peri", "M",
    "A1", "A2", "A3", "H", "G", "covariance"};

struct Entry {
  int line = 0;  // 0: not given
  std::string_view text;
  double value = 0.0;
};

std::string at_line(int line, const std::string& what) {
  return "line " + std::to_string(line) + ": " + what;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A finite decimal number and nothing else (a leading '+' allowed).
bool parse_number(std::string_view s, double& value) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return false;
  }
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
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

// The 21 numbers of the lower triangle, row by row, into the symmetric matrix.
bool parse_covariance(std::string_view text, std::array<std::array<double, 6>, 6>& c,
                      std::string& why) {
  int count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
    if (pos >= text.size()) break;
    std::size_t end = pos;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',') ++end;
    double x = 0.0;
    if (!parse_number(text.substr(pos, end - pos), x)) {
      why = "'covariance' has a value that is not a finite number: \"" +
            std::string(text.substr(pos, end - pos)) + "\"";
      return false;
    }
    if (count < 21) {
      int row = 0;
      while ((row + 1) * (row + 2) / 2 <= count) ++row;
      const int col = count - row * (row + 1) / 2;
      c[row][col] = x;
      c[col][row] = x;
    }
    ++count;
    pos = end;
  }
  if (count != 21) {
    why = "'covariance' needs the 21 numbers of the lower triangle, got " + std::to_string(count);
    return false;
  }
  return true;
}

}  // namespace

bool parse_orbit_text(std::string_view text, OrbitFile& orbit, std::string& error) {
  std::array<Entry, KEY_COUNT> entries{};
  int line_number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line_number;

    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;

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
    if (k != NAME && k != COVARIANCE && !parse_number(value, entry.value)) {
      error = at_line(line_number, "'" + std::string(key) + "' is not a finite number: \"" +
                                       std::string(value) + "\"");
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
  out.A1 = entries[A1].value;
  out.A2 = entries[A2].value;
  out.A3 = entries[A3].value;
  if (entries[H].line != 0) {
    out.has_magnitude = true;
    out.H = entries[H].value;
  }
  if (entries[G].line != 0) out.G = entries[G].value;
  if (entries[COVARIANCE].line != 0) {
    std::string why;
    if (!parse_covariance(entries[COVARIANCE].text, out.covariance, why)) {
      error = at_line(entries[COVARIANCE].line, why);
      return false;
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
    elements_to_state(t0, out.elements.aei, out.elements.angles, t0, out.position_au,
                      out.velocity_au_per_day);
  }
  orbit = out;
  return true;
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

}  // namespace apophis

/*
 * Reads the fixed-column list of observatories into a table kept sorted by code, and answers
 * lookups in it by binary search. The reader checks a line from its length to its columns and then
 * its values, and stops at the first fault with a DataError that has the path and line number.
 * Once the last line is read, the entries move into the table, whose sorting brings equal codes
 * together for the duplicate check. A lookup that needs a position goes through site(), which
 * refuses an entry without coordinates.
 */
#include "observations/observatories.h"

#include <algorithm>
#include <cmath>

#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/text_fields.h"

namespace apophis::obs {

namespace {

// The type column must equal one of these words after trimming, in lower case.
constexpr std::string_view TYPES[] = {"optical", "radar", "satellite", "roving", "occultation"};
// A line this long makes the fixed indexes below (up to line[52]) and substr(53) valid, so the
// length test must stay ahead of them.
constexpr std::size_t MIN_LINE = 54;  // through the first character of the name

}  // namespace

// find() depends on this order: with unsorted entries lower_bound could miss a code that is
// present.
ObservatoryTable::ObservatoryTable(std::vector<Observatory> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(),
            [](const Observatory& a, const Observatory& b) { return a.code < b.code; });
}

// The result points into the table's own vector, so it must not outlive the table.
const Observatory* ObservatoryTable::find(std::string_view code) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), code,
                                   [](const Observatory& a, std::string_view c) { return a.code < c; });
  // lower_bound gives the first code not less than the one asked for, which may be a different
  // one: with 500 and 568 held, 510 lands on 568, hence the equality test.
  return it != entries_.end() && it->code == code ? &*it : nullptr;
}

// `why` is written only on failure; on success it keeps what the caller had in it.
const Observatory* ObservatoryTable::site(std::string_view code, std::string& why) const {
  const Observatory* o = find(code);
  if (o == nullptr) {
    why = "observatory code " + quoted(code) + " is not in the observatory list";
    return nullptr;
  }
  if (!o->has_coordinates) {
    why = "observatory " + o->code + " (" + o->name + ", " + o->type +
          ") has no fixed coordinates: its position must come with each observation";
    return nullptr;
  }
  return o;
}

ObservatoryTable read_observatories_file(const std::string& path) {
  const TextFile file = read_text_file(path);
  std::vector<Observatory> entries;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string_view line = file.lines[i];
    const int number = static_cast<int>(i + 1);
    // Throws on every call, so the code after a failed check can rely on the condition it tested.
    auto fail = [&](const std::string& why) { throw DataError(path, number, why); };
    // Only a '#' in the first column makes a comment; an empty line goes on to the length check
    // and is refused.
    if (!line.empty() && line[0] == '#') continue;
    if (const std::string why = unprintable(line); !why.empty()) fail(why);
    if (line.size() < MIN_LINE) {
      fail("the line is " + std::to_string(line.size()) + " characters long: code, coordinates, type and name need " +
           std::to_string(MIN_LINE) + " or more");
    }
    Observatory o;
    o.line = number;
    o.code = std::string(columns(line, 1, 3));
    for (char c : o.code) {
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) fail("code " + quoted(o.code) + " (columns 1-3) is not three digits or capitals");
    }
    // columns() counts from 1 and line[] from 0: line[16] is column 17, the gap between longitude
    // and rho cos phi'.
    if (!is_blank(columns(line, 4, 5)) || line[16] != ' ' || line[28] != ' ' || line[40] != ' ' || line[52] != ' ') {
      fail("the columns are not separated as the format has them (code 1-3, 6-16, 18-28, 30-40, 42-52, name from 54)");
    }
    const std::string_view lon = trim(columns(line, 6, 16));
    const std::string_view rc = trim(columns(line, 18, 28));
    const std::string_view rs = trim(columns(line, 30, 40));
    // Only three blank fields together mean "no coordinates"; a line with one or two of them
    // filled goes through the number checks.
    if (lon.empty() && rc.empty() && rs.empty()) {
      o.has_coordinates = false;
    } else {
      int decimals = 0;
      if (!parse_decimal(lon, o.east_longitude_deg, decimals) || lon.front() == '-' || lon.front() == '+' ||
          o.east_longitude_deg >= 360.0) {
        fail("longitude " + quoted(lon) + " (columns 6-16) is not 0-360 degrees east");
      }
      if (!parse_decimal(rc, o.rho_cos_phi, decimals) || rc.front() == '-' || rc.front() == '+' ||
          o.rho_cos_phi > 1.01) {
        fail("rho cos phi' " + quoted(rc) + " (columns 18-28) is not 0-1.01 Earth radii");
      }
      // The sign is compulsory here, unlike in the two fields above, where it is refused. The
      // empty test comes first because front() of an empty view is undefined.
      if (rs.empty() || (rs.front() != '+' && rs.front() != '-') || !parse_decimal(rs, o.rho_sin_phi, decimals) ||
          std::fabs(o.rho_sin_phi) > 1.01) {
        fail("rho sin phi' " + quoted(rs) + " (columns 30-40) is not a signed value within 1.01 Earth radii");
      }
      o.has_coordinates = true;
    }
    const std::string_view type = trim(columns(line, 42, 52));
    if (std::find(std::begin(TYPES), std::end(TYPES), type) == std::end(TYPES)) {
      fail("type " + quoted(type) + " (columns 42-52) is not optical, radar, satellite, roving or occultation");
    }
    o.type = std::string(type);
    o.name = std::string(trim(line.substr(53)));
    if (o.name.empty()) fail("no name from column 54");
    entries.push_back(std::move(o));
  }
  if (entries.empty()) throw DataError(path, 0, "holds no observatory");
  ObservatoryTable table(std::move(entries));
  const auto& sorted = table.entries();
  for (std::size_t k = 1; k < sorted.size(); ++k) {
    if (sorted[k].code == sorted[k - 1].code) {
      throw DataError(path, std::max(sorted[k].line, sorted[k - 1].line),
                      "code " + sorted[k].code + " appears twice (lines " + std::to_string(sorted[k - 1].line) +
                          " and " + std::to_string(sorted[k].line) + ")");
    }
  }
  return table;
}

}  // namespace apophis::obs

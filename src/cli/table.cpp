#include "cli/table.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/fixed_text.h"

namespace apophis {

namespace {

// The number as the column writes it into text, returning the length (0
// for a NaN: no value).  FIXED goes through the seed's exact fixed-point
// digits (common/fixed_text.h, those of printf's %.*f), what they do not
// cover and SCIENTIFIC through std::to_chars (also printf's digits, for
// %.*e); a text is at most 64 characters, a longer fixed-point one (only a
// huge value) is written in the exponent form.  Numbers never hold a
// character that CSV would quote.
constexpr int NUMBER_TEXT_MAX = 64;

int chars_text(double x, std::chars_format format, int decimals, char* text) {
  std::to_chars_result r = std::to_chars(text, text + NUMBER_TEXT_MAX, x, format, decimals);
  if (r.ec != std::errc() && format == std::chars_format::fixed) {
    r = std::to_chars(text, text + NUMBER_TEXT_MAX, x, std::chars_format::scientific, decimals);
  }
  return static_cast<int>(r.ptr - text);
}

int number_text(const Column& c, double x, char (&text)[FIXED_TEXT_CAPACITY]) {
  if (std::isnan(x)) return 0;
  if (std::isinf(x)) return std::snprintf(text, NUMBER_TEXT_MAX, "%s", x > 0 ? "inf" : "-inf");
  if (c.style == Column::Style::SCIENTIFIC) {
    return chars_text(x, std::chars_format::scientific, c.decimals, text);
  }
  if (c.decimals >= 0 && c.decimals <= FIXED_TEXT_FAST_DECIMALS && std::fabs(x) < FIXED_TEXT_FAST_LIMIT) {
    // Straight into text: the digits end at its end.
    char* const end = text + sizeof text;
    const char* first = fixed_digits(x, c.decimals, end);
    const auto n = static_cast<int>(end - first);
    std::memmove(text, first, static_cast<std::size_t>(n));
    return n;
  }
  return chars_text(x, std::chars_format::fixed, c.decimals, text);
}

std::string format_number(const Column& c, double x) {
  char text[FIXED_TEXT_CAPACITY];
  const int n = number_text(c, x, text);
  return std::string(text, static_cast<std::size_t>(n));
}

// CSV quoting (RFC 4180): fields with a comma, a quote or a line break are
// quoted, quotes doubled.
void append_csv_field(std::string& out, const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) {
    out += s;
    return;
  }
  out += '"';
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

std::string header_label(const Column& c) {
  return c.unit.empty() ? c.name : c.name + " [" + c.unit + "]";
}

std::string pad(const std::string& s, std::size_t width, bool left) {
  if (s.size() >= width) return s;
  const std::string fill(width - s.size(), ' ');
  return left ? s + fill : fill + s;
}

std::string text_table(const std::vector<Column>& columns,
                       const std::vector<std::pair<std::string, std::string>>& notes,
                       const std::vector<std::vector<Cell>>& rows) {
  // Every cell's text, one after the other, and where each ends.
  std::string cells;
  std::vector<std::size_t> ends;
  ends.reserve(rows.size() * columns.size());
  std::vector<std::size_t> width(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) width[k] = header_label(columns[k]).size();
  width[0] += 2;  // the "# " of the header line
  char text[FIXED_TEXT_CAPACITY];
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const Cell& cell = row[k];
      const std::size_t before = cells.size();
      if (cell.is_text) {
        cells += cell.text;
      } else {
        cells.append(text, static_cast<std::size_t>(number_text(columns[k], cell.number, text)));
      }
      ends.push_back(cells.size());
      if (cells.size() - before > width[k]) width[k] = cells.size() - before;
    }
  }
  std::string out;
  for (const auto& [key, value] : notes) out += "# " + key + ": " + value + "\n";
  // Texts are left-aligned, numbers right-aligned, under their labels.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const bool left = columns[k].style == Column::Style::TEXT;
    std::string label = header_label(columns[k]);
    if (k == 0) label = "# " + label;
    if (k > 0) out += "  ";
    out += pad(label, width[k], left);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += "\n";
  std::size_t line_width = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) line_width += width[k] + 2;
  out.reserve(out.size() + rows.size() * line_width);
  std::size_t start = 0;
  std::size_t cell = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t line_start = out.size();
    for (std::size_t k = 0; k < columns.size(); ++k, ++cell) {
      if (k > 0) out += "  ";
      const std::size_t length = ends[cell] - start;
      const std::size_t fill = length < width[k] ? width[k] - length : 0;
      const bool left = columns[k].style == Column::Style::TEXT;
      if (!left) out.append(fill, ' ');
      out.append(cells, start, length);
      if (left) out.append(fill, ' ');
      start = ends[cell];
    }
    while (out.size() > line_start && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  return out;
}

std::string csv_table(const std::vector<Column>& columns,
                      const std::vector<std::vector<Cell>>& rows) {
  std::string out;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) out += ",";
    append_csv_field(out, column_key(columns[k]));
  }
  out += "\n";
  char text[FIXED_TEXT_CAPACITY];
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) out += ',';
      const Cell& cell = row[k];
      if (cell.is_text) {
        append_csv_field(out, cell.text);
      } else {
        out.append(text, static_cast<std::size_t>(number_text(columns[k], cell.number, text)));
      }
    }
    out += '\n';
  }
  return out;
}

std::string json_table(const std::vector<Column>& columns,
                       const std::vector<std::pair<std::string, std::string>>& notes,
                       const std::vector<std::vector<Cell>>& rows, const std::string& stopped) {
  nlohmann::ordered_json doc;
  doc["notes"] = nlohmann::ordered_json::object();
  for (const auto& [key, value] : notes) doc["notes"][key] = value;
  doc["columns"] = nlohmann::ordered_json::array();
  for (const Column& c : columns) {
    doc["columns"].push_back({{"key", column_key(c)}, {"name", c.name}, {"unit", c.unit}});
  }
  doc["rows"] = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::string key = column_key(columns[k]);
      const Cell& cell = row[k];
      if (cell.is_text) {
        r[key] = cell.text;
      } else if (!std::isfinite(cell.number)) {
        r[key] = nullptr;  // JSON has no NaN or infinity
      } else {
        // The printed value read back, so that JSON shows the digits of the text.
        r[key] = std::strtod(format_number(columns[k], cell.number).c_str(), nullptr);
      }
    }
    doc["rows"].push_back(std::move(r));
  }
  if (!stopped.empty()) doc["stopped"] = stopped;
  return doc.dump(2) + "\n";
}

}  // namespace

std::string column_key(const Column& c) {
  std::string key;
  const std::string raw = c.unit.empty() ? c.name : c.name + "_" + c.unit;
  for (char ch : raw) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (alnum || ch == '_') {
      key += ch;
    } else if (ch == '/' || ch == ' ') {
      key += '_';
    }
  }
  return key;
}

void Table::add_note(std::string key, std::string value) {
  notes_.emplace_back(std::move(key), std::move(value));
}

void Table::add_row(std::vector<Cell> cells) {
  if (cells.size() != columns_.size()) {
    throw std::invalid_argument("a table row needs one cell per column");
  }
  rows_.push_back(std::move(cells));
}

std::string Table::to_string(OutputFormat format) const {
  const std::string stopped_line = stopped_.empty() ? "" : "# stopped: " + stopped_ + "\n";
  switch (format) {
    case OutputFormat::CSV: return csv_table(columns_, rows_) + stopped_line;
    case OutputFormat::JSON: return json_table(columns_, notes_, rows_, stopped_);
    case OutputFormat::TEXT: break;
  }
  return text_table(columns_, notes_, rows_) + stopped_line;
}

bool Table::print(std::FILE* out, OutputFormat format) const {
  const std::string s = to_string(format);
  return std::fwrite(s.data(), 1, s.size(), out) == s.size();
}

}  // namespace apophis

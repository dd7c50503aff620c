#include "cli/table.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace apophis {

namespace {

// The number as the column writes it; "" for a NaN (no value).
std::string format_number(const Column& c, double x) {
  if (std::isnan(x)) return "";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // std::to_chars writes what printf's %.*f and %.*e write (the exactly
  // rounded decimal), several times faster: tables of thousands of rows.
  char buf[64];
  const auto format = c.style == Column::Style::SCIENTIFIC ? std::chars_format::scientific : std::chars_format::fixed;
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x, format, c.decimals);
  if (r.ec != std::errc()) {
    // Only a huge FIXED value: fall back to the exponent form.
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, c.decimals);
  }
  return std::string(buf, r.ptr);
}

std::string cell_text(const Column& c, const Cell& cell) {
  return cell.is_text ? cell.text : format_number(c, cell.number);
}

// CSV quoting (RFC 4180): fields with a comma, a quote or a line break are
// quoted, quotes doubled.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  q += '"';
  return q;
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
  std::vector<std::vector<std::string>> texts;
  texts.reserve(rows.size());
  std::vector<std::size_t> width(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) width[k] = header_label(columns[k]).size();
  width[0] += 2;  // the "# " of the header line
  for (const auto& row : rows) {
    std::vector<std::string> t;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      t.push_back(cell_text(columns[k], row[k]));
      if (t.back().size() > width[k]) width[k] = t.back().size();
    }
    texts.push_back(std::move(t));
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
  for (const auto& t : texts) {
    std::string line;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) line += "  ";
      line += pad(t[k], width[k], columns[k].style == Column::Style::TEXT);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string csv_table(const std::vector<Column>& columns,
                      const std::vector<std::vector<Cell>>& rows) {
  std::string out;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) out += ",";
    out += csv_field(column_key(columns[k]));
  }
  out += "\n";
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) out += ",";
      out += csv_field(cell_text(columns[k], row[k]));
    }
    out += "\n";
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

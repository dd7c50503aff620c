#include "cli/table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// A table's text as it is written: characters gather in a block of their
// own and go to the text a block at a time, so that a cell costs a few
// stores and no call.  Short pieces (numbers, cells copied from another
// buffer, the fill between them) are copied at a fixed length, past their
// end, into the room the block keeps free.
class TextBuffer {
 public:
  static constexpr std::size_t COPY = 48;  // the fixed length of a short copy
  static constexpr std::size_t ROOM = 2 * COPY;

  explicit TextBuffer(std::size_t expected) { text_.reserve(expected); }

  void put(const char* s, std::size_t n) {
    if (used_ + n + ROOM > sizeof block_) {
      flush();
      if (n + ROOM > sizeof block_) {
        text_.append(s, n);
        return;
      }
    }
    std::memcpy(block_ + used_, s, n);
    used_ += n;
  }
  void put(const std::string& s) { put(s.data(), s.size()); }
  void put(char c) {
    if (used_ + ROOM > sizeof block_) flush();
    block_[used_++] = c;
  }
  // n characters from s, where s[0] .. s[COPY - 1] may be read.
  void put_short(const char* s, std::size_t n) {
    if (n > COPY) {
      put(s, n);
      return;
    }
    if (used_ + ROOM > sizeof block_) flush();
    std::memcpy(block_ + used_, s, COPY);
    used_ += n;
  }
  void put_fill(std::size_t n) {
    if (n > COPY) {
      flush();
      text_.append(n, ' ');
      return;
    }
    if (used_ + ROOM > sizeof block_) flush();
    std::memset(block_ + used_, ' ', COPY);
    used_ += n;
  }
  // The number as the column writes it; returns its length.  The fast
  // path's digits go straight from the formatter.
  std::size_t put_number(const Column& c, double x) {
    if (c.style == Column::Style::FIXED && c.decimals >= 0 && c.decimals <= FIXED_TEXT_FAST_DECIMALS &&
        std::fabs(x) < FIXED_TEXT_FAST_LIMIT) {
      static_assert(FIXED_DIGITS_CAPACITY <= COPY);
      char digits[2 * COPY];
      char* const end = digits + COPY;
      const char* first = fixed_digits(x, c.decimals, end);
      const auto n = static_cast<std::size_t>(end - first);
      put_short(first, n);
      return n;
    }
    char text[FIXED_TEXT_CAPACITY];
    const auto n = static_cast<std::size_t>(number_text(c, x, text));
    put(text, n);
    return n;
  }

  std::size_t size() const { return text_.size() + used_; }
  // The last character (size() > 0).
  char back() const { return used_ > 0 ? block_[used_ - 1] : text_.back(); }
  void drop_back() {
    if (used_ > 0) {
      --used_;
    } else {
      text_.pop_back();
    }
  }
  // The text so far followed by COPY blanks, so that a short copy from
  // any of its characters stays inside it.
  const char* padded_data() {
    flush();
    text_.append(COPY, ' ');
    return text_.data();
  }
  std::string take() {
    flush();
    return std::move(text_);
  }

 private:
  void flush() {
    text_.append(block_, used_);
    used_ = 0;
  }

  std::string text_;
  char block_[8192];
  std::size_t used_ = 0;
};

// Characters to reserve for a table: some 20 a cell.
std::size_t expected_size(std::size_t rows, std::size_t columns) { return 4096 + 20 * rows * columns; }

// CSV quoting (RFC 4180): fields with a comma, a quote or a line break are
// quoted, quotes doubled.
bool needs_quotes(const std::string& s) {
  for (const char ch : s) {
    if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') return true;
  }
  return false;
}

void put_csv_field(TextBuffer& out, const std::string& s) {
  if (!needs_quotes(s)) {
    out.put(s);
    return;
  }
  out.put('"');
  for (char ch : s) {
    if (ch == '"') out.put('"');
    out.put(ch);
  }
  out.put('"');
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
                       const std::vector<std::vector<Cell>>& rows, const std::string& stopped_line) {
  // Every cell's text, one after the other, and where each ends.
  TextBuffer cells(expected_size(rows.size(), columns.size()));
  std::vector<std::size_t> ends;
  ends.reserve(rows.size() * columns.size());
  std::vector<std::size_t> width(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) width[k] = header_label(columns[k]).size();
  width[0] += 2;  // the "# " of the header line
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const Cell& cell = row[k];
      std::size_t length = 0;
      if (cell.is_text) {
        cells.put(cell.text);
        length = cell.text.size();
      } else if (!std::isnan(cell.number)) {
        length = cells.put_number(columns[k], cell.number);
      }
      ends.push_back(cells.size());
      if (length > width[k]) width[k] = length;
    }
  }
  TextBuffer out(cells.size() + 2 * rows.size() * columns.size() + 4096);
  for (const auto& [key, value] : notes) out.put("# " + key + ": " + value + "\n");
  // Texts are left-aligned, numbers right-aligned, under their labels.
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const bool left = columns[k].style == Column::Style::TEXT;
    std::string label = header_label(columns[k]);
    if (k == 0) label = "# " + label;
    if (k > 0) out.put("  ", 2);
    out.put(pad(label, width[k], left));
  }
  while (out.size() > 0 && out.back() == ' ') out.drop_back();
  out.put('\n');
  const char* const text = cells.padded_data();
  std::size_t start = 0;
  std::size_t cell = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t line_start = out.size();
    for (std::size_t k = 0; k < columns.size(); ++k, ++cell) {
      if (k > 0) out.put("  ", 2);
      const std::size_t length = ends[cell] - start;
      const std::size_t fill = length < width[k] ? width[k] - length : 0;
      const bool left = columns[k].style == Column::Style::TEXT;
      if (!left) out.put_fill(fill);
      out.put_short(text + start, length);
      if (left) out.put_fill(fill);
      start = ends[cell];
    }
    while (out.size() > line_start && out.back() == ' ') out.drop_back();
    out.put('\n');
  }
  out.put(stopped_line);
  return out.take();
}

std::string csv_table(const std::vector<Column>& columns,
                      const std::vector<std::vector<Cell>>& rows, const std::string& stopped_line) {
  TextBuffer out(expected_size(rows.size(), columns.size()));
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) out.put(',');
    put_csv_field(out, column_key(columns[k]));
  }
  out.put('\n');
  for (const auto& row : rows) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k > 0) out.put(',');
      const Cell& cell = row[k];
      if (cell.is_text) {
        put_csv_field(out, cell.text);
      } else if (!std::isnan(cell.number)) {
        out.put_number(columns[k], cell.number);
      }
    }
    out.put('\n');
  }
  out.put(stopped_line);
  return out.take();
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
    case OutputFormat::CSV: return csv_table(columns_, rows_, stopped_line);
    case OutputFormat::JSON: return json_table(columns_, notes_, rows_, stopped_);
    case OutputFormat::TEXT: break;
  }
  return text_table(columns_, notes_, rows_, stopped_line);
}

bool Table::print(std::FILE* out, OutputFormat format) const {
  const std::string s = to_string(format);
  return std::fwrite(s.data(), 1, s.size(), out) == s.size();
}

}  // namespace apophis

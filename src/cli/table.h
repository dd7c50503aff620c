// One table printed three ways: aligned text, CSV and JSON.
//
// A table has columns (a name, a unit and how its numbers are written) and
// rows of cells, each a number or a text.  The number printed is the one
// stored, rounded to the column's decimals; JSON carries the same rounded
// value as a number (its shortest round-trip form), so the three outputs
// agree digit for digit.  A NaN cell means "no value": blank in text, empty
// in CSV, null in JSON.
//
// Column keys join the name and the unit: "distance" in "km" is
// distance_km, "vx" in "au/day" vx_au_day; a column without a unit is keyed
// by its name.  Text shows "name [unit]" in its header line, which starts
// with '#'; CSV's header line is the keys; JSON is
//   {"notes": {...}, "columns": [{"key", "name", "unit"}...], "rows": [{key: value}...]}
// Notes (key, value texts: the orbit, the model) become "# key: value" lines
// above the text table and the "notes" object of JSON; CSV leaves them out.
//
// A run that stopped before its end says so in every format: its table
// ends with a "# stopped: REASON" line in text and CSV, and JSON carries
// "stopped": "REASON" after its rows (absent when the run is complete).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace apophis {

enum class OutputFormat { TEXT, CSV, JSON };

struct Column {
  enum class Style { FIXED, SCIENTIFIC, TEXT };
  std::string name;
  std::string unit;  // "" for none
  Style style = Style::FIXED;
  int decimals = 3;  // digits after the point (FIXED), of the mantissa (SCIENTIFIC)
};

struct Cell {
  double number = 0.0;
  std::string text;
  bool is_text = false;

  Cell(double x) : number(x) {}  // NOLINT: implicit, so that rows read {x, y, "text"}
  Cell(std::string s) : text(std::move(s)), is_text(true) {}
  Cell(const char* s) : text(s), is_text(true) {}
};

// "distance" + "km" -> "distance_km"; '/' and blanks become '_', other
// characters that are not letters, digits or '_' are dropped.
std::string column_key(const Column& c);

class Table {
 public:
  explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}

  void add_note(std::string key, std::string value);
  // A row must have one cell per column (checked: a wrong count throws
  // std::invalid_argument, a programming error).
  void add_row(std::vector<Cell> cells);

  // The run ended early: the rows are those found before `reason`.
  void set_stopped(std::string reason) { stopped_ = std::move(reason); }

  const std::vector<Column>& columns() const { return columns_; }
  std::size_t row_count() const { return rows_.size(); }
  // The cells as stored (the numbers unrounded), row by row: for callers
  // that hand the table on as data (the Python module) rather than as text.
  const std::vector<std::vector<Cell>>& rows() const { return rows_; }

  std::string to_string(OutputFormat format) const;
  // Writes to_string(format) (not flushed: the caller's flush reports a
  // failure with its reason); false when the write fails.
  bool print(std::FILE* out, OutputFormat format) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::pair<std::string, std::string>> notes_;
  std::vector<std::vector<Cell>> rows_;
  std::string stopped_;  // empty: the run is complete
};

}  // namespace apophis

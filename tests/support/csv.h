// Reading back the programs' CSV: the cells of a line (no quoted fields:
// the tables the tests read have none) and the rows of a text as maps from
// the header's keys.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/project_files.h"

namespace apophis::test_support {

inline std::vector<std::string> csv_cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  if (!line.empty() && line.back() == ',') cells.push_back("");
  return cells;
}

// Rows after the header line, keyed by its cells; a row with another
// number of cells keeps the cells it has (the caller checks the count).
inline std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  const std::vector<std::string> lines = split_lines(text);
  if (lines.empty()) return rows;
  const std::vector<std::string> keys = csv_cells(lines[0]);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> c = csv_cells(lines[k]);
    std::map<std::string, std::string> row;
    for (std::size_t j = 0; j < keys.size() && j < c.size(); ++j) row[keys[j]] = c[j];
    rows.push_back(row);
  }
  return rows;
}

}  // namespace apophis::test_support

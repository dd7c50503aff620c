// The programs' tables: a year of daily rows of propagate's state table
// (a UTC text cell and 16 numbers of 2 to 15 decimals) written as CSV and
// as aligned text, and one number cell through the exact fixed-point
// formatter against snprintf.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/table.h"
#include "common/fixed_text.h"

namespace {

using namespace apophis;

// Builds a table of synthetic rows and times its two text forms, then times one number cell alone
// through two formatters. The cells follow the order of the columns: the time text, the date, six
// state values, six elements, two distances and the magnitude make 17 of each, so a column added
// here needs a cell at the same place. The sine has a period of about 370 rows, so a year covers
// nearly a full cycle and the state values take both signs.
Table daily_table(int rows) {
  std::vector<Column> columns{{"time", "UTC", Column::Style::TEXT, 0},
                              {"time", "TDB JD", Column::Style::FIXED, 9}};
  for (const char* name : {"x", "y", "z", "vx", "vy", "vz"}) columns.push_back({name, "au", Column::Style::FIXED, 15});
  for (const char* name : {"a", "e", "i", "node", "peri", "M"}) columns.push_back({name, "", Column::Style::FIXED, 8});
  columns.push_back({"distance", "au", Column::Style::FIXED, 12});
  columns.push_back({"distance", "km", Column::Style::FIXED, 3});
  columns.push_back({"mag", "", Column::Style::FIXED, 2});
  Table t{columns};
  for (int k = 0; k < rows; ++k) {
    const double s = std::sin(0.017 * k);
    std::vector<Cell> cells{"2029-04-13T21:46:03.123", 2462240.5 + k};
    for (int j = 0; j < 6; ++j) cells.emplace_back(s * (0.7 + 0.1 * j) + 1e-9 * k);
    for (int j = 0; j < 6; ++j) cells.emplace_back(100.0 * s + j + 0.123456789 * k);
    cells.emplace_back(0.1 + 0.05 * s);
    cells.emplace_back(1.5e7 * (1.1 + s));
    cells.emplace_back(20.0 + s);
    t.add_row(std::move(cells));
  }
  return t;
}

void BM_table_csv(benchmark::State& state) {
  const Table t = daily_table(365);
  for (auto _ : state) benchmark::DoNotOptimize(t.to_string(OutputFormat::CSV));
  // Gives the rate in rows per second; 365 has to equal the row count passed to daily_table.
  state.SetItemsProcessed(state.iterations() * 365);
}
BENCHMARK(BM_table_csv)->Unit(benchmark::kMicrosecond);

void BM_table_text(benchmark::State& state) {
  const Table t = daily_table(365);
  for (auto _ : state) benchmark::DoNotOptimize(t.to_string(OutputFormat::TEXT));
  state.SetItemsProcessed(state.iterations() * 365);
}
BENCHMARK(BM_table_text)->Unit(benchmark::kMicrosecond);

void BM_fixed_text_15(benchmark::State& state) {
  char text[FIXED_TEXT_CAPACITY];
  double x = 0.9227220434;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fixed_text(x, 15, text));
    // The step shows in the 13th of the 15 decimals, so successive calls get different numbers:
    // 0.922722043400000, then 0.922722043400100.
    x += 1e-13;
  }
}
BENCHMARK(BM_fixed_text_15);

void BM_snprintf_15(benchmark::State& state) {
  char text[64];
  // Same start and step as in BM_fixed_text_15, so both format the same sequence of values.
  double x = 0.9227220434;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.*f", 15, x));
    x += 1e-13;
  }
}
BENCHMARK(BM_snprintf_15);

}  // namespace

BENCHMARK_MAIN();

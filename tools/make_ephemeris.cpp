// make_ephemeris [DE200-table-dir] [output-path]
//
// Writes the planetary ephemeris file (records of 745 little-endian doubles,
// see src/ephemeris/ephemeris_file.h) from the JPL DE200 ephemeris as the
// casacore measures data hold it.  Defaults: the table of Debian's
// casacore-data-jpl-de200 and ../thouseph/ephtheo.dat (run from the build
// directory).
//
// The DE200 table holds one row per 32-day record:
//   column MJD  double      start of the record, MJD (TDB); rows are 32 days apart
//   column x    double[826] JPL record words 3..826 (the two date words are
//                           not stored): the eleven bodies' blocks in words
//                           3..746, the nutation block (2 components, 10
//                           coefficients, 4 sub-intervals) in 747..826, and
//                           two zero pads.
//   keyword x::Description  int[39]: JPL's pointer table as 3 x 13 values,
//                           the start words (counting the two date words),
//                           coefficients per component and sub-intervals
//                           for the eleven bodies, the nutation and the
//                           librations (absent, all 0).
//   table keywords          MJD0 = first start - dMJD, dMJD = 32, the DE200
//                           constants (AU in km, EMRAT, GMs, ...).
// The bodies are JPL's targets 1..11 in our body order: Mercury, Venus,
// Earth-Moon barycentre, Mars ... Pluto, geocentric Moon, Sun; coefficients
// in km, J2000 equator and equinox.
//
// Mapping, row r -> record r of the file:
//   word 1          = MJD(r) + 2400000.5   (JD, TDB)
//   word w, 2..745  = x[w - 2]             (JPL word w + 1)
// so our COEF_START[b] is JPL's start word minus one, which is checked
// against the Description keyword before anything is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <casacore/casa/Arrays/Array.h>
#include <casacore/tables/Tables/ArrayColumn.h>
#include <casacore/tables/Tables/ScalarColumn.h>
#include <casacore/tables/Tables/Table.h>
#include <casacore/tables/Tables/TableColumn.h>
#include <casacore/tables/Tables/TableDesc.h>
#include <casacore/tables/Tables/TableLock.h>
#include <casacore/tables/Tables/TableRecord.h>

#include "common/common.h"
#include "ephemeris/ephemeris_file.h"

namespace {

using apophis::BODY_COUNT;
using apophis::COEF_COUNT;
using apophis::COEF_START;
using apophis::RECORD_BYTES;
using apophis::RECORD_SPAN_DAYS;
using apophis::RECORD_WORDS;
using apophis::SUBINTERVAL_DAYS;

constexpr const char* DEFAULT_TABLE = "/usr/share/casacore/data/ephemerides/DE200";
constexpr int JPL_ITEMS = 13;          // 11 bodies, nutation, librations
constexpr int COEF_WORDS = RECORD_WORDS - 1;  // 744 coefficients per record

bool fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

bool check_column(const casacore::TableDesc& desc, const char* name, bool array,
                  std::string& error) {
  if (!desc.isColumn(name)) return fail(error, std::string("no column ") + name);
  const casacore::ColumnDesc& col = desc.columnDesc(name);
  if (col.dataType() != casacore::TpDouble || col.isArray() != array) {
    return fail(error, std::string("column ") + name + " is not a double " +
                           (array ? "array" : "scalar"));
  }
  return true;
}

// JPL's pointer table must describe exactly the blocks our reader expects.
bool check_layout(const casacore::Table& table, std::string& error) {
  const casacore::TableRecord& kw = casacore::TableColumn(table, "x").keywordSet();
  if (!kw.isDefined("Description")) return fail(error, "column x has no Description keyword");
  const std::vector<int> d = kw.asArrayInt("Description").tovector();
  if (d.size() != 3 * JPL_ITEMS) {
    return fail(error, "x::Description has " + std::to_string(d.size()) + " values, not 39");
  }
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const int start = d[b - 1];
    const int count = d[JPL_ITEMS + b - 1];
    const int subintervals = d[2 * JPL_ITEMS + b - 1];
    if (start != COEF_START[b] + 1 || count != COEF_COUNT[b] ||
        subintervals * SUBINTERVAL_DAYS[b] != 32) {
      return fail(error, "body " + std::to_string(b) + " has start word " + std::to_string(start) +
                             ", " + std::to_string(count) + " coefficients, " +
                             std::to_string(subintervals) +
                             " sub-intervals in the table; the file format needs " +
                             std::to_string(COEF_START[b] + 1) + ", " +
                             std::to_string(COEF_COUNT[b]) + ", " +
                             std::to_string(32 / SUBINTERVAL_DAYS[b]));
    }
  }
  if (table.keywordSet().isDefined("dMJD")) {
    const double step = table.keywordSet().asDouble("dMJD");
    if (step != RECORD_SPAN_DAYS) {
      return fail(error, "the table's records are " + std::to_string(step) + " days long, not 32");
    }
  }
  return true;
}

// Reads the table into `records` (rows x 745 words, word 1 already the JD).
bool read_table(const char* dir, std::vector<double>& records, std::string& error) {
  try {
    // Read-only and without locking: the system's data directory is not ours
    // to write a lock file into.
    const casacore::Table table(dir, casacore::TableLock(casacore::TableLock::NoLocking),
                                casacore::Table::Old);
    const casacore::TableDesc& desc = table.tableDesc();
    if (!check_column(desc, "MJD", false, error) || !check_column(desc, "x", true, error) ||
        !check_layout(table, error)) {
      return false;
    }
    const auto rows = static_cast<std::int64_t>(table.nrow());
    if (rows == 0) return fail(error, "the table has no rows");
    if (rows > INT_MAX / RECORD_BYTES) {
      return fail(error, "the table has " + std::to_string(rows) +
                             " rows, more than the reader's 32-bit offsets can address");
    }

    const casacore::ScalarColumn<double> mjd(table, "MJD");
    const casacore::ArrayColumn<double> x(table, "x");
    records.assign(static_cast<std::size_t>(rows) * RECORD_WORDS, 0.0);
    double previous = 0.0;
    for (std::int64_t r = 0; r < rows; ++r) {
      const auto row = static_cast<casacore::rownr_t>(r);
      const double start = mjd(row);
      if (!std::isfinite(start)) return fail(error, "row " + std::to_string(r) + ": MJD not finite");
      if (r > 0 && start - previous != RECORD_SPAN_DAYS) {
        return fail(error, "row " + std::to_string(r) + " starts at MJD " + std::to_string(start) +
                               ", not 32 days after the row before (" + std::to_string(previous) +
                               ")");
      }
      previous = start;

      const std::vector<double> coef = x(row).tovector();
      if (coef.size() < static_cast<std::size_t>(COEF_WORDS)) {
        return fail(error, "row " + std::to_string(r) + " holds " + std::to_string(coef.size()) +
                               " values, fewer than the 744 coefficients of the bodies");
      }
      double* rec = &records[static_cast<std::size_t>(r) * RECORD_WORDS];
      rec[0] = start + apophis::MJD_TO_JD;
      for (int i = 0; i < COEF_WORDS; ++i) {
        if (!std::isfinite(coef[static_cast<std::size_t>(i)])) {
          return fail(error, "row " + std::to_string(r) + ": coefficient " + std::to_string(i) +
                                 " not finite");
        }
        rec[1 + i] = coef[static_cast<std::size_t>(i)];
      }
    }
    return true;
  } catch (const std::exception& e) {
    // casacore reports a missing or malformed table by throwing.
    return fail(error, std::string("cannot read the table ") + dir + ": " + e.what());
  }
}

bool write_all(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void put_le(double v, unsigned char* out) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<unsigned char>(bits & 0xffu);
    bits >>= 8;
  }
}

std::string errno_text() { return std::strerror(errno); }

// Writes to a temporary name beside the target and renames only a complete,
// synced file of the right size, so the target is either old or whole.
bool write_file(const std::string& path, const std::vector<double>& records, std::string& error) {
  std::string tmp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(error, "cannot create a temporary file beside " + path + ": " + errno_text());

  bool ok = true;
  std::vector<unsigned char> buf(static_cast<std::size_t>(RECORD_BYTES));
  const std::size_t rows = records.size() / RECORD_WORDS;
  for (std::size_t r = 0; ok && r < rows; ++r) {
    for (int w = 0; w < RECORD_WORDS; ++w) {
      put_le(records[r * RECORD_WORDS + static_cast<std::size_t>(w)], &buf[8 * static_cast<std::size_t>(w)]);
    }
    if (!write_all(fd, buf.data(), buf.size())) {
      ok = fail(error, "cannot write " + tmp + ": " + errno_text());
    }
  }
  // mkstemp makes the file private; the ephemeris is for every user of the tree.
  if (ok && ::fchmod(fd, 0644) != 0) ok = fail(error, "cannot set the mode of " + tmp + ": " + errno_text());
  if (ok && ::fsync(fd) != 0) ok = fail(error, "cannot sync " + tmp + ": " + errno_text());
  if (ok) {
    struct stat st {};
    const auto expected = static_cast<off_t>(rows) * RECORD_BYTES;
    if (::fstat(fd, &st) != 0) {
      ok = fail(error, "cannot stat " + tmp + ": " + errno_text());
    } else if (st.st_size != expected) {
      ok = fail(error, tmp + " has " + std::to_string(st.st_size) + " bytes, expected " +
                           std::to_string(expected));
    }
  }
  if (::close(fd) != 0 && ok) ok = fail(error, "cannot close " + tmp + ": " + errno_text());
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = fail(error, "cannot rename " + tmp + " to " + path + ": " + errno_text());
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }

  // Make the rename itself durable.
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0) {
    std::fprintf(stderr, "make_ephemeris: warning: cannot sync the directory %s: %s\n", dir.c_str(),
                 errno_text().c_str());
  }
  if (dfd >= 0) ::close(dfd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 || (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::fprintf(stderr, "usage: make_ephemeris [DE200-table-dir] [output-path]\n"
                         "  defaults: %s and %s\n", DEFAULT_TABLE, apophis::EPHEMERIS_PATH);
    return 2;
  }
  const char* table_dir = argc > 1 ? argv[1] : DEFAULT_TABLE;
  const std::string out = argc > 2 ? argv[2] : apophis::EPHEMERIS_PATH;

  std::vector<double> records;
  std::string error;
  if (!read_table(table_dir, records, error) || !write_file(out, records, error)) {
    std::fprintf(stderr, "make_ephemeris: %s\n", error.c_str());
    return 1;
  }
  const std::size_t rows = records.size() / RECORD_WORDS;
  const double first = records[0] - apophis::MJD_TO_JD;
  const double last = records[(rows - 1) * RECORD_WORDS] - apophis::MJD_TO_JD;
  std::printf("wrote %s: %zu records of %d bytes, MJD %.1f to %.1f (TDB)\n", out.c_str(), rows,
              RECORD_BYTES, first, last + RECORD_SPAN_DAYS);
  return 0;
}

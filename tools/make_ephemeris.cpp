// make_ephemeris [DE200-table-dir] [output-path]
// make_ephemeris --table DE200|DE405|<table-dir> [--out <path>]
//
// The first form writes the seed's planetary ephemeris file (records of 745
// little-endian doubles, see src/ephemeris/ephemeris_file.h) from the JPL
// DE200 ephemeris as the casacore measures data hold it.  Defaults: the
// table of Debian's casacore-data-jpl-de200 and ../thouseph/ephtheo.dat
// (run from the build directory).
//
// The second form writes the self-describing file of any such DE table
// (src/ephemeris/ephemeris_format.h), by default ../thouseph/de<N>.eph; see
// read_eph_table below.  It refuses a table whose records would fail the
// reader's checks, and prints the largest jump of a body's position at a
// record border that it found.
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
#include <csignal>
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

#include <CLI/CLI.hpp>

#include "common/common.h"
#include "common/text_file.h"
#include "ephemeris/ephemeris_file.h"
#include "ephemeris/ephemeris_format.h"
#include "ephemeris/record_integrity.h"

namespace {

using apophis::BODY_COUNT;
using apophis::COEF_COUNT;
using apophis::COEF_START;
using apophis::RECORD_BYTES;
using apophis::RECORD_SPAN_DAYS;
using apophis::RECORD_WORDS;
using apophis::SUBINTERVAL_DAYS;

constexpr const char* TABLE_ROOT = "/usr/share/casacore/data/ephemerides";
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
// An output that exists must be a regular file: the rename would replace a
// device node, a FIFO or a directory's entry (as root, /dev/null itself),
// or turn a symbolic link into a file instead of writing where it points.
bool output_replaceable(const std::string& path, std::string& error) {
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) != 0 || S_ISREG(existing.st_mode)) return true;
  const char* what = S_ISLNK(existing.st_mode) ? "a symbolic link"
                                               : apophis::file_type_name(existing.st_mode);
  return fail(error, path + " exists and is " + std::string(what) +
                         ", not a regular file: it is left as it is (give another output)");
}

bool write_file(const std::string& path, const std::vector<double>& records, std::string& error,
                const std::vector<unsigned char>& header = {}, int record_words = RECORD_WORDS) {
  if (!output_replaceable(path, error)) return false;
  std::string tmp = path + ".tmpXXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(error, "cannot create a temporary file beside " + path + ": " + errno_text());

  bool ok = true;
  if (!header.empty() && !write_all(fd, header.data(), header.size())) {
    ok = fail(error, "cannot write " + tmp + ": " + errno_text());
  }
  const auto words = static_cast<std::size_t>(record_words);
  std::vector<unsigned char> buf(8 * words);
  const std::size_t rows = records.size() / words;
  for (std::size_t r = 0; ok && r < rows; ++r) {
    for (std::size_t w = 0; w < words; ++w) put_le(records[r * words + w], &buf[8 * w]);
    if (!write_all(fd, buf.data(), buf.size())) {
      ok = fail(error, "cannot write " + tmp + ": " + errno_text());
    }
  }
  // mkstemp makes the file private; the ephemeris is for every user of the tree.
  if (ok && ::fchmod(fd, 0644) != 0) ok = fail(error, "cannot set the mode of " + tmp + ": " + errno_text());
  if (ok && ::fsync(fd) != 0) ok = fail(error, "cannot sync " + tmp + ": " + errno_text());
  if (ok) {
    struct stat st {};
    const auto expected =
        static_cast<off_t>(header.size()) + static_cast<off_t>(rows * buf.size());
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


// --- The self-describing file (src/ephemeris/ephemeris_format.h) ---------
//
// From any DE table of the same kind (DE200, DE405): the layout comes from
// x::Description (JPL's start words, which count the two date words from 1,
// become our 0-based words; coefficients; sub-intervals), the constants from
// the table's keywords, the records from the rows with both date words put
// back: word 0 = MJD + 2400000.5, word 1 = word 0 + dMJD, words 2.. = x.

namespace fmt = apophis::eph_format;
namespace integrity = apophis::record_integrity;

bool keyword(const casacore::TableRecord& kw, const char* name, double& value, std::string& error) {
  if (!kw.isDefined(name)) return fail(error, std::string("the table has no keyword ") + name);
  value = kw.asDouble(name);
  return true;
}

// DE403 onwards are tied to the ICRF (DE405 within a few mas); DE200 and
// DE202 are on the dynamical equator and equinox of J2000, about 20 mas off.
bool frame_is_icrf(int de_number) { return de_number >= 403; }

bool read_header(const casacore::Table& table, std::size_t x_words, fmt::Header& h,
                 std::string& error) {
  const casacore::TableRecord& kw = table.keywordSet();
  double de = 0.0;
  double span = 0.0;
  fmt::TableConstants& c = h.constants;
  if (!keyword(kw, "DENUM", de, error) || !keyword(kw, "dMJD", span, error) ||
      !keyword(kw, "AU", c.au_km, error) || !keyword(kw, "EMRAT", c.emrat, error) ||
      !keyword(kw, "CLIGHT", c.c_km_s, error) || !keyword(kw, "RE", c.re_km, error) ||
      !keyword(kw, "J2E", c.j2, error) || !keyword(kw, "J3E", c.j3, error) ||
      !keyword(kw, "J4E", c.j4, error)) {
    return false;
  }
  const char* const gm_names[10] = {"GM1", "GM2", "GMB", "GM4", "GM5", "GM6", "GM7", "GM8", "GM9", "GMS"};
  for (std::size_t i = 0; i < 10; ++i) {
    if (!keyword(kw, gm_names[i], c.gm[i], error)) return false;
  }
  if (!(de >= 1.0 && de < 10000.0 && de == std::floor(de))) {
    return fail(error, "DENUM " + std::to_string(de) + " is not a DE number");
  }
  h.de_number = static_cast<std::int32_t>(de);
  h.flags = frame_is_icrf(h.de_number) ? fmt::FLAG_ICRF : 0u;
  h.span_days = span;
  h.label = kw.isDefined("VS_TYPE") ? std::string(kw.asString("VS_TYPE")) : "DE" + std::to_string(h.de_number);
  if (x_words + 2 > fmt::MAX_RECORD_WORDS) {
    return fail(error, "rows of " + std::to_string(x_words) + " words, more than the format's " +
                           std::to_string(fmt::MAX_RECORD_WORDS - 2));
  }
  h.record_words = static_cast<std::uint32_t>(x_words + 2);

  const casacore::TableRecord& xkw = casacore::TableColumn(table, "x").keywordSet();
  if (!xkw.isDefined("Description")) return fail(error, "column x has no Description keyword");
  const std::vector<int> d = xkw.asArrayInt("Description").tovector();
  if (d.size() != 3 * JPL_ITEMS) {
    return fail(error, "x::Description has " + std::to_string(d.size()) + " values, not 39");
  }
  for (int k = 0; k < fmt::LAYOUT_ITEMS; ++k) {
    const int start = d[static_cast<std::size_t>(k)];
    const int count = d[static_cast<std::size_t>(JPL_ITEMS + k)];
    const int subintervals = d[static_cast<std::size_t>(2 * JPL_ITEMS + k)];
    if (start == 0 && count == 0 && subintervals == 0) continue;  // absent (DE200's librations)
    if (start < 1 || count < 0 || subintervals < 0) {
      return fail(error, "x::Description: item " + std::to_string(k + 1) + " has start " +
                             std::to_string(start) + ", " + std::to_string(count) +
                             " coefficients, " + std::to_string(subintervals) + " sub-intervals");
    }
    fmt::LayoutItem& it = h.layout[static_cast<std::size_t>(k)];
    it.start_word = static_cast<std::uint32_t>(start - 1);
    it.coefficients = static_cast<std::uint32_t>(count);
    it.subintervals = static_cast<std::uint32_t>(subintervals);
    it.components = k == fmt::NUTATIONS ? 2u : 3u;
  }
  return true;
}

bool read_eph_table(const std::string& dir, fmt::Header& h, std::vector<double>& records,
                    std::string& error) {
  try {
    const casacore::Table table(dir, casacore::TableLock(casacore::TableLock::NoLocking),
                                casacore::Table::Old);
    const casacore::TableDesc& desc = table.tableDesc();
    if (!check_column(desc, "MJD", false, error) || !check_column(desc, "x", true, error)) return false;
    const auto rows = static_cast<std::uint64_t>(table.nrow());
    if (rows == 0) return fail(error, "the table has no rows");
    const casacore::ScalarColumn<double> mjd(table, "MJD");
    const casacore::ArrayColumn<double> x(table, "x");
    const std::size_t x_words = x(0).tovector().size();
    if (!read_header(table, x_words, h, error)) return false;
    const std::size_t words = h.record_words;

    h.first_jd = mjd(0) + apophis::MJD_TO_JD;
    h.record_count = rows;
    h.last_jd = h.first_jd + h.span_days * static_cast<double>(rows);
    records.assign(rows * words, 0.0);
    for (std::uint64_t r = 0; r < rows; ++r) {
      const auto row = static_cast<casacore::rownr_t>(r);
      const std::vector<double> coef = x(row).tovector();
      if (coef.size() != x_words) {
        return fail(error, "row " + std::to_string(r) + " holds " + std::to_string(coef.size()) +
                               " values, row 0 " + std::to_string(x_words));
      }
      double* rec = &records[r * words];
      rec[0] = mjd(row) + apophis::MJD_TO_JD;
      rec[1] = rec[0] + h.span_days;
      std::copy(coef.begin(), coef.end(), rec + 2);
    }
  } catch (const std::exception& e) {
    return fail(error, "cannot read the table " + dir + ": " + e.what());
  }

  // The header and every record must pass the reader's own checks: a table
  // that would be refused is not written.
  const std::array<unsigned char, fmt::HEADER_BYTES> bytes = fmt::encode_header(h);
  fmt::Header back;
  std::string why;
  if (!fmt::decode_header(bytes.data(), bytes.size(), back, why)) return fail(error, "header: " + why);
  const std::size_t words = h.record_words;
  double worst = 0.0;
  std::uint64_t worst_at = 0;
  for (std::uint64_t r = 0; r < h.record_count; ++r) {
    const double* rec = &records[r * words];
    integrity::Finding f = integrity::check_record(rec, h, r);
    double gap = 0.0;
    if (f.fault == integrity::Fault::none && r + 1 < h.record_count) {
      f = integrity::check_join(rec, rec + words, h, integrity::JOIN_TOLERANCE_KM, &gap);
    }
    if (f.fault != integrity::Fault::none) return fail(error, integrity::describe(f, r, rec[0]));
    if (gap > worst) {
      worst = gap;
      worst_at = r;
    }
  }
  std::printf("largest jump of a body's position at a record border: %.3g km (after record %llu)\n",
              worst, static_cast<unsigned long long>(worst_at));
  return true;
}

}  // namespace

constexpr int EXIT_USAGE_ERROR = 1;
constexpr int EXIT_TABLE_UNUSABLE = 2;
constexpr int EXIT_WRITE_FAILED = 5;

int main(int argc, char** argv) {
  CLI::App app{
      "Converts a JPL DE table of casacore's measures data into an ephemeris file.\n"
      "Without --table: the seed's headerless file (default ../thouseph/ephtheo.dat) from DE200.\n"
      "With --table: the self-describing file (header with layout, constants, coverage).",
      "make_ephemeris"};
  std::string legacy_table = DEFAULT_TABLE;
  std::string legacy_out = apophis::EPHEMERIS_PATH;
  std::string table;
  std::string out;
  app.add_option("table-dir", legacy_table, "DE200 table directory of the headerless file")
      ->capture_default_str();
  app.add_option("output", legacy_out, "the headerless file to write")->capture_default_str();
  app.add_option("--table", table,
                 "DE200, DE405 (Debian's tables in " + std::string(TABLE_ROOT) +
                     ") or a table directory: write the self-describing file");
  app.add_option("--out", out, "the self-describing file (default ../thouseph/de<N>.eph)");
  app.footer(
      "\nExit status:\n"
      "  0    the file is written\n"
      "  1    a wrong option or value\n"
      "  2    the table cannot be read\n"
      "  5    the file cannot be written (it is then left as it was), or an output that\n"
      "       exists and is not a regular file\n");
  // A file-size limit makes the write fail with EFBIG, reported, instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    app.parse(argc, argv);
    for (int k = 1; k < argc; ++k) {
      if (argv[k][0] == '\0') throw CLI::ValidationError("an empty argument: give a value");
    }
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    if (code == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout))) return EXIT_WRITE_FAILED;
    return code == 0 ? 0 : EXIT_USAGE_ERROR;
  }
  if (!out.empty() && table.empty()) {
    std::fprintf(stderr, "make_ephemeris: --out needs --table\n");
    return EXIT_USAGE_ERROR;
  }
  if (!table.empty() && (app.count("table-dir") > 0 || app.count("output") > 0)) {
    std::fprintf(stderr, "make_ephemeris: --table takes no positional arguments; use --out\n");
    return EXIT_USAGE_ERROR;
  }

  std::string error;
  if (!table.empty()) {
    const bool named = table.find('/') == std::string::npos;
    const std::string dir = named ? std::string(TABLE_ROOT) + "/" + table : table;
    fmt::Header h;
    std::vector<double> records;
    if (!out.empty() && !output_replaceable(out, error)) {
      std::fprintf(stderr, "make_ephemeris: %s\n", error.c_str());
      return EXIT_WRITE_FAILED;
    }
    if (!read_eph_table(dir, h, records, error)) {
      std::fprintf(stderr, "make_ephemeris: %s: %s\n", dir.c_str(), error.c_str());
      return EXIT_TABLE_UNUSABLE;
    }
    if (out.empty()) out = "../thouseph/de" + std::to_string(h.de_number) + ".eph";
    const std::array<unsigned char, fmt::HEADER_BYTES> bytes = fmt::encode_header(h);
    if (!write_file(out, records, error, std::vector<unsigned char>(bytes.begin(), bytes.end()),
                    static_cast<int>(h.record_words))) {
      std::fprintf(stderr, "make_ephemeris: %s\n", error.c_str());
      return EXIT_WRITE_FAILED;
    }
    std::printf("wrote %s: DE%d (%s), %llu records of %u words, JD %.1f to %.1f (TDB)\n", out.c_str(),
                h.de_number, (h.flags & fmt::FLAG_ICRF) != 0 ? "ICRF" : "not ICRF",
                static_cast<unsigned long long>(h.record_count), h.record_words, h.first_jd, h.last_jd);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : EXIT_WRITE_FAILED;
  }

  const char* table_dir = legacy_table.c_str();
  std::vector<double> records;
  if (!output_replaceable(legacy_out, error)) {
    std::fprintf(stderr, "make_ephemeris: %s\n", error.c_str());
    return EXIT_WRITE_FAILED;
  }
  if (!read_table(table_dir, records, error)) {
    std::fprintf(stderr, "make_ephemeris: %s\n", error.c_str());
    return EXIT_TABLE_UNUSABLE;
  }
  if (!write_file(legacy_out, records, error)) {
    std::fprintf(stderr, "make_ephemeris: %s\n", error.c_str());
    return EXIT_WRITE_FAILED;
  }
  const std::size_t rows = records.size() / RECORD_WORDS;
  const double first = records[0] - apophis::MJD_TO_JD;
  const double last = records[(rows - 1) * RECORD_WORDS] - apophis::MJD_TO_JD;
  std::printf("wrote %s: %zu records of %d bytes, MJD %.1f to %.1f (TDB)\n", legacy_out.c_str(), rows,
              RECORD_BYTES, first, last + RECORD_SPAN_DAYS);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : EXIT_WRITE_FAILED;
}

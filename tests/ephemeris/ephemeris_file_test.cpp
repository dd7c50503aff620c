// The ephemeris reader on small files written here: opening and its status
// codes, record selection and the one-record cache, and the faults counted
// after opening.  The mass constants are checked against modern GMs.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ephemeris/ephemeris_file.h"
#include "synthetic_ephemeris.h"

namespace apophis {
namespace {

using test::consecutive_records;
using test::EphemerisFileTest;
using test::FileRecord;
using test::record_at;
using test::write_records;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Record k carries word w = 1000 k + w, so the record in memory names itself.
void mark(FileRecord& r, int k) {
  for (int w = 2; w <= RECORD_WORDS; ++w) r.words[w - 1] = 1000.0 * k + w;
}

// Scripted seeks and reads: count the calls, fail the n-th one, or deliver
// at most `chunk` bytes per read.
struct IoScript {
  int reads = 0;
  int seeks = 0;
  int fail_read = 0;  // 1-based call number, 0 = none
  ssize_t fail_read_result = 0;
  int fail_read_errno = 0;
  int fail_seek = 0;
  std::size_t chunk = 0;
};
IoScript io;

ssize_t scripted_read(int fd, void* buffer, std::size_t bytes) {
  ++io.reads;
  if (io.reads == io.fail_read) {
    errno = io.fail_read_errno;
    return io.fail_read_result;
  }
  if (io.chunk != 0 && bytes > io.chunk) bytes = io.chunk;
  return ::read(fd, buffer, bytes);
}

off_t scripted_lseek(int fd, off_t offset, int whence) {
  ++io.seeks;
  if (io.seeks == io.fail_seek) {
    errno = EIO;
    return -1;
  }
  return ::lseek(fd, offset, whence);
}

int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class ReaderTest : public EphemerisFileTest {
 protected:
  void SetUp() override {
    EphemerisFileTest::SetUp();
    io = IoScript{};
  }
  void script_io() {
    ephemeris_read = scripted_read;
    ephemeris_lseek = scripted_lseek;
  }
  // Three marked records from MJD 50000: coverage 50000 to 50096.
  int open_three() { return open_records(consecutive_records(50000.0, 3, mark)); }

  void expect_record(int k) {
    EXPECT_EQ(ephemeris.cached_offset, k * RECORD_BYTES);
    EXPECT_EQ(ephemeris.current_record[0], 50000.0 + 32.0 * k);
    EXPECT_EQ(ephemeris.current_record[1], 1000.0 * k + 2);
    EXPECT_EQ(ephemeris.current_record[RECORD_WORDS - 1], 1000.0 * k + RECORD_WORDS);
  }
};

TEST_F(ReaderTest, OpeningLearnsCoverageAndKeepsTheFirstRecord) {
  ASSERT_EQ(open_three(), EPH_OK);
  EXPECT_EQ(ephemeris.record_size, RECORD_BYTES);
  EXPECT_EQ(ephemeris.coverage_start, 50000.0);
  EXPECT_EQ(ephemeris.coverage_end, 50096.0);
  EXPECT_EQ(ephemeris.last_record_offset, 2 * RECORD_BYTES);
  EXPECT_GT(ephemeris.ephemeris_fd, 2);
  EXPECT_TRUE(ephemeris.record_valid);
  EXPECT_TRUE(ephemeris_healthy());
  expect_record(0);
}

TEST_F(ReaderTest, OpeningWithoutAPathUsesTheFixedRelativeName) {
  // Run from a directory whose parent has no thouseph/ephtheo.dat, then one.
  struct BackToCwd {
    std::filesystem::path cwd = std::filesystem::current_path();
    ~BackToCwd() { std::filesystem::current_path(cwd); }
  } back;
  std::filesystem::create_directory(path("run"));
  std::filesystem::current_path(path("run"));
  EXPECT_EQ(open_ephemeris(), EPH_CANNOT_OPEN);
  std::filesystem::create_directory(path("thouseph"));
  ASSERT_TRUE(write_records(path("thouseph/ephtheo.dat"), consecutive_records(50000.0, 3, mark)));
  EXPECT_EQ(open_ephemeris(), EPH_OK);
  EXPECT_EQ(ephemeris.coverage_end, 50096.0);
}

// Requests in order, with the record that must be in memory after each and
// the number of record reads since opening.
TEST_F(ReaderTest, SelectsTheRecordHoldingTheTimeAndReadsOnlyOnAChange) {
  ASSERT_EQ(open_three(), EPH_OK);
  script_io();
  struct Case {
    double t;
    int record;
    int reads;
  };
  const Case cases[] = {
      {50000.0, 0, 0},      // coverage_start: the record read at opening
      {50031.999, 0, 0},    // same record, no read
      {50032.0, 1, 1},      // exactly 32 days on: record 1, not record 0
      {50063.5, 1, 1},      // same record again
      {50064.0, 2, 2},      // 64 days: record 2
      {50096.0, 2, 2},      // coverage_end: the last record, already in memory
      {50010.0, 0, 3},      // back to the first
      {50010.5, 0, 3},
      {50095.9999, 2, 4},
      {50032.0 - 1e-9, 0, 5},  // just before the border: record 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t);
    load_ephemeris_record(c.t);
    EXPECT_EQ(io.reads, c.reads);
    expect_record(c.record);
  }
  EXPECT_TRUE(ephemeris_healthy());
}

// The report's record beside the integrator's, in a run's order at a
// border: the report follows the integrator a little behind, so its record
// comes from the integrator's (no read) and neither evicts the other.  A
// read that follows the one before in the file needs no seek.
TEST_F(ReaderTest, TheReportsRecordKeepsTheIntegratorsInMemory) {
  ASSERT_EQ(open_records(consecutive_records(50000.0, 4, mark)), EPH_OK);
  script_io();
  enum Who { INTEGRATOR, REPORT };
  struct Case {
    Who who;
    double t;
    int record;  // in that one's slot afterwards
    int reads;   // since opening
    int seeks;
  };
  const Case cases[] = {
      {REPORT, 50010.0, 0, 0, 0},      // the integrator's record 0, copied
      {INTEGRATOR, 50033.0, 1, 1, 1},  // the file is at its end after opening: a seek
      {REPORT, 50031.0, 0, 1, 1},      // still in the report's slot
      {INTEGRATOR, 50034.0, 1, 1, 1},  // not evicted by the report
      {REPORT, 50032.5, 1, 1, 1},      // the report moves on: copied again
      {INTEGRATOR, 50070.0, 2, 2, 1},  // the next in the file: no seek
      {INTEGRATOR, 50100.0, 3, 3, 1},
      {REPORT, 50070.0, 2, 4, 2},      // neither holds it: read into the report's slot
      {INTEGRATOR, 50127.0, 3, 4, 2},
      {REPORT, 50128.0, 3, 4, 2},      // coverage_end: the last record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.who == REPORT ? "report" : "integrator") << " at " << c.t);
    if (c.who == REPORT) {
      const RecordSlot& slot = load_report_record(c.t);
      EXPECT_TRUE(slot.valid);
      EXPECT_EQ(slot.offset, c.record * RECORD_BYTES);
      EXPECT_EQ(slot.record[0], 50000.0 + 32.0 * c.record);
      EXPECT_EQ(slot.record[1], 1000.0 * c.record + 2);
      EXPECT_EQ(slot.record[RECORD_WORDS - 1], 1000.0 * c.record + RECORD_WORDS);
    } else {
      load_ephemeris_record(c.t);
      EXPECT_EQ(ephemeris.cached_offset, c.record * RECORD_BYTES);
      EXPECT_EQ(ephemeris.current_record[1], 1000.0 * c.record + 2);
    }
    EXPECT_EQ(io.reads, c.reads);
    EXPECT_EQ(io.seeks, c.seeks);
  }
  EXPECT_TRUE(ephemeris_healthy());
}

// The report's requests fail as the integrator's do: outside the coverage
// counted with no I/O, a failing read counted with its time and reason and
// tried again at the next request; without an open file, no coverage.
TEST_F(ReaderTest, TheReportsRecordCountsItsFaultsAsTheIntegratorsDoes) {
  ASSERT_EQ(open_three(), EPH_OK);
  script_io();
  EXPECT_FALSE(load_report_record(50096.0 + 1e-9).valid);
  EXPECT_FALSE(load_report_record(NaN).valid);
  EXPECT_EQ(io.reads + io.seeks, 0);
  EXPECT_EQ(ephemeris.out_of_coverage_count, 2);
  EXPECT_EQ(ephemeris.first_out_of_coverage, 50096.0 + 1e-9);
  clear_ephemeris_faults();

  io.fail_read = 1;
  io.fail_read_errno = EIO;
  io.fail_read_result = -1;
  EXPECT_FALSE(load_report_record(50070.0).valid);
  EXPECT_EQ(ephemeris.read_failure_count, 1);
  EXPECT_EQ(ephemeris.first_read_failure, 50070.0);
  EXPECT_STREQ(ephemeris_reason(), "reading record 2 failed: Input/output error");
  EXPECT_FALSE(ephemeris_healthy());
  const RecordSlot& again = load_report_record(50071.0);
  EXPECT_TRUE(again.valid);
  EXPECT_EQ(again.record[1], 1000.0 * 2 + 2);
  EXPECT_EQ(io.reads, 2);
  EXPECT_EQ(ephemeris.read_failure_count, 1);
  close_file();

  ephemeris = EphemerisReader{};
  io = IoScript{};
  EXPECT_FALSE(load_report_record(5.0).valid);
  EXPECT_EQ(io.reads + io.seeks, 0);
  EXPECT_EQ(ephemeris.out_of_coverage_count, 1);
}

TEST_F(ReaderTest, SingleRecordFileNeedsNoReadAfterOpening) {
  ASSERT_EQ(open_records(consecutive_records(60000.0, 1, mark)), EPH_OK);
  EXPECT_EQ(ephemeris.coverage_start, 60000.0);
  EXPECT_EQ(ephemeris.coverage_end, 60032.0);
  EXPECT_EQ(ephemeris.last_record_offset, 0);
  script_io();
  for (double t : {60000.0, 60016.0, 60032.0}) load_ephemeris_record(t);
  EXPECT_EQ(io.reads, 0);
  EXPECT_EQ(ephemeris.cached_offset, 0);
  EXPECT_TRUE(ephemeris_healthy());
}

TEST_F(ReaderTest, WordOneInMemoryIsTheFileJulianDateLessTheMjdOffset) {
  // A start that is not a whole MJD, so that every read has to convert.
  const double jd0 = 2451545.25;
  std::vector<FileRecord> records;
  for (int k = 0; k < 3; ++k) {
    records.emplace_back();
    records.back().words[0] = jd0 + 32.0 * k;
  }
  ASSERT_EQ(open_records(records), EPH_OK);
  EXPECT_EQ(ephemeris.current_record[0], jd0 - 2400000.5);
  EXPECT_EQ(ephemeris.coverage_start, 51544.75);
  EXPECT_EQ(ephemeris.coverage_end, jd0 + 64.0 - 2400000.5 + 32.0);
  for (int k : {2, 1, 0, 2}) {
    load_ephemeris_record(51544.75 + 32.0 * k + 3.0);
    EXPECT_EQ(ephemeris.current_record[0], (jd0 + 32.0 * k) - 2400000.5) << "record " << k;
  }
}

TEST_F(ReaderTest, TimesOutsideTheCoverageAreCountedAndChangeNothing) {
  ASSERT_EQ(open_three(), EPH_OK);
  load_ephemeris_record(50040.0);
  const EphemerisRecord before = ephemeris.current_record;
  script_io();
  const double outside[] = {50000.0 - 1e-9, 50096.0 + 1e-9, NaN, INF, -INF, 1e300, -1e300, 0.0};
  for (double t : outside) {
    SCOPED_TRACE(testing::Message() << "t = " << t);
    load_ephemeris_record(t);
    EXPECT_EQ(ephemeris.cached_offset, RECORD_BYTES);
    EXPECT_TRUE(ephemeris.current_record == before);
  }
  EXPECT_EQ(io.reads, 0);
  EXPECT_EQ(io.seeks, 0);
  EXPECT_EQ(ephemeris.out_of_coverage_count, 8);
  EXPECT_EQ(ephemeris.first_out_of_coverage, 50000.0 - 1e-9);
  EXPECT_EQ(ephemeris.read_failure_count, 0);
  EXPECT_TRUE(ephemeris.record_valid);
  EXPECT_FALSE(ephemeris_healthy());

  clear_ephemeris_faults();
  EXPECT_TRUE(ephemeris_healthy());
  EXPECT_EQ(ephemeris.out_of_coverage_count, 0);
  EXPECT_EQ(ephemeris.first_out_of_coverage, 0.0);
  load_ephemeris_record(NaN);
  EXPECT_TRUE(std::isnan(ephemeris.first_out_of_coverage));
}

TEST_F(ReaderTest, WithoutAnOpenFileEveryRequestFails) {
  // The zero state before any opening, and the state a failed opening leaves.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "never opened" : "opening failed");
    ephemeris = EphemerisReader{};
    if (attempt == 1) {
      ASSERT_EQ(open_ephemeris(path("missing.dat").c_str()), EPH_CANNOT_OPEN);
    }
    script_io();
    io = IoScript{};
    for (double t : {0.0, -0.0, 5.0}) load_ephemeris_record(t);
    EXPECT_EQ(io.reads + io.seeks, 0);
    EXPECT_EQ(ephemeris.out_of_coverage_count, 3);
    EXPECT_EQ(ephemeris.first_out_of_coverage, 0.0);
    EXPECT_FALSE(ephemeris_healthy());
    clear_ephemeris_faults();
    EXPECT_FALSE(ephemeris_healthy()) << "no record was ever read";
  }
}

// A failing seek or read while selecting: counted, the record marked
// invalid, the cached offset left alone, and the next request tries again.
TEST_F(ReaderTest, FailedReadDuringSelectionIsCountedAndRetried) {
  struct Case {
    const char* what;
    IoScript script;  // counts from the first call after opening
  };
  const Case cases[] = {
      {"read error", {0, 0, 1, -1, EIO, 0, 0}},
      {"end of file", {0, 0, 1, 0, 0, 0, 0}},
      {"short read", {0, 0, 2, 0, 0, 0, 100}},
      {"seek error", {0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(open_three(), EPH_OK);
    script_io();
    io = c.script;
    load_ephemeris_record(50040.0);
    EXPECT_EQ(ephemeris.read_failure_count, 1);
    EXPECT_EQ(ephemeris.first_read_failure, 50040.0);
    EXPECT_FALSE(ephemeris.record_valid);
    EXPECT_EQ(ephemeris.cached_offset, 0);
    EXPECT_FALSE(ephemeris_healthy());

    // The same failure again, later: counted, the first time kept.
    if (c.script.fail_read != 0) io.fail_read = io.reads + c.script.fail_read;
    if (c.script.fail_seek != 0) io.fail_seek = io.seeks + c.script.fail_seek;
    load_ephemeris_record(50070.0);
    EXPECT_EQ(ephemeris.read_failure_count, 2);
    EXPECT_EQ(ephemeris.first_read_failure, 50040.0);
    EXPECT_EQ(ephemeris.cached_offset, 0);

    // Back to the record that was in memory: its buffer may hold part of
    // the failed read, so it is read again.
    io.chunk = 0;
    const int reads = io.reads;
    load_ephemeris_record(50001.0);
    EXPECT_EQ(io.reads, reads + 1);
    EXPECT_TRUE(ephemeris.record_valid);
    expect_record(0);
    load_ephemeris_record(50040.0);
    expect_record(1);
    EXPECT_EQ(ephemeris.read_failure_count, 2);
    EXPECT_EQ(ephemeris.first_read_failure, 50040.0);
    EXPECT_FALSE(ephemeris_healthy()) << "faults stay until cleared";
    clear_ephemeris_faults();
    EXPECT_TRUE(ephemeris_healthy());
    close_file();
  }
}

TEST_F(ReaderTest, RecordThatDoesNotStartWhereItsIndexSaysIsAFault) {
  // Ends consistent with four records, but the third starts 6 days late:
  // refused at opening, with the record and both dates named.
  std::vector<FileRecord> records = consecutive_records(50000.0, 4, mark);
  records[2].words[0] = 50070.0 + MJD_TO_JD;
  EXPECT_EQ(open_records(records), EPH_BAD_RECORD);
  EXPECT_STREQ(ephemeris_reason(), "record 2 starts at JD 2450070.50000000, expected JD 2450064.50000000");
  EXPECT_EQ(ephemeris.ephemeris_fd, -1);

  // The same damage done after a sound opening is caught when the record
  // is read, and a sound record is read again afterwards.
  records[2].words[0] = 50064.0 + MJD_TO_JD;
  ASSERT_EQ(open_records(records, "later.dat"), EPH_OK);
  records[2].words[0] = 50064.0 + 1e-7 + MJD_TO_JD;
  ASSERT_TRUE(write_records(path("later.dat"), records));
  load_ephemeris_record(50066.0);
  EXPECT_EQ(ephemeris.read_failure_count, 1);
  EXPECT_FALSE(ephemeris.record_valid);
  EXPECT_EQ(ephemeris.cached_offset, 0);
  EXPECT_STREQ(ephemeris_reason(), "record 2 starts at JD 2450064.50000010, expected JD 2450064.50000000");
  load_ephemeris_record(50100.0);
  EXPECT_TRUE(ephemeris.record_valid);
  EXPECT_EQ(ephemeris.cached_offset, 3 * RECORD_BYTES);

  // A word that is not a number is found when its record is read for use.
  records[2].words[0] = 50064.0 + MJD_TO_JD;
  records[2].words[COEF_START[SUN] + 7] = INF;
  ASSERT_TRUE(write_records(path("later.dat"), records));
  load_ephemeris_record(50066.0);
  EXPECT_EQ(ephemeris.read_failure_count, 2);
  EXPECT_FALSE(ephemeris.record_valid);
  EXPECT_STREQ(ephemeris_reason(),
               "record 2 (from JD 2450064.50000000): a coefficient of the Sun (word 709) is not a finite number");
  close_file();
}

// Every way opening can fail, on real files or through scripted I/O.  After
// a failure the descriptor is closed and nothing of the file is kept.
TEST_F(ReaderTest, OpeningFailuresGiveTheirStatusAndLeaveNoState) {
  const auto three = [] { return consecutive_records(50000.0, 3, mark); };
  const auto starts = [](std::vector<double> mjd) {
    std::vector<FileRecord> r;
    for (double t : mjd) r.push_back(record_at(t));
    return r;
  };
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;  // writes the file; false: none
    IoScript script;
    int status;
    const char* reason = "";  // a part of ephemeris_reason() after the failure
  };
  const Case cases[] = {
      {"missing file", [](const std::string&) { return false; }, {}, EPH_CANNOT_OPEN, "No such file or directory"},
      {"symbolic link loop", [](const std::string& p) { return ::symlink(p.c_str(), p.c_str()) == 0; }, {},
       EPH_CANNOT_OPEN, "Too many levels of symbolic links"},
      {"over-long name", [](const std::string&) { return false; }, {}, EPH_CANNOT_OPEN, "File name too long"},
      {"empty file", [](const std::string& p) { return write_records(p, {}); }, {}, EPH_SEEK_LAST_FAILED},
      {"shorter than a record", [](const std::string& p) { return write_records(p, {}, RECORD_BYTES - 1); }, {},
       EPH_SEEK_LAST_FAILED},
      {"one byte over two records", [&](const std::string& p) { return write_records(p, three(), 1); }, {},
       EPH_SIZE_NOT_RECORDS},
      {"a record short of the last", [&](const std::string& p) { return write_records(p, three(), RECORD_BYTES - 8); },
       {}, EPH_SIZE_NOT_RECORDS},
      {"last record no data", [&](const std::string& p) { return write_records(p, three()); },
       {0, 0, 1, 0, 0, 0, 0}, EPH_READ_LAST_FAILED},
      {"last record read error", [&](const std::string& p) { return write_records(p, three()); },
       {0, 0, 1, -1, EIO, 0, 0}, EPH_READ_LAST_FAILED},
      {"last record short", [&](const std::string& p) { return write_records(p, three()); },
       {0, 0, 2, 0, 0, 0, 1000}, EPH_READ_LAST_FAILED},
      {"seek to start fails", [&](const std::string& p) { return write_records(p, three()); },
       {0, 0, 0, 0, 0, 2, 0}, EPH_SEEK_FIRST_FAILED},
      {"first record no data", [&](const std::string& p) { return write_records(p, three()); },
       {0, 0, 2, 0, 0, 0, 0}, EPH_READ_FIRST_FAILED},
      {"first record short", [&](const std::string& p) { return write_records(p, three()); },
       {0, 0, 9, 0, 0, 0, 1000}, EPH_READ_FIRST_FAILED},
      {"last start a day late", [&](const std::string& p) { return write_records(p, starts({50000, 50032, 50065})); },
       {}, EPH_SPAN_MISMATCH},
      {"a record missing", [&](const std::string& p) { return write_records(p, starts({50000, 50032, 50096})); }, {},
       EPH_SPAN_MISMATCH},
      {"records in reverse", [&](const std::string& p) { return write_records(p, starts({50064, 50032, 50000})); },
       {}, EPH_SPAN_MISMATCH},
      {"first start NaN", [&](const std::string& p) { return write_records(p, starts({NaN, 50032, 50064})); }, {},
       EPH_SPAN_MISMATCH},
      {"last start infinite", [&](const std::string& p) { return write_records(p, starts({50000, 50032, INF})); },
       {}, EPH_SPAN_MISMATCH},
      {"all zero words", [&](const std::string& p) { return write_records(p, std::vector<FileRecord>(3)); }, {},
       EPH_SPAN_MISMATCH},
      // The converter writes exact dates: not even a rounding is forgiven.
      {"last start off by 1e-7 day", [&](const std::string& p) { return write_records(p, starts({50000, 50032, 50064 + 1e-7})); },
       {}, EPH_SPAN_MISMATCH, "the last record starts at JD 2450064.50000010, expected JD 2450064.50000000"},
      {"middle start off by 1e-7 day", [&](const std::string& p) { return write_records(p, starts({50000, 50032 + 1e-7, 50064})); },
       {}, EPH_BAD_RECORD, "record 1 starts at JD 2450032.50000010, expected JD 2450032.50000000"},
      // The first record is used at once; the others are checked word by
      // word when they are read (below).
      {"a coefficient of the first record not a number", [&](const std::string& p) {
         auto r = three();
         r[0].words[COEF_START[5] + 3] = NaN;
         return write_records(p, r); }, {}, EPH_BAD_RECORD,
       "record 0 (from JD 2450000.50000000): a coefficient of Jupiter (word 306) is not a finite number"},
      {"a directory", [](const std::string& p) { return std::filesystem::create_directory(p); }, {},
       EPH_NOT_REGULAR_FILE, "is a directory"},
      // Opening must not wait for a writer that never comes.
      {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, {}, EPH_NOT_REGULAR_FILE,
       "FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = std::string(c.what) == "over-long name" ? path(std::string(300, 'x').c_str()) : path(c.what);
    if (c.make) c.make(p);
    io = c.script;
    ephemeris_read = c.script.fail_read || c.script.chunk ? scripted_read : ::read;
    ephemeris_lseek = c.script.fail_seek ? scripted_lseek : ::lseek;
    const int fds = open_descriptors();
    EXPECT_EQ(open_ephemeris(p.c_str()), c.status);
    EXPECT_NE(std::string(ephemeris_reason()).find(c.reason), std::string::npos) << ephemeris_reason();
    if (c.status == EPH_OK) {
      close_file();
      continue;
    }
    EXPECT_EQ(open_descriptors(), fds) << "descriptor left open";
    EXPECT_EQ(ephemeris.ephemeris_fd, -1);
    EXPECT_EQ(ephemeris.record_size, RECORD_BYTES);
    EXPECT_FALSE(ephemeris.record_valid);
    EXPECT_EQ(ephemeris.coverage_start, 0.0);
    EXPECT_EQ(ephemeris.coverage_end, 0.0);
    EXPECT_EQ(ephemeris.last_record_offset, 0);
    EXPECT_FALSE(ephemeris_healthy());
  }
}

TEST_F(ReaderTest, ReadsSplitIntoPiecesOrInterruptedStillDeliverWholeRecords) {
  const IoScript scripts[] = {
      {0, 0, 0, 0, 0, 0, 1000},      // at most 1000 bytes per call
      {0, 0, 1, -1, EINTR, 0, 0},    // first call interrupted by a signal
      {0, 0, 3, -1, EINTR, 0, 7},    // both, mid-record
  };
  for (const IoScript& s : scripts) {
    io = s;
    script_io();
    ASSERT_EQ(open_three(), EPH_OK);
    expect_record(0);
    EXPECT_EQ(ephemeris.coverage_end, 50096.0);
    load_ephemeris_record(50080.0);
    expect_record(2);
    EXPECT_TRUE(ephemeris_healthy());
    close_file();
  }
}

// Byte offsets are ints: a file whose size does not fit is refused, the
// largest whole number of records that does fit is not.  Sparse files, so
// no disk space is used.
TEST_F(ReaderTest, FileTooLargeForIntOffsetsIsRefused) {
  const long fits = std::numeric_limits<int>::max() / RECORD_BYTES;  // records
  struct Case {
    long records;
    int status;
  };
  for (const Case c : {Case{fits + 1, EPH_TOO_LARGE}, Case{fits, EPH_SPAN_MISMATCH}}) {
    SCOPED_TRACE(testing::Message() << c.records << " records");
    const std::string p = path("sparse.dat");
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(c.records) * RECORD_BYTES) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "this file system cannot hold a sparse file of 2 GB";
    // All-zero records: a file of this size that is not refused for its
    // size fails later, on its (zero) start times.
    EXPECT_EQ(open_ephemeris(p.c_str()), c.status);
    EXPECT_EQ(ephemeris.ephemeris_fd, -1);
    std::filesystem::remove(p);
  }
}

// Independent peers for the mass table: GMs of DE430 (km^3/s^2; planets
// with their satellites).  The table's IAU 1976 mass ratios differ from
// them by up to 3e-5 for the major planets, 3e-8 for the Earth and 2e-10
// for the Sun (the Gaussian constant with this AU), and by 0.25 to 4.5 per
// cent for Uranus, Neptune and Pluto, whose masses were revised since; each
// tolerance is about three times that difference.
TEST(MassConstants, GravitationalParametersMatchModernValues) {
  init_body_gm();
  EXPECT_EQ(body_gm[SUN], GAUSS_K * GAUSS_K);
  struct Case {
    int body;
    double gm_km3_s2;
    double rel_tol;
  };
  const Case cases[] = {
      {MERCURY, 22031.78, 5e-5},   {VENUS, 324858.592, 2e-6},     {EARTH, 398600.435436, 1e-7},
      {MARS, 42828.375214, 1e-5},  {JUPITER, 126712764.8, 5e-6},  {SATURN, 37940585.2, 1e-4},
      {URANUS, 5794548.6, 8e-3},   {NEPTUNE, 6836527.10058, 1.5e-2}, {PLUTO, 977.0, 0.15},
      {MOON, 4902.800066, 1e-6},   {SUN, 132712440041.9394, 1e-9},
  };
  const double au3_per_day2 = AU_KM * AU_KM * AU_KM / (SECONDS_PER_DAY * SECONDS_PER_DAY);
  for (const Case& c : cases) {
    const double expected = c.gm_km3_s2 / au3_per_day2;
    EXPECT_NEAR(body_gm[c.body] / expected, 1.0, c.rel_tol) << "body " << c.body;
  }
}

}  // namespace
}  // namespace apophis

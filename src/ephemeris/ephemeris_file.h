// The Chebyshev ephemeris file, its one-record cache and the mass constants.
// The file has no header: records of 5960 bytes, each 745 little-endian
// doubles covering 32 days.  Word 1 is the record's start (a JD in the file,
// an MJD in memory), words 2..745 the coefficients of bodies 1..11.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>

#include "common/common.h"
#include "ephemeris/record_layout.h"

namespace apophis {

// Sun's mass over the body's mass; entry 3 is the Earth alone.
constexpr BodyTable<double> MASS_RATIO = {0.0,     6023600.0, 408523.5, 332946.0379476187,
                                          3098710.0, 1047.35,  3498.0,   22960.0,
                                          19314.0, 130000000.0, 27068708.748904165, 1.0};

constexpr const char* EPHEMERIS_PATH = "../thouseph/ephtheo.dat";

// open_ephemeris status codes.
constexpr int EPH_OK = 0;
constexpr int EPH_CANNOT_OPEN = -10;
constexpr int EPH_SEEK_LAST_FAILED = -11;  // also: file shorter than one record
constexpr int EPH_READ_LAST_FAILED = -12;  // no data, or a short read
constexpr int EPH_SIZE_NOT_RECORDS = -13;  // size not a whole number of records
constexpr int EPH_TOO_LARGE = -14;         // offsets would not fit the reader's int
constexpr int EPH_SEEK_FIRST_FAILED = -21;
constexpr int EPH_READ_FIRST_FAILED = -22;
constexpr int EPH_SPAN_MISMATCH = -23;  // first/last starts disagree with the record count
constexpr int EPH_NOT_REGULAR_FILE = -15;  // a directory, FIFO, device or socket
constexpr int EPH_BAD_RECORD = -24;  // a record is unreadable or not sound (see below)

// A sound file: each record starts exactly 32 days after the one before
// (the converter writes exact Julian Dates), every word is finite, and each
// body's series joins the next record's without a jump.  DE200's worst join
// is 3.8e-6 km (Neptune; rounding of the sums); a jump of a metre is far
// beyond that, and far below any damage that would show in the report.
// Opening checks every record's start and join (a refusal: EPH_BAD_RECORD);
// a record's words are checked for finiteness when it is read for use (a
// read failure, counted like an I/O error).
constexpr double JOIN_TOLERANCE_KM = 1e-3;

// A record in memory besides the integrator's: the report's (see
// load_report_record).
struct RecordSlot {
  int offset = -1;     // of the record held, -1 for none
  bool valid = false;  // read and checked
  EphemerisRecord record{};
  PairedRecord paired{};
};

// The reader's module state: one instance, zero before open_ephemeris.
struct EphemerisReader {
  int ephemeris_fd = 0;
  int record_size = 0;
  double coverage_start = 0.0;  // MJD (TDB), start of the first record
  double coverage_end = 0.0;    // MJD (TDB), start of the last record + 32
  int last_record_offset = 0;
  int cached_offset = 0;
  EphemerisRecord current_record{};
  PairedRecord paired_record{};  // current_record rearranged, see PairedRecord
  // Faults found after opening.  The record in memory does not hold the
  // requested time after any of these, and positions computed then have no
  // meaning; the driver reads them after every step.
  bool record_valid = false;       // a record was read and checked
  long out_of_coverage_count = 0;  // requests outside [coverage_start, coverage_end]
  double first_out_of_coverage = 0.0;
  long read_failure_count = 0;  // failing seek or short read in record selection
  double first_read_failure = 0.0;
  // Why opening or the last record read failed, in plain words (empty after
  // a success): the system's error text, or what is wrong with the file.
  char reason[256] = {};
  // The descriptor's position after the last read, -1 when unknown: a read
  // there needs no seek first.
  long long file_position = -1;
  RecordSlot report;
};
extern EphemerisReader ephemeris;

extern BodyTable<double> body_gm;  // AU^3/day^2, filled by init_body_gm

int open_ephemeris();
int open_ephemeris(const char* path);
void load_ephemeris_record(double t);
// The record holding t in the report's slot, so that the report's requests
// (the Earth each day, often just behind the integrator at a record's
// border) and the integrator's do not evict each other.  It is taken from
// the integrator's record when that holds it, read otherwise.  Faults are
// counted as for load_ephemeris_record: a time outside the coverage leaves
// the slot as it was, a failed read leaves it without a valid record.
const RecordSlot& load_report_record(double t);
void init_body_gm();
// True when no request since opening fell outside the coverage or failed to read.
bool ephemeris_healthy();
// ephemeris.reason: why the last opening or record read failed.
const char* ephemeris_reason();
void clear_ephemeris_faults();

// Every seek and read of the reader goes through these two pointers, which
// hold ::lseek and ::read; a test may swap in its own to count reads or to
// make a seek or a read fail.
using EphemerisSeekFn = off_t (*)(int fd, off_t offset, int whence);
using EphemerisReadFn = ssize_t (*)(int fd, void* buffer, std::size_t bytes);
extern EphemerisSeekFn ephemeris_lseek;
extern EphemerisReadFn ephemeris_read;

// True in every program: opening checks that each body's series joins the
// next record's.  Tests of the evaluation on synthetic records that are
// discontinuous by design (a record per test case) turn it off.
extern bool ephemeris_check_joins;

}  // namespace apophis

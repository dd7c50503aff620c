// The Chebyshev ephemeris file, its one-record cache and the mass constants.
// The file has no header: records of 5960 bytes, each 745 little-endian
// doubles covering 32 days.  Word 1 is the record's start (a JD in the file,
// an MJD in memory), words 2..745 the coefficients of bodies 1..11.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>

#include "common/common.h"

namespace apophis {

constexpr int RECORD_WORDS = 745;
constexpr int RECORD_BYTES = 8 * RECORD_WORDS;  // 5960
constexpr double RECORD_SPAN_DAYS = 32.0;

// Stored 0-based: word w of the file format is current_record[w - 1].
using EphemerisRecord = std::array<double, RECORD_WORDS>;

// Where each body's block starts (word number), its coefficients per
// component, and its sub-interval length in days.
constexpr BodyTable<int> COEF_START = {0, 2, 146, 182, 272, 302, 329, 353, 377, 395, 413, 701};
constexpr BodyTable<int> COEF_COUNT = {0, 12, 12, 15, 10, 9, 8, 8, 6, 6, 12, 15};
constexpr BodyTable<int> SUBINTERVAL_DAYS = {0, 8, 32, 16, 32, 32, 32, 32, 32, 32, 4, 32};

// Sun's mass over the body's mass; entry 3 is the Earth alone.
constexpr BodyTable<double> MASS_RATIO = {0.0,     6023600.0, 408523.5, 332946.0379476187,
                                          3098710.0, 1047.35,  3498.0,   22960.0,
                                          19314.0, 130000000.0, 27068708.748904165, 1.0};

// The record in memory once more, rearranged for evaluating every body at
// one time (all_body_positions): in each body's block and sub-interval the x
// and y coefficients of each degree side by side, (x_0, y_0, x_1, y_1, ...),
// then the z coefficients.  The bodies with a single 32-day sub-interval
// all share one tau, and go in pairs for z as well: the body of a pair with
// more coefficients (Z_PARTNER[b] != 0) holds both z series interleaved,
// (zA_0, zB_0, zA_1, zB_1, ..., then the rest of its own), and its partner
// holds no z.  Every group starts on an even word, so that with 16-byte
// alignment one SSE2 load takes a pair.  The reader rebuilds it from
// current_record whenever it reads a record.
constexpr BodyTable<int> Z_PARTNER = {0, 0, 0, 0, JUPITER, 0, URANUS, 0, PLUTO, 0, 0, VENUS};
constexpr bool holds_no_z(int b) {
  for (int lead = 1; lead <= BODY_COUNT; ++lead) {
    if (Z_PARTNER[lead] == b) return true;
  }
  return false;
}
constexpr int z_words(int b) {
  if (holds_no_z(b)) return 0;
  return COEF_COUNT[b] + (Z_PARTNER[b] != 0 ? COEF_COUNT[Z_PARTNER[b]] : 0);
}
constexpr int paired_stride(int b) { return (2 * COEF_COUNT[b] + z_words(b) + 1) / 2 * 2; }
constexpr BodyTable<int> PAIRED_START = [] {
  BodyTable<int> start{};
  int word = 0;
  for (int b = 1; b <= BODY_COUNT; ++b) {
    start[b] = word;
    word += 32 / SUBINTERVAL_DAYS[b] * paired_stride(b);
  }
  return start;
}();
constexpr int PAIRED_WORDS =
    PAIRED_START[SUN] + 32 / SUBINTERVAL_DAYS[SUN] * paired_stride(SUN);
static_assert([] {
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const int partner = Z_PARTNER[b];
    if (partner != 0 && (SUBINTERVAL_DAYS[b] != 32 || SUBINTERVAL_DAYS[partner] != 32 ||
                         COEF_COUNT[partner] > COEF_COUNT[b])) {
      return false;
    }
  }
  return true;
}(), "z pairs: two single-sub-interval bodies, the one with more coefficients leading");
struct PairedRecord {
  alignas(16) std::array<double, PAIRED_WORDS> words;
};
void pair_record(const EphemerisRecord& record, PairedRecord& paired);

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
};
extern EphemerisReader ephemeris;

extern BodyTable<double> body_gm;  // AU^3/day^2, filled by init_body_gm

int open_ephemeris();
int open_ephemeris(const char* path);
void load_ephemeris_record(double t);
void init_body_gm();
// True when no request since opening fell outside the coverage or failed to read.
bool ephemeris_healthy();
void clear_ephemeris_faults();

// Every seek and read of the reader goes through these two pointers, which
// hold ::lseek and ::read; a test may swap in its own to count reads or to
// make a seek or a read fail.
using EphemerisSeekFn = off_t (*)(int fd, off_t offset, int whence);
using EphemerisReadFn = ssize_t (*)(int fd, void* buffer, std::size_t bytes);
extern EphemerisSeekFn ephemeris_lseek;
extern EphemerisReadFn ephemeris_read;

}  // namespace apophis

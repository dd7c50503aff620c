#include "ephemeris/ephemeris_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ephemeris/record_checks.h"

namespace apophis {

EphemerisReader ephemeris;
BodyTable<double> body_gm{};
EphemerisSeekFn ephemeris_lseek = ::lseek;
EphemerisReadFn ephemeris_read = ::read;
bool ephemeris_check_joins = true;

namespace {

// Chunk of the scan that checks every record at opening.
constexpr int SCAN_RECORDS = 8;
double scan_buffer[SCAN_RECORDS * RECORD_WORDS];
double scan_previous[RECORD_WORDS];

constexpr const char* BODY_NAME[BODY_COUNT + 1] = {
    "",       "Mercury", "Venus",  "the Earth-Moon barycentre", "Mars", "Jupiter", "Saturn",
    "Uranus", "Neptune", "Pluto", "the Moon (geocentric)",     "the Sun"};

constexpr SeriesLayout body_layout(int b) {
  return SeriesLayout{COEF_START[b], COEF_COUNT[b], 32 / SUBINTERVAL_DAYS[b], 3};
}

__attribute__((format(printf, 1, 2))) void set_reason(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(ephemeris.reason, sizeof ephemeris.reason, format, args);
  va_end(args);
}

void from_little_endian(double* words, std::size_t count) {
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t k = 0; k < count; ++k) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &words[k], sizeof bits);
      std::uint64_t swapped = 0;
      for (int i = 0; i < 8; ++i) {
        swapped = (swapped << 8) | (bits & 0xffu);
        bits >>= 8;
      }
      std::memcpy(&words[k], &swapped, sizeof swapped);
    }
  }
}

// Reads count whole words at the current file position.  A short read (end
// of file first) fails like an error, with errno 0: half a record is no
// record.
bool read_words(int fd, double* words, std::size_t count) {
  auto* p = reinterpret_cast<unsigned char*>(words);
  std::size_t left = count * sizeof(double);
  while (left > 0) {
    const ssize_t got = ephemeris_read(fd, p, left);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    p += got;
    left -= static_cast<std::size_t>(got);
  }
  from_little_endian(words, count);
  return true;
}

bool read_record(int fd, EphemerisRecord& record) {
  return read_words(fd, record.data(), RECORD_WORDS);
}

const char* read_error_text() {
  return errno == 0 ? "the file ends inside it" : std::strerror(errno);
}

int give_up(int status) {
  if (ephemeris.ephemeris_fd >= 0) ::close(ephemeris.ephemeris_fd);
  char reason[sizeof ephemeris.reason];
  std::memcpy(reason, ephemeris.reason, sizeof reason);
  ephemeris = EphemerisReader{};
  std::memcpy(ephemeris.reason, reason, sizeof reason);
  ephemeris.ephemeris_fd = -1;  // never a descriptor that someone may close later
  ephemeris.record_size = RECORD_BYTES;
  return status;
}

bool record_starts_on_time(const double* words, int k) {
  const EphemerisReader& e = ephemeris;
  if (words[0] - MJD_TO_JD == e.coverage_start + RECORD_SPAN_DAYS * k) return true;
  set_reason("record %d starts at JD %.8f, expected JD %.8f", k, words[0],
             e.coverage_start + RECORD_SPAN_DAYS * k + MJD_TO_JD);
  return false;
}

bool record_is_finite(const double* words, int k) {
  int bad_word = 0;
  if (record_words_finite(words, RECORD_WORDS, bad_word)) return true;
  int body = BODY_COUNT;
  while (body > 1 && COEF_START[body] > bad_word) --body;
  set_reason("record %d (from JD %.8f): a coefficient of %s (word %d) is not a finite number", k,
             words[0], BODY_NAME[body], bad_word);
  return false;
}

// Record k as the file holds it (word 1 a JD), as a record that is used
// must be: its start where its index puts it and every word finite.
bool record_is_sound(const double* words, int k) {
  return record_starts_on_time(words, k) && record_is_finite(words, k);
}

// Each body's series at the start of record k against the end of the one
// before.  A word that is not finite anywhere in the two ends makes the
// jump NaN; it is then named as such.
bool record_joins(const double* words, int k, const double* previous) {
  // Every body's jump first, each with its layout a constant of the code.
  double jumps[BODY_COUNT + 1];
#pragma GCC unroll 11
  for (int b = 1; b <= BODY_COUNT; ++b) jumps[b] = join_mismatch(previous, words, body_layout(b));
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const double jump = jumps[b];
    if (!(jump <= JOIN_TOLERANCE_KM)) {
      if (!record_is_finite(previous, k - 1) || !record_is_finite(words, k)) return false;
      set_reason("record %d (from JD %.8f): the position of %s jumps by %.6g km from the end of "
                 "record %d, where a sound file joins within %g km",
                 k, words[0], BODY_NAME[b], jump, k - 1, JOIN_TOLERANCE_KM);
      return false;
    }
  }
  return true;
}

// Every record after the first, in file order: its start, and its join
// with the one before.  The file position is just past the first record.
// (Every word of a record is checked when the record is read for use.)
bool scan_records(int fd, int records, const EphemerisRecord& first_in_file) {
  std::memcpy(scan_previous, first_in_file.data(), sizeof scan_previous);
  for (int k = 1; k < records;) {
    const int chunk = std::min(SCAN_RECORDS, records - k);
    if (!read_words(fd, scan_buffer, static_cast<std::size_t>(chunk) * RECORD_WORDS)) {
      set_reason("reading records %d to %d failed: %s", k, k + chunk - 1, read_error_text());
      return false;
    }
    // Within a chunk the record before is the chunk's own; only the last is
    // kept for the next chunk.
    const double* previous = scan_previous;
    for (int j = 0; j < chunk; ++j, ++k) {
      const double* words = &scan_buffer[static_cast<std::size_t>(j) * RECORD_WORDS];
      if (!record_starts_on_time(words, k)) return false;
      if (ephemeris_check_joins && !record_joins(words, k, previous)) return false;
      previous = words;
    }
    std::memcpy(scan_previous, previous, sizeof scan_previous);
  }
  return true;
}

void note_out_of_coverage(double t) {
  if (ephemeris.out_of_coverage_count == 0) ephemeris.first_out_of_coverage = t;
  ++ephemeris.out_of_coverage_count;
}

void note_read_failure(double t) {
  if (ephemeris.read_failure_count == 0) ephemeris.first_read_failure = t;
  ++ephemeris.read_failure_count;
  ephemeris.record_valid = false;
}

// Reads and checks record `offset` into record and paired; false, with the
// failure counted, when that fails.
bool read_checked_record(double t, int offset, EphemerisRecord& record, PairedRecord& paired) {
  EphemerisReader& e = ephemeris;
  const int index = offset / e.record_size;
  if (offset != e.file_position) {
    e.file_position = -1;
    if (ephemeris_lseek(e.ephemeris_fd, offset, SEEK_SET) != offset) {
      set_reason("seeking to record %d failed: %s", index, std::strerror(errno));
      note_read_failure(t);
      return false;
    }
  }
  e.file_position = -1;
  if (!read_record(e.ephemeris_fd, record)) {
    set_reason("reading record %d failed: %s", index, read_error_text());
    note_read_failure(t);
    return false;
  }
  e.file_position = static_cast<long long>(offset) + e.record_size;
  // Its start and joins were checked at opening; its words are checked
  // now, and its start again, in case the file changed since.
  if (!record_is_sound(record.data(), index)) {
    note_read_failure(t);
    return false;
  }
  record[0] = record[0] - MJD_TO_JD;
  pair_record(record, paired);
  return true;
}

// The rare path of record selection: a record to read, or no record at all.
void read_selected_record(double t, int offset) {
  EphemerisReader& e = ephemeris;
  if (e.ephemeris_fd < 0 || e.record_size == 0) {
    // Nothing was ever opened: there is no coverage, whatever the zeros say.
    note_out_of_coverage(t);
    return;
  }
  if (!read_checked_record(t, offset, e.current_record, e.paired_record)) return;
  e.cached_offset = offset;
  e.record_valid = true;
}

// The offset of the record that holds t, or -1 (counted) outside the
// coverage.
int record_offset_for(double t) {
  EphemerisReader& e = ephemeris;
  // Both bounds belong to the coverage; written so that NaN falls outside.
  if (!(t >= e.coverage_start && t <= e.coverage_end)) {
    note_out_of_coverage(t);
    return -1;
  }
  // t - coverage_start >= 0 here, where the conversion's truncation is the
  // floor.
  const int index = static_cast<int>((t - e.coverage_start) * 0.03125);
  int offset = index * e.record_size;
  // coverage_end itself gives the index one past the last record.
  if (offset > e.last_record_offset) offset = e.last_record_offset;
  return offset;
}

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) return "is a FIFO (named pipe), not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

}  // namespace

int open_ephemeris() { return open_ephemeris(EPHEMERIS_PATH); }

int open_ephemeris(const char* path) {
  EphemerisReader& e = ephemeris;
  e = EphemerisReader{};  // a new file: no coverage and no faults yet
  e.ephemeris_fd = -1;
  e.record_size = RECORD_BYTES;

  // Without blocking: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    set_reason("%s", std::strerror(errno));
    return give_up(EPH_CANNOT_OPEN);
  }
  e.ephemeris_fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    set_reason("%s", std::strerror(errno));
    return give_up(EPH_CANNOT_OPEN);
  }
  if (!S_ISREG(st.st_mode)) {
    set_reason("%s", file_kind(st.st_mode));
    return give_up(EPH_NOT_REGULAR_FILE);
  }
  const auto size = static_cast<long long>(st.st_size);

  // The last record: its start gives the end of the coverage, its offset
  // the number of records.
  const off_t last = ephemeris_lseek(fd, -RECORD_BYTES, SEEK_END);
  if (last < 0) {
    if (size < RECORD_BYTES) {
      set_reason("size %lld bytes is shorter than one %d-byte record", size, RECORD_BYTES);
    } else {
      set_reason("seeking to the last record failed: %s", std::strerror(errno));
    }
    return give_up(EPH_SEEK_LAST_FAILED);
  }
  // Offsets up to the file size (the index of coverage_end) must fit an int.
  if (last > static_cast<off_t>(INT_MAX - RECORD_BYTES)) {
    set_reason("size %lld bytes is more than the reader's limit of %d bytes",
               static_cast<long long>(last) + RECORD_BYTES, INT_MAX / RECORD_BYTES * RECORD_BYTES);
    return give_up(EPH_TOO_LARGE);
  }
  if (last % RECORD_BYTES != 0) {
    set_reason("size %lld bytes is not a whole number of %d-byte records",
               static_cast<long long>(last) + RECORD_BYTES, RECORD_BYTES);
    return give_up(EPH_SIZE_NOT_RECORDS);
  }
  if (!read_record(fd, e.current_record)) {
    set_reason("reading the last record failed: %s", read_error_text());
    return give_up(EPH_READ_LAST_FAILED);
  }
  const double last_start_jd = e.current_record[0];
  e.current_record[0] = e.current_record[0] - MJD_TO_JD;
  const double last_start = e.current_record[0];
  e.coverage_end = e.current_record[0] + RECORD_SPAN_DAYS;
  e.last_record_offset = static_cast<int>(last);

  if (ephemeris_lseek(fd, 0, SEEK_SET) != 0) {
    set_reason("seeking to the first record failed: %s", std::strerror(errno));
    return give_up(EPH_SEEK_FIRST_FAILED);
  }
  if (!read_record(fd, e.current_record)) {
    set_reason("reading the first record failed: %s", read_error_text());
    return give_up(EPH_READ_FIRST_FAILED);
  }
  const double first_start_jd = e.current_record[0];
  e.current_record[0] = e.current_record[0] - MJD_TO_JD;
  e.coverage_start = e.current_record[0];

  // Record selection computes indices from the first start alone, so the
  // two ends must be exactly the record count apart.
  const int records = e.last_record_offset / RECORD_BYTES + 1;
  const double span = last_start - e.coverage_start;
  if (!std::isfinite(e.coverage_start) || !std::isfinite(last_start) ||
      !(span == RECORD_SPAN_DAYS * (records - 1))) {
    set_reason("the last record starts at JD %.8f, expected JD %.8f: %d records of %g days "
               "after the first start, JD %.8f",
               last_start_jd, first_start_jd + RECORD_SPAN_DAYS * (records - 1), records,
               RECORD_SPAN_DAYS, first_start_jd);
    return give_up(EPH_SPAN_MISMATCH);
  }

  // Every record once, before any is used.
  EphemerisRecord first_in_file = e.current_record;
  first_in_file[0] = first_start_jd;
  if (!record_is_sound(first_in_file.data(), 0) ||
      !scan_records(fd, records, first_in_file)) {
    return give_up(EPH_BAD_RECORD);
  }

  pair_record(e.current_record, e.paired_record);
  e.cached_offset = 0;
  e.record_valid = true;
  e.file_position = static_cast<long long>(records) * RECORD_BYTES;  // the scan read them all
  return EPH_OK;
}

void load_ephemeris_record(double t) {
  EphemerisReader& e = ephemeris;
  const int offset = record_offset_for(t);
  if (offset < 0) return;
  if (offset == e.cached_offset && e.record_valid) return;
  read_selected_record(t, offset);
}

const RecordSlot& load_report_record(double t) {
  EphemerisReader& e = ephemeris;
  RecordSlot& slot = e.report;
  const int offset = record_offset_for(t);
  if (offset < 0 || (offset == slot.offset && slot.valid)) return slot;
  slot.valid = false;
  slot.offset = -1;
  if (e.ephemeris_fd < 0 || e.record_size == 0) {
    note_out_of_coverage(t);
    return slot;
  }
  if (offset == e.cached_offset && e.record_valid) {
    slot.record = e.current_record;
    slot.paired = e.paired_record;
  } else if (!read_checked_record(t, offset, slot.record, slot.paired)) {
    return slot;
  }
  slot.offset = offset;
  slot.valid = true;
  return slot;
}

void pair_record(const EphemerisRecord& record, PairedRecord& paired) {
  // Word COEF_START + 3nm + jn + i of the file lives at record[word - 1].
  const auto file_group = [&record](int b, int m) {
    return &record[static_cast<std::size_t>(COEF_START[b] + 3 * COEF_COUNT[b] * m - 1)];
  };
  // Unrolled, so that each body's counts and pairing are constants.
#pragma GCC unroll 11
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const int n = COEF_COUNT[b];
    for (int m = 0; m < 32 / SUBINTERVAL_DAYS[b]; ++m) {
      const double* from = file_group(b, m);
      double* to = &paired.words[static_cast<std::size_t>(PAIRED_START[b] + paired_stride(b) * m)];
      for (int i = 0; i < n; ++i) {
        to[2 * i] = from[i];
        to[2 * i + 1] = from[n + i];
      }
      if (holds_no_z(b)) continue;
      double* z = to + 2 * n;
      const int partner = Z_PARTNER[b];
      const int shared = partner != 0 ? COEF_COUNT[partner] : 0;
      const double* partner_z = partner != 0 ? file_group(partner, 0) + 2 * shared : nullptr;
      for (int i = 0; i < shared; ++i) {
        z[2 * i] = from[2 * n + i];
        z[2 * i + 1] = partner_z[i];
      }
      for (int i = shared; i < n; ++i) z[shared + i] = from[2 * n + i];
    }
  }
}

void init_body_gm() {
  const double k2 = square(GAUSS_K);
  for (int i = 1; i <= BODY_COUNT; ++i) body_gm[i] = k2 / MASS_RATIO[i];
}

bool ephemeris_healthy() {
  return ephemeris.record_valid && ephemeris.out_of_coverage_count == 0 &&
         ephemeris.read_failure_count == 0;
}

const char* ephemeris_reason() { return ephemeris.reason; }

void clear_ephemeris_faults() {
  ephemeris.out_of_coverage_count = 0;
  ephemeris.first_out_of_coverage = 0.0;
  ephemeris.read_failure_count = 0;
  ephemeris.first_read_failure = 0.0;
}

}  // namespace apophis

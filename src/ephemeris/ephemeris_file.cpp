#include "ephemeris/ephemeris_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace apophis {

EphemerisReader ephemeris;
BodyTable<double> body_gm{};
EphemerisSeekFn ephemeris_lseek = ::lseek;
EphemerisReadFn ephemeris_read = ::read;

namespace {

// Record starts are whole or half days in practice; a JD in a double is
// good to about 5e-10 day, so this only forgives rounding, never a gap.
constexpr double START_TOLERANCE_DAYS = 1e-6;

// Reads one whole record at the current file position.  A short read (EOF
// before 5960 bytes) fails like an error: half a record is no record.
bool read_record(int fd, EphemerisRecord& record) {
  auto* p = reinterpret_cast<unsigned char*>(record.data());
  std::size_t left = RECORD_BYTES;
  while (left > 0) {
    const ssize_t got = ephemeris_read(fd, p, left);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    left -= static_cast<std::size_t>(got);
  }
  if constexpr (std::endian::native != std::endian::little) {
    for (double& w : record) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &w, sizeof bits);
      std::uint64_t swapped = 0;
      for (int i = 0; i < 8; ++i) {
        swapped = (swapped << 8) | (bits & 0xffu);
        bits >>= 8;
      }
      std::memcpy(&w, &swapped, sizeof w);
    }
  }
  return true;
}

int give_up(int status) {
  if (ephemeris.ephemeris_fd >= 0) ::close(ephemeris.ephemeris_fd);
  ephemeris = EphemerisReader{};
  ephemeris.ephemeris_fd = -1;  // never a descriptor that someone may close later
  ephemeris.record_size = RECORD_BYTES;
  return status;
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

// The rare path of record selection: a record to read, or no record at all.
void read_selected_record(double t, int offset) {
  EphemerisReader& e = ephemeris;
  if (e.ephemeris_fd < 0 || e.record_size == 0) {
    // Nothing was ever opened: there is no coverage, whatever the zeros say.
    note_out_of_coverage(t);
    return;
  }
  if (ephemeris_lseek(e.ephemeris_fd, offset, SEEK_SET) != offset ||
      !read_record(e.ephemeris_fd, e.current_record)) {
    note_read_failure(t);
    return;
  }
  e.current_record[0] = e.current_record[0] - MJD_TO_JD;
  // The index came from the first start and 32-day spans; a record that
  // does not start where that puts it (a gap or a repeat inside the file)
  // does not hold t.
  const double expected = e.coverage_start + RECORD_SPAN_DAYS * (offset / e.record_size);
  if (!(std::fabs(e.current_record[0] - expected) <= START_TOLERANCE_DAYS)) {
    note_read_failure(t);
    return;
  }
  pair_record(e.current_record, e.paired_record);
  e.cached_offset = offset;
  e.record_valid = true;
}

}  // namespace

int open_ephemeris() { return open_ephemeris(EPHEMERIS_PATH); }

int open_ephemeris(const char* path) {
  EphemerisReader& e = ephemeris;
  e = EphemerisReader{};  // a new file: no coverage and no faults yet
  e.ephemeris_fd = -1;
  e.record_size = RECORD_BYTES;

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return give_up(EPH_CANNOT_OPEN);
  e.ephemeris_fd = fd;

  // The last record: its start gives the end of the coverage, its offset
  // the number of records.
  const off_t last = ephemeris_lseek(fd, -RECORD_BYTES, SEEK_END);
  if (last < 0) return give_up(EPH_SEEK_LAST_FAILED);
  // Offsets up to the file size (the index of coverage_end) must fit an int.
  if (last > static_cast<off_t>(INT_MAX - RECORD_BYTES)) return give_up(EPH_TOO_LARGE);
  if (last % RECORD_BYTES != 0) return give_up(EPH_SIZE_NOT_RECORDS);
  if (!read_record(fd, e.current_record)) return give_up(EPH_READ_LAST_FAILED);
  e.current_record[0] = e.current_record[0] - MJD_TO_JD;
  const double last_start = e.current_record[0];
  e.coverage_end = e.current_record[0] + RECORD_SPAN_DAYS;
  e.last_record_offset = static_cast<int>(last);

  if (ephemeris_lseek(fd, 0, SEEK_SET) != 0) return give_up(EPH_SEEK_FIRST_FAILED);
  if (!read_record(fd, e.current_record)) return give_up(EPH_READ_FIRST_FAILED);
  e.current_record[0] = e.current_record[0] - MJD_TO_JD;
  e.coverage_start = e.current_record[0];

  // Record selection computes indices from the first start alone, so the
  // two ends must be exactly the record count apart.
  const int records = e.last_record_offset / RECORD_BYTES + 1;
  const double span = last_start - e.coverage_start;
  if (!std::isfinite(e.coverage_start) || !std::isfinite(last_start) ||
      !(std::fabs(span - RECORD_SPAN_DAYS * (records - 1)) <= START_TOLERANCE_DAYS)) {
    return give_up(EPH_SPAN_MISMATCH);
  }

  pair_record(e.current_record, e.paired_record);
  e.cached_offset = 0;
  e.record_valid = true;
  return EPH_OK;
}

void load_ephemeris_record(double t) {
  EphemerisReader& e = ephemeris;
  // Both bounds belong to the coverage; written so that NaN falls outside.
  if (!(t >= e.coverage_start && t <= e.coverage_end)) {
    note_out_of_coverage(t);
    return;
  }
  const int index = static_cast<int>(std::floor((t - e.coverage_start) * 0.03125));
  int offset = index * e.record_size;
  // coverage_end itself gives the index one past the last record.
  if (offset > e.last_record_offset) offset = e.last_record_offset;
  if (offset == e.cached_offset && e.record_valid) return;
  read_selected_record(t, offset);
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

void clear_ephemeris_faults() {
  ephemeris.out_of_coverage_count = 0;
  ephemeris.first_out_of_coverage = 0.0;
  ephemeris.read_failure_count = 0;
  ephemeris.first_read_failure = 0.0;
}

}  // namespace apophis

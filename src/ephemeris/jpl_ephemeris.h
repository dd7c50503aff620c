// A JPL DE ephemeris read from its self-describing file (format in
// ephemeris_format.h; made by tools/make_ephemeris from DE405 or DE200):
// barycentric states of the Sun, the planets, Pluto and the Moon at a TDB
// instant, and the ephemeris's constants.
//
// Units and frames: positions in the ephemeris's own AU (constants().au_km),
// velocities in AU/day, barycentric, in the ephemeris's frame: the ICRF for
// DE405 (constants().icrf), DE200's dynamical equator and equinox of J2000
// (about 20 mas away) for DE200.  Times are TDB Julian Dates in two parts,
// jd1 + jd2, split in any way (ERFA's convention); the record's start is
// taken from jd1 before jd2 is added, so (2451545.0, t) with t in days from
// J2000, or (MJD_TO_JD, mjd), keep the time to the last bit of the smaller
// part (0.2 us for t, 0.6 us for an MJD), where a whole JD in one double is
// good to 40 us (1 mm of the Earth's motion).
//
// Every JplEphemeris owns its file descriptor and its record cache (the
// record in use and the one before it, so that a border straddled back and
// forth is read once): give
// each thread its own (copies duplicate the descriptor; reads use pread, so
// copies never share a file position).  Nothing allocates after open().
//
// Trust: open() checks the header and the file's size; each record is
// checked when it is first used (every word finite, its dates exactly first
// start + index x span, each body's position continuous across its borders
// with both neighbours to JOIN_TOLERANCE_KM; see record_integrity.h), and
// its checksum is remembered.  A record that fails is not used: the
// evaluation fails (fault kind bad_record, with the record's index, start
// date and reason), so that no result depends on it; a record read again
// later is used only if its checksum is still the one checked.  A run pays
// for the records it uses: opening DE405 (1143 records, 9.3 MB) takes 6 us,
// and each record's first use about 5 us more (it and its neighbours read
// and checked), so a year of it (12 records) 70 us, where checking the
// whole file took 4 ms.  The states of all bodies take 0.5 us, of the Earth
// and the Sun 0.16 us, a new record 2.4 us more
// (bench/bench_jpl_ephemeris.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/common.h"
#include "ephemeris/body_states.h"
#include "ephemeris/ephemeris_format.h"
#include "ephemeris/record_integrity.h"

namespace apophis {

enum class EphemerisStatus {
  ok,
  cannot_open,         // open or fstat failed (the system's reason in the message)
  not_regular_file,    // a directory, FIFO, device or socket
  read_failed,         // a read error or a file cut short
  bad_magic,           // not a self-describing ephemeris file at all
  bad_header,          // the header's version, layout, coverage or constants
  size_mismatch,       // the file's size is not the header's records
  bad_record,          // a record fails the integrity checks
};

// The outcome of open(): status and a message naming the file and the fault.
struct EphemerisError {
  EphemerisStatus status = EphemerisStatus::ok;
  std::string message;
  bool ok() const { return status == EphemerisStatus::ok; }
};

// TDB Julian Dates of the first record's start and the last record's end;
// both ends belong to the coverage.
struct EphemerisCoverage {
  double first_jd = 0.0;
  double last_jd = 0.0;
  double span_days = 0.0;  // of one record
  std::uint64_t records = 0;
};

// Why an evaluation failed: the first failure since open() or
// clear_fault(), with the count of all of them.
struct EphemerisFault {
  enum class Kind {
    none,
    not_open,
    outside_coverage,  // the time (or NaN) is outside [first_jd, last_jd]
    read_failed,       // pread failed or came back short
    record_changed,    // the record read is not the one checked when first used
    bad_record,        // a record fails the integrity checks (finding, damaged)
  };
  Kind kind = Kind::none;
  double jd = 0.0;            // jd1 + jd2 of the request
  std::int64_t record = -1;   // the record selected, when there was one
  int sys_errno = 0;          // read_failed: errno, 0 for a short read
  long count = 0;             // failed evaluations since open() or clear_fault()
  // bad_record: what failed, and the record it is about (for a broken join,
  // the earlier of the two records: the join belongs to its end).
  record_integrity::Finding finding;
  std::int64_t damaged = -1;
};

// Empty for an ephemeris aligned with the ICRF; otherwise the one-line
// warning a program prints when it integrates an orbit given in the ICRF
// (as JPL's orbits are) with this ephemeris, whose frame is rotated from it.
std::string icrf_frame_warning(const EphemerisConstants& c);

// A set of bodies, one bit per BodyId: body_bit(EARTH) | body_bit(SUN).
using BodySet = std::uint32_t;
constexpr BodySet body_bit(int body) { return BodySet{1} << body; }
constexpr BodySet ALL_BODIES = ((BodySet{1} << (BODY_COUNT + 1)) - 1) & ~BodySet{1};

class JplEphemeris {
 public:
  JplEphemeris() = default;
  ~JplEphemeris();
  JplEphemeris(const JplEphemeris& other);
  JplEphemeris& operator=(const JplEphemeris& other);
  JplEphemeris(JplEphemeris&& other) noexcept;
  JplEphemeris& operator=(JplEphemeris&& other) noexcept;

  // Opens the file and checks its header and size (the records are checked
  // as they are first used); on failure the object is closed and the error
  // says why.
  EphemerisError open(const std::string& path);
  void close();
  bool is_open() const { return fd_ >= 0; }

  const EphemerisConstants& constants() const { return constants_; }
  // Whether the frame is aligned with the ICRF (DE405) or not (DE200); see
  // icrf_frame_warning.
  bool icrf() const { return constants_.icrf; }
  EphemerisCoverage coverage() const;
  const eph_format::Header& header() const { return header_; }

  // All eleven bodies (BodyStates: 3 the Earth, 10 the Moon, both
  // barycentric, split from the Earth-Moon barycentre with EMRAT).  False
  // when the time is outside the coverage or the record cannot be used;
  // `out` is then left as it was and fault() says why.
  bool states(double jd1, double jd2, BodyStates& out);
  bool states(double jd_tdb, BodyStates& out) { return states(jd_tdb, 0.0, out); }
  // The same positions, bit for bit, without the velocities.
  bool positions(double jd1, double jd2, BodyTable<Vec3>& r);
  // Only the bodies of `bodies`, bit for bit as the evaluation of all:
  // what a caller that needs the Earth and the Sun pays is their three
  // series (the Earth comes with the Moon: the file holds the barycentre
  // and the geocentric Moon).  The other entries are left as they were.
  bool states(double jd1, double jd2, BodySet bodies, BodyStates& out);
  bool positions(double jd1, double jd2, BodySet bodies, BodyTable<Vec3>& r);

  // One body as the file holds it (3 the Earth-Moon barycentre, 10 the
  // geocentric Moon), km and km/day, as the Chebyshev sums give them.
  bool file_body_km(int body, double jd1, double jd2, Vec3& p_km, Vec3& v_km_day);

  const EphemerisFault& fault() const { return fault_; }
  std::string fault_message() const;
  void clear_fault() { fault_ = EphemerisFault{}; }

 private:
  // Per body, what the layout says, and the sub-interval group it shares
  // its tau with (bodies with the same number of sub-intervals).
  struct Series {
    int start = 0;
    int n = 0;
    int group = 0;
  };
  struct Group {
    int subintervals = 1;
    int terms = 0;  // the most coefficients among its bodies
    double length = 0.0;
    double scale = 0.0;  // dtau/dt = 2 / length, 1/day
    BodySet bodies = 0;  // the bodies whose series it serves
  };
  struct Time {
    int m = 0;
    double tau = 0.0;
  };
  static constexpr int MAX_N = static_cast<int>(eph_format::MAX_COEFFICIENTS);

  template <bool WithVelocity>
  bool evaluate(double jd1, double jd2, BodySet bodies, BodyTable<Vec3>& r, BodyTable<Vec3>* v);
  bool select(double jd1, double jd2, double& u);
  bool load(std::int64_t index, double jd);
  void pair_record();
  bool read_record(std::int64_t index, double* words, double jd);
  bool check_first_use(std::int64_t index, const double* words, double jd);
  bool check_border(std::int64_t before, double jd);
  void fail_record(const record_integrity::Finding& f, std::int64_t damaged, double jd,
                   std::int64_t record);
  void fail(EphemerisFault::Kind kind, double jd, std::int64_t record, int err);
  Time series_time(int group, double u) const;
  EphemerisError refuse(EphemerisStatus status, const std::string& message);

  int fd_ = -1;
  std::string path_;
  eph_format::Header header_{};
  EphemerisConstants constants_{};
  double moon_fraction_ = 0.0;  // Moon / (Earth + Moon) = 1 / (1 + EMRAT)
  BodyTable<Series> series_{};
  std::array<Group, BODY_COUNT> groups_{};
  int group_count_ = 0;
  // Per record: its checksum once checked, and what has been checked.
  enum Checked : unsigned char { SOUND = 1, JOIN_TO_NEXT = 2 };
  std::vector<std::uint64_t> checksums_;
  std::vector<unsigned char> checked_;
  std::vector<double> neighbour_;  // a neighbouring record, for the join checks
  std::int64_t neighbour_index_ = -1;     // its index, once read and checked
  std::int64_t cached_ = -1;              // index of the record in record_
  std::vector<double> record_ = std::vector<double>(eph_format::MAX_RECORD_WORDS);
  // record_ with each block's x_i and y_i side by side (then its z_i), at
  // the same offsets: the evaluations sum x and y in the two lanes of one
  // vector register.
  std::vector<double> paired_ = std::vector<double>(eph_format::MAX_RECORD_WORDS);
  // The record used before the current one, kept whole (both forms) so that
  // a step or a search straddling a record border does not read the two in
  // turn; swapped with the current one, not copied.
  std::int64_t spare_index_ = -1;
  std::vector<double> spare_record_ = std::vector<double>(eph_format::MAX_RECORD_WORDS);
  std::vector<double> spare_paired_ = std::vector<double>(eph_format::MAX_RECORD_WORDS);
  EphemerisFault fault_{};
};

}  // namespace apophis

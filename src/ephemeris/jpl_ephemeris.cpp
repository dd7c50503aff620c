#include "ephemeris/jpl_ephemeris.h"

#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/lanes.h"

namespace apophis {

namespace fmt = eph_format;

static_assert(std::endian::native == std::endian::little,
              "records are copied straight into doubles: little-endian hosts only");

namespace {

// pread until `bytes` are in or the file ends.  Returns the count read, or
// -1 with errno set.
ssize_t pread_fully(int fd, void* buffer, std::size_t bytes, off_t offset) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd, p + done, bytes - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// FNV-1a over the record's 64-bit words: any change of a bit shows.
std::uint64_t checksum(const double* words, std::size_t count) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t w = 0; w < count; ++w) {
    h ^= std::bit_cast<std::uint64_t>(words[w]);
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string failures_text(long count) {
  std::string s = "(";
  s += std::to_string(count);
  s += count == 1 ? " failed evaluation)" : " failed evaluations)";
  return s;
}

std::string jd_text(double jd) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", jd);
  return buf;
}

// Chebyshev polynomials T_i(tau) and their derivatives dT_i/dtau, i < n.
void chebyshev(double tau, int n, double* t, double* dt) {
  t[0] = 1.0;
  t[1] = tau;
  dt[0] = 0.0;
  dt[1] = 1.0;
  for (int i = 2; i < n; ++i) {
    t[i] = 2.0 * tau * t[i - 1] - t[i - 2];
    dt[i] = 2.0 * t[i - 1] + 2.0 * tau * dt[i - 1] - dt[i - 2];
  }
}

void chebyshev(double tau, int n, double* t) {
  t[0] = 1.0;
  t[1] = tau;
  for (int i = 2; i < n; ++i) t[i] = 2.0 * tau * t[i - 1] - t[i - 2];
}

}  // namespace

std::string icrf_frame_warning(const EphemerisConstants& c) {
  if (c.icrf) return {};
  return "warning: DE" + std::to_string(c.number) +
         " is not aligned with the ICRF (its frame, the dynamical equator and equinox of J2000, "
         "is about 20 mas away, some 15 km at 1 au); an orbit given in the ICRF, as JPL's are, "
         "is integrated here in a slightly rotated frame";
}

JplEphemeris::~JplEphemeris() { close(); }

JplEphemeris::JplEphemeris(const JplEphemeris& other)
    : path_(other.path_),
      header_(other.header_),
      constants_(other.constants_),
      moon_fraction_(other.moon_fraction_),
      series_(other.series_),
      groups_(other.groups_),
      group_count_(other.group_count_),
      checksums_(other.checksums_),
      checked_(other.checked_),
      neighbour_(other.neighbour_),
      neighbour_index_(other.neighbour_index_),
      cached_(other.cached_),
      record_(other.record_),
      paired_(other.paired_),
      spare_index_(other.spare_index_),
      spare_record_(other.spare_record_),
      spare_paired_(other.spare_paired_),
      fault_(other.fault_) {
  if (other.fd_ >= 0) {
    fd_ = ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
      // No descriptor to be had: a closed copy, whose evaluations fail as not_open.
      header_ = fmt::Header{};
      checksums_.clear();
      checked_.clear();
      cached_ = -1;
      neighbour_index_ = -1;
      spare_index_ = -1;
    }
  }
}

JplEphemeris& JplEphemeris::operator=(const JplEphemeris& other) {
  if (this != &other) {
    JplEphemeris copy(other);
    *this = std::move(copy);
  }
  return *this;
}

JplEphemeris::JplEphemeris(JplEphemeris&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      header_(std::move(other.header_)),
      constants_(other.constants_),
      moon_fraction_(other.moon_fraction_),
      series_(other.series_),
      groups_(other.groups_),
      group_count_(other.group_count_),
      checksums_(std::move(other.checksums_)),
      checked_(std::move(other.checked_)),
      neighbour_(std::move(other.neighbour_)),
      neighbour_index_(std::exchange(other.neighbour_index_, -1)),
      cached_(std::exchange(other.cached_, -1)),
      record_(other.record_),
      paired_(other.paired_),
      spare_index_(std::exchange(other.spare_index_, -1)),
      spare_record_(other.spare_record_),
      spare_paired_(other.spare_paired_),
      fault_(other.fault_) {}

JplEphemeris& JplEphemeris::operator=(JplEphemeris&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    header_ = std::move(other.header_);
    constants_ = other.constants_;
    moon_fraction_ = other.moon_fraction_;
    series_ = other.series_;
    groups_ = other.groups_;
    group_count_ = other.group_count_;
    checksums_ = std::move(other.checksums_);
    checked_ = std::move(other.checked_);
    neighbour_ = std::move(other.neighbour_);
    neighbour_index_ = std::exchange(other.neighbour_index_, -1);
    cached_ = std::exchange(other.cached_, -1);
    record_ = other.record_;
    paired_ = other.paired_;
    spare_index_ = std::exchange(other.spare_index_, -1);
    spare_record_ = other.spare_record_;
    spare_paired_ = other.spare_paired_;
    fault_ = other.fault_;
  }
  return *this;
}

void JplEphemeris::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  cached_ = -1;
  neighbour_index_ = -1;
  spare_index_ = -1;
  checksums_.clear();
  checked_.clear();
  header_ = fmt::Header{};
  constants_ = EphemerisConstants{};
  fault_ = EphemerisFault{};
}

EphemerisError JplEphemeris::refuse(EphemerisStatus status, const std::string& message) {
  close();
  return {status, path_ + ": " + message};
}

EphemerisError JplEphemeris::open(const std::string& path) {
  close();
  path_ = path;
  // O_NONBLOCK: opening a FIFO with no writer must not hang; fstat then
  // refuses it.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return refuse(EphemerisStatus::cannot_open, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return refuse(EphemerisStatus::cannot_open, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) {
    return refuse(EphemerisStatus::not_regular_file,
                  std::string("is ") + file_type_name(st.st_mode) + ", not an ephemeris file");
  }

  std::array<unsigned char, fmt::HEADER_BYTES> bytes{};
  const ssize_t got = pread_fully(fd_, bytes.data(), bytes.size(), 0);
  if (got < 0) return refuse(EphemerisStatus::read_failed, std::strerror(errno));
  fmt::Header h;
  std::string why;
  bool bad_magic = false;
  if (!fmt::decode_header(bytes.data(), static_cast<std::size_t>(got), h, why, &bad_magic)) {
    return refuse(bad_magic ? EphemerisStatus::bad_magic : EphemerisStatus::bad_header, why);
  }
  const std::uint64_t record_bytes = 8ull * h.record_words;
  const std::uint64_t expected = h.header_bytes + h.record_count * record_bytes;
  if (static_cast<std::uint64_t>(st.st_size) != expected) {
    return refuse(EphemerisStatus::size_mismatch,
                  std::to_string(st.st_size) + " bytes, where the header's " +
                      std::to_string(h.record_count) + " records of " +
                      std::to_string(h.record_words) + " words need " + std::to_string(expected));
  }

  // The records are checked as they are first used.
  header_ = h;
  checksums_.assign(h.record_count, 0);
  checked_.assign(h.record_count, 0);
  neighbour_.assign(h.record_words, 0.0);
  const fmt::TableConstants& t = h.constants;
  constants_ = EphemerisConstants{};
  constants_.number = h.de_number;
  constants_.icrf = (h.flags & fmt::FLAG_ICRF) != 0;
  constants_.au_km = t.au_km;
  constants_.emrat = t.emrat;
  constants_.c_km_s = t.c_km_s;
  for (int b = MERCURY; b <= PLUTO; ++b) constants_.gm[b] = t.gm[static_cast<std::size_t>(b - 1)];
  constants_.gm[EARTH] = t.gm[2] * t.emrat / (1.0 + t.emrat);
  constants_.gm[MOON] = t.gm[2] / (1.0 + t.emrat);
  constants_.gm[SUN] = t.gm[9];
  constants_.earth_radius_km = t.re_km;
  constants_.j2 = t.j2;
  constants_.j3 = t.j3;
  constants_.j4 = t.j4;
  moon_fraction_ = 1.0 / (1.0 + t.emrat);

  // Bodies with the same number of sub-intervals share tau and the
  // polynomials.
  group_count_ = 0;
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const fmt::LayoutItem& it = h.layout[static_cast<std::size_t>(b - 1)];
    Series& s = series_[b];
    s.start = static_cast<int>(it.start_word);
    s.n = static_cast<int>(it.coefficients);
    const int sub = static_cast<int>(it.subintervals);
    int g = 0;
    while (g < group_count_ && groups_[static_cast<std::size_t>(g)].subintervals != sub) ++g;
    Group& gr = groups_[static_cast<std::size_t>(g)];
    if (g == group_count_) {
      ++group_count_;
      gr = Group{};
      gr.subintervals = sub;
      gr.length = h.span_days / sub;
      gr.scale = 2.0 / gr.length;
    }
    gr.terms = std::max(gr.terms, s.n);
    gr.bodies |= body_bit(b);
    s.group = g;
  }
  cached_ = -1;
  neighbour_index_ = -1;
  spare_index_ = -1;
  fault_ = EphemerisFault{};
  return {};
}

EphemerisCoverage JplEphemeris::coverage() const {
  return {header_.first_jd, header_.last_jd, header_.span_days, header_.record_count};
}

void JplEphemeris::fail(EphemerisFault::Kind kind, double jd, std::int64_t record, int err) {
  if (fault_.kind == EphemerisFault::Kind::none) {
    fault_.kind = kind;
    fault_.jd = jd;
    fault_.record = record;
    fault_.sys_errno = err;
  }
  ++fault_.count;
}

void JplEphemeris::fail_record(const record_integrity::Finding& f, std::int64_t damaged, double jd,
                               std::int64_t record) {
  if (fault_.kind == EphemerisFault::Kind::none) {
    fault_.finding = f;
    fault_.damaged = damaged;
  }
  fail(EphemerisFault::Kind::bad_record, jd, record, 0);
}

bool JplEphemeris::read_record(std::int64_t index, double* words, double jd) {
  const std::size_t bytes = 8 * header_.record_words;
  const auto offset =
      static_cast<off_t>(header_.header_bytes + static_cast<std::uint64_t>(index) * bytes);
  const ssize_t r = pread_fully(fd_, words, bytes, offset);
  if (r < 0 || static_cast<std::size_t>(r) != bytes) {
    fail(EphemerisFault::Kind::read_failed, jd, index, r < 0 ? errno : 0);
    return false;
  }
  return true;
}

// A record just read: checked when first seen (finite, its dates), then
// held to the checksum of that check.
bool JplEphemeris::check_first_use(std::int64_t index, const double* words, double jd) {
  const auto k = static_cast<std::size_t>(index);
  const std::uint64_t sum = checksum(words, header_.record_words);
  if ((checked_[k] & SOUND) != 0) {
    if (sum == checksums_[k]) return true;
    fail(EphemerisFault::Kind::record_changed, jd, index, 0);
    return false;
  }
  const record_integrity::Finding f =
      record_integrity::check_record(words, header_, static_cast<std::uint64_t>(index));
  if (f.fault != record_integrity::Fault::none) {
    fail_record(f, index, jd, index);
    return false;
  }
  checksums_[k] = sum;
  checked_[k] |= SOUND;
  return true;
}

// The join of records `before` and before + 1, one of which is in record_
// (the cached one, `cached_`), the other read into neighbour_.
bool JplEphemeris::check_border(std::int64_t before, double jd) {
  const auto k = static_cast<std::size_t>(before);
  if ((checked_[k] & JOIN_TO_NEXT) != 0) return true;
  const std::int64_t other = before == cached_ ? before + 1 : before;
  neighbour_index_ = -1;
  if (!read_record(other, neighbour_.data(), jd) || !check_first_use(other, neighbour_.data(), jd)) {
    return false;
  }
  neighbour_index_ = other;
  const double* first = before == cached_ ? record_.data() : neighbour_.data();
  const double* second = before == cached_ ? neighbour_.data() : record_.data();
  const record_integrity::Finding f =
      record_integrity::check_join(first, second, header_, record_integrity::JOIN_TOLERANCE_KM);
  if (f.fault != record_integrity::Fault::none) {
    fail_record(f, before, jd, cached_);
    return false;
  }
  checked_[k] |= JOIN_TO_NEXT;
  return true;
}

bool JplEphemeris::load(std::int64_t index, double jd) {
  cached_ = -1;
  if (index == neighbour_index_) {
    // Read and checked for the last join check (the next record of a run
    // going forward, the one before of a run going back): not read again.
    std::copy_n(neighbour_.data(), header_.record_words, record_.data());
  } else if (!read_record(index, record_.data(), jd) ||
             !check_first_use(index, record_.data(), jd)) {
    return false;
  }
  // Used only once its borders with both neighbours are known sound.
  cached_ = index;
  const auto last = static_cast<std::int64_t>(header_.record_count) - 1;
  if ((index > 0 && !check_border(index - 1, jd)) || (index < last && !check_border(index, jd))) {
    cached_ = -1;
    return false;
  }
  pair_record();
  return true;
}

// Picks the record of jd1 + jd2 and loads it; u is the time from the
// record's start in days.  The record's start is subtracted before the two
// parts are added, so that u keeps the precision of the smaller part.
bool JplEphemeris::select(double jd1, double jd2, double& u) {
  const double jd = jd1 + jd2;
  if (fd_ < 0) {
    fail(EphemerisFault::Kind::not_open, jd, -1, 0);
    return false;
  }
  const double a = jd1 - header_.first_jd;
  const double d = a + jd2;
  const double span = header_.span_days;
  const double length = span * static_cast<double>(header_.record_count);
  if (!(d >= 0.0 && d <= length)) {
    fail(EphemerisFault::Kind::outside_coverage, jd, -1, 0);
    return false;
  }
  // The end of the coverage belongs to the last record.
  const auto last = static_cast<std::int64_t>(header_.record_count) - 1;
  const std::int64_t index = std::min(static_cast<std::int64_t>(std::floor(d / span)), last);
  // Rounding may put u a hair outside the record: keep it on its border.
  u = std::clamp((a - span * static_cast<double>(index)) + jd2, 0.0, span);
  if (index == cached_) return true;
  // The current record becomes the spare; the spare, if it is the one
  // asked for, the current one.
  std::swap(record_, spare_record_);
  std::swap(paired_, spare_paired_);
  if (index == spare_index_) {
    std::swap(cached_, spare_index_);
    return true;
  }
  spare_index_ = cached_;
  return load(index, jd);
}

JplEphemeris::Time JplEphemeris::series_time(int group, double u) const {
  const Group& g = groups_[static_cast<std::size_t>(group)];
  // u = span is the end of the last sub-interval, not the start of another.
  const int m = std::clamp(static_cast<int>(std::floor(u / g.length)), 0, g.subintervals - 1);
  return {m, (u - g.length * m) * g.scale - 1.0};
}

namespace {

// sum_i c_i T_i over the n coefficients of each of the three components,
// from the highest degree down, and the same for the derivative: six
// independent chains side by side, which the processor overlaps.  A body
// as the file holds it (file_body_km); the evaluations below add in the
// same order.
void sum6(const double* c, int n, const double* t, const double* dt, double (&p)[3],
          double (&v)[3]) {
  const double* cy = c + n;
  const double* cz = c + 2 * n;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double vx = 0.0;
  double vy = 0.0;
  double vz = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    x += c[i] * t[i];
    y += cy[i] * t[i];
    z += cz[i] * t[i];
    vx += c[i] * dt[i];
    vy += cy[i] * dt[i];
    vz += cz[i] * dt[i];
  }
  p[0] = x;
  p[1] = y;
  p[2] = z;
  v[0] = vx;
  v[1] = vy;
  v[2] = vz;
}

}  // namespace

bool JplEphemeris::file_body_km(int body, double jd1, double jd2, Vec3& p_km, Vec3& v_km_day) {
  if (body < 1 || body > BODY_COUNT) return false;
  double u = 0.0;
  if (!select(jd1, jd2, u)) return false;
  const Series& s = series_[body];
  const Time t = series_time(s.group, u);
  double tp[MAX_N];
  double dt[MAX_N];
  chebyshev(t.tau, s.n, tp, dt);
  const double* c = record_.data() + s.start + t.m * 3 * s.n;
  double p[3];
  double v[3];
  sum6(c, s.n, tp, dt, p, v);
  const double scale = groups_[static_cast<std::size_t>(s.group)].scale;
  p_km = {p[0], p[1], p[2]};
  v_km_day = {v[0] * scale, v[1] * scale, v[2] * scale};
  return true;
}

namespace {

// The positions of sum6 alone (sum3) and sum6 itself, x and y in the two lanes of one vector
// register (from the paired copy of the record: x_i, y_i side by side, then
// the z_i), z beside them: every lane is added in the same order and
// rounded as the scalar operation, so the bits are those of sum6.
void sum3_lanes(const double* c, int n, const double* t, double (&p)[3]) {
  const double* cz = c + 2 * n;
  Lanes xy = lanes_set1(0.0);
  double z = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    const Lanes ti = lanes_set1(t[i]);
    xy = xy + lanes_loadu(c + 2 * i) * ti;
    z += cz[i] * t[i];
  }
  double out[2];
  lanes_storeu(out, xy);
  p[0] = out[0];
  p[1] = out[1];
  p[2] = z;
}

void sum6_lanes(const double* c, int n, const double* t, const double* dt, double (&p)[3],
                double (&v)[3]) {
  const double* cz = c + 2 * n;
  Lanes xy = lanes_set1(0.0);
  Lanes vxy = lanes_set1(0.0);
  double z = 0.0;
  double vz = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    const Lanes pair = lanes_loadu(c + 2 * i);
    xy = xy + pair * lanes_set1(t[i]);
    vxy = vxy + pair * lanes_set1(dt[i]);
    z += cz[i] * t[i];
    vz += cz[i] * dt[i];
  }
  double out[2];
  lanes_storeu(out, xy);
  p[0] = out[0];
  p[1] = out[1];
  p[2] = z;
  lanes_storeu(out, vxy);
  v[0] = out[0];
  v[1] = out[1];
  v[2] = vz;
}

}  // namespace

void JplEphemeris::pair_record() {
  for (int b = 1; b <= BODY_COUNT; ++b) {
    const Series& s = series_[b];
    const int sub = groups_[static_cast<std::size_t>(s.group)].subintervals;
    for (int m = 0; m < sub; ++m) {
      const auto base = static_cast<std::size_t>(s.start + m * 3 * s.n);
      const auto n = static_cast<std::size_t>(s.n);
      for (std::size_t i = 0; i < n; ++i) {
        paired_[base + 2 * i] = record_[base + i];
        paired_[base + 2 * i + 1] = record_[base + n + i];
        paired_[base + 2 * n + i] = record_[base + 2 * n + i];
      }
    }
  }
}

template <bool WithVelocity>
bool JplEphemeris::evaluate(double jd1, double jd2, BodySet bodies, BodyTable<Vec3>& r,
                            BodyTable<Vec3>* v) {
  double u = 0.0;
  if (!select(jd1, jd2, u)) return false;
  // The Earth and the Moon both come from the barycentre's series and the
  // geocentric Moon's.
  constexpr BodySet earth_moon = body_bit(EARTH) | body_bit(MOON);
  const BodySet series = (bodies & earth_moon) != 0 ? bodies | earth_moon : bodies;
  // A group's polynomials are the same values whichever of its bodies ask.
  double tp[BODY_COUNT][MAX_N];
  double dt[BODY_COUNT][MAX_N];
  int m[BODY_COUNT] = {};
  for (int g = 0; g < group_count_; ++g) {
    const Group& gr = groups_[static_cast<std::size_t>(g)];
    if ((gr.bodies & series) == 0) continue;
    const Time t = series_time(g, u);
    m[g] = t.m;
    if constexpr (WithVelocity) {
      chebyshev(t.tau, gr.terms, tp[g], dt[g]);
    } else {
      chebyshev(t.tau, gr.terms, tp[g]);
    }
  }
  // km and km/day, entries of the bodies evaluated only.
  double p_km[BODY_COUNT + 1][3];
  double v_km[BODY_COUNT + 1][3];
  for (int b = 1; b <= BODY_COUNT; ++b) {
    if ((series & body_bit(b)) == 0) continue;
    const Series& s = series_[b];
    const double* c = paired_.data() + s.start + m[s.group] * 3 * s.n;
    if constexpr (WithVelocity) {
      double q[3];
      sum6_lanes(c, s.n, tp[s.group], dt[s.group], p_km[b], q);
      const double scale = groups_[static_cast<std::size_t>(s.group)].scale;
      for (int j = 0; j < 3; ++j) v_km[b][j] = q[j] * scale;
    } else {
      sum3_lanes(c, s.n, tp[s.group], p_km[b]);
    }
  }
  // The file holds the Earth-Moon barycentre (3) and the geocentric Moon
  // (10): the Earth sits Moon/(Earth+Moon) of the way from the barycentre
  // towards minus the Moon.
  if ((series & earth_moon) != 0) {
    for (int j = 0; j < 3; ++j) {
      const double emb = p_km[EARTH][j];
      const double geo = p_km[MOON][j];
      p_km[EARTH][j] = emb - moon_fraction_ * geo;
      p_km[MOON][j] = p_km[EARTH][j] + geo;
    }
    if constexpr (WithVelocity) {
      for (int j = 0; j < 3; ++j) {
        const double embv = v_km[EARTH][j];
        const double geov = v_km[MOON][j];
        v_km[EARTH][j] = embv - moon_fraction_ * geov;
        v_km[MOON][j] = v_km[EARTH][j] + geov;
      }
    }
  }
  const double au = constants_.au_km;
  for (int b = 1; b <= BODY_COUNT; ++b) {
    if ((bodies & body_bit(b)) == 0) continue;
    r[b] = {p_km[b][0] / au, p_km[b][1] / au, p_km[b][2] / au};
    if constexpr (WithVelocity) (*v)[b] = {v_km[b][0] / au, v_km[b][1] / au, v_km[b][2] / au};
  }
  return true;
}

// Entry 0 of the evaluations of all bodies stays zero: they fill a fresh
// table.
bool JplEphemeris::states(double jd1, double jd2, BodyStates& out) {
  // Into a copy, so that a failed evaluation leaves `out` as it was.
  BodyStates s;
  if (!evaluate<true>(jd1, jd2, ALL_BODIES, s.r, &s.v)) return false;
  out = s;
  return true;
}

bool JplEphemeris::positions(double jd1, double jd2, BodyTable<Vec3>& r) {
  BodyTable<Vec3> p;
  if (!evaluate<false>(jd1, jd2, ALL_BODIES, p, nullptr)) return false;
  r = p;
  return true;
}

// A failed evaluation writes nothing: evaluate fills the entries only once
// the record is in hand.
bool JplEphemeris::states(double jd1, double jd2, BodySet bodies, BodyStates& out) {
  return evaluate<true>(jd1, jd2, bodies & ALL_BODIES, out.r, &out.v);
}

bool JplEphemeris::positions(double jd1, double jd2, BodySet bodies, BodyTable<Vec3>& r) {
  return evaluate<false>(jd1, jd2, bodies & ALL_BODIES, r, nullptr);
}

std::string JplEphemeris::fault_message() const {
  const EphemerisFault& f = fault_;
  const std::string at = "at JD " + jd_text(f.jd) + " (TDB)";
  const std::string rec = f.record >= 0 ? ", record " + std::to_string(f.record) : "";
  switch (f.kind) {
    case EphemerisFault::Kind::none:
      return "";
    case EphemerisFault::Kind::not_open:
      return "ephemeris not open, asked " + at;
    case EphemerisFault::Kind::outside_coverage:
      return path_ + ": " + at + " is outside the coverage, JD " + jd_text(header_.first_jd) +
             " to " + jd_text(header_.last_jd) + " " + failures_text(f.count);
    case EphemerisFault::Kind::read_failed:
      return path_ + ": " + at + rec + ": " +
             (f.sys_errno != 0 ? std::string(std::strerror(f.sys_errno)) : "short read") + " " +
             failures_text(f.count);
    case EphemerisFault::Kind::record_changed:
      return path_ + ": " + at + rec + ": the record is not the one checked when first used " +
             failures_text(f.count);
    case EphemerisFault::Kind::bad_record: {
      const auto damaged = static_cast<std::uint64_t>(f.damaged);
      const double start = header_.first_jd + header_.span_days * static_cast<double>(damaged);
      return path_ + ": " + record_integrity::describe(f.finding, damaged, start) + "; the record " +
             "is not used (asked " + at + ") " + failures_text(f.count);
    }
  }
  return "unknown fault";
}

}  // namespace apophis

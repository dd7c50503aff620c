// JplEphemeris beyond the peer test: what it refuses at opening (damaged
// headers and sizes, on a four-record copy of the real DE405 file; paths
// that are no file) and the damaged records it refuses when they are first
// used, its faults after opening (outside the coverage, a record changed or
// cut on disk), and its use from threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ephemeris/ephemeris_format.h"
#include "ephemeris/jpl_ephemeris.h"
#include "support/project_files.h"

namespace apophis {
namespace {

namespace fmt = eph_format;
using test_support::de200_ephemeris;
using test_support::de405_ephemeris;

const char* const HOW_TO_MAKE = "; make it with: bash scripts/setup.sh";
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A temporary directory, removed with what is in it.
class TempDir {
 public:
  TempDir() {
    char dir[] = "/tmp/apophis-jpl-XXXXXX";
    if (::mkdtemp(dir) != nullptr) path_ = dir;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file's bytes with its decoded header: the first RECORDS records of the
// real DE405 file under a header that says so, to be damaged and written.
struct Image {
  static constexpr std::uint64_t RECORDS = 4;
  fmt::Header h;
  std::vector<unsigned char> bytes;

  std::size_t word_offset(std::uint64_t record, std::uint32_t word) const {
    return fmt::HEADER_BYTES + 8 * (record * h.record_words + word);
  }
  double word(std::uint64_t record, std::uint32_t w) const {
    return fmt::get_double(&bytes[word_offset(record, w)]);
  }
  void set_word(std::uint64_t record, std::uint32_t w, double v) {
    fmt::put_double(v, &bytes[word_offset(record, w)]);
  }
  // Writes h back into the header bytes.
  void encode() {
    const auto head = fmt::encode_header(h);
    std::copy(head.begin(), head.end(), bytes.begin());
  }
  double start_jd(std::uint64_t record) const {
    return h.first_jd + h.span_days * static_cast<double>(record);
  }
};

bool read_small_de405(Image& image, std::string& why) {
  std::ifstream in(de405_ephemeris(), std::ios::binary);
  if (!in) {
    why = "missing " + de405_ephemeris() + HOW_TO_MAKE;
    return false;
  }
  std::vector<unsigned char> head(fmt::HEADER_BYTES);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  if (!fmt::decode_header(head.data(), head.size(), image.h, why)) return false;
  image.h.record_count = Image::RECORDS;
  image.h.last_jd = image.start_jd(Image::RECORDS);
  image.bytes.assign(fmt::HEADER_BYTES + 8 * Image::RECORDS * image.h.record_words, 0);
  in.read(reinterpret_cast<char*>(image.bytes.data() + fmt::HEADER_BYTES),
          static_cast<std::streamsize>(image.bytes.size() - fmt::HEADER_BYTES));
  if (!in) {
    why = "cannot read the records of " + de405_ephemeris();
    return false;
  }
  image.encode();
  return true;
}

bool write_image(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.bytes.data()),
            static_cast<std::streamsize>(image.bytes.size()));
  return static_cast<bool>(out);
}

class SmallFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(read_small_de405(image_, why)) << why;
    path_ = dir_.path() + "/small.eph";
  }
  void write() { ASSERT_TRUE(write_image(image_, path_)); }

  TempDir dir_;
  Image image_;
  std::string path_;
};

TEST_F(SmallFile, TheUndamagedCopyOpens) {
  write();
  JplEphemeris eph;
  const EphemerisError e = eph.open(path_);
  ASSERT_TRUE(e.ok()) << e.message;
  EXPECT_EQ(eph.coverage().records, Image::RECORDS);
  EXPECT_EQ(eph.coverage().first_jd, 2436912.5);
  EXPECT_EQ(eph.coverage().last_jd, 2436912.5 + 128.0);
}

struct Damage {
  const char* name;
  std::function<void(Image&)> apply;
  EphemerisStatus status;
  const char* says;  // a part of the message
  // A damaged record: open() accepts the file (its records are checked
  // when first used); an evaluation in record `used` fails, one in record
  // `sound` (whose own borders are whole) still works.
  std::int64_t used = -1;
  std::int64_t sound = -1;
};

// The Mars block's first word, and the first word of its x series.
std::uint32_t mars_word(const Image& im) { return im.h.layout[3].start_word; }

const Damage DAMAGES[] = {
    {"EmptyFile", [](Image& im) { im.bytes.clear(); }, EphemerisStatus::bad_magic, "magic"},
    {"HeaderlessFile",  // the seed's format starts with a JD
     [](Image& im) { fmt::put_double(2436912.5, im.bytes.data()); }, EphemerisStatus::bad_magic,
     "magic"},
    {"HeaderCutShort", [](Image& im) { im.bytes.erase(im.bytes.begin() + 100, im.bytes.end()); }, EphemerisStatus::bad_header,
     "cut short"},
    {"UnknownVersion",
     [](Image& im) {
       im.h.version = 2;
       im.encode();
     },
     EphemerisStatus::bad_header, "format version 2"},
    {"OverlappingBlocks",
     [](Image& im) {
       im.h.layout[1].start_word = im.h.layout[0].start_word + 3;
       im.encode();
     },
     EphemerisStatus::bad_header, "overlap"},
    {"BlockBeyondTheRecord",
     [](Image& im) {
       im.h.layout[10].start_word = im.h.record_words - 5;
       im.encode();
     },
     EphemerisStatus::bad_header, "not inside the record"},
    {"CoverageEndOffByADay",
     [](Image& im) {
       im.h.last_jd += 1.0;
       im.encode();
     },
     EphemerisStatus::bad_header, "coverage end"},
    {"AstronomicalUnitNotFinite",
     [](Image& im) {
       im.h.constants.au_km = NaN;
       im.encode();
     },
     EphemerisStatus::bad_header, "not finite"},
    {"OneByteTooMany", [](Image& im) { im.bytes.push_back(0); }, EphemerisStatus::size_mismatch,
     "records of 1020 words need"},
    {"LastRecordCutShort", [](Image& im) { im.bytes.erase(im.bytes.end() - 8, im.bytes.end()); },
     EphemerisStatus::size_mismatch, "bytes, where"},
    {"NanCoefficient", [](Image& im) { im.set_word(2, 100, NaN); }, EphemerisStatus::bad_record,
     "record 2 (start JD 2436976.5): word 100 is not finite", 2, 0},
    {"InfiniteDate",
     [](Image& im) { im.set_word(3, 1, std::numeric_limits<double>::infinity()); },
     EphemerisStatus::bad_record, "record 3 (start JD 2437008.5): word 1 is not finite", 3, 1},
    {"RecordOfAnotherDate",  // record 1's dates (and coefficients) where record 2 belongs
     [](Image& im) {
       for (std::uint32_t w = 0; w < im.h.record_words; ++w) im.set_word(2, w, im.word(1, w));
     },
     EphemerisStatus::bad_record, "record 2 (start JD 2436976.5): starts at JD 2436944.5", 2, 0},
    {"EndDateOff",
     [](Image& im) { im.set_word(1, 1, im.word(1, 1) + 0.5); }, EphemerisStatus::bad_record,
     "record 1 (start JD 2436944.5): ends at JD 2436977.0", 1, 3},
    {"MarsJumpsAtABorder",  // a kilometre added to Mars's x at all of record 2
     [](Image& im) { im.set_word(2, mars_word(im), im.word(2, mars_word(im)) + 1.0); },
     EphemerisStatus::bad_record, "record 1 (start JD 2436944.5): the position of Mars jumps by 1 km", 2, 0},
    // Mars's x has 11 coefficients: only the last one of the last record
    // moved, by 1 km, so that only the join at that record's start sees it.
    {"LastCoefficientOfAnOddSeries",
     [](Image& im) {
       const fmt::LayoutItem& mars = im.h.layout[3];
       const std::uint32_t last = mars.start_word + mars.coefficients - 1;
       im.set_word(3, last, im.word(3, last) + 1.0);
     },
     EphemerisStatus::bad_record, "record 2 (start JD 2436976.5): the position of Mars jumps by 1 km", 3, 1},
    {"MoonScaled",  // the geocentric Moon of the last record a millionth too large
     [](Image& im) {
       const fmt::LayoutItem& moon = im.h.layout[9];
       for (std::uint32_t w = moon.start_word; w < moon.start_word + moon.words(); ++w) {
         im.set_word(3, w, im.word(3, w) * (1.0 + 1e-6));
       }
     },
     EphemerisStatus::bad_record, "record 2 (start JD 2436976.5): the position of the Moon jumps", 3, 1},
};

bool same_bits(const BodyStates& a, const BodyStates& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class DamagedFile : public SmallFile, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFile, IsRefusedWithItsReason) {
  const Damage& d = GetParam();
  d.apply(image_);
  write();
  JplEphemeris eph;
  const EphemerisError e = eph.open(path_);
  BodyStates s;
  if (d.used < 0) {
    EXPECT_EQ(e.status, d.status) << e.message;
    EXPECT_NE(e.message.find(path_), std::string::npos) << e.message;
    EXPECT_NE(e.message.find(d.says), std::string::npos) << e.message;
    EXPECT_FALSE(eph.is_open());
    EXPECT_FALSE(eph.states(2436930.5, 0.0, s));
    EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::not_open);
    return;
  }
  // The record's checks come with its first use: nothing is computed from
  // it, and the fault names the record, its date and the reason.
  ASSERT_TRUE(e.ok()) << e.message;
  BodyStates kept;
  kept.r[SUN] = {1.0, 2.0, 3.0};
  const BodyStates before = kept;
  const double in_used = image_.start_jd(static_cast<std::uint64_t>(d.used)) + 10.0;
  EXPECT_FALSE(eph.states(in_used, 0.0, kept));
  EXPECT_TRUE(same_bits(kept, before));
  EXPECT_FALSE(eph.states(in_used, 0.0, body_bit(EARTH) | body_bit(SUN), kept));
  EXPECT_TRUE(same_bits(kept, before));
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::bad_record);
  EXPECT_EQ(eph.fault().record, d.used);
  EXPECT_EQ(eph.fault().count, 2);
  const std::string message = eph.fault_message();
  EXPECT_NE(message.find(path_ + ": "), std::string::npos) << message;
  EXPECT_NE(message.find(d.says), std::string::npos) << message;
  EXPECT_NE(message.find("the record is not used"), std::string::npos) << message;
  // A record whose borders are whole is used, before and after.
  eph.clear_fault();
  EXPECT_TRUE(eph.states(image_.start_jd(static_cast<std::uint64_t>(d.sound)) + 10.0, 0.0, s))
      << eph.fault_message();
  EXPECT_FALSE(eph.states(in_used, 0.0, s));
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::bad_record);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<Damage>& i) { return i.param.name; });

TEST(JplEphemerisOpen, PathsThatAreNoEphemerisFileAreRefusedAtOnce) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    EphemerisStatus status;
    const char* says;
  };
  const Case cases[] = {
      {dir.path() + "/absent.eph", EphemerisStatus::cannot_open, "No such file or directory"},
      {dir.path(), EphemerisStatus::not_regular_file, "is a directory"},
      // Opened without a writer: must not wait for one.
      {fifo, EphemerisStatus::not_regular_file, "is a FIFO"},
      {"/dev/null", EphemerisStatus::not_regular_file, "is a character device"},
  };
  for (const Case& c : cases) {
    JplEphemeris eph;
    const EphemerisError e = eph.open(c.path);
    EXPECT_EQ(e.status, c.status) << c.path << ": " << e.message;
    EXPECT_NE(e.message.find(c.path + ": "), std::string::npos) << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    EXPECT_FALSE(eph.is_open());
  }
}

// Both ends of the coverage belong to it; a hair beyond either, or NaN, is a
// fault that leaves the output as it was and is counted.
TEST_F(SmallFile, TheCoverageEndsBelongToItAndBeyondIsAFault) {
  write();
  JplEphemeris eph;
  ASSERT_TRUE(eph.open(path_).ok());
  const EphemerisCoverage c = eph.coverage();
  BodyStates s;
  EXPECT_TRUE(eph.states(c.first_jd, 0.0, s)) << eph.fault_message();
  EXPECT_TRUE(eph.states(c.last_jd, 0.0, s)) << eph.fault_message();
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::none);

  BodyStates kept;
  kept.r[SUN] = {1.0, 2.0, 3.0};
  const BodyStates before = kept;
  for (const auto& [jd1, jd2] : {std::pair{c.first_jd, -1e-9}, std::pair{c.last_jd, 1e-9},
                                 std::pair{NaN, 0.0}, std::pair{c.first_jd, NaN}}) {
    EXPECT_FALSE(eph.states(jd1, jd2, kept)) << jd1 << " + " << jd2;
    EXPECT_TRUE(same_bits(kept, before));
  }
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::outside_coverage);
  EXPECT_EQ(eph.fault().jd, c.first_jd - 1e-9);  // the first fault is kept
  EXPECT_EQ(eph.fault().count, 4);
  EXPECT_NE(eph.fault_message().find("is outside the coverage, JD 2436912.5"), std::string::npos)
      << eph.fault_message();
  eph.clear_fault();
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::none);
  EXPECT_TRUE(eph.states(c.first_jd + 40.0, 0.0, s));
}

// The value at the coverage's last instant, not only the success: the
// small file ends where the whole DE405 file's fifth record starts, and the
// two agree there to the joins of the tables (3e-6 km).
TEST_F(SmallFile, TheLastInstantGivesTheStateThere) {
  write();
  JplEphemeris small;
  ASSERT_TRUE(small.open(path_).ok());
  JplEphemeris whole;
  ASSERT_TRUE(whole.open(de405_ephemeris()).ok()) << HOW_TO_MAKE;
  const double end = small.coverage().last_jd;
  const double au_km = small.constants().au_km;
  for (int body = MERCURY; body <= SUN; ++body) {
    SCOPED_TRACE(body);
    Vec3 a_km, a_v, b_km, b_v;
    ASSERT_TRUE(small.file_body_km(body, end, 0.0, a_km, a_v)) << small.fault_message();
    ASSERT_TRUE(whole.file_body_km(body, end, 0.0, b_km, b_v)) << whole.fault_message();
    EXPECT_NEAR(a_km.x, b_km.x, 1e-5);
    EXPECT_NEAR(a_km.y, b_km.y, 1e-5);
    EXPECT_NEAR(a_km.z, b_km.z, 1e-5);
    EXPECT_GT(std::fabs(a_km.x) + std::fabs(a_km.y) + std::fabs(a_km.z), 1e5);
  }
  // And the states of all eleven bodies the same way (AU).
  BodyStates a;
  BodyStates b;
  ASSERT_TRUE(small.states(end, 0.0, a)) << small.fault_message();
  ASSERT_TRUE(whole.states(end, 0.0, b)) << whole.fault_message();
  for (int body = MERCURY; body <= SUN; ++body) {
    EXPECT_NEAR(a.r[body].x * au_km, b.r[body].x * au_km, 1e-5) << body;
    EXPECT_NEAR(a.r[body].y * au_km, b.r[body].y * au_km, 1e-5) << body;
    EXPECT_NEAR(a.r[body].z * au_km, b.r[body].z * au_km, 1e-5) << body;
  }
}

// One object opened on a second file reads that file, not the record it
// kept from the first.
TEST(JplEphemerisReopen, ASecondFileIsReadAfreshNotFromTheFirstsRecord) {
  const double jd = 2451545.0;
  JplEphemeris reused;
  BodyStates first;
  ASSERT_TRUE(reused.open(de405_ephemeris()).ok()) << HOW_TO_MAKE;
  ASSERT_TRUE(reused.states(jd, 0.0, first));
  ASSERT_TRUE(reused.open(de200_ephemeris()).ok()) << HOW_TO_MAKE;
  BodyStates second;
  ASSERT_TRUE(reused.states(jd, 0.0, second));
  JplEphemeris fresh;
  ASSERT_TRUE(fresh.open(de200_ephemeris()).ok());
  BodyStates expected;
  ASSERT_TRUE(fresh.states(jd, 0.0, expected));
  EXPECT_TRUE(same_bits(second, expected));
  EXPECT_FALSE(same_bits(second, first));
  EXPECT_EQ(reused.constants().number, 200);
}

// Times that go back and forth over record borders (a step straddling one,
// a search looking back) give the bits of a reader that sees each time first.
TEST_F(SmallFile, BackAndForthOverBordersGivesTheFreshReadersBits) {
  write();
  JplEphemeris eph;
  ASSERT_TRUE(eph.open(path_).ok());
  const int order[] = {1, 2, 1, 2, 0, 2, 1, 0, 0, 2};
  for (int k : order) {
    JplEphemeris fresh;
    ASSERT_TRUE(fresh.open(path_).ok());
    BodyStates a;
    BodyStates b;
    ASSERT_TRUE(eph.states(image_.start_jd(k), 7.25, a)) << k;
    ASSERT_TRUE(fresh.states(image_.start_jd(k), 7.25, b)) << k;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "record " << k;
  }
}

// A record changed on disk after its checks is refused when it is read
// again; the records checked stay usable.
TEST_F(SmallFile, ARecordChangedAfterItsChecksIsRefused) {
  write();
  JplEphemeris eph;
  ASSERT_TRUE(eph.open(path_).ok());
  BodyStates s;
  ASSERT_TRUE(eph.states(image_.start_jd(2), 10.0, s));  // checks 2 and its borders with 1 and 3
  ASSERT_TRUE(eph.states(image_.start_jd(0), 10.0, s));
  ASSERT_TRUE(eph.states(image_.start_jd(1), 10.0, s));  // 2 leaves the reader's two records

  const int fd = ::open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  unsigned char word[8];
  fmt::put_double(image_.word(2, 50) * 2.0, word);
  ASSERT_EQ(::pwrite(fd, word, 8, static_cast<off_t>(image_.word_offset(2, 50))), 8);
  ::close(fd);

  EXPECT_FALSE(eph.states(image_.start_jd(2), 10.0, s));
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::record_changed);
  EXPECT_EQ(eph.fault().record, 2);
  EXPECT_NE(eph.fault_message().find("record 2: the record is not the one checked when first used"),
            std::string::npos)
      << eph.fault_message();
  EXPECT_TRUE(eph.states(image_.start_jd(0), 10.0, s));
  EXPECT_TRUE(eph.states(image_.start_jd(1), 10.0, s));  // its border with 2 was checked before
}

// A record is used only once its borders are checked: cut after record 1,
// record 0 still works, record 1 (whose border with 2 cannot be read) and
// record 3 are read faults.
TEST_F(SmallFile, AFileCutShortAfterOpeningIsAReadFault) {
  write();
  JplEphemeris eph;
  ASSERT_TRUE(eph.open(path_).ok());
  ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(image_.word_offset(2, 0))), 0);
  BodyStates s;
  EXPECT_TRUE(eph.states(image_.start_jd(0), 1.0, s));
  EXPECT_FALSE(eph.states(image_.start_jd(1), 1.0, s));
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::read_failed);
  EXPECT_EQ(eph.fault().record, 2);
  eph.clear_fault();
  EXPECT_FALSE(eph.states(image_.start_jd(3), 1.0, s));
  EXPECT_EQ(eph.fault().kind, EphemerisFault::Kind::read_failed);
  EXPECT_EQ(eph.fault().record, 3);
  EXPECT_NE(eph.fault_message().find("short read"), std::string::npos) << eph.fault_message();
}

// Times over the whole of DE405, in an order that changes record often.
std::vector<double> days_from_j2000(const EphemerisCoverage& c, int n) {
  std::vector<double> t;
  const double first = c.first_jd - 2451545.0;
  const double length = c.last_jd - c.first_jd;
  for (int k = 0; k < n; ++k) t.push_back(first + std::fmod(0.7548776662466927 * k, 1.0) * length);
  return t;
}

class De405File : public ::testing::Test {
 protected:
  void SetUp() override {
    const EphemerisError e = eph_.open(de405_ephemeris());
    ASSERT_TRUE(e.ok()) << e.message << HOW_TO_MAKE;
  }
  JplEphemeris eph_;
};

TEST_F(De405File, PositionsAreThoseOfTheStatesBitForBit) {
  BodyStates s;
  BodyTable<Vec3> r;
  for (double t : days_from_j2000(eph_.coverage(), 3000)) {
    ASSERT_TRUE(eph_.states(2451545.0, t, s));
    ASSERT_TRUE(eph_.positions(2451545.0, t, r));
    ASSERT_EQ(std::memcmp(&r, &s.r, sizeof r), 0) << "at J2000 + " << t;
  }
}

// The evaluations sum x and y in the lanes of a vector register from a
// paired copy of the record; a body as the file holds it (file_body_km)
// sums each component alone.  The two give the same bits, through the
// Earth-Moon split and the AU, in every record and sub-interval.
TEST_F(De405File, StatesAreTheScalarSumsOfTheFileBitForBit) {
  const EphemerisConstants& c = eph_.constants();
  const double moon_fraction = 1.0 / (1.0 + c.emrat);
  auto same = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (double t : days_from_j2000(eph_.coverage(), 3000)) {
    BodyStates s;
    ASSERT_TRUE(eph_.states(2451545.0, t, s));
    BodyTable<Vec3> p_km;
    BodyTable<Vec3> v_km;
    for (int b = 1; b <= BODY_COUNT; ++b) {
      ASSERT_TRUE(eph_.file_body_km(b, 2451545.0, t, p_km[b], v_km[b]));
    }
    for (int j = 0; j < 3; ++j) {
      const double emb = p_km[EARTH][j];
      const double embv = v_km[EARTH][j];
      p_km[EARTH][j] = emb - moon_fraction * p_km[MOON][j];
      v_km[EARTH][j] = embv - moon_fraction * v_km[MOON][j];
      p_km[MOON][j] = p_km[EARTH][j] + p_km[MOON][j];
      v_km[MOON][j] = v_km[EARTH][j] + v_km[MOON][j];
    }
    for (int b = 1; b <= BODY_COUNT; ++b) {
      const Vec3 r{p_km[b].x / c.au_km, p_km[b].y / c.au_km, p_km[b].z / c.au_km};
      const Vec3 v{v_km[b].x / c.au_km, v_km[b].y / c.au_km, v_km[b].z / c.au_km};
      ASSERT_TRUE(same(s.r[b], r)) << "body " << b << " at J2000 + " << t;
      ASSERT_TRUE(same(s.v[b], v)) << "body " << b << " at J2000 + " << t;
    }
  }
}

// The evaluation of chosen bodies gives exactly the entries of the
// evaluation of all (each body's series and the Earth-Moon split are the
// same arithmetic) and leaves the other entries, and everything on a
// failure, as they were.
TEST_F(De405File, ChosenBodiesAreThoseOfAllBitForBit) {
  const BodySet sets[] = {
      body_bit(EARTH) | body_bit(SUN),  // the approach search's
      body_bit(EARTH),
      body_bit(MOON),  // needs the barycentre's series as the Earth does
      body_bit(EARTH) | body_bit(MOON) | body_bit(SUN),
      body_bit(MERCURY) | body_bit(PLUTO),  // the groups of 4 and 1 sub-intervals
      body_bit(VENUS) | body_bit(MARS) | body_bit(JUPITER),
      ALL_BODIES,
  };
  const Vec3 sentinel{-7.0, 11.0, 0x1p-3};
  for (double t : days_from_j2000(eph_.coverage(), 1500)) {
    BodyStates all;
    BodyTable<Vec3> all_r;
    ASSERT_TRUE(eph_.states(2451545.0, t, all));
    ASSERT_TRUE(eph_.positions(2451545.0, t, all_r));
    for (const BodySet set : sets) {
      BodyStates s;
      BodyTable<Vec3> r;
      s.r.fill(sentinel);
      s.v.fill(sentinel);
      r.fill(sentinel);
      ASSERT_TRUE(eph_.states(2451545.0, t, set, s));
      ASSERT_TRUE(eph_.positions(2451545.0, t, set, r));
      for (int b = 0; b <= BODY_COUNT; ++b) {
        const bool chosen = (set & body_bit(b)) != 0;
        const Vec3& want_r = chosen ? all.r[b] : sentinel;
        const Vec3& want_v = chosen ? all.v[b] : sentinel;
        ASSERT_EQ(std::memcmp(&s.r[b], &want_r, sizeof(Vec3)), 0) << "body " << b << " at J2000 + " << t;
        ASSERT_EQ(std::memcmp(&s.v[b], &want_v, sizeof(Vec3)), 0) << "body " << b << " at J2000 + " << t;
        ASSERT_EQ(std::memcmp(&r[b], &want_r, sizeof(Vec3)), 0) << "body " << b << " at J2000 + " << t;
      }
    }
  }
  BodyStates kept;
  kept.r.fill(sentinel);
  const BodyStates before = kept;
  EXPECT_FALSE(eph_.states(eph_.coverage().last_jd, 1.0, body_bit(EARTH) | body_bit(SUN), kept));
  EXPECT_TRUE(same_bits(kept, before));
  EXPECT_EQ(eph_.fault().kind, EphemerisFault::Kind::outside_coverage);
}

// The record's start comes off jd1 before jd2 is added: an instant given in
// two parts in different ways, each exact, gives the same bits, and a
// whole JD in one double is off by its rounding alone.
TEST_F(De405File, TheTimeMayBeSplitInAnyWay) {
  BodyStates a;
  BodyStates b;
  BodyStates c;
  for (double t : {10679.25, -14000.5 + 0.125, 7000.0 + 0x1p-20}) {
    ASSERT_TRUE(eph_.states(2451545.0, t, a));
    ASSERT_TRUE(eph_.states(MJD_TO_JD, t + 51544.5, b));
    ASSERT_TRUE(eph_.states(2451545.0 + t, 0.0, c));
    EXPECT_TRUE(same_bits(a, b)) << t;
    EXPECT_TRUE(same_bits(a, c)) << t;
  }
  // J2000 + 1/3 day: one double holds it to 2.3e-10 day (20 us), the two
  // parts to 6e-17 day; the Moon, moving at 30 km/s with the Earth, moves
  // by up to 0.6 m in that time: the two differ by the motion in the
  // rounding of the one double, no more.
  ASSERT_TRUE(eph_.states(2451545.0, 1.0 / 3.0, a));
  ASSERT_TRUE(eph_.states(2451545.0 + 1.0 / 3.0, 0.0, c));
  const double rounding_days = std::fabs((2451545.0 + 1.0 / 3.0 - 2451545.0) - 1.0 / 3.0);
  const double moved = std::sqrt(dot3(a.v[MOON], a.v[MOON])) * rounding_days;
  const double dx = a.r[MOON].x - c.r[MOON].x;
  const double dy = a.r[MOON].y - c.r[MOON].y;
  const double dz = a.r[MOON].z - c.r[MOON].z;
  const double apart = std::sqrt(dx * dx + dy * dy + dz * dz);
  EXPECT_GT(rounding_days, 1e-10);
  EXPECT_NEAR(apart, moved, 1e-3 * moved);
}

// Each thread its own copy: the same answers, bit for bit, as one object
// alone, while both read records at once.
TEST_F(De405File, TwoThreadsWithCopiesGiveTheSameBits) {
  const std::vector<double> t = days_from_j2000(eph_.coverage(), 4000);
  std::vector<BodyStates> alone(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) ASSERT_TRUE(eph_.states(2451545.0, t[k], alone[k]));

  std::vector<BodyStates> first(t.size());
  std::vector<BodyStates> second(t.size());
  bool ok_first = true;
  bool ok_second = true;
  auto run = [&t](JplEphemeris eph, std::vector<BodyStates>& out, bool& ok) {
    for (std::size_t k = 0; k < t.size(); ++k) ok = eph.states(2451545.0, t[k], out[k]) && ok;
  };
  std::thread a(run, JplEphemeris(eph_), std::ref(first), std::ref(ok_first));
  std::thread b(run, JplEphemeris(eph_), std::ref(second), std::ref(ok_second));
  a.join();
  b.join();
  EXPECT_TRUE(ok_first);
  EXPECT_TRUE(ok_second);
  for (std::size_t k = 0; k < t.size(); ++k) {
    ASSERT_TRUE(same_bits(first[k], alone[k])) << "thread 1 at J2000 + " << t[k];
    ASSERT_TRUE(same_bits(second[k], alone[k])) << "thread 2 at J2000 + " << t[k];
  }
}

TEST_F(De405File, AMovedFromObjectIsClosedAndItsSuccessorWorks) {
  BodyStates s;
  ASSERT_TRUE(eph_.states(2451545.0, 0.0, s));
  JplEphemeris moved(std::move(eph_));
  EXPECT_TRUE(moved.is_open());
  EXPECT_TRUE(moved.states(2451545.0, 100.0, s));
  EXPECT_FALSE(eph_.is_open());  // NOLINT(bugprone-use-after-move): what is left is defined
  EXPECT_FALSE(eph_.states(2451545.0, 0.0, s));
  JplEphemeris assigned;
  assigned = moved;
  EXPECT_TRUE(assigned.states(2451545.0, -100.0, s));
}

// The two converters read the same DE200 table: every record of de200.eph
// holds, after its two dates, the seed's ephtheo.dat record's coefficients
// word for word, and the same start date.
TEST(JplEphemerisFile, De200HoldsTheSeedsCoefficientsWordForWord) {
  std::ifstream eph(de200_ephemeris(), std::ios::binary);
  std::ifstream seed(test_support::real_ephemeris(), std::ios::binary);
  ASSERT_TRUE(eph) << "missing " << de200_ephemeris() << HOW_TO_MAKE;
  ASSERT_TRUE(seed) << "missing " << test_support::real_ephemeris() << HOW_TO_MAKE;
  std::vector<unsigned char> head(fmt::HEADER_BYTES);
  eph.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  fmt::Header h;
  std::string why;
  ASSERT_TRUE(fmt::decode_header(head.data(), head.size(), h, why)) << why;
  constexpr std::size_t SEED_WORDS = 745;
  ASSERT_GE(h.record_words, SEED_WORDS + 1);
  std::vector<unsigned char> a(8 * h.record_words);
  std::vector<unsigned char> b(8 * SEED_WORDS);
  std::uint64_t records = 0;
  while (seed.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()))) {
    ASSERT_TRUE(eph.read(reinterpret_cast<char*>(a.data()), static_cast<std::streamsize>(a.size())))
        << "de200.eph ends before record " << records;
    ASSERT_EQ(std::memcmp(a.data(), b.data(), 8), 0) << "start date of record " << records;
    ASSERT_EQ(std::memcmp(a.data() + 16, b.data() + 8, 8 * (SEED_WORDS - 1)), 0)
        << "coefficients of record " << records;
    ++records;
  }
  EXPECT_EQ(records, h.record_count);
}

// DE405 is on the ICRF and needs no warning; DE200 is not, and the warning
// names it.
TEST(JplEphemerisFrame, De200IsNotOnTheIcrfAndIsWarnedAbout) {
  JplEphemeris de405;
  JplEphemeris de200;
  ASSERT_TRUE(de405.open(de405_ephemeris()).ok()) << HOW_TO_MAKE;
  ASSERT_TRUE(de200.open(de200_ephemeris()).ok()) << HOW_TO_MAKE;
  EXPECT_TRUE(de405.icrf());
  EXPECT_EQ(icrf_frame_warning(de405.constants()), "");
  EXPECT_FALSE(de200.icrf());
  const std::string w = icrf_frame_warning(de200.constants());
  EXPECT_NE(w.find("DE200 is not aligned with the ICRF"), std::string::npos) << w;
  EXPECT_NE(w.find("20 mas"), std::string::npos) << w;
}

}  // namespace
}  // namespace apophis

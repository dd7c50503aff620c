/*
 * Converts the header of an ephemeris file between a Header in memory and its fixed 512-byte
 * little-endian image, and decides whether a header read back can be used. Both directions go
 * through the same offset table and byte helpers, so a field moved in one place moves for writer
 * and reader alike. Encoding writes the values as given; the checks are all on the decoding side.
 * There the fields are parsed first, then tested from the simplest limits up to the layout, the
 * coverage and the constants, and the first failure ends the decoding with a message.
 */
#include "ephemeris/ephemeris_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace apophis::eph_format {

namespace {

constexpr std::size_t OFF_VERSION = 8;
constexpr std::size_t OFF_HEADER_BYTES = 12;
constexpr std::size_t OFF_DE_NUMBER = 16;
constexpr std::size_t OFF_FLAGS = 20;
constexpr std::size_t OFF_RECORD_WORDS = 24;
constexpr std::size_t OFF_ITEMS = 28;
constexpr std::size_t OFF_FIRST_JD = 32;
constexpr std::size_t OFF_LAST_JD = 40;
constexpr std::size_t OFF_SPAN = 48;
constexpr std::size_t OFF_COUNT = 56;
constexpr std::size_t OFF_LABEL = 64;
constexpr std::size_t LABEL_BYTES = 64;
constexpr std::size_t OFF_LAYOUT = 128;
// The constants follow 13 layout entries of 16 bytes each: 128 + 208 = 336. Changing LAYOUT_ITEMS
// therefore moves them and changes the file format.
constexpr std::size_t OFF_CONSTANTS = OFF_LAYOUT + 16 * LAYOUT_ITEMS;  // 336
constexpr std::size_t CONSTANT_COUNT = 17;
// The 17 doubles end at 336 + 136 = 472, which leaves 40 bytes of the header at zero.
static_assert(OFF_CONSTANTS + 8 * CONSTANT_COUNT <= HEADER_BYTES);

// Longest coverage accepted: a million records, far beyond any DE file
// (DE441 has about 230 000), so that sizes stay well inside 64 bits.
constexpr std::uint64_t MAX_RECORDS = 1u << 20;

// Shifting the value, rather than copying its memory, gives the same bytes on any host: 1020
// (0x3fc) becomes fc 03 00 00.
void put_u32(std::uint32_t v, unsigned char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xffu);
}
void put_u64(std::uint64_t v, unsigned char* out) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xffu);
}
// Starts from the last byte, the most significant one, so that each shift by 8 makes room for the
// next lower byte.
std::uint32_t get_u32(const unsigned char* in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}
std::uint64_t get_u64(const unsigned char* in) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// Fixes the order of the constants in the file, with the ten GMs in slots 3 to 12. decode_header
// unpacks the same slots by hand, so the two must change together.
std::array<double, CONSTANT_COUNT> constants_array(const TableConstants& c) {
  std::array<double, CONSTANT_COUNT> a{};
  a[0] = c.au_km;
  a[1] = c.emrat;
  a[2] = c.c_km_s;
  for (std::size_t i = 0; i < c.gm.size(); ++i) a[3 + i] = c.gm[i];
  a[13] = c.re_km;
  a[14] = c.j2;
  a[15] = c.j3;
  a[16] = c.j4;
  return a;
}

// Returns false in every case, so that a check can set its message and leave in one statement.
bool fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

const char* const ITEM_NAMES[LAYOUT_ITEMS] = {
    "Mercury", "Venus",   "the Earth-Moon barycentre", "Mars", "Jupiter", "Saturn", "Uranus",
    "Neptune", "Pluto",   "the Moon",                  "the Sun", "the nutations", "the librations"};

// Expects record_words to have been limited already. Within an item the order of the tests
// matters: coefficients, sub-intervals and components are bounded before words() multiplies them,
// so the product is at most 32 * 64 * 3 = 6144 and cannot wrap in 32 bits.
bool check_layout(const Header& h, std::string& error) {
  const std::uint32_t words = h.record_words;
  for (int k = 0; k < LAYOUT_ITEMS; ++k) {
    const LayoutItem& it = h.layout[static_cast<std::size_t>(k)];
    const std::string name = std::string("layout of ") + ITEM_NAMES[k] + ": ";
    // Only four zeros together mean absent. An item with some of them zero goes on to the tests
    // below and is refused there.
    const bool absent = it.coefficients == 0 && it.subintervals == 0 && it.components == 0 &&
                        it.start_word == 0;
    if (absent) {
      if (k < NUTATIONS) return fail(error, name + "absent, but every body is needed");
      continue;
    }
    const std::uint32_t components = k == NUTATIONS ? 2 : 3;
    if (it.components != components) {
      return fail(error, name + std::to_string(it.components) + " components, not " +
                             std::to_string(components));
    }
    // Degree 1 at least: the velocity needs a derivative.
    if (it.coefficients < 2 || it.coefficients > MAX_COEFFICIENTS) {
      return fail(error, name + std::to_string(it.coefficients) +
                             " coefficients per component, outside 2.." +
                             std::to_string(MAX_COEFFICIENTS));
    }
    if (it.subintervals < 1 || it.subintervals > 64) {
      return fail(error, name + std::to_string(it.subintervals) + " sub-intervals, outside 1..64");
    }
    // Sub-interval borders must fall on exact binary fractions of the
    // record, as with every DE file (1, 2, 4, 8 or 16 per 32 days).
    if ((it.subintervals & (it.subintervals - 1)) != 0) {
      return fail(error, name + std::to_string(it.subintervals) +
                             " sub-intervals, not a power of two");
    }
    // Words 0 and 1 are the record's dates, so a block starts at 2 or later. Testing start_word >
    // words first keeps the unsigned subtraction after it from wrapping round to a huge number.
    if (it.start_word < 2 || it.start_word > words || it.words() > words - it.start_word) {
      return fail(error, name + "block of " + std::to_string(it.words()) + " words at word " +
                             std::to_string(it.start_word) + " is not inside the record's " +
                             std::to_string(words) + " words after the two dates");
    }
  }
  for (int a = 0; a < LAYOUT_ITEMS; ++a) {
    const LayoutItem& x = h.layout[static_cast<std::size_t>(a)];
    if (x.words() == 0) continue;
    for (int b = a + 1; b < LAYOUT_ITEMS; ++b) {
      const LayoutItem& y = h.layout[static_cast<std::size_t>(b)];
      if (y.words() == 0) continue;
      // Blocks are half-open ranges, so they may touch. One at word 2 with 14 coefficients, 4
      // sub-intervals and 3 components has 168 words and ends before word 170, where the next may
      // start.
      if (x.start_word < y.start_word + y.words() && y.start_word < x.start_word + x.words()) {
        return fail(error, std::string("layout: the blocks of ") + ITEM_NAMES[a] + " and " +
                               ITEM_NAMES[b] + " overlap");
      }
    }
  }
  return true;
}

bool check_constants(const TableConstants& c, std::string& error) {
  const auto a = constants_array(c);
  // Covers all 17 values at once, so the range tests below deal with finite numbers only.
  for (double v : a) {
    if (!std::isfinite(v)) return fail(error, "a constant of the header is not finite");
  }
  // Within a few percent of the known values: anything else is a damaged
  // header or the wrong unit, not another ephemeris.
  if (!(c.au_km > 1.49e8 && c.au_km < 1.50e8)) {
    return fail(error, "AU = " + std::to_string(c.au_km) + " km is not an astronomical unit");
  }
  if (!(c.emrat > 80.0 && c.emrat < 82.0)) {
    return fail(error, "EMRAT = " + std::to_string(c.emrat) + " is not the Earth/Moon mass ratio");
  }
  if (!(c.c_km_s > 2.99e5 && c.c_km_s < 3.0e5)) {
    return fail(error, "c = " + std::to_string(c.c_km_s) + " km/s is not the speed of light");
  }
  for (std::size_t i = 0; i < c.gm.size(); ++i) {
    if (!(c.gm[i] > 0.0 && c.gm[i] < 1e-3)) {
      // The GMs run Mercury to Pluto and then the Sun, but the item names have the Moon at 9 and
      // the Sun at 10, hence the shift for the last one.
      return fail(error, "GM of " + std::string(ITEM_NAMES[i == 9 ? 10 : i]) + " = " +
                             std::to_string(c.gm[i]) + " AU^3/day^2 is not a planetary GM");
    }
  }
  if (!(c.re_km > 6000.0 && c.re_km < 7000.0)) {
    return fail(error, "RE = " + std::to_string(c.re_km) + " km is not the Earth's radius");
  }
  if (!(std::fabs(c.j2) < 1e-2 && std::fabs(c.j3) < 1e-2 && std::fabs(c.j4) < 1e-2)) {
    return fail(error, "J2E..J4E are not the Earth's zonal harmonics");
  }
  return true;
}

}  // namespace

// Copies the bit pattern rather than converting the number, so get_double gives back exactly the
// same double.
void put_double(double v, unsigned char* out) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  put_u64(bits, out);
}

double get_double(const unsigned char* in) {
  const std::uint64_t bits = get_u64(in);
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::array<unsigned char, HEADER_BYTES> encode_header(const Header& h) {
  // Starts as all zeros, which supplies the label's padding and the unused end of the header.
  std::array<unsigned char, HEADER_BYTES> out{};
  std::copy(MAGIC.begin(), MAGIC.end(), out.begin());
  unsigned char* p = out.data();
  put_u32(h.version, p + OFF_VERSION);
  put_u32(h.header_bytes, p + OFF_HEADER_BYTES);
  put_u32(static_cast<std::uint32_t>(h.de_number), p + OFF_DE_NUMBER);
  put_u32(h.flags, p + OFF_FLAGS);
  put_u32(h.record_words, p + OFF_RECORD_WORDS);
  put_u32(static_cast<std::uint32_t>(LAYOUT_ITEMS), p + OFF_ITEMS);
  put_double(h.first_jd, p + OFF_FIRST_JD);
  put_double(h.last_jd, p + OFF_LAST_JD);
  put_double(h.span_days, p + OFF_SPAN);
  put_u64(h.record_count, p + OFF_COUNT);
  // Keeps at most 63 characters, so the last byte of the field stays NUL even when a longer label
  // is cut.
  const std::size_t n = std::min(h.label.size(), LABEL_BYTES - 1);
  std::memcpy(p + OFF_LABEL, h.label.data(), n);
  for (int k = 0; k < LAYOUT_ITEMS; ++k) {
    const LayoutItem& it = h.layout[static_cast<std::size_t>(k)];
    unsigned char* q = p + OFF_LAYOUT + 16 * static_cast<std::size_t>(k);
    put_u32(it.start_word, q);
    put_u32(it.coefficients, q + 4);
    put_u32(it.subintervals, q + 8);
    put_u32(it.components, q + 12);
  }
  const auto c = constants_array(h.constants);
  for (std::size_t i = 0; i < CONSTANT_COUNT; ++i) put_double(c[i], p + OFF_CONSTANTS + 8 * i);
  return out;
}

// If the magic is wrong or the header is short, h is left untouched. After that it is reset and
// filled as parsing goes on, so a later failure leaves it partly or wholly filled with values that
// were not accepted; use it only when the result is true.
bool decode_header(const unsigned char* bytes, std::size_t size, Header& h, std::string& error,
                   bool* bad_magic) {
  if (bad_magic != nullptr) *bad_magic = false;
  // Fewer than 8 bytes also count as bad magic. A file that has the magic but ends before byte 512
  // is reported as a damaged header instead.
  if (size < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), bytes)) {
    if (bad_magic != nullptr) *bad_magic = true;
    return fail(error, "not a self-describing ephemeris file (no APEPH magic)");
  }
  // Every read below uses a fixed offset within the 512 bytes, so this one test covers them all.
  if (size < HEADER_BYTES) {
    return fail(error, "the header is cut short: " + std::to_string(size) + " of " +
                           std::to_string(HEADER_BYTES) + " bytes");
  }
  h = Header{};
  h.version = get_u32(bytes + OFF_VERSION);
  // Tested before anything else is interpreted, because the offsets below hold for this format
  // version only.
  if (h.version != FORMAT_VERSION) {
    return fail(error, "format version " + std::to_string(h.version) + ", this reader knows " +
                           std::to_string(FORMAT_VERSION));
  }
  h.header_bytes = get_u32(bytes + OFF_HEADER_BYTES);
  if (h.header_bytes != HEADER_BYTES) {
    return fail(error, "header size " + std::to_string(h.header_bytes) + ", not " +
                           std::to_string(HEADER_BYTES));
  }
  h.de_number = static_cast<std::int32_t>(get_u32(bytes + OFF_DE_NUMBER));
  h.flags = get_u32(bytes + OFF_FLAGS);
  h.record_words = get_u32(bytes + OFF_RECORD_WORDS);
  const std::uint32_t items = get_u32(bytes + OFF_ITEMS);
  h.first_jd = get_double(bytes + OFF_FIRST_JD);
  h.last_jd = get_double(bytes + OFF_LAST_JD);
  h.span_days = get_double(bytes + OFF_SPAN);
  h.record_count = get_u64(bytes + OFF_COUNT);
  const auto* label = reinterpret_cast<const char*>(bytes + OFF_LABEL);
  // The bound of 63 stops the scan inside the field even if the file has no NUL there.
  h.label.assign(label, strnlen(label, LABEL_BYTES - 1));
  for (int k = 0; k < LAYOUT_ITEMS; ++k) {
    const unsigned char* q = bytes + OFF_LAYOUT + 16 * static_cast<std::size_t>(k);
    LayoutItem& it = h.layout[static_cast<std::size_t>(k)];
    it.start_word = get_u32(q);
    it.coefficients = get_u32(q + 4);
    it.subintervals = get_u32(q + 8);
    it.components = get_u32(q + 12);
  }
  std::array<double, CONSTANT_COUNT> c{};
  for (std::size_t i = 0; i < CONSTANT_COUNT; ++i) c[i] = get_double(bytes + OFF_CONSTANTS + 8 * i);
  h.constants.au_km = c[0];
  h.constants.emrat = c[1];
  h.constants.c_km_s = c[2];
  for (std::size_t i = 0; i < h.constants.gm.size(); ++i) h.constants.gm[i] = c[3 + i];
  h.constants.re_km = c[13];
  h.constants.j2 = c[14];
  h.constants.j3 = c[15];
  h.constants.j4 = c[16];

  // A bit this reader does not know is refused rather than ignored, since it could change the
  // meaning of the data.
  if ((h.flags & ~FLAG_ICRF) != 0) return fail(error, "unknown flags " + std::to_string(h.flags));
  if (h.de_number <= 0) return fail(error, "DE number " + std::to_string(h.de_number));
  if (items != static_cast<std::uint32_t>(LAYOUT_ITEMS)) {
    return fail(error, std::to_string(items) + " layout items, not " + std::to_string(LAYOUT_ITEMS));
  }
  // Three words are the two dates and at least one coefficient. This has to come before
  // check_layout, which measures the blocks against record_words.
  if (h.record_words < 3 || h.record_words > MAX_RECORD_WORDS) {
    return fail(error, std::to_string(h.record_words) + " words per record, outside 3.." +
                           std::to_string(MAX_RECORD_WORDS));
  }
  if (!check_layout(h, error)) return false;

  if (h.record_count < 1 || h.record_count > MAX_RECORDS) {
    return fail(error, std::to_string(h.record_count) + " records, outside 1.." +
                           std::to_string(MAX_RECORDS));
  }
  // Whole days, so that record and sub-interval borders are exact in a JD.
  if (!(h.span_days >= 1.0 && h.span_days <= 1024.0 && h.span_days == std::floor(h.span_days))) {
    return fail(error, "records of " + std::to_string(h.span_days) + " days, not a whole number in 1..1024");
  }
  // Start on a half day (0h TDB), well inside the JDs that doubles hold to
  // the microsecond.
  if (!(std::fabs(h.first_jd) < 1e7 && h.first_jd - 0.5 == std::floor(h.first_jd - 0.5) &&
        std::isfinite(h.last_jd))) {
    return fail(error, "coverage start JD " + std::to_string(h.first_jd) +
                           " is not 0h of a day within 1e7 days of JD 0");
  }
  // An exact comparison is right here: with a start on a half day, a whole span of at most 1024
  // and at most 2^20 records, the product and the sum carry no rounding. Two records of 32 days
  // from 2451536.5 must end at exactly 2451600.5.
  const double end = h.first_jd + h.span_days * static_cast<double>(h.record_count);
  if (h.last_jd != end) {
    return fail(error, "coverage end JD " + std::to_string(h.last_jd) + " is not the start plus " +
                           std::to_string(h.record_count) + " records of " +
                           std::to_string(h.span_days) + " days (" + std::to_string(end) + ")");
  }
  return check_constants(h.constants, error);
}

}  // namespace apophis::eph_format

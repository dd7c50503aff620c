// The self-describing Chebyshev ephemeris file (".eph"): a header that
// carries the record layout, the constants of the ephemeris and its
// coverage, then the records.  Written by tools/make_ephemeris from a JPL DE
// table, read by JplEphemeris (jpl_ephemeris.h).  The seed's headerless
// ephtheo.dat (ephemeris_file.h) is a different format and stays as it is.
//
// Everything is little-endian; integers are unsigned 32 or 64 bits unless
// marked signed, reals IEEE-754 doubles.  Times are Julian Dates on the
// ephemeris's own time scale (TDB), lengths km, GM AU^3/day^2 in the
// ephemeris's AU.
//
// Header, HEADER_BYTES = 512 bytes:
//   offset  size  field
//        0     8  magic "APEPH\x1a\r\n" (the \x1a and \r\n catch text-mode copies)
//        8     4  format version, FORMAT_VERSION
//       12     4  header size in bytes; the first record starts here
//       16     4  DE number (signed), 200, 405, ...
//       20     4  flags: bit 0 set when the frame is aligned with the ICRF
//                 (DE405); clear for DE200, whose dynamical equator and
//                 equinox of J2000 lie about 20 mas from it
//       24     4  words (doubles) per record
//       28     4  layout items, LAYOUT_ITEMS (11 bodies, nutations, librations)
//       32     8  JD of the start of the first record
//       40     8  JD of the end of the last record
//       48     8  days per record
//       56     8  number of records
//       64    64  label, ASCII, NUL-padded (the table's description)
//      128   208  layout: per item four 32-bit values, the word of its block in
//                 the record (0-based, records start with two date words),
//                 coefficients per component, sub-intervals per record, and
//                 components (3 for positions, 2 for nutations; 0 when the
//                 item is absent, then all four are 0).  Items in JPL order:
//                 Mercury, Venus, Earth-Moon barycentre, Mars, Jupiter,
//                 Saturn, Uranus, Neptune, Pluto, geocentric Moon, Sun,
//                 nutations, librations.
//      336   136  constants, 17 doubles: AU (km), EMRAT (Earth/Moon mass),
//                 c (km/s), GM of Mercury, Venus, the Earth-Moon system,
//                 Mars, Jupiter, Saturn, Uranus, Neptune, Pluto, the Sun
//                 (AU^3/day^2), RE (km, the radius of J2..J4), J2E, J3E, J4E
//      472    40  zero
// Record k (0-based) at HEADER_BYTES + k * 8 * words: word 0 the JD of its
// start, exactly first start + k * days per record, word 1 the JD of its
// end, then the blocks of the layout (JPL's record with its date words).  A
// block of n coefficients, s sub-intervals and c components holds, for each
// sub-interval in time order, the c components one after another, each as n
// Chebyshev coefficients of increasing degree (km for positions).
//
// C++17, so that the ephemeris maker (built as C++17 for casacore) shares it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/common.h"

namespace apophis::eph_format {

constexpr std::array<unsigned char, 8> MAGIC = {'A', 'P', 'E', 'P', 'H', 0x1a, '\r', '\n'};
constexpr std::uint32_t FORMAT_VERSION = 1;
constexpr std::size_t HEADER_BYTES = 512;
constexpr int LAYOUT_ITEMS = 13;
constexpr int NUTATIONS = 11;   // item index (0-based) of the nutation block
constexpr int LIBRATIONS = 12;  // and of the librations
constexpr std::uint32_t FLAG_ICRF = 1u;

// Limits of what the reader accepts (its record cache and series buffers
// are fixed-size).  DE405 needs 1020 words and 14 coefficients.
constexpr std::uint32_t MAX_RECORD_WORDS = 2048;
constexpr std::uint32_t MAX_COEFFICIENTS = 32;

// One item's block in a record.
struct LayoutItem {
  std::uint32_t start_word = 0;  // 0-based word of coefficient 0
  std::uint32_t coefficients = 0;
  std::uint32_t subintervals = 0;
  std::uint32_t components = 0;
  constexpr std::uint32_t words() const { return coefficients * subintervals * components; }
};

// The table constants carried by the header, as the DE tables give them.
struct TableConstants {
  double au_km = 0.0;
  double emrat = 0.0;
  double c_km_s = 0.0;
  // GM1, GM2, GMB, GM4 .. GM9, GMS: indexed by the body's item (0 Mercury,
  // 2 the Earth-Moon system, 9 the Sun), AU^3/day^2.
  std::array<double, 10> gm{};
  double re_km = 0.0;
  double j2 = 0.0;
  double j3 = 0.0;
  double j4 = 0.0;
};

// The header in memory.
struct Header {
  std::uint32_t version = FORMAT_VERSION;
  std::uint32_t header_bytes = static_cast<std::uint32_t>(HEADER_BYTES);
  std::int32_t de_number = 0;
  std::uint32_t flags = 0;
  std::uint32_t record_words = 0;
  double first_jd = 0.0;  // TDB, start of record 0
  double last_jd = 0.0;   // TDB, end of the last record
  double span_days = 0.0;
  std::uint64_t record_count = 0;
  std::string label;  // at most 63 characters are kept
  std::array<LayoutItem, LAYOUT_ITEMS> layout{};
  TableConstants constants{};
};

// The 512 header bytes of h.
std::array<unsigned char, HEADER_BYTES> encode_header(const Header& h);

// Parses the header bytes (at least HEADER_BYTES) and checks everything the
// header alone can show: magic, version, sizes, the layout (every block
// inside the record, none overlapping another or the date words, at most
// MAX_COEFFICIENTS, the sub-intervals dividing the record), the coverage
// (finite, the end exactly the start plus the records' span) and the
// constants (finite, positive where physical).  On failure returns false
// and says what is wrong in `error`; `bad_magic` tells a file that is not of
// this format at all from a damaged one.
bool decode_header(const unsigned char* bytes, std::size_t size, Header& h, std::string& error,
                   bool* bad_magic = nullptr);

// Little-endian doubles.
void put_double(double v, unsigned char* out);
double get_double(const unsigned char* in);

}  // namespace apophis::eph_format

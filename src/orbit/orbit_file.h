// Orbit files: the initial conditions of one small body as a short text.
//
// Format: one "key = value" a line; '#' starts a comment that runs to the
// end of the line; blank lines are ignored; keys are case-sensitive and each
// may appear once.
//
//   name   = 99942 Apophis (JPL 218)   text, optional ("unnamed")
//   epoch  = 2459215.5                 TDB Julian Date of the initial conditions, required
//
// then exactly one of two forms of the heliocentric orbit at the epoch:
//
//   x, y, z    = ...   position, au        equatorial ICRF (J2000) axes
//   vx, vy, vz = ...   velocity, au/day
// or
//   a    = ...   semi-major axis, au (> 0)         osculating elements, ecliptic
//   e    = ...   eccentricity (0 <= e < 1)         and equinox of J2000
//   i    = ...   inclination, degrees
//   node = ...   longitude of the ascending node, degrees
//   peri = ...   argument of perihelion, degrees
//   M    = ...   mean anomaly, degrees
//
// and, optionally:
//
//   A1, A2, A3 = ...   Marsden non-gravitational parameters, au/day^2
//                      (radial, transverse, normal; default 0)
//   H = ...            absolute magnitude (default: none, no magnitudes)
//   G = ...            slope parameter of the H-G system (default 0.15)
//   covariance = ...   the covariance of the state (x, y, z, vx, vy, vz)
//                      at the epoch, its lower triangle row by row (21
//                      numbers, blanks or commas between): au^2, au^2/day,
//                      au^2/day^2; for Gaussian clones (either form) and
//                      the uncertainties.  With
//   covariance_parameters = x y z vx vy vz A1 A2
//                      it is the covariance of the parameters named, the
//                      state's six first and in that order, then any of
//                      A1, A2, A3 in that order (au/day^2): n (n + 1) / 2
//                      numbers for n parameters, the form an orbit fit
//                      writes.  Without it, the six of the state.
//
// The au is the IAU's 149 597 870.700 km; the elements are converted with
// the Gaussian constant k (GM of the Sun = k^2 au^3/day^2) and turned from
// the ecliptic to the equator by the obliquity of J2000, 84381.448 arcsec
// (the IAU 1976 value, which relates JPL's ecliptic elements to its ICRF
// states).
//
// Errors name the line: an unknown key, a repeated key, a value that is not
// a number, e outside [0, 1), a <= 0, both forms or neither, one of a form's
// six keys missing, no epoch.  Keys missing altogether are reported at the
// last line of the file.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/common.h"

namespace apophis {

struct OrbitFile {
  std::string name = "unnamed";
  double epoch_tdb_jd = 0.0;  // TDB Julian Date

  // The heliocentric state at the epoch, equatorial ICRF: au and au/day.
  // Filled from the elements when the file gives elements.
  Vec3 position_au;
  Vec3 velocity_au_per_day;

  bool from_elements = false;  // true: the file gave elements, kept below
  OrbitalElements elements{};  // a [au], e, i; node, peri, M [deg]

  double A1 = 0.0;  // au/day^2, radial
  double A2 = 0.0;  // au/day^2, transverse
  double A3 = 0.0;  // au/day^2, normal
  bool has_magnitude = false;
  double H = 0.0;
  double G = 0.15;
  bool has_covariance = false;
  std::array<std::array<double, 6>, 6> covariance{};  // symmetric, of the ICRF state
  // The whole covariance as the file gives it: the state's six, then the
  // non-gravitational parameters it names (covariance_a1 .. a3, in that
  // order); `covariance` above is its state block.
  static constexpr int MAX_COVARIANCE_SIZE = 9;
  int covariance_size = 0;  // 0 without a covariance, else 6 .. 9
  bool covariance_a1 = false;
  bool covariance_a2 = false;
  bool covariance_a3 = false;
  std::array<std::array<double, MAX_COVARIANCE_SIZE>, MAX_COVARIANCE_SIZE> full_covariance{};
};

// "x y z vx vy vz A2": the parameters of the orbit's covariance.
std::string covariance_parameter_names(const OrbitFile& orbit);

// Parses the text of an orbit file.  On failure returns false, leaves
// `orbit` untouched and writes "line N: what" to `error`.
bool parse_orbit_text(std::string_view text, OrbitFile& orbit, std::string& error);

// Reads (common/text_file.h: a regular file of at most
// ORBIT_FILE_MAX_BYTES, 1 MiB) and parses a file; the error is then
// "PATH: line N: what" or "PATH: cannot be read: REASON" (no such file, is
// a FIFO (named pipe), not a regular file, ...).
bool read_orbit_file(const std::string& path, OrbitFile& orbit, std::string& error);

// The text of an orbit file for `orbit`, in the form it was given (the
// state, or the elements when from_elements), every number with the 17
// significant digits that parse back to the same double: reading the text
// gives the same OrbitFile.
std::string orbit_text(const OrbitFile& orbit);

}  // namespace apophis

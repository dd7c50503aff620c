// Shared types, constants and the two small arithmetic helpers that every
// subsystem uses.  Positions are in AU and velocities in AU/day,
// heliocentric, mean equator and equinox of J2000, unless stated otherwise.
#pragma once

#include <array>
#include <cmath>

namespace apophis {

// A Cartesian vector.  Formulas number the components 1 to 3; in code they
// are x, y, z, or [0], [1], [2] where a loop over components reads better.
struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr double& operator[](int j) { return j == 0 ? x : (j == 1 ? y : z); }
  constexpr double operator[](int j) const { return j == 0 ? x : (j == 1 ? y : z); }
};

// A 3x3 matrix.  m(i, j) is row i, column j, both numbered 1 to 3 as in the
// formulas of the astronomy texts.
struct Mat3 {
  double a[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};

  constexpr double& operator()(int i, int j) { return a[i - 1][j - 1]; }
  constexpr double operator()(int i, int j) const { return a[i - 1][j - 1]; }
};

// Osculating heliocentric ecliptic (J2000) elements travel as two triples:
// (a [AU], e, i [deg]) and (node [deg], argument of perihelion [deg],
// mean anomaly [deg]).  The epoch is passed beside them as an MJD.
using ElementTriple = std::array<double, 3>;
struct OrbitalElements {
  ElementTriple aei;     // a, e, i
  ElementTriple angles;  // node, peri, M
};

// Body numbers.  In the ephemeris file body 3 is the Earth-Moon barycentre and
// body 10 the Moon relative to the Earth; the mass constants and the force
// model use 3 for the Earth alone and 10 for the Moon.  Tables indexed by
// body have entries 1 to 11 (entry 0 unused).
enum BodyId : int {
  MERCURY = 1,
  VENUS = 2,
  EARTH = 3,
  MARS = 4,
  JUPITER = 5,
  SATURN = 6,
  URANUS = 7,
  NEPTUNE = 8,
  PLUTO = 9,
  MOON = 10,
  SUN = 11,
};
constexpr int BODY_COUNT = 11;
template <typename T>
using BodyTable = std::array<T, BODY_COUNT + 1>;

constexpr double GAUSS_K = 0.01720209895;          // Gaussian gravitational constant
constexpr double AU_KM = 149597870.691;            // kilometres per AU
constexpr double OBLIQUITY_J2000 = 0.40909280422232897;  // rad, 84381.448 arcsec
// Its sine and cosine, correctly rounded (as cr::sincos gives them), fixed
// here so that the frame rotations do not evaluate them on every call.
constexpr double SIN_OBLIQUITY_J2000 = 0x1.9752e50f4b399p-2;
constexpr double COS_OBLIQUITY_J2000 = 0x1.d5c0357681ef3p-1;
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double MJD_TO_JD = 2400000.5;            // JD = MJD + 2400000.5
constexpr double J2000_MJD = 51544.5;
constexpr double SECONDS_PER_DAY = 86400.0;

// The exit status of every program for wrong arguments.
constexpr int EXIT_USAGE = 1;

constexpr double square(double x) { return x * x; }

constexpr double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr Vec3 cross3(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double norm3(const Vec3& a) { return std::sqrt(dot3(a, a)); }

inline bool finite3(const Vec3& a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

}  // namespace apophis

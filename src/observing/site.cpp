/*
 * Turns site text into checked geodetic coordinates, and these into a position and velocity in the
 * ephemeris's frame. The text passes through parse_site, which leaves the caller's site alone
 * unless every check succeeds. site_earth_fixed_km then gives a position that does not depend on
 * time. For an instant, observation_time feeds earth_orientation, whose result site_state applies
 * to that position, so one orientation can serve many sites.
 */
#include "observing/site.h"

#include <charconv>
#include <cmath>

#include "observing/elementary.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

constexpr double MIN_HEIGHT_M = -12000.0;  // below the deepest trench
constexpr double MAX_HEIGHT_M = 100000.0;  // the edge of space

bool parse_number(std::string_view text, double& value) {
  // from_chars takes no leading '+' and no blanks; a value must fill its field.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Trailing text, as in "12x", leaves ptr short of end; from_chars accepts "inf" and "nan", so
  // finiteness needs its own test.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

}  // namespace

const char* site_error(const GeodeticSite& site) {
  if (!std::isfinite(site.longitude_rad) || !std::isfinite(site.latitude_rad) ||
      !std::isfinite(site.height_m)) {
    return "site coordinates must be finite numbers";
  }
  if (std::fabs(site.longitude_rad) > obs::TWO_PI) {
    return "site longitude must lie within -360 ... 360 degrees";
  }
  if (std::fabs(site.latitude_rad) > 0.5 * obs::PI) {
    return "site latitude must lie within -90 ... 90 degrees";
  }
  if (site.height_m < MIN_HEIGHT_M || site.height_m > MAX_HEIGHT_M) {
    return "site height must lie within -12000 ... 100000 metres";
  }
  return nullptr;
}

bool parse_site(std::string_view text, GeodeticSite& site, std::string& error) {
  double values[3] = {0.0, 0.0, 0.0};
  int count = 0;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view field = rest.substr(0, comma);
    // The count is tested first, so a fourth field is refused before values is indexed past its
    // end. A trailing comma leaves an empty field, which parse_number refuses.
    if (count == 3 || !parse_number(field, values[count])) {
      error = "site must be LON,LAT[,HEIGHT] (degrees east, degrees north, metres), got '" +
              std::string(text) + "'";
      return false;
    }
    ++count;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (count < 2) {
    error = "site must be LON,LAT[,HEIGHT] (degrees east, degrees north, metres), got '" +
            std::string(text) + "'";
    return false;
  }
  // The degree limits are checked before the conversion, so that 90
  // degrees is not lost to the rounding of pi/2.
  if (std::fabs(values[0]) > 360.0) {
    error = "site longitude must lie within -360 ... 360 degrees";
    return false;
  }
  if (std::fabs(values[1]) > 90.0) {
    error = "site latitude must lie within -90 ... 90 degrees";
    return false;
  }
  GeodeticSite parsed{values[0] * DEG_TO_RAD, values[1] * DEG_TO_RAD, values[2]};
  // Converting exactly 90 degrees may round just above pi/2, which site_error would refuse; the
  // clamp pulls it back.
  parsed.latitude_rad = std::fmax(-0.5 * obs::PI, std::fmin(0.5 * obs::PI, parsed.latitude_rad));
  if (const char* why = site_error(parsed)) {
    error = why;
    return false;
  }
  site = parsed;
  return true;
}

Vec3 site_earth_fixed_km(const GeodeticSite& site) {
  // Eccentricity squared, f(2 - f), about 0.00669.
  const double e2 = WGS84_FLATTENING * (2.0 - WGS84_FLATTENING);
  const double sp = obs::sin(site.latitude_rad);
  const double cp = obs::cos(site.latitude_rad);
  // Radius of curvature in the prime vertical.
  const double n = WGS84_EQUATORIAL_RADIUS_M / std::sqrt(1.0 - e2 * sp * sp);
  // The height is added along the ellipsoid's normal. At height 0 the equator gives rho = 6378.137
  // km, and the pole z = n(1 - e2), about 6356.752 km.
  const double rho = (n + site.height_m) * cp;
  return {rho * obs::cos(site.longitude_rad) * 1e-3, rho * obs::sin(site.longitude_rad) * 1e-3,
          (n * (1.0 - e2) + site.height_m) * sp * 1e-3};
}

ObservationTime observation_time(double utc_mjd, double tt_minus_utc_s, double ut1_minus_utc_s) {
  ObservationTime t;
  t.utc_mjd = utc_mjd;
  t.eop.ut1_minus_utc_s = ut1_minus_utc_s;
  // A difference of 69.184 s, for example, adds about 0.00080074 day.
  t.tt_mjd = utc_mjd + tt_minus_utc_s / SECONDS_PER_DAY;
  tt_to_tdb(t.tt_mjd, t.tdb_mjd);
  return t;
}

EarthOrientation earth_orientation(const ObservationTime& t) {
  // From the caller's TT, not through apparent_sidereal_time, whose UTC-TT
  // table ends in 2006.
  return earth_rotation(t.utc_mjd, t.tt_mjd, t.tdb_mjd, t.eop, t.frame_bias);
}

// The position is scaled to AU before the rotation, so that the velocity derived from it comes out
// in AU per day.
SiteState site_state(const Vec3& site_earth_fixed_km, const EarthOrientation& eo) {
  Vec3 r;
  Vec3 v;
  terrestrial_to_celestial(eo, obs::scale(1.0 / AU_KM, site_earth_fixed_km), r, v);
  return {r, v};
}

}  // namespace apophis

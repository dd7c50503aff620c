/*
 * Finds when a body can be seen from many sites over one span, doing the costly ephemeris work
 * once. NightSky::build stores the planets, the Earth's orientation and the body's light-time
 * solution at the sampled instants, and must succeed before NightSky::site is called. For a site,
 * a cheap altitude test drops hopeless samples, the rest are observed in full, and the sign
 * changes of the condition margins are then interpolated into times, hours and a best moment.
 * WorldGrid numbers the cells of a latitude and longitude grid.
 */
#include "observing/visibility.h"

#include <algorithm>
#include <cmath>

#include "earth/earth_rotation.h"
#include "observing/elementary.h"
#include "observing/ground_track.h"

namespace apophis {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Slack for what the cheap altitude test leaves out, such as the light time, on top of the motion
// within a step.
constexpr double BOUND_MARGIN_RAD = 0.5 * DEG_TO_RAD;
constexpr double EARTH_RADIUS_AU = 6378.137 / AU_KM;
constexpr double SUN_RATE_RAD_PER_DAY = EARTH_ROTATION_RATE_RAD_PER_DAY + 0.0173;  // the turn and the Sun's own motion

// The margins of the conditions at a sample, each positive when it holds.
constexpr int MARGINS = 4;  // altitude, Sun, magnitude, light
// The test is written as !(x > 0), so a NaN margin counts as failed, and so does a margin of
// exactly zero.
struct Margins {
  double m[MARGINS];
  bool all_positive() const {
    for (double x : m) {
      if (!(x > 0.0)) return false;
    }
    return true;
  }
};

Margins margins_of(const SiteSample& s, const VisibilityCriteria& c, bool apply_limit) {
  if (!s.observed) return {{-1.0, -1.0, -1.0, -1.0}};
  Margins g;
  g.m[0] = s.altitude_rad - c.min_altitude_rad;
  g.m[1] = c.max_sun_altitude_rad - s.sun_altitude_rad;
  // Without a limit the constant 1 always passes, even when the magnitude is NaN; the light margin
  // still rejects a body with no light.
  g.m[2] = apply_limit ? c.magnitude_limit - s.magnitude : 1.0;  // NaN (umbra) fails it
  g.m[3] = s.lit_fraction;
  return g;
}

// Where the conditions change between samples a (t0) and b (t1): the
// straight line of each margin that changes sign through zero; the first
// one to fail, or the last one to come good.
double boundary(const Margins& a, const Margins& b, double t0, double t1, bool becoming_visible) {
  double t = becoming_visible ? t0 : t1;
  for (int j = 0; j < MARGINS; ++j) {
    const double x = a.m[j];
    const double y = b.m[j];
    const bool changes = becoming_visible ? (!(x > 0.0) && y > 0.0) : (x > 0.0 && !(y > 0.0));
    if (!changes) continue;
    double tj = becoming_visible ? t0 : t1;
    // A margin that is not finite cannot be interpolated; its tj stays at the end of the step that
    // leaves the other margins to decide.
    if (std::isfinite(x) && std::isfinite(y) && x != y) tj = t0 + (t1 - t0) * (x / (x - y));
    t = becoming_visible ? std::max(t, tj) : std::min(t, tj);
  }
  return t;
}

}  // namespace

const char* visibility_criteria_error(const VisibilityCriteria& c) {
  const double limit = 0.5 * obs::PI;
  // The negated comparison also rejects NaN. An infinite magnitude limit is accepted below and
  // means no limit.
  if (!(std::fabs(c.min_altitude_rad) <= limit)) return "the body's altitude must lie within -90 ... 90 degrees";
  if (!(std::fabs(c.max_sun_altitude_rad) <= limit)) return "the Sun's altitude must lie within -90 ... 90 degrees";
  if (std::isnan(c.magnitude_limit)) return "the magnitude limit must be a number";
  return nullptr;
}

// A failure returns at once and leaves only the earlier samples in samples_, so the status must be
// checked before site is used.
ObserveStatus NightSky::build(const PassSpan& span, BodyStateFunction body, BodyStatesFunction planets,
                              const ObservingOptions& options) {
  samples_.clear();
  options_ = options;
  // Altitudes are compared without refraction, whatever the caller's options say.
  options_.refraction = false;
  rate_bound_rad_per_day_ = SUN_RATE_RAD_PER_DAY;
  const long n = pass_step_count(span);
  samples_.reserve(static_cast<std::size_t>(n) + 1);
  for (long k = 0; k <= n; ++k) {
    // The last sample is set on the span's end itself, so the last step may differ in length;
    // later code takes step lengths from the stored times.
    const double t = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    Sample s;
    ObserveStatus st = prepare_instant(pass_time(span, t), planets, s.instant);
    if (st != ObserveStatus::ok) return st;
    const double tdb = s.instant.time.tdb_mjd;
    const Vec3& earth_r = s.instant.planets.r[EARTH];
    const Vec3& earth_v = s.instant.planets.v[EARTH];
    LightTimeSolution geo;
    if (solve_light_time(body, tdb, earth_r, earth_v, options.c_au_per_day, geo) != LightTimeStatus::ok) {
      return ObserveStatus::body_unavailable;
    }
    // The light time is solved for the Earth's centre. Position and velocity are kept at the
    // emission time, so that site can shift them along a straight line by the small difference for
    // its own place.
    s.body_t = tdb - geo.tau_days;
    s.body_r = geo.body_r_au;
    s.body_v = geo.body_v_au_per_day;
    Vec3 r;
    Vec3 v;
    // This second state is at the instant itself, without light time; it serves the rate bound and
    // the cheap altitude test.
    if (!body(tdb, r, v)) return ObserveStatus::body_unavailable;
    const Vec3 g = obs::sub(r, earth_r);
    s.body_earth_fixed_km = earth_fixed_from_j2000(g, s.instant.eo);
    s.sun_earth_fixed = obs::unit(earth_fixed_from_j2000(obs::sub(s.instant.planets.r[SUN], earth_r), s.instant.eo));
    // The body's rate on the sky of any site: its speed across the line of
    // sight over its least distance from a site, and the Earth's turn.
    const double nearest = obs::norm(g) - EARTH_RADIUS_AU;
    // At 38000 km from the centre and 7 km/s this gives about 19.1 + 6.3 = 25.4 rad/day, or 1
    // degree per minute. A body within one Earth radius of the centre has no finite bound, which
    // turns the cheap test off.
    const double rate = nearest > 0.0 ? obs::norm(obs::sub(v, earth_v)) / nearest + EARTH_ROTATION_RATE_RAD_PER_DAY
                                      : std::numeric_limits<double>::infinity();
    rate_bound_rad_per_day_ = std::max(rate_bound_rad_per_day_, rate);
    samples_.push_back(s);
  }
  return ObserveStatus::ok;
}

SiteVisibility NightSky::site(const GeodeticSite& site, const VisibilityCriteria& criteria,
                              bool magnitude_known, std::vector<SiteSample>& scratch) const {
  SiteVisibility out;
  const std::size_t n = samples_.size();
  // Resets the entries left by a previous site; a sample skipped below stays unobserved and so
  // counts as not visible.
  scratch.assign(n, SiteSample{});
  if (n == 0) return out;
  const Observer observer = make_observer(site);
  const double cp = obs::cos(site.latitude_rad);
  // The unit geodetic vertical: its dot product with a unit direction is the sine of the altitude.
  const Vec3 up{cp * obs::cos(site.longitude_rad), cp * obs::sin(site.longitude_rad), obs::sin(site.latitude_rad)};
  const bool apply_limit = magnitude_known && std::isfinite(criteria.magnitude_limit);

  for (std::size_t k = 0; k < n; ++k) {
    const Sample& s = samples_[k];
    // The widest step next to this sample.
    const double before = k > 0 ? s.instant.time.utc_mjd - samples_[k - 1].instant.time.utc_mjd : 0.0;
    const double after = k + 1 < n ? samples_[k + 1].instant.time.utc_mjd - s.instant.time.utc_mjd : 0.0;
    // The margin covers the motion over the wider adjoining step, so that a sample next to a
    // visible one is normally computed and gives boundary real margins to interpolate.
    const double margin = BOUND_MARGIN_RAD + rate_bound_rad_per_day_ * std::max(before, after);
    // The clamp keeps rounding from pushing the sine past 1, where the arcsine is undefined.
    if (obs::asin(std::clamp(dot3(s.sun_earth_fixed, up), -1.0, 1.0)) > criteria.max_sun_altitude_rad + margin) continue;
    const Vec3 topo = obs::sub(s.body_earth_fixed_km, observer.earth_fixed_km);
    if (obs::asin(std::clamp(dot3(obs::unit(topo), up), -1.0, 1.0)) < criteria.min_altitude_rad - margin) continue;

    const double t = s.instant.time.tdb_mjd;
    // These two stand in for the ephemeris with straight lines about the stored states, so a site
    // costs no ephemeris calls. Only the Sun, Earth and Moon are filled in.
    const auto body = [&s](double tb, Vec3& r, Vec3& v) {
      r = obs::add(s.body_r, obs::scale(tb - s.body_t, s.body_v));
      v = s.body_v;
      return true;
    };
    const auto planets = [&s, t](double tb, BodyStates& b) {
      for (const int id : {static_cast<int>(SUN), static_cast<int>(EARTH), static_cast<int>(MOON)}) {
        b.r[id] = obs::add(s.instant.planets.r[id], obs::scale(tb - t, s.instant.planets.v[id]));
        b.v[id] = s.instant.planets.v[id];
      }
      return true;
    };
    Observation o;
    if (observe_at(observer, s.instant, body, planets, options_, o) != ObserveStatus::ok) continue;
    SiteSample& x = scratch[k];
    x.observed = true;
    x.altitude_rad = o.horizontal.altitude_rad;
    x.azimuth_rad = o.horizontal.azimuth_rad;
    x.sun_altitude_rad = o.sun_altitude_rad;
    x.magnitude = magnitude_known ? o.magnitude : NaN;
    x.lit_fraction = o.lit_fraction;
  }

  const auto time_of = [&](std::size_t k) { return samples_[k].instant.time.utc_mjd; };
  double best_t = NaN;
  double best_alt = -1e300;
  std::size_t best_k = 0;  // the sample at or before the best time
  const auto candidate = [&](double tc, double alt, std::size_t k) {
    // The strict comparison keeps the earliest of equal altitudes.
    if (alt > best_alt) {
      best_alt = alt;
      best_t = tc;
      best_k = k;
    }
  };
  double visible_days = 0.0;
  Margins previous = margins_of(scratch[0], criteria, apply_limit);
  bool was_visible = previous.all_positive();
  if (was_visible) {
    out.first_utc_mjd = time_of(0);
    candidate(time_of(0), scratch[0].altitude_rad, 0);
  }
  for (std::size_t k = 1; k < n; ++k) {
    const Margins here = margins_of(scratch[k], criteria, apply_limit);
    const bool visible = here.all_positive();
    const double t0 = time_of(k - 1);
    const double t1 = time_of(k);
    const SiteSample& a = scratch[k - 1];
    const SiteSample& b = scratch[k];
    const auto altitude_at = [&](double tc) {
      return a.altitude_rad + (b.altitude_rad - a.altitude_rad) * ((tc - t0) / (t1 - t0));
    };
    // Visibility is taken to change at most once within a step: two visible ends count the whole
    // step, two hidden ends count nothing.
    if (was_visible && visible) {
      visible_days += t1 - t0;
    } else if (was_visible != visible) {
      const double tb = boundary(previous, here, t0, t1, visible);
      if (visible) {
        visible_days += t1 - tb;
        // The first time is set once, while the last is overwritten by later intervals; they may
        // therefore enclose gaps, which the hours leave out.
        if (std::isnan(out.first_utc_mjd)) out.first_utc_mjd = tb;
      } else {
        visible_days += tb - t0;
        out.last_utc_mjd = tb;
      }
      // The peak may lie at an interval's edge, as when a setting body comes into view at dusk.
      candidate(tb, altitude_at(tb), k - 1);
    }
    if (visible) {
      candidate(t1, b.altitude_rad, k);
      out.last_utc_mjd = t1;
    }
    // The parabola's vertex at a visible maximum among visible neighbours.
    if (k + 1 < n && visible && was_visible) {
      const Margins next = margins_of(scratch[k + 1], criteria, apply_limit);
      const SiteSample& c = scratch[k + 1];
      if (next.all_positive() && b.altitude_rad >= a.altitude_rad && b.altitude_rad >= c.altitude_rad) {
        // Time is measured from the middle sample, so h0 < 0 < h2. With h0 = -1, h2 = 1, d0 = -3
        // and d2 = -1, p = -2 and q = 1; the vertex is at x = 0.25, 0.125 above the middle sample.
        const double h0 = t0 - t1;
        const double h2 = time_of(k + 1) - t1;
        const double d0 = a.altitude_rad - b.altitude_rad;
        const double d2 = c.altitude_rad - b.altitude_rad;
        // y = p x^2 + q x through (h0, d0), (0, 0), (h2, d2).
        const double p = (d0 / h0 - d2 / h2) / (h0 - h2);
        const double q = d0 / h0 - p * h0;
        // Three equal altitudes give p = 0 and no vertex; the sample itself is already a
        // candidate.
        if (p < 0.0) {
          const double x = std::clamp(-q / (2.0 * p), h0, h2);
          candidate(t1 + x, b.altitude_rad + (p * x + q) * x, x < 0.0 ? k - 1 : k);
        }
      }
    }
    previous = here;
    was_visible = visible;
  }
  out.hours = visible_days * 24.0;
  // No candidate was offered, so the body was never visible.
  if (std::isnan(best_t)) {
    out.first_utc_mjd = NaN;
    out.last_utc_mjd = NaN;
    return out;
  }
  out.best_utc_mjd = best_t;
  out.peak_altitude_rad = best_alt;
  // Azimuth and magnitude at the best time, along the step that holds it.
  const std::size_t k0 = std::min(best_k, n - 1);
  const std::size_t k1 = std::min(k0 + 1, n - 1);
  const SiteSample& a = scratch[k0];
  const SiteSample& b = scratch[k1];
  double f = 0.0;
  if (k1 != k0 && b.observed) f = std::clamp((best_t - time_of(k0)) / (time_of(k1) - time_of(k0)), 0.0, 1.0);
  // Without an observed sample after it, the values of the sample at k0 are used unchanged.
  if (!b.observed) f = 0.0;
  // The signed difference takes the short way round through north: halfway from 350 to 10 degrees
  // gives 0, not 180.
  out.azimuth_at_best_rad = obs::wrap_positive(a.azimuth_rad + f * obs::wrap_signed(b.azimuth_rad - a.azimuth_rad));
  out.magnitude_at_best = a.magnitude + f * (b.magnitude - a.magnitude);
  return out;
}

// Both poles are rows when the step divides 180: a step of 1 gives 181. The 1e-9 keeps a quotient
// just under a whole number from losing a row.
long WorldGrid::latitude_count() const { return static_cast<long>(std::floor(180.0 / step_deg + 1e-9)) + 1; }

// The meridian at +180 is not repeated, being the one at -180: a step of 1 gives 360 columns,
// ending at 179.
long WorldGrid::longitude_count() const { return static_cast<long>(std::ceil(360.0 / step_deg - 1e-9)); }

// Cells run eastward along a row, and rows run north from the south pole. With a step of 90 there
// are 4 columns, so cell 5 is row 1, column 1: latitude 0, longitude -90.
double WorldGrid::latitude_deg(long cell) const {
  return -90.0 + static_cast<double>(cell / longitude_count()) * step_deg;
}

double WorldGrid::longitude_deg(long cell) const {
  return -180.0 + static_cast<double>(cell % longitude_count()) * step_deg;
}

const char* world_grid_error(const WorldGrid& g) {
  // Written so that NaN fails too; the lower limit also keeps a zero step out of the divisions in
  // the counts.
  if (!(g.step_deg >= MIN_GRID_STEP_DEG && g.step_deg <= MAX_GRID_STEP_DEG)) {
    return "the grid step must lie within 0.1 ... 90 degrees";
  }
  return nullptr;
}

}  // namespace apophis

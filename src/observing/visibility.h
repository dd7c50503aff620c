// Where on the Earth a body can be seen over a night: for any site, the time
// during which it stands above a given altitude while the Sun is below a
// given altitude and the body is brighter than a given magnitude (and not
// in the Earth's umbra), the first and last such moments, and the best one,
// when it stands highest, with its altitude, azimuth and magnitude then.
// Many sites share one night: a world grid of sites, or any list.
//
// The night is sampled once for all sites at the span's step (pass_events.h):
// at each sample the site-independent part of an observation
// (observation.h: the Earth's orientation, the planets) and the body's
// state where the geocentric light time puts it.  A site's observation at a
// sample is observe_at (observation.h) itself, with the body, the Sun, the
// Earth and the Moon read from their states at the sample carried on in a
// straight line over the few milliseconds by which a site's light times
// differ from the geocentric ones (under 1e-7 km for the body, 1e-4 km for
// the Sun over its 8 minutes): the same places as `observe` at that time.
// Samples where a cheap bound (geometric directions, with a margin of 0.5
// degree plus the fastest rate over one step) shows the Sun too high or the
// body too low are not observed: they cannot border a visible sample.
//
// Between samples the conditions are taken as linear in time: a boundary
// (the body's altitude, the Sun's, the magnitude through its limit) is
// placed where the straight line between two samples crosses its level, the
// peak altitude on the parabola through three samples (with a 1-minute step
// both are good to about a second and 1e-4 degree); the umbra's edge to
// within a step.  Altitudes are geometric (unrefracted), of the body's
// apparent place; the Sun's of its centre.  Times UTC MJDs, angles radians.
#pragma once

#include <limits>
#include <vector>

#include "observing/observation.h"
#include "observing/pass_events.h"

namespace apophis {

struct VisibilityCriteria {
  double min_altitude_rad = 10.0 * DEG_TO_RAD;       // the body at or above
  double max_sun_altitude_rad = -12.0 * DEG_TO_RAD;  // the Sun's centre at or below
  double magnitude_limit = std::numeric_limits<double>::infinity();  // brighter than (infinity: none)
};

// nullptr when usable, else why not: altitudes outside -90 ... 90 degrees,
// a magnitude limit that is NaN.
const char* visibility_criteria_error(const VisibilityCriteria& c);

struct SiteVisibility {
  double hours = 0.0;  // visible time
  // The rest are NaN when the body is not visible from the site.
  double first_utc_mjd = std::numeric_limits<double>::quiet_NaN();
  double last_utc_mjd = std::numeric_limits<double>::quiet_NaN();
  double best_utc_mjd = std::numeric_limits<double>::quiet_NaN();  // highest while visible
  double peak_altitude_rad = std::numeric_limits<double>::quiet_NaN();
  double azimuth_at_best_rad = std::numeric_limits<double>::quiet_NaN();
  double magnitude_at_best = std::numeric_limits<double>::quiet_NaN();
};

// One site's values at one sample (the per-site scratch of night_visibility).
struct SiteSample {
  bool observed = false;
  double altitude_rad = 0.0;
  double azimuth_rad = 0.0;
  double sun_altitude_rad = 0.0;
  double magnitude = 0.0;  // NaN in the umbra or without H
  double lit_fraction = 1.0;
};

class NightSky {
 public:
  // Samples the span; the body's and the planets' states are read here only.
  // options: the observation's (H, G, shadow; refraction is not used).
  ObserveStatus build(const PassSpan& span, BodyStateFunction body, BodyStatesFunction planets,
                      const ObservingOptions& options);

  // What a site sees; scratch holds one entry per sample (resized here, so
  // one vector reused over many sites allocates once).  Reads the samples
  // only: many threads may evaluate sites at once.  magnitude_known false:
  // the magnitude limit is not applied and the magnitude at best is NaN.
  SiteVisibility site(const GeodeticSite& site, const VisibilityCriteria& criteria,
                      bool magnitude_known, std::vector<SiteSample>& scratch) const;

  std::size_t sample_count() const { return samples_.size(); }

 private:
  struct Sample {
    ObservingInstant instant;
    double body_t = 0.0;  // TDB MJD of the body's state: t less the geocentric light time
    Vec3 body_r;
    Vec3 body_v;
    Vec3 body_earth_fixed_km;  // geocentric, geometric at t, for the bound
    Vec3 sun_earth_fixed;      // unit, geocentric, for the bound
  };
  std::vector<Sample> samples_;
  ObservingOptions options_;
  double rate_bound_rad_per_day_ = 0.0;  // the fastest the body or the Sun moves on any site's sky
};

// A world grid: latitudes from -90 to +90 degrees, longitudes from -180
// (inclusive) to +180 (exclusive), step_deg apart; cell k is latitude row
// k / longitude_count() from the south, column k % longitude_count() from
// -180 eastward.
struct WorldGrid {
  double step_deg = 1.0;
  long latitude_count() const;
  long longitude_count() const;
  long cell_count() const { return latitude_count() * longitude_count(); }
  double latitude_deg(long cell) const;
  double longitude_deg(long cell) const;
};

// nullptr when usable: a step of 0.1 ... 90 degrees.
const char* world_grid_error(const WorldGrid& g);
constexpr double MIN_GRID_STEP_DEG = 0.1;
constexpr double MAX_GRID_STEP_DEG = 90.0;

}  // namespace apophis

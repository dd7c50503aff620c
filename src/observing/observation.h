// Everything the sky tells an observer about a body at one instant: the
// astrometric and apparent places, hour angle, azimuth and altitude,
// distance and range rate, phase, elongation, magnitude, the rate on the
// sky, and the Sun's altitude and the Moon's distance.
//
// Inputs: a site (WGS84), an instant (UTC, UT1-UTC, TT, TDB), the body's
// barycentric state at a TDB time and the planets' barycentric states at a
// TDB time (BodyStates: the Earth 3, the Moon 10 and the Sun 11 are read).
// Frames: astrometric places in the ephemeris's frame (J2000 mean equator
// and equinox; for an ICRF ephemeris the 20 mas frame bias is not removed);
// apparent places on the true equator and equinox of date, from the
// aberrated J2000 direction by the IAU 1976/1980 precession-nutation matrix.
//
// Conventions:
// - the Sun and the Moon get the same light-time solution and aberration as
//   the body (the Sun's 8 minutes move its place by 0.01", the Moon's 1.3 s
//   by up to 0.7");
// - the magnitude is that of the lit body dimmed by the Earth's shadow
//   (shadow.h) at the time the light left it: -2.5 log10 of the part of the
//   Sun's disc it sees; in the umbra the body is not seen and the magnitude
//   is NaN (no value);
// - the Sun's altitude is that of its geometric centre, unrefracted; the
//   twilight code reads it against -0.833 degrees (the sunrise of the
//   upper limb on a refracted horizon), -6, -12 and -18 degrees;
// - range rate is d|rho|/dt of the light-time distance; the angular rate is
//   the body's motion against the stars (the relative velocity across the
//   line of sight), without the slow change of aberration.
#pragma once

#include "common/common.h"
#include "ephemeris/body_states.h"
#include "observing/function_ref.h"
#include "observing/light_time.h"
#include "observing/shadow.h"
#include "observing/site.h"
#include "observing/sky.h"

namespace apophis {

enum class Twilight { day, civil, nautical, astronomical, night };

constexpr double SUNRISE_ALTITUDE_RAD = -0.833 * DEG_TO_RAD;

Twilight twilight_from_sun_altitude(double sun_altitude_rad);
const char* twilight_name(Twilight t);  // "day", "civil", "nautical", "astronomical", "night"

// A site with its Earth-fixed position worked out once.
struct Observer {
  GeodeticSite site;
  Vec3 earth_fixed_km;
};

Observer make_observer(const GeodeticSite& site);

struct ObservingOptions {
  double h_magnitude = 19.7;  // H-G system
  double g_slope = 0.25;
  bool refraction = false;    // refract the body's altitude
  RefractionConstants refraction_constants;  // from refraction_constants(Atmosphere)
  double c_au_per_day = SPEED_OF_LIGHT_AU_PER_DAY;
  bool shadow = true;         // dim the magnitude in the Earth's shadow
  ShadowModel shadow_model;
};

struct Observation {
  RaDec astrometric;                 // J2000 mean (ephemeris frame), light-time corrected
  RaDec apparent;                    // true equator and equinox of date
  Horizontal horizontal;             // altitude unrefracted
  double observed_altitude_rad = 0;  // refracted if asked for, else the altitude
  double distance_au = 0.0;          // topocentric, light-time
  double range_rate_km_s = 0.0;      // d distance / dt
  double light_time_s = 0.0;
  double heliocentric_distance_au = 0.0;  // the body at t - tau
  double phase_angle_rad = 0.0;      // Sun-body-observer
  double solar_elongation_rad = 0.0; // Sun-observer-body, apparent directions
  double magnitude = 0.0;            // H-G with the topocentric distance, dimmed by the
                                     // shadow; NaN in the umbra
  ShadowZone shadow = ShadowZone::lit;  // at the body, when the light left it
  double lit_fraction = 1.0;         // of the Sun's disc seen from the body
  double rate_deg_per_min = 0.0;     // total angular rate on the sky
  double rate_ra_cos_dec_deg_per_min = 0.0;  // its components in J2000 RA and Dec
  double rate_dec_deg_per_min = 0.0;
  double sun_altitude_rad = 0.0;     // geometric centre, unrefracted
  Twilight twilight = Twilight::day;
  double moon_distance_rad = 0.0;    // Moon-observer-body, apparent directions
  Vec3 topocentric_au;               // the astrometric vector itself (J2000)
};

enum class ObserveStatus { ok, body_unavailable, ephemeris_unavailable, light_time_failed };
const char* observe_status_text(ObserveStatus s);

ObserveStatus observe(const Observer& observer, const ObservationTime& time,
                      BodyStateFunction body, BodyStatesFunction planets,
                      const ObservingOptions& options, Observation& out);

// The same in two parts, for many sites at one instant: what does not
// depend on the site (the Earth's orientation, the planets at t), then the
// observation from one site.  observe() is prepare_instant and observe_at.
struct ObservingInstant {
  ObservationTime time;
  EarthOrientation eo;
  BodyStates planets;  // at time.tdb_mjd
};

ObserveStatus prepare_instant(const ObservationTime& time, BodyStatesFunction planets,
                              ObservingInstant& out);

ObserveStatus observe_at(const Observer& observer, const ObservingInstant& instant,
                         BodyStateFunction body, BodyStatesFunction planets,
                         const ObservingOptions& options, Observation& out);

}  // namespace apophis

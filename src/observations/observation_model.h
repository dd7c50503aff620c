// The computed values of the observations: what an orbit predicts for an
// optical position, a radar round-trip delay and a radar Doppler shift.
//
// Inputs: the body's barycentric state at any TDB time (the propagation's
// dense output plus the Sun, AU and AU/day, the ephemeris's frame), the
// planets' barycentric states (the Earth 3 and the Sun 11 are read), a
// station's ITRS position (km, from its parallax constants), the time of the
// observation in UTC and the IERS parameters of that instant.
//
// Optical (astrometric place): the station at t_o (UTC -> TT -> TDB; UT1,
// polar motion, nutation corrections and frame bias through
// earth_rotation.h), the light time t_e = t_o - |r_A(t_e) - r_obs(t_o)| / c
// iterated to 1e-12 day, and the direction of r_A(t_e) - r_obs(t_o) as
// (RA, Dec) on the ephemeris's axes: no aberration and no light deflection,
// because the catalogue stars of the same exposure are displaced as the
// body is, so a reduced position is the geometric direction at the
// retarded time.
//
// Radar (monostatic or not): t_r is the UTC at which the echo is received.
//   down leg  t_b = t_r - |r_A(t_b) - r_R(t_r)| / c - S_down
//   up leg    t_t = t_b - |r_A(t_b) - r_T(t_t)| / c - S_up
// with the transmitter where the turning Earth had it at t_t, and S the
// Sun's Shapiro delay of each leg (light_time.h).  Delay tau = t_r - t_t,
// summed from the legs' lengths so that it keeps its microseconds (a TDB
// MJD in one double resolves 0.6 us); the TDB/UTC rate difference (2e-8,
// a few ns over the echo) is left out, as are the troposphere and the
// ionosphere (~8 ns one way at 8.6 GHz).  Doppler: f_D = -f_T dtau/dt_r, the
// exact derivative of the two light-time equations, Shapiro rates included
// (positive while the delay shrinks, the body approaching).
//
// For the partial derivatives of the fit, each result carries the emission
// (bounce) time, the body's state there and the legs' geometry: the place
// depends on the state at emission through rho = r_A(t_e) - r_obs, the delay
// through the unit vectors n_d, n_u (d tau / d r_A = (n_d + n_u) / c to
// 1e-4), the Doppler through n_d, n_u, the legs' lengths and the
// velocities.
#pragma once

#include "common/common.h"
#include "earth/earth_rotation.h"
#include "observations/earth_orientation.h"
#include "observing/light_time.h"
#include "observing/observation.h"

namespace apophis::obs {

// Where the states come from, and the frame they are on.
struct ModelSources {
  BodyStateFunction body;      // the target, barycentric, AU and AU/day
  BodyStatesFunction planets;  // the Earth (3) and the Sun (11)
  bool icrf = true;            // the ephemeris is on the ICRF: frame bias for the sites
  double c_au_per_day = SPEED_OF_LIGHT_AU_PER_DAY;
};

// The site's geocentric position on Earth (ITRS), km.
struct StationPosition {
  Vec3 itrs_km;
};

// The EOP reader's interpolated values as the Earth-orientation unit takes
// them (the same quantities and units).
EarthOrientationParameters earth_orientation_parameters(const EopValues& v);

// The values of an IERS table at a UTC MJD, for observing/pass_events.h's
// PassSpan::eop (the context is the EopTable); false outside the table.
bool eop_table_values(const void* table, double utc_mjd, EarthOrientationParameters& out);

// A UTC instant with its IERS parameters.
struct ObservingInstant {
  double utc_mjd = 0.0;
  EarthOrientationParameters eop;
};

enum class ModelStatus {
  ok,
  before_1972,           // UTC before 1972 has no leap-second model here
  ephemeris_unavailable, // the Earth or the Sun at that time
  body_unavailable,      // the target at that time (outside the propagation)
  light_time_failed,
};
const char* model_status_text(ModelStatus s);

// The station's barycentric state at a TDB time that lies `dt_days` after
// (or before) the instant, with the Earth turned to that moment.
struct StationState {
  double tdb_mjd = 0.0;
  Vec3 r_au;          // barycentric
  Vec3 v_au_per_day;
};

struct OpticalComputed {
  double ra_rad = 0.0;   // [0, 2 pi)
  double dec_rad = 0.0;
  double t_observed_tdb = 0.0;
  double t_emitted_tdb = 0.0;  // t_o - light time
  Vec3 rho_au;                 // r_A(t_e) - r_obs(t_o), ephemeris axes
  Vec3 body_r_au, body_v_au_per_day;  // barycentric at t_e
  StationState observer;       // at t_o
};

ModelStatus compute_optical(const ModelSources& sources, const StationPosition& station,
                            const ObservingInstant& at, OpticalComputed& out);

struct RadarComputed {
  double delay_s = 0.0;         // round trip, Shapiro delays included
  double dtau_dt = 0.0;         // d delay / d receive time
  double shapiro_down_s = 0.0;
  double shapiro_up_s = 0.0;
  double t_bounce_tdb = 0.0;    // when the echo left the body
  Vec3 body_r_au, body_v_au_per_day;  // barycentric at t_b
  StationState receiver;        // at t_r
  StationState transmitter;     // at t_t
  Vec3 down_au;                 // r_A(t_b) - r_R(t_r)
  Vec3 up_au;                   // r_A(t_b) - r_T(t_t)

  // The Doppler shift, Hz, for a transmitter frequency in Hz.
  double doppler_hz(double transmitter_frequency_hz) const { return -transmitter_frequency_hz * dtau_dt; }
};

ModelStatus compute_radar(const ModelSources& sources, const StationPosition& receiver,
                          const StationPosition& transmitter, const ObservingInstant& received,
                          RadarComputed& out);

// The station at `instant` shifted by dt_days (a TDB interval; the UTC and
// TT of the shifted moment move by the same amount, 2e-8 off over an echo).
ModelStatus station_state(const ModelSources& sources, const StationPosition& station,
                          const ObservingInstant& instant, double dt_days, StationState& out);

}  // namespace apophis::obs

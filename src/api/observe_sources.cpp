/*
 * Supplies the observation code with the body, Sun, Earth and Moon at a TDB instant, in AU of
 * AU_KM. A SpanSources first has track_span check the span and convert its ends to the model's
 * time, then builds the step track; ObserveSources reads that track and adds the Sun's place to
 * it. The SEED model and the others differ in time scale and in ephemeris reader, so most methods
 * branch on run_.choice.
 */
#include "api/observe_sources.h"

#include <cmath>
#include <cstdio>

#include "api/error.h"
#include "ephemeris/body_positions.h"
#include "ephemeris/ephemeris_file.h"
#include "time/time_scales.h"

namespace apophis {

namespace {

Vec3 scaled(const Vec3& x, double f) { return {x.x * f, x.y * f, x.z * f}; }
Vec3 sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

double seed_tdb_from_utc(double t_utc) {
  double t_tt = 0.0;
  double offset = 0.0;
  utc_to_tt(t_utc, t_tt, offset);
  double t_tdb = 0.0;
  tt_to_tdb(t_tt, t_tdb);
  return t_tdb;
}

}  // namespace

// SEED runs on UTC, the other models on TDB. Only the UTC to TDB direction is at hand, so it is
// inverted by iteration: where TDB leads by 69 s, the first pass steps back 69 s and the next
// finds almost nothing left. The cap of 8 ends the loop if the last bits never settle to equality.
bool model_time_from_tdb(const ModelSetup& run, double t_tdb_mjd, double& t_model) {
  if (run.choice != ForceModelChoice::SEED) {
    t_model = t_tdb_mjd;
    return std::isfinite(t_tdb_mjd);
  }
  if (!(std::isfinite(t_tdb_mjd) && t_tdb_mjd >= FIRST_UTC_MJD)) return false;
  // UTC -> TDB moves by a step of minutes at most and is nearly the
  // identity in its rate: a fixed-point iteration settles in a few passes.
  double u = t_tdb_mjd;
  for (int i = 0; i < 8; ++i) {
    const double next = u + (t_tdb_mjd - seed_tdb_from_utc(u));
    if (next == u) break;
    u = next;
  }
  t_model = u;
  return true;
}

// scale_ turns the model's AU into AU of AU_KM; when the two are equal it is exactly 1.0, and the
// planet readers skip the scaling.
ObserveSources::ObserveSources(ModelSetup& run, const StepTrack& track)
    : run_(run), track_(track), scale_(run.au_km / AU_KM) {}

bool ObserveSources::sun(double t_tdb_mjd, Vec3& r, Vec3& v) {
  if (run_.choice == ForceModelChoice::SEED) {
    BodyStates b;
    if (!planets(t_tdb_mjd, b)) return false;
    r = b.r[SUN];
    v = b.v[SUN];
    return true;
  }
  // The Sun alone, as the file holds it (barycentric, km): the light-time
  // iteration asks for the body at a new time on every pass.
  Vec3 p_km;
  Vec3 v_km_day;
  if (!run_.jpl.file_body_km(SUN, MJD_TO_JD, t_tdb_mjd, p_km, v_km_day)) return false;
  r = scaled(p_km, 1.0 / AU_KM);
  v = scaled(v_km_day, 1.0 / AU_KM);
  return true;
}

// The track is read in model time but the Sun in TDB. Under SEED, mixing them up by 69 s would
// move a body travelling at 30 km/s by some 2,000 km. The outputs are written only on success.
bool ObserveSources::body(double t_tdb_mjd, Vec3& r_au, Vec3& v_au_per_day) {
  double t_model = 0.0;
  if (!model_time_from_tdb(run_, t_tdb_mjd, t_model)) return false;
  Vec3 r;
  Vec3 v;
  if (!track_.state_at(t_model, r, v)) return false;
  Vec3 rs;
  Vec3 vs;
  if (!sun(t_tdb_mjd, rs, vs)) return false;
  r_au = sum(scaled(r, scale_), rs);
  v_au_per_day = sum(scaled(v, scale_), vs);
  return true;
}

bool ObserveSources::planets(double t_tdb_mjd, BodyStates& states) {
  if (run_.choice == ForceModelChoice::SEED) {
    // The fault state is shared by the SEED ephemeris calls, so it is cleared first; otherwise an
    // earlier failure would be reported as this one's.
    clear_ephemeris_faults();
    Vec3 r;
    Vec3 v;
    body_state(SUN, t_tdb_mjd, r, v);
    states.r[SUN] = r;
    states.v[SUN] = v;
    earth_and_moon(t_tdb_mjd, states.r[EARTH], states.v[EARTH], states.r[MOON], states.v[MOON]);
    return ephemeris_healthy();
  }
  // The observation reads the Earth, the Moon and the Sun alone.
  constexpr BodySet read = body_bit(EARTH) | body_bit(MOON) | body_bit(SUN);
  if (!run_.jpl.states(MJD_TO_JD, t_tdb_mjd, read, states)) return false;
  if (scale_ != 1.0) {
    for (int b : {EARTH, MOON, SUN}) {
      states.r[b] = scaled(states.r[b], scale_);
      states.v[b] = scaled(states.v[b], scale_);
    }
  }
  return true;
}

// For callers that need no velocities; under SEED the full read is used and fills them anyway.
bool ObserveSources::planet_positions(double t_tdb_mjd, BodyStates& states) {
  if (run_.choice == ForceModelChoice::SEED) return planets(t_tdb_mjd, states);
  constexpr BodySet read = body_bit(EARTH) | body_bit(MOON) | body_bit(SUN);
  if (!run_.jpl.positions(MJD_TO_JD, t_tdb_mjd, read, states.r)) return false;
  if (scale_ != 1.0) {
    for (int b : {EARTH, MOON, SUN}) states.r[b] = scaled(states.r[b], scale_);
  }
  return true;
}

bool track_span(const ModelSetup& run, double from_tdb, double to_tdb, double margin_days, double& t0,
                double& t1, std::string& error) {
  const double lo = from_tdb - margin_days;
  const double hi = to_tdb + margin_days;
  if (run.choice != ForceModelChoice::SEED) {
    const EphemerisCoverage c = run.jpl.coverage();
    // The margins count too: a span starting at MJD 62240 with 0.05 day of margin needs an
    // ephemeris that begins by 62239.95.
    if (lo < c.first_jd - MJD_TO_JD || hi > c.last_jd - MJD_TO_JD) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "the span lies outside the ephemeris %s, which covers TDB JD %.1f to %.1f",
                    run.ephemeris_path.c_str(), c.first_jd, c.last_jd);
      error = text;
      return false;
    }
  }
  if (!model_time_from_tdb(run, lo, t0) || !model_time_from_tdb(run, hi, t1)) {
    error = "the span lies before 1972, outside the UTC this program models";
    return false;
  }
  return true;
}

// sources_ is given track_ while it is still empty; build fills it afterwards, so nothing may be
// read from sources_ before the constructor ends.
SpanSources::SpanSources(ModelSetup& run, double from_tdb, double to_tdb, double margin_days)
    : sources_(run, track_) {
  double t0 = 0.0;
  double t1 = 0.0;
  std::string error;
  if (!track_span(run, from_tdb, to_tdb, margin_days, t0, t1, error)) throw Error(ErrorKind::ephemeris, error);
  if (!track_.build(run, t0, t1, error)) throw Error(ErrorKind::integration, error);
}

// Takes over a track already built, with no span check or propagation; sources_ is given the
// member, not the moved-from argument.
SpanSources::SpanSources(ModelSetup& run, StepTrack&& track) : track_(std::move(track)), sources_(run, track_) {}

}  // namespace apophis

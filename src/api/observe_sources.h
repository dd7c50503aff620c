// What the observer geometry reads, from one run: the body's barycentric
// state at a TDB time (the kept steps of its propagation plus the Sun's
// barycentric place) and the Sun's, Earth's and Moon's barycentric states.
//
// Units: AU of AU_KM (the observing library's unit; DE405's and DE200's own
// AU is the same 149 597 870.691 km) and AU/day; the ephemeris's frame.
//
// The modern model reads everything from the run's JplEphemeris at TDB.
// The seed's model reads its own reader; its time variable is the seed's
// UTC (its leap-second table, which ends in 2006), so a TDB instant is
// taken back to that variable by inverting the seed's own UTC -> TDB: the
// body and the planets then stand at the same instant as in the seed's
// integration.
#pragma once

#include <string>

#include "api/observe_track.h"
#include "common/common.h"
#include "ephemeris/body_states.h"
#include "model/model_setup.h"

namespace apophis {

class ObserveSources {
 public:
  ObserveSources(ModelSetup& run, const StepTrack& track);

  // The body's barycentric state at t (TDB MJD); false outside the track
  // or the ephemeris.
  bool body(double t_tdb_mjd, Vec3& r_au, Vec3& v_au_per_day);
  // The bodies' barycentric states at t; the Earth (3), the Moon (10) and the
  // Sun (11) are filled.  False outside the ephemeris.
  bool planets(double t_tdb_mjd, BodyStates& states);
  // The same bodies' positions alone (states.r, bit for bit those of
  // planets(); states.v is left as it was), for the geometry that reads no
  // velocity.  The seed's reader gives them with their velocities.
  bool planet_positions(double t_tdb_mjd, BodyStates& states);

 private:
  bool sun(double t_tdb_mjd, Vec3& r, Vec3& v);

  ModelSetup& run_;
  const StepTrack& track_;
  double scale_ = 1.0;  // the model's length unit in AU of AU_KM
};

// The model time of a TDB instant: itself for the modern model, the seed's
// UTC variable for the seed's.  False before 1972.
bool model_time_from_tdb(const ModelSetup& run, double t_tdb_mjd, double& t_model);

// The model-time span [t0, t1] over which the body is needed to observe it
// over TDB [from_tdb, to_tdb], with margin_days on either side (for its
// light time and the refinement of events at the ends), checked against the
// ephemeris; false with a message.
bool track_span(const ModelSetup& run, double from_tdb, double to_tdb, double margin_days, double& t0,
                double& t1, std::string& error);

// The body and the planets over a span: the propagation's steps kept over
// TDB [from_tdb, to_tdb] and margin_days beyond, and the sources that read
// them.  Throws Error(ephemeris) for a span outside the ephemeris or before
// 1972, Error(integration) when the propagation fails.  Not copied or
// moved: the sources hold the track.
class SpanSources {
 public:
  SpanSources(ModelSetup& run, double from_tdb, double to_tdb, double margin_days);
  // From a track already built over the span that track_span gives.
  SpanSources(ModelSetup& run, StepTrack&& track);
  SpanSources(const SpanSources&) = delete;
  SpanSources& operator=(const SpanSources&) = delete;

  bool body(double t_tdb_mjd, Vec3& r_au, Vec3& v_au_per_day) { return sources_.body(t_tdb_mjd, r_au, v_au_per_day); }
  bool planets(double t_tdb_mjd, BodyStates& states) { return sources_.planets(t_tdb_mjd, states); }
  bool planet_positions(double t_tdb_mjd, BodyStates& states) { return sources_.planet_positions(t_tdb_mjd, states); }

 private:
  StepTrack track_;
  ObserveSources sources_;
};

}  // namespace apophis

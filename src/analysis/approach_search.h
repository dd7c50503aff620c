// Close approaches found inside the integrator's steps.
//
// The daily report samples the geocentric distance at 0h UTC; an encounter
// lasts hours, so its minimum falls between the samples.  Here every
// completed step is searched on its own polynomial: the range rate
// f = g.g' (g = r - r_body, g' = v - v_body) is sampled across the step, and
// each change of sign from negative to non-negative (the distance stops
// falling) is refined by bisection to a time, a distance, a relative speed
// and a magnitude.  The brightest magnitude within a day either side of the
// minimum needs steps on both sides of it: the last steps are kept in a
// fixed ring and the approach is completed once the integration has passed
// the end of its window.
//
// Sampling: f is taken at ENCOUNTER_SAMPLES_PER_STEP equal fractions of each
// step.  A minimum can hide only if f changes sign twice between two
// samples, that is a minimum and a maximum of the distance within h/8.  The
// step-size control keeps h short against the time on which the
// acceleration changes, and the Earth's pull is part of that acceleration:
// in the 2029 pass the steps shrink to 0.0085 day while the pass itself
// (closest distance over speed, 38000 km / 7.4 km/s) takes 0.06 day.  Far
// from the Earth the geocentric path is the difference of two heliocentric
// orbits, whose distance has extrema months apart, against steps of at most
// 2.6 days.  Eight samples leave a wide margin in both regimes.
//
// Steps: those of any integration handed over as StepRecords: the seed's
// run (driver/seed_encounters.h) or the propagation unit's step stream
// (plane_approaches.h); the same search serves both.
//
// Boundaries: the sample at a step's end is the sample at the next step's
// start (the same state and the same time, bit for bit), so it is taken once
// and carried over; each sign change lies in one half-open interval
// (previous, current], and a minimum exactly on a boundary is found once.
#pragma once

#include "common/common.h"
#include "dynamics/radau.h"
#include "model/run_parameters.h"

namespace apophis {

constexpr double ENCOUNTER_DISTANCE_LIMIT = 0.2;  // AU: minima at or beyond this are not reported
constexpr double BRIGHTEST_WINDOW = 1.0;          // day either side of the minimum
constexpr int ENCOUNTER_SAMPLES_PER_STEP = 8;
constexpr double ENCOUNTER_TIME_TOLERANCE = 1e-8;  // day (about 1 ms): bisection and brightness search
constexpr double EARTH_RADIUS_KM = 6378.137;       // equatorial radius, for the Earth-radii column

// Steps kept for the brightness search.  The window plus one step must fit:
// 2 days + 2.6 days at the smallest step of the run (0.0085 day) is about
// 540 steps; the ring holds twice that.
constexpr int STEP_RING_SIZE = 1024;
// Approaches found but not yet complete (their window still open).
constexpr int MAX_PENDING_APPROACHES = 8;

// Heliocentric position and velocity, at a UTC MJD, of the body that the
// approaches are measured to.
using BodyStateFn = void (*)(double t_utc, Vec3& r, Vec3& v);

// A body whose state needs an object (an ephemeris of the modern path):
// its heliocentric position and velocity at time t of the integration, in
// the integration's units.  False when the body's state is not available
// there (a time outside the ephemeris).
using BodyStateAt = bool (*)(void* context, double t, Vec3& r, Vec3& v);

// A completed step of any integration: its span, its start and end states
// and the integrator's state that describes it (the coefficients that
// radau_position_at reads).  Times in the integration's variable (UTC MJD
// for the seed's run, TDB MJD for the modern path), states in its units.
struct StepRecord {
  double t_start = 0.0;
  double t_end = 0.0;
  Vec3 r_start;
  Vec3 v_start;
  Vec3 r_end;  // the step's end state as the integrator gave it
  Vec3 v_end;
  RadauState poly{};
};

// Position and velocity at t_start + dt from a recorded step's polynomial.
void step_state_at(const StepRecord& rec, double dt, Vec3& r, Vec3& v);

struct Approach {
  double t_min = 0.0;        // UTC MJD of the minimum distance
  double distance = 0.0;     // AU
  double speed = 0.0;        // AU/day, |g'| at the minimum
  double magnitude = 0.0;    // apparent magnitude at the minimum
  double t_brightest = 0.0;  // UTC MJD of the brightest magnitude in the window
  double brightest = 0.0;
  double window_start = 0.0;  // the span searched for the brightest: t_min -/+ BRIGHTEST_WINDOW,
  double window_end = 0.0;    // cut by the run's ends or by the ring's length
};

// True when the searched window is shorter than BRIGHTEST_WINDOW on a side.
bool window_cut(const Approach& a);

// Receives each completed approach, in the order of their minima.
using ApproachSink = void (*)(const Approach& a, void* context);

struct EncounterSearch {
  BodyStateFn body = nullptr;  // either this
  BodyStateAt body_at = nullptr;  // or this, with its context
  void* body_context = nullptr;
  bool body_failed = false;  // body_at returned false at some time searched
  ApproachSink sink = nullptr;
  void* sink_context = nullptr;
  double distance_limit = ENCOUNTER_DISTANCE_LIMIT;
  double t_stop = 0.0;  // minima after this time are not reported
  double H = ABSOLUTE_MAGNITUDE_H;
  double G = SLOPE_PARAMETER_G;
  int samples = ENCOUNTER_SAMPLES_PER_STEP;

  // Steps that stay beyond distance_limit + 0.01 au throughout (a bound
  // from the last sample's distance and relative speed, encounters.cpp's
  // far_step) are sampled at their end only: no minimum in them could be
  // reported.  false: every step sampled (the same approaches, slower).
  bool skip_far_steps = true;

  bool have_sample = false;
  double last_f = 0.0;  // range rate at the end of the last step
  double last_distance = 0.0;  // |g| and |g'| there
  double last_speed = 0.0;

  StepRecord ring[STEP_RING_SIZE];
  int ring_count = 0;
  int ring_newest = -1;

  Approach pending[MAX_PENDING_APPROACHES];
  int pending_count = 0;
};

// Clears the search and sets what it measures against and where the
// approaches go.  The search is large (the ring): keep it in static storage
// or allocate it once.
void encounter_search_init(EncounterSearch& search, BodyStateFn body, double t_stop,
                           ApproachSink sink, void* sink_context);
// The same for a body that needs an object.
void encounter_search_init(EncounterSearch& search, BodyStateAt body, void* body_context,
                           double t_stop, ApproachSink sink, void* sink_context);

// Searches a completed step of any integration, handed over as a record
// (copied into the search's ring), and hands on the approaches whose window has now been integrated.
// An approach is held back until then; when more than MAX_PENDING_APPROACHES
// are open, the oldest is completed at once with its window cut.
void encounter_search_step(EncounterSearch& search, const StepRecord& step);

// Completes the approaches still open at the end of the run, their windows
// cut at the last step's end.
void encounter_search_finish(EncounterSearch& search);

}  // namespace apophis

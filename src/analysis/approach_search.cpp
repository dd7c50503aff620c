#include "analysis/approach_search.h"

#include <cmath>

#include "orbit/magnitude.h"

namespace apophis {

namespace {

Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The body's state at t; a body that is not available there gives NaNs,
// which find no minimum, and marks the search.
void body_state(EncounterSearch& S, double t, Vec3& rb, Vec3& vb) {
  if (S.body_at == nullptr) {
    S.body(t, rb, vb);
  } else if (!S.body_at(S.body_context, t, rb, vb)) {
    S.body_failed = true;
    const double nan = std::nan("");
    rb = vb = {nan, nan, nan};
  }
}

// g.g' at time t for the asteroid's state (r, v); negative while the
// distance falls.
double range_rate(EncounterSearch& S, double t, const Vec3& r, const Vec3& v) {
  Vec3 rb;
  Vec3 vb;
  body_state(S, t, rb, vb);
  return dot3(minus(r, rb), minus(v, vb));
}

// The same, keeping |g| and |g'| for the next step's far_step.
double range_rate_kept(EncounterSearch& S, double t, const Vec3& r, const Vec3& v) {
  Vec3 rb;
  Vec3 vb;
  body_state(S, t, rb, vb);
  const Vec3 g = minus(r, rb);
  const Vec3 gdot = minus(v, vb);
  S.last_distance = std::sqrt(dot3(g, g));
  S.last_speed = std::sqrt(dot3(gdot, gdot));
  return dot3(g, gdot);
}

// Whether the step s, of length h, stays farther than the distance limit
// from the body throughout, so that no minimum in it can be reported.  From
// the start, |g(t)| >= |g0| - (|g0'| + A h) h for |g''| <= A.  The Sun pulls
// the body with at most GM / r_low^2, r_low a floor of its distance from the
// Sun over the step (the start's less (v + 0.05 au/day) h: a velocity
// change of 0.05 au/day in a step is far beyond the Sun's pull at 0.3 au
// and more), and the Earth with about GM; A takes ten times both, and the
// limit is kept with 0.01 au to spare.  Close to the Sun (r_low below
// 0.3 au), or on the first step, every sample is taken.
bool far_step(const EncounterSearch& S, const StepRecord& s, double h) {
  if (!S.skip_far_steps) return false;
  constexpr double GM_SUN = GAUSS_K * GAUSS_K;  // AU^3/day^2
  const double span = std::fabs(h);
  const double r_low =
      std::sqrt(dot3(s.r_start, s.r_start)) - (std::sqrt(dot3(s.v_start, s.v_start)) + 0.05) * span;
  if (!(r_low > 0.3)) return false;
  const double a = 10.0 * (GM_SUN / (r_low * r_low) + GM_SUN);
  return S.last_distance - (S.last_speed + a * span) * span > S.distance_limit + 0.01;
}

int ring_index(const EncounterSearch& S, int age) {
  return (S.ring_newest - age + STEP_RING_SIZE) % STEP_RING_SIZE;
}
const StepRecord& oldest_step(const EncounterSearch& S) {
  return S.ring[ring_index(S, S.ring_count - 1)];
}

// The kept step that holds t (the newest, if two share the boundary t).
const StepRecord& step_holding(const EncounterSearch& S, double t) {
  for (int age = 0; age < S.ring_count; ++age) {
    const StepRecord& rec = S.ring[ring_index(S, age)];
    if (rec.t_start <= t && t <= rec.t_end) return rec;
  }
  return t < oldest_step(S).t_start ? oldest_step(S) : S.ring[S.ring_newest];
}

double magnitude_at(EncounterSearch& S, double t) {
  const StepRecord& rec = step_holding(S, t);
  Vec3 r;
  Vec3 v;
  step_state_at(rec, t - rec.t_start, r, v);
  Vec3 rb;
  Vec3 vb;
  body_state(S, t, rb, vb);
  return apparent_magnitude(S.H, S.G, r, minus(r, rb));
}

// Brightest magnitude over [a.window_start, a.window_end]: the kept steps'
// sample points locate it, a golden-section search between the samples on
// either side of the best one refines it.
void find_brightest(EncounterSearch& S, Approach& a) {
  const double ws = a.window_start;
  const double we = a.window_end;
  double best_t = ws;
  double best_m = magnitude_at(S, ws);
  double prev_t = ws;
  double lo = ws;
  double hi = ws;
  bool need_hi = true;
  auto visit = [&](double t) {
    if (!(t > prev_t) || t > we) return;
    const double m = magnitude_at(S, t);
    if (m < best_m) {
      best_m = m;
      best_t = t;
      lo = prev_t;
      need_hi = true;
    } else if (need_hi) {
      hi = t;
      need_hi = false;
    }
    prev_t = t;
  };
  for (int age = S.ring_count - 1; age >= 0; --age) {
    const StepRecord& rec = S.ring[ring_index(S, age)];
    if (rec.t_end < ws || rec.t_start > we) continue;
    const double h = rec.t_end - rec.t_start;
    for (int i = 0; i < S.samples; ++i) visit(rec.t_start + h * i / S.samples);
  }
  visit(we);
  if (need_hi) hi = best_t;

  constexpr double INV_PHI = 0.6180339887498949;  // (sqrt 5 - 1) / 2
  double x1 = hi - INV_PHI * (hi - lo);
  double x2 = lo + INV_PHI * (hi - lo);
  double m1 = magnitude_at(S, x1);
  double m2 = magnitude_at(S, x2);
  while (hi - lo > ENCOUNTER_TIME_TOLERANCE) {
    if (m1 < m2) {
      hi = x2;
      x2 = x1;
      m2 = m1;
      x1 = hi - INV_PHI * (hi - lo);
      m1 = magnitude_at(S, x1);
    } else {
      lo = x1;
      x1 = x2;
      m1 = m2;
      x2 = lo + INV_PHI * (hi - lo);
      m2 = magnitude_at(S, x2);
    }
  }
  const double t = lo + 0.5 * (hi - lo);
  const double m = magnitude_at(S, t);
  if (m < best_m) {
    best_m = m;
    best_t = t;
  }
  a.t_brightest = best_t;
  a.brightest = best_m;
}

// Completes the oldest open approach with its window ending at t_end at the
// latest, and hands it on.
void complete_oldest(EncounterSearch& S, double t_end) {
  Approach a = S.pending[0];
  for (int k = 1; k < S.pending_count; ++k) S.pending[k - 1] = S.pending[k];
  --S.pending_count;
  a.window_start = std::fmax(a.t_min - BRIGHTEST_WINDOW, oldest_step(S).t_start);
  a.window_end = std::fmin(a.t_min + BRIGHTEST_WINDOW, t_end);
  find_brightest(S, a);
  if (S.sink) S.sink(a, S.sink_context);
}

// The minimum between the offsets lo and hi of the step s, where the range
// rate goes from negative to non-negative.
void add_minimum(EncounterSearch& S, const StepRecord& s, double lo, double hi) {
  Vec3 r;
  Vec3 v;
  while (hi - lo > ENCOUNTER_TIME_TOLERANCE) {
    const double mid = lo + 0.5 * (hi - lo);
    step_state_at(s, mid, r, v);
    if (range_rate(S, s.t_start + mid, r, v) < 0.0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const double dt = lo + 0.5 * (hi - lo);
  Approach a;
  a.t_min = s.t_start + dt;
  step_state_at(s, dt, r, v);
  Vec3 rb;
  Vec3 vb;
  body_state(S, a.t_min, rb, vb);
  const Vec3 g = minus(r, rb);
  const Vec3 gdot = minus(v, vb);
  a.distance = std::sqrt(dot3(g, g));
  if (!(a.distance < S.distance_limit) || a.t_min > S.t_stop) return;
  a.speed = std::sqrt(dot3(gdot, gdot));
  a.magnitude = apparent_magnitude(S.H, S.G, r, g);
  if (S.pending_count == MAX_PENDING_APPROACHES) complete_oldest(S, s.t_end);
  S.pending[S.pending_count++] = a;
}

}  // namespace

void step_state_at(const StepRecord& rec, double dt, Vec3& r, Vec3& v) {
  radau_position_at(rec.poly, dt, rec.r_start, rec.v_start, r, v);
}

bool window_cut(const Approach& a) {
  // The window's ends are t_min -/+ BRIGHTEST_WINDOW unless cut; allow for
  // the rounding of the sum.
  const double slack = 1e-9;
  return a.window_start > a.t_min - BRIGHTEST_WINDOW + slack ||
         a.window_end < a.t_min + BRIGHTEST_WINDOW - slack;
}

void encounter_search_init(EncounterSearch& search, BodyStateAt body, void* body_context,
                           double t_stop, ApproachSink sink, void* sink_context) {
  encounter_search_init(search, static_cast<BodyStateFn>(nullptr), t_stop, sink, sink_context);
  search.body_at = body;
  search.body_context = body_context;
}

void encounter_search_init(EncounterSearch& search, BodyStateFn body, double t_stop,
                           ApproachSink sink, void* sink_context) {
  search.body = body;
  search.body_at = nullptr;
  search.body_context = nullptr;
  search.body_failed = false;
  search.sink = sink;
  search.sink_context = sink_context;
  search.distance_limit = ENCOUNTER_DISTANCE_LIMIT;
  search.t_stop = t_stop;
  search.H = ABSOLUTE_MAGNITUDE_H;
  search.G = SLOPE_PARAMETER_G;
  search.samples = ENCOUNTER_SAMPLES_PER_STEP;
  search.have_sample = false;
  search.last_f = 0.0;
  search.last_distance = 0.0;
  search.last_speed = 0.0;
  search.skip_far_steps = true;
  search.ring_count = 0;
  search.ring_newest = -1;
  search.pending_count = 0;
}

namespace {

// Pushes a slot for the next step into the ring and returns it.
StepRecord& next_ring_slot(EncounterSearch& S) {
  S.ring_newest = (S.ring_newest + 1) % STEP_RING_SIZE;
  if (S.ring_count < STEP_RING_SIZE) ++S.ring_count;
  return S.ring[S.ring_newest];
}

// Searches the newest step of the ring.
void search_newest(EncounterSearch& S) {
  const StepRecord& s = S.ring[S.ring_newest];
  if (!S.have_sample) {
    S.last_f = range_rate_kept(S, s.t_start, s.r_start, s.v_start);
    S.have_sample = true;
  }
  // The last sample is the step's end state itself, which the next step
  // starts from.
  const double h = s.t_end - s.t_start;
  // Far from the body only the end is sampled: any minimum inside lies
  // beyond the limit and would be dropped, and the end's range rate is
  // the one the next step compares with.
  if (far_step(S, s, h)) {
    S.last_f = range_rate_kept(S, s.t_end, s.r_end, s.v_end);
    return;
  }
  double dt_prev = 0.0;
  for (int i = 1; i <= S.samples; ++i) {
    double dt = h;
    double f = 0.0;
    if (i < S.samples) {
      dt = h * i / S.samples;
      Vec3 r;
      Vec3 v;
      step_state_at(s, dt, r, v);
      f = range_rate(S, s.t_start + dt, r, v);
    } else {
      f = range_rate_kept(S, s.t_end, s.r_end, s.v_end);
    }
    if (S.last_f < 0.0 && f >= 0.0) add_minimum(S, s, dt_prev, dt);
    S.last_f = f;
    dt_prev = dt;
  }

  while (S.pending_count > 0 && S.pending[0].t_min + BRIGHTEST_WINDOW <= s.t_end) {
    complete_oldest(S, s.t_end);
  }
}

}  // namespace

void encounter_search_step(EncounterSearch& S, const StepRecord& step) {
  next_ring_slot(S) = step;
  search_newest(S);
}

void encounter_search_finish(EncounterSearch& S) {
  const double t_end = S.ring_count > 0 ? S.ring[S.ring_newest].t_end : 0.0;
  while (S.pending_count > 0) complete_oldest(S, t_end);
}

}  // namespace apophis

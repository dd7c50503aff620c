/*
 * Checks an observing request and turns it into rows and events. observe_pass converts the UTC
 * span to TDB, has SpanSources prepare the body's track over it, and wraps the sources in two
 * callbacks that both observe and find_pass_events read. Rows go to the sink in time order, and
 * the events are sought after the last row. observe_pass does not call observe_request_fault
 * itself.
 */
#include "api/observe.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "api/observe_sources.h"
#include "observations/observation_model.h"
#include "observing/pass_events.h"
#include "report/observe_tables.h"
#include "time/utc.h"

namespace apophis {

namespace {

// The events are sought on samples at most a minute apart, however long the
// printed step: the 2029 pass rises and culminates within minutes.  Spans
// longer than 69 days are sampled more coarsely, 100,000 samples (about a
// second of work) in all.
constexpr double EVENT_STEP_DAYS = 1.0 / 1440.0;
constexpr double MAX_EVENT_SAMPLES = 1e5;
// The body is kept this far beyond the span (model time), for its light time
// (under 9 AU) and the refinement of events at the span's ends.
constexpr double TRACK_MARGIN_DAYS = 0.05;

}  // namespace

// The comparisons are negated so that NaN, for which they are false, is refused. A zero step makes
// the ratio infinite and is refused too; a ratio of exactly 100,000 is already too many.
std::optional<RequestFault> observe_request_fault(const ObserveRequest& r) {
  if (!(r.to_utc > r.from_utc)) return RequestFault{"--to", "the end must follow the start (--from)"};
  if (!((r.to_utc - r.from_utc) / r.step_days < MAX_OBSERVE_ROWS)) {
    return RequestFault{"--step", "more than 100,000 times: take a longer step"};
  }
  if (!(std::fabs(r.ut1_minus_utc_s) <= MAX_UT1_MINUS_UTC_S)) {
    return RequestFault{"--ut1-utc", "UT1-UTC lies within -0.9 ... 0.9 seconds"};
  }
  if (!(std::fabs(r.min_altitude_deg) <= 90.0)) {
    return RequestFault{"--min-altitude", "the altitude must lie within -90 ... 90 degrees"};
  }
  if (r.refraction) {
    if (const char* why = atmosphere_error(r.atmosphere)) return RequestFault{"--refraction", why};
  }
  return std::nullopt;
}

ObserveResult observe_pass(ModelSetup& run, const ObserveRequest& o,
                           const std::function<void(const ObservationRow&)>& sink) {
  ObserveResult result;
  double from_tdb = 0.0;
  double to_tdb = 0.0;
  convert_time(o.from_utc, TimeScale::UTC, TimeScale::TDB, from_tdb);
  convert_time(o.to_utc, TimeScale::UTC, TimeScale::TDB, to_tdb);
  if (o.uncertainty) check_uncertainty_model(run);
  SpanSources sources(run, from_tdb, to_tdb, TRACK_MARGIN_DAYS);
  std::unique_ptr<CovarianceMapping> mapping;
  if (o.uncertainty) {
    // Rows look the covariance up when the light left the body, earlier than the row's time, so
    // the mapping must start before the span: 0.05 day is 4,320 s, the light time of about 8.7 AU.
    mapping = std::make_unique<CovarianceMapping>(run, from_tdb - TRACK_MARGIN_DAYS,
                                                  to_tdb + TRACK_MARGIN_DAYS);
  }
  const auto body = [&sources](double t, Vec3& r, Vec3& v) { return sources.body(t, r, v); };
  const auto planets = [&sources](double t, BodyStates& s) { return sources.planets(t, s); };

  const Observer observer = make_observer(o.site);
  ObservingOptions options;
  result.magnitude_known = run.orbit.has_magnitude;
  if (result.magnitude_known) {
    options.h_magnitude = run.orbit.H;
    options.g_slope = run.orbit.G;
  }
  options.refraction = o.refraction;
  options.refraction_constants = refraction_constants(o.atmosphere);

  PassSpan span = utc_pass_span(o.from_utc, o.to_utc, o.step_days, o.ut1_minus_utc_s);
  // Set before event_span is copied from span, so the event search uses the same Earth orientation
  // as the rows.
  if (o.eop != nullptr) {
    span.eop = obs::eop_table_values;
    span.eop_context = o.eop;
    span.frame_bias = run.choice != ForceModelChoice::SEED && run.jpl.icrf();
  }
  if (const char* why = pass_span_error(span)) throw Error(ErrorKind::bad_value, why);

  const long n = pass_step_count(span);
  for (long k = 0; k <= n; ++k) {
    // Each time is counted from the start, not added to the one before, so rounding does not build
    // up; the last is exactly the span's end.
    const double t = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    ObservationRow row;
    row.utc_mjd = t;
    const ObserveStatus st = observe(observer, pass_time(span, t), body, planets, options, row.observation);
    // A failure here ends the call after earlier rows have already reached the sink.
    if (st != ObserveStatus::ok) {
      throw Error(ErrorKind::integration,
                  "at " + utc_text(t) + " UTC: " + observe_status_text(st));
    }
    if (mapping) {
      // The covariance where the light left the body, about the site's line of sight.
      double t_tdb = 0.0;
      convert_time(t, TimeScale::UTC, TimeScale::TDB, t_tdb);
      const MappedState m = mapping->at(t_tdb - row.observation.light_time_s / SECONDS_PER_DAY);
      const Vec3& d = row.observation.topocentric_au;
      const double rho = norm3(d);
      Matrix3 c{};
      for (int i = 0; i < 3; ++i) {
        // The factor enters twice because covariances are in square AU: a sigma of 1e-8 AU,
        // variance 1e-16, becomes about 1.5 km, variance 2.24.
        for (int j = 0; j < 3; ++j) c[i][j] = m.covariance[i][j] * run.au_km * run.au_km;
      }
      row.sky = sky_uncertainty({d.x / rho, d.y / rho, d.z / rho}, rho * run.au_km, c);
      row.has_uncertainty = true;
    }
    sink(row);
  }

  PassSpan event_span = span;
  // One day printed every 10 minutes is searched at 1 minute; 100 days printed hourly at 0.001
  // day, or 86.4 s. A printed step shorter than that limit is kept.
  event_span.step_days = std::fmin(
      span.step_days, std::fmax(EVENT_STEP_DAYS, (span.to_utc_mjd - span.from_utc_mjd) / MAX_EVENT_SAMPLES));
  PassEvents events;
  const ObserveStatus est = find_pass_events(observer, event_span, body, planets, options,
                                             o.min_altitude_deg * DEG_TO_RAD, events);
  if (est != ObserveStatus::ok) {
    throw Error(ErrorKind::integration, std::string("the events: ") + observe_status_text(est));
  }
  // Observes the body again at the event's instant, through the rows' callbacks, and stores the
  // event only if that succeeds.
  const auto add_event = [&](const char* kind, double t, bool edge) {
    EventRow e;
    e.kind = kind;
    e.utc_mjd = t;
    e.at_span_end = edge;
    if (observe(observer, pass_time(span, t), body, planets, options, e.observation) != ObserveStatus::ok) {
      return false;
    }
    result.events.push_back(e);
    return true;
  };
  // The first failure leaves ok false, which skips the remaining events and leads to the throw
  // below.
  bool ok = add_event("closest", events.closest.t, events.closest.at_span_end) &&
            add_event("highest", events.highest.t, events.highest.at_span_end);
  if (ok && result.magnitude_known) {
    ok = add_event("brightest", events.brightest.t, events.brightest.at_span_end);
  }
  for (const Crossing& c : events.horizon) {
    if (ok) ok = add_event(c.rising ? "rise" : "set", c.t, false);
  }
  if (!ok) throw Error(ErrorKind::integration, "an event's time could not be observed");
  return result;
}

ObserveResult observe_pass(ModelSetup& run, const ObserveRequest& request) {
  std::vector<ObservationRow> rows;
  // Rows gather outside the result because the streaming overload returns its own with rows empty;
  // they are moved in once it has finished.
  ObserveResult result =
      observe_pass(run, request, [&rows](const ObservationRow& row) { rows.push_back(row); });
  result.rows = std::move(rows);
  return result;
}

}  // namespace apophis

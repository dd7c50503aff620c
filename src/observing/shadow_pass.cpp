#include "observing/shadow_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "observing/elementary.h"

namespace apophis {

const char* shadow_event_name(ShadowEventKind k) {
  switch (k) {
    case ShadowEventKind::penumbra_entry: return "penumbra entry";
    case ShadowEventKind::penumbra_exit: return "penumbra exit";
    case ShadowEventKind::umbra_entry: return "umbra entry";
    case ShadowEventKind::umbra_exit: return "umbra exit";
    case ShadowEventKind::antumbra_entry: return "antumbra entry";
    case ShadowEventKind::antumbra_exit: return "antumbra exit";
  }
  return "?";
}

namespace {

// Whether the body stays outside the penumbra over the whole span, by a
// margin no sample, refinement or light time could cross: then the sampled
// search below would find no event and the body lit throughout.  From
// each instant it jumps by a quarter of the time in which the penumbra's
// margin, at the rate its geometry allows there (the directions to the Sun
// and the Earth turn at most at their relative speeds over their
// distances, their angular radii shrink or grow at most as fast as the
// distances), could close, and by at most a tenth of the time to cover the
// Earth's distance, so that the rate cannot grow much on the way.  False
// (the full search decides) as soon as a jump would be shorter than the
// sampling step, or a state is unavailable.
bool clear_of_shadow(const PassSpan& span, BodyStateFunction body, BodyStatesFunction planets,
                     const ShadowModel& model) {
  const double sun_radius = model.sun_radius_km / AU_KM;
  const double earth_radius = model.earth_radius_km * model.enlargement / AU_KM;
  double utc = span.from_utc_mjd;
  for (;;) {
    const double tdb = pass_time(span, utc).tdb_mjd;
    Vec3 r;
    Vec3 v;
    BodyStates b;
    if (!body(tdb, r, v) || !planets(tdb, b)) return false;
    const ShadowGeometry g = shadow_geometry(r, b.r[SUN], b.r[EARTH], model);
    const double turn = 2.0 * (obs::norm(b.v[SUN]) + obs::norm(b.v[EARTH])) / model.c_au_per_day;
    const double room = -(g.penumbra_margin_rad + 2.0 * turn);
    const double ds = obs::norm(obs::sub(b.r[SUN], r));
    const double de = obs::norm(obs::sub(b.r[EARTH], r));
    const double vs = obs::norm(obs::sub(b.v[SUN], v));
    const double ve = obs::norm(obs::sub(b.v[EARTH], v));
    if (!(room > 0.0) || !(de > 2.0 * earth_radius) || !(ds > 2.0 * sun_radius) || !(ve > 0.0)) return false;
    const double rate = vs / ds + ve / de + sun_radius * vs / (ds * std::sqrt(ds * ds - sun_radius * sun_radius)) +
                        earth_radius * ve / (de * std::sqrt(de * de - earth_radius * earth_radius));
    if (utc >= span.to_utc_mjd) return true;
    // Jumps shorter than the sampling step would shrink without end on the
    // way to the edge: the samples themselves decide there.
    const double jump = std::min(0.25 * room / rate, 0.1 * de / ve);
    if (!(jump >= span.step_days)) return false;
    utc = std::min(span.to_utc_mjd, utc + jump);
  }
}

}  // namespace

ObserveStatus find_shadow_pass(const PassSpan& span, BodyStateFunction body,
                               BodyStatesFunction planets, const ShadowModel& model,
                               ShadowPass& out) {
  const long n = pass_step_count(span);
  if (clear_of_shadow(span, body, planets, model)) {
    // What the samples give a body lit throughout.
    ShadowPass lit;
    lit.zone_at_start = ShadowZone::lit;
    lit.deepest_utc_mjd = n == 0 ? span.to_utc_mjd : span.from_utc_mjd;
    lit.least_lit_fraction = 1.0;
    out = std::move(lit);
    return ObserveStatus::ok;
  }
  ObserveStatus failure = ObserveStatus::ok;
  // The geometry at a UTC instant, for the body there.
  const auto geometry_at = [&](double utc, ShadowGeometry& g) {
    const double tdb = pass_time(span, utc).tdb_mjd;
    Vec3 r;
    Vec3 v;
    if (!body(tdb, r, v)) return ObserveStatus::body_unavailable;
    return shadow_at(tdb, r, planets, model, g) ? ObserveStatus::ok
                                                : ObserveStatus::ephemeris_unavailable;
  };
  std::vector<Sample> margins[3];
  ShadowPass pass;
  for (long k = 0; k <= n; ++k) {
    const double t = k == n ? span.to_utc_mjd : span.from_utc_mjd + static_cast<double>(k) * span.step_days;
    ShadowGeometry g;
    const ObserveStatus st = geometry_at(t, g);
    if (st != ObserveStatus::ok) return st;
    margins[0].push_back({t, g.penumbra_margin_rad});
    margins[1].push_back({t, g.umbra_margin_rad});
    margins[2].push_back({t, g.antumbra_margin_rad});
    if (k == 0) pass.zone_at_start = g.zone;
    if (k == 0 || g.lit_fraction < pass.least_lit_fraction) {
      pass.least_lit_fraction = g.lit_fraction;
      pass.deepest_utc_mjd = t;
    }
  }
  const ShadowEventKind kinds[3][2] = {
      {ShadowEventKind::penumbra_exit, ShadowEventKind::penumbra_entry},
      {ShadowEventKind::umbra_exit, ShadowEventKind::umbra_entry},
      {ShadowEventKind::antumbra_exit, ShadowEventKind::antumbra_entry}};
  for (int m = 0; m < 3; ++m) {
    const auto margin = [&, m](double utc) {
      ShadowGeometry g;
      const ObserveStatus st = geometry_at(utc, g);
      if (st != ObserveStatus::ok) {
        failure = st;
        return std::numeric_limits<double>::quiet_NaN();
      }
      return m == 0 ? g.penumbra_margin_rad : m == 1 ? g.umbra_margin_rad : g.antumbra_margin_rad;
    };
    for (const Crossing& c : level_crossings_with_grazes(margin, margins[m], 0.0)) {
      pass.events.push_back({c.t, kinds[m][c.rising ? 1 : 0]});
    }
  }
  std::stable_sort(pass.events.begin(), pass.events.end(),
                   [](const ShadowEvent& a, const ShadowEvent& b) { return a.utc_mjd < b.utc_mjd; });
  // The least lit moment, refined where the shadow is partial.
  if (pass.least_lit_fraction < 1.0 && pass.least_lit_fraction > 0.0) {
    const auto lit = [&](double utc) {
      ShadowGeometry g;
      return geometry_at(utc, g) == ObserveStatus::ok ? g.lit_fraction
                                                      : std::numeric_limits<double>::quiet_NaN();
    };
    const double t = pass.deepest_utc_mjd;
    const double a = std::max(span.from_utc_mjd, t - span.step_days);
    const double c = std::min(span.to_utc_mjd, t + span.step_days);
    if (a < t && t < c) {
      double value = pass.least_lit_fraction;
      const double tm = refine_extremum(lit, Extremum::minimum, a, t, c, EVENT_TOLERANCE_DAYS, value);
      if (value < pass.least_lit_fraction) {
        pass.least_lit_fraction = value;
        pass.deepest_utc_mjd = tm;
      }
    }
  }
  if (failure != ObserveStatus::ok) return failure;
  out = std::move(pass);
  return ObserveStatus::ok;
}

}  // namespace apophis

#include "observing/shadow_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

ObserveStatus find_shadow_pass(const PassSpan& span, BodyStateFunction body,
                               BodyStatesFunction planets, const ShadowModel& model,
                               ShadowPass& out) {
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
  const long n = pass_step_count(span);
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

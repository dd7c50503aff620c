// The Earth's shadow over a span: the times the body enters and leaves the
// penumbra, the umbra and the antumbra, and its least lit moment (the model
// and its light times are those of shadow.h).
//
// Times are UTC MJDs at the body, on the span's scales (pass_events.h): an
// observer sees each event later by the light time from the body.
#pragma once

#include <vector>

#include "observing/observation.h"
#include "observing/pass_events.h"
#include "observing/shadow.h"

namespace apophis {

enum class ShadowEventKind { penumbra_entry, penumbra_exit, umbra_entry, umbra_exit,
                             antumbra_entry, antumbra_exit };
const char* shadow_event_name(ShadowEventKind k);  // "penumbra entry", ...

struct ShadowEvent {
  double utc_mjd = 0.0;  // at the body
  ShadowEventKind kind = ShadowEventKind::penumbra_entry;
};

struct ShadowPass {
  std::vector<ShadowEvent> events;  // in time order
  ShadowZone zone_at_start = ShadowZone::lit;
  double deepest_utc_mjd = 0.0;     // the least lit moment of the span
  double least_lit_fraction = 1.0;
};

// The entries and exits over a span of UTC (its step the sampling: shorter
// than the penumbra's crossing, some 50 s at 38 000 km and 7 km/s; a zone
// grazed between two samples is still found, from the maximum of its
// margin), each refined to 1e-6 day.  Times are those at the body.
ObserveStatus find_shadow_pass(const PassSpan& span, BodyStateFunction body,
                               BodyStatesFunction planets, const ShadowModel& model,
                               ShadowPass& out);

}  // namespace apophis

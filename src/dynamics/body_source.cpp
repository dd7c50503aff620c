/*
 * Adapts a JplEphemeris to the function pointers and context of a BodySource, and builds the full
 * propagation model on top of it. The context pointer carries the ephemeris into both callbacks.
 */
#include "dynamics/body_source.h"

#include <cstdio>

#include "dynamics/propagation.h"

namespace apophis {

namespace {

bool jpl_positions(void* context, double mjd_tdb, BodyTable<Vec3>& out) {
  return static_cast<JplEphemeris*>(context)->positions(MJD_TO_JD, mjd_tdb, out);
}

// Gives a text only for a bad or changed record; for other kinds of fault it is empty.
void jpl_damage(const void* context, char* text, std::size_t size) {
  const auto& eph = *static_cast<const JplEphemeris*>(context);
  const EphemerisFault::Kind kind = eph.fault().kind;
  const bool damaged =
      kind == EphemerisFault::Kind::bad_record || kind == EphemerisFault::Kind::record_changed;
  std::snprintf(text, size, "%s", damaged ? eph.fault_message().c_str() : "");
}

}  // namespace

BodySource jpl_body_source(JplEphemeris& ephemeris) {
  return BodySource{&jpl_positions, &ephemeris, &jpl_damage};
}

// Constants and positions come from the same ephemeris, so they belong together. The model keeps a
// pointer to it through bodies and must not outlive it.
PropagationModel modern_model(JplEphemeris& ephemeris, const ForceTerms& terms,
                              const NonGravParams& nongrav) {
  PropagationModel m;
  m.constants = ephemeris.constants();
  m.bodies = jpl_body_source(ephemeris);
  m.terms = terms;
  m.nongrav = nongrav;
  return m;
}

}  // namespace apophis

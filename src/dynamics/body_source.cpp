#include "dynamics/body_source.h"

#include "dynamics/propagation.h"

namespace apophis {

namespace {

bool jpl_positions(void* context, double mjd_tdb, BodyTable<Vec3>& out) {
  return static_cast<JplEphemeris*>(context)->positions(MJD_TO_JD, mjd_tdb, out);
}

}  // namespace

BodySource jpl_body_source(JplEphemeris& ephemeris) {
  return BodySource{&jpl_positions, &ephemeris};
}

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

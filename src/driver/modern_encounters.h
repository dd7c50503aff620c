// Close approaches to the Earth on the step stream of a propagation
// (dynamics/propagation.h): every step, forward from the start, goes to the
// minimum search of encounters.h, which keeps the steps' coefficients in its
// ring and searches them for minima of the geocentric distance and for the
// brightest magnitude around each.
//
// Times are the model's (TDB MJD, or UTC MJD for the seed's model); the
// approaches' distances and speeds are in the model's own AU (run.au_km km)
// and per day.
#pragma once

#include <string>
#include <vector>

#include "driver/encounters.h"
#include "driver/modern_run.h"

namespace apophis {

// The approaches within ENCOUNTER_DISTANCE_LIMIT (AU of the model) with
// minima in [t_from, t_to]: from the orbit's epoch on, on the steps of the
// one integration from the epoch; before it, integrated backwards to t_from
// and forwards from there with a short first step.  False with a message
// when the propagation or the Earth's state fails; the approaches completed
// before stay in found.
bool find_approaches(ModernRun& run, double t_from, double t_to, std::vector<Approach>& found,
                     std::string& error);

}  // namespace apophis

// The model every capability runs on: the orbit file, the ephemeris and the
// force model that the programs' --orbit, --ephemeris, --model and --terms
// name (model/model_setup.h, which tells the models, times and units).
#pragma once

#include <memory>
#include <string>

#include "api/error.h"
#include "cli/options.h"
#include "model/model_setup.h"

namespace apophis {

// Reads the orbit, opens the ephemeris and builds the model.  terms empty:
// the model's own terms.  Throws Error(input) with the message naming the
// file or the option.  The set-up's `warnings` are for the caller to show
// (DE200 with an ICRF orbit).
std::unique_ptr<ModelSetup> open_model(const CommonOptions& options, const std::string& terms);

}  // namespace apophis

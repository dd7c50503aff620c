/*
 * Builds the force model through set_up_model and turns a failure's message into a thrown input
 * error.
 */
#include "api/model.h"

namespace apophis {

std::unique_ptr<ModelSetup> open_model(const CommonOptions& options, const std::string& terms) {
  auto run = std::make_unique<ModelSetup>();
  std::string error;
  if (!set_up_model(options, terms, *run, error)) throw Error(ErrorKind::input, error);
  return run;
}

}  // namespace apophis

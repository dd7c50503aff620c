/*
 * Composes the text of a reader's error as file:line: reason, without the line part when the
 * number is not positive.
 */
#include "observations/data_error.h"

#include <utility>

namespace apophis::obs {

namespace {

std::string message(const std::string& file, int line, const std::string& reason) {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

}  // namespace

// The base class is initialised first, so message() reads the strings before they are moved into
// the members.
DataError::DataError(std::string file, int line, std::string reason)
    : std::runtime_error(message(file, line, reason)),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

}  // namespace apophis::obs

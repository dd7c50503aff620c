// The one error every reader of src/observations throws: the file, the line
// (1-based; 0 when the fault is the file as a whole: not found, not a regular
// file, too large, empty) and the reason, in words a user can act on.
#pragma once

#include <stdexcept>
#include <string>

namespace apophis::obs {

class DataError : public std::runtime_error {
 public:
  DataError(std::string file, int line, std::string reason);

  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_;
  int line_;
  std::string reason_;
};

}  // namespace apophis::obs

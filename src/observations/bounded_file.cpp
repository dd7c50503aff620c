#include "observations/bounded_file.h"

#include "common/text_file.h"
#include "observations/data_error.h"

namespace apophis::obs {

TextFile read_text_file(const std::string& path, std::size_t max_bytes) {
  // The project's one bounded reader (common/text_file.h): opened without
  // blocking, a FIFO, device, directory or socket refused before any read,
  // a file beyond the limit refused before it is read.
  TextFile file;
  file.path = path;
  const TextFileResult r = apophis::read_text_file(path, max_bytes, file.text);
  switch (r.status) {
    case TextFileStatus::ok: break;
    case TextFileStatus::cannot_open: throw DataError(path, 0, "cannot open: " + r.reason);
    case TextFileStatus::not_regular_file:
      throw DataError(path, 0, r.reason + ": a data file is read whole from disk");
    default: throw DataError(path, 0, r.reason);
  }
  if (file.text.empty()) throw DataError(path, 0, "is empty");

  std::string_view rest(file.text);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    file.lines.push_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return file;
}

}  // namespace apophis::obs

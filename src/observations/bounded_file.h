// Every data file is opened here and nowhere else: a regular file only (a
// FIFO, a device such as /dev/zero, a directory or a socket is refused at
// once, before anything is read, so that a reader can neither hang nor
// fill the memory), at most `max_bytes` long, read whole into memory and cut
// into lines.  A line ends at LF; a CR before the LF is kept in the text (the
// format readers refuse it as a wrong character or length, with its line).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace apophis::obs {

// The shipped files are at most 1.8 MB (the EOP file); 64 MiB leaves room for
// the whole MPC history of an object and still refuses a runaway file.
constexpr std::size_t DATA_FILE_MAX_BYTES = 64u << 20;

struct TextFile {
  std::string path;                    // as given, for messages
  std::string text;                    // the whole file
  std::vector<std::string_view> lines;  // views into `text`, without the LF
};

// Throws DataError (line 0) when the file cannot be opened, is not a regular
// file, is larger than `max_bytes`, or is empty.  A last line without LF is
// kept as a line.
TextFile read_text_file(const std::string& path, std::size_t max_bytes = DATA_FILE_MAX_BYTES);

}  // namespace apophis::obs

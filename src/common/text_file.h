// Reading a text input (an orbit file, a shard of a run, an observation
// file) whole, with a bound.
//
// The path is opened without blocking, so that a FIFO with no writer does
// not hang the program, and refused at once unless it is a regular file: a
// directory, a FIFO, a character device (/dev/zero, /dev/urandom, a
// terminal), a block device or a socket is named as such.  A regular file
// larger than the caller's limit is refused before anything is read, and
// the read stops at the limit if the file grows meanwhile.  A file holding a
// NUL byte is not text and is refused too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace apophis {

// The limits of the project's text inputs, bytes.  An orbit file is a few
// dozen lines; a shard holds exact row text for its share of a run.
constexpr std::size_t ORBIT_FILE_MAX_BYTES = 1u << 20;      // 1 MiB
constexpr std::size_t SHARD_FILE_MAX_BYTES = 1u << 30;      // 1 GiB

enum class TextFileStatus {
  ok,
  cannot_open,       // the system's reason (no such file, permission denied, ...)
  not_regular_file,  // a directory, FIFO, device or socket
  too_large,         // beyond the caller's limit
  read_failed,       // the system's reason
  not_text,          // holds a NUL byte
};

struct TextFileResult {
  TextFileStatus status = TextFileStatus::ok;
  std::string reason;  // "is a FIFO (named pipe), not a regular file", ...; empty when ok
  bool ok() const { return status == TextFileStatus::ok; }
};

// "a directory", "a FIFO (named pipe)", "a character device", "a block
// device", "a socket", or "not a regular file" for the file type in mode.
const char* file_type_name(mode_t mode);

// The whole file into text (untouched on failure).  The reason does not
// repeat the path; callers prefix it.
TextFileResult read_text_file(const std::string& path, std::size_t max_bytes, std::string& text);

}  // namespace apophis

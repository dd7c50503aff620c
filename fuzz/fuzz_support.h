// What the fuzz targets share: the input written to a scratch file of this
// process, which the reader under test then opens as its ephemeris.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace apophis::fuzz {

// /tmp/<stem>_<pid><suffix>: one file a process, so that parallel workers
// never share one.
inline std::string scratch_path(const char* stem, const char* suffix) {
  return std::string("/tmp/") + stem + "_" + std::to_string(::getpid()) + suffix;
}

// Writes the input whole; false when it could not.
inline bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

}  // namespace apophis::fuzz

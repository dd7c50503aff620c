#include "observations/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "observations/data_error.h"

namespace apophis::obs {

namespace {

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Closes the descriptor on every path out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

TextFile read_text_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait; the type check
  // below refuses it before any read.
  Descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (d.fd < 0) {
    throw DataError(path, 0, std::string("cannot open: ") + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) {
    throw DataError(path, 0, std::string("cannot read its status: ") + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw DataError(path, 0, std::string("is ") + file_kind(st.st_mode) +
                                 ", not a regular file: a data file is read whole from disk");
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    throw DataError(path, 0, "is " + std::to_string(st.st_size) + " bytes, more than the " +
                                 std::to_string(max_bytes) + " bytes a data file may have");
  }
  TextFile file;
  file.path = path;
  file.text.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < file.text.size()) {
    const ssize_t n = ::read(d.fd, file.text.data() + got, file.text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw DataError(path, 0, std::string("read failed: ") + std::strerror(errno));
    }
    if (n == 0) break;  // shrank while being read: keep what is there
    got += static_cast<std::size_t>(n);
  }
  file.text.resize(got);
  // A file that grew after fstat is read only to its size then: one more
  // byte says so.
  char extra = 0;
  if (::read(d.fd, &extra, 1) > 0) {
    throw DataError(path, 0, "grew while being read");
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

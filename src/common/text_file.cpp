/*
 * Loads a regular file into a string under a byte limit, or returns a status with a reason that
 * reads on after the path. The descriptor is opened first and then examined, so the type and size
 * checks apply to the very file that is read. The size from fstat is only a first estimate: the
 * read loop goes on to end of file and the limit is tested again afterwards.
 */
#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace apophis {

const char* file_type_name(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

namespace {

TextFileResult failure(TextFileStatus status, std::string reason) {
  return {status, std::move(reason)};
}

// Only exact multiples get a unit: 1048576 gives "1 MiB", while 1500000 stays "1500000 bytes", so
// the limit shown is never rounded.
std::string size_text(std::size_t bytes) {
  if (bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Closes the descriptor on each return path of the reader; copying is deleted because two owners
// would close it twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TextFileResult read_text_file(const std::string& path, std::size_t max_bytes, std::string& text) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return failure(TextFileStatus::cannot_open, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(TextFileStatus::cannot_open, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) {
    const std::string type = file_type_name(st.st_mode);
    return failure(TextFileStatus::not_regular_file,
                   type == "not a regular file" ? "is not a regular file"
                                                : "is " + type + ", not a regular file");
  }
  const std::string limit = "more than the " + size_text(max_bytes) + " allowed for this input";
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    return failure(TextFileStatus::too_large,
                   "is " + std::to_string(static_cast<long long>(st.st_size)) + " bytes, " + limit);
  }
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  for (;;) {
    // A full buffer is enlarged before reading, since a read of zero bytes could not be told from
    // end of file. A 100-byte file fills the buffer, which grows to 4196; the next read returns 0
    // and the text is cut back to 100.
    if (got == out.size()) {
      if (out.size() > max_bytes) break;  // grew past the limit while read
      out.resize(out.size() + 4096);
    }
    const ssize_t r = ::read(fd.get(), out.data() + got, out.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return failure(TextFileStatus::read_failed, std::strerror(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got > max_bytes) return failure(TextFileStatus::too_large, "grew while read: " + limit);
  out.resize(got);
  if (out.find('\0') != std::string::npos) {
    return failure(TextFileStatus::not_text, "holds a NUL byte: not a text file");
  }
  // The caller's string is first touched here, after the last check has passed.
  text = std::move(out);
  return {};
}

}  // namespace apophis

/*
 * Turns lost output into an exit status and a message on standard error. run_with_checked_output
 * fixes the order: the descriptors are repaired before run can open a file, and standard output is
 * flushed and closed after run returns. The status that run returns tells the last step whether a
 * failure was already reported.
 */
#include "cli/program_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace apophis {

bool standard_streams_ready() {
  std::signal(SIGXFSZ, SIG_IGN);
  bool output_open = true;
  // Ascending order matters, since open returns the lowest free descriptor. With 0 and 1 closed,
  // the first pass fills 0, the second fills 1, and the result is false.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) output_open = false;
    // The lowest free descriptor is fd itself: those below it are open now.
    const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) ::close(null_fd);
  }
  return output_open;
}

void report_write_failure(std::FILE* err, const char* program, int error) {
  std::fprintf(err, "%s: cannot write the report: %s\n", program, std::strerror(error));
}

void report_closed_output(const char* program) {
  std::fprintf(stderr, "%s: cannot write the report: standard output is closed\n", program);
}

int write_report(const char* program, std::FILE* out, const std::string& text) {
  if (std::ferror(out)) {  // an earlier write failed; glibc may have dropped its buffer
    report_write_failure(stderr, program, EIO);
    return EXIT_OUTPUT_FAILED;
  }
  // Cleared so that a stale errno is not reported as the reason; if fwrite fails without setting
  // it, EIO stands in.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
    report_write_failure(stderr, program, errno != 0 ? errno : EIO);
    return EXIT_OUTPUT_FAILED;
  }
  return 0;
}

bool output_delivered(std::FILE* out, int& error) {
  errno = 0;
  if (std::fflush(out) != 0 || std::ferror(out)) {
    error = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

int finish_standard_output(const char* program, int status) {
  // Closing without a check here keeps one failure from being reported twice.
  if (status == EXIT_OUTPUT_FAILED) {  // already reported
    std::fclose(stdout);
    return status;
  }
  int error = 0;
  if (!output_delivered(stdout, error)) {
    report_write_failure(stderr, program, error);
    std::fclose(stdout);
    return EXIT_OUTPUT_FAILED;
  }
  errno = 0;
  if (std::fclose(stdout) != 0) {
    report_write_failure(stderr, program, errno != 0 ? errno : EIO);
    return EXIT_OUTPUT_FAILED;
  }
  return status;
}

int run_with_checked_output(const char* program, int (*run)(int, char**), int argc, char** argv) {
  if (!standard_streams_ready()) {
    report_closed_output(program);
    return EXIT_OUTPUT_FAILED;
  }
  return finish_standard_output(program, run(argc, argv));
}

bool write_output_file(const char* program, const char* option, const std::string& path,
                       const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s %s: %s\n", program, option, path.c_str(), std::strerror(errno));
    return false;
  }
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const int error = errno;
  // fclose is tested first so that the file is closed even after a short write. It also flushes,
  // so a full disk may show up only here.
  if (std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "%s: %s %s: %s\n", program, option, path.c_str(),
                 std::strerror(error != 0 ? error : EIO));
    return false;
  }
  return true;
}

}  // namespace apophis

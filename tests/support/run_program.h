// Runs one of the project's programs as a user does, from the directory
// that holds it (build/), and returns its exit status and both streams.
#pragma once

#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/project_files.h"

namespace apophis::test_support {

struct ProgramRun {
  int status = 0;
  std::string out;
  std::string err;
};

// exe: the program's full path; args: the rest of the command line, as the
// shell reads it; shell_setup: commands run first in the same shell
// (ulimit -f 1); timeout_s > 0 kills a program that hangs (status 124), so
// that a hang fails the test instead of stopping the suite.
inline ProgramRun run_program(const std::string& exe, const std::string& args,
                              const std::string& shell_setup = "", int timeout_s = 0) {
  const std::size_t slash = exe.rfind('/');
  const std::string dir = exe.substr(0, slash);
  const std::string name = exe.substr(slash + 1);
  char tmpl[] = "/tmp/apophis-run-XXXXXX";
  const int fd = mkstemp(tmpl);
  ProgramRun r;
  if (fd < 0) {
    r.status = -1001;
    return r;
  }
  ::close(fd);
  const std::string out = tmpl;
  const std::string err = out + ".err";
  const std::string prefix = timeout_s > 0 ? "timeout -k 5 " + std::to_string(timeout_s) + " " : "";
  const std::string cmd = "cd '" + dir + "' && " + (shell_setup.empty() ? "" : shell_setup + "; ") +
                          prefix + "./" + name + " " + args + " >'" + out + "' 2>'" + err +
                          "' </dev/null";
  const int w = std::system(cmd.c_str());
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1000;
  r.out = read_file(out);
  r.err = read_file(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

}  // namespace apophis::test_support

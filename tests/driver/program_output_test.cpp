// Both programs as a user starts them, with a report that cannot reach its
// destination: the failure must show in the exit status and on standard
// error, never as a success.  Also their arguments and closed standard
// input and error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/program_io.h"
#include "support/project_files.h"

extern char** environ;

namespace apophis {
namespace {

using test_support::read_file;

struct Program {
  const char* name;
  const char* exe;
};
const Program PROGRAMS[] = {{"close_approach", CLOSE_APPROACH_EXE}, {"encounters", ENCOUNTERS_EXE}};

// A fresh name for a scratch file.
std::string scratch_name() {
  char name[] = "/tmp/apophis-output-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  return name;
}

std::string folder_of(const std::string& exe) { return exe.substr(0, exe.rfind('/')); }

struct ProgramRun {
  int status = -1000;
  std::string out;
  std::string err;
};

// The program run by bash from the folder that holds it (it reads the
// ephemeris relative to it): `command` with "@" for the program and "ERR"
// for the file that receives standard error.
ProgramRun run_command(const Program& p, std::string command) {
  const std::string err = scratch_name();
  const std::string out = scratch_name();
  command.replace(command.find('@'), 1, std::string("./") + p.name);
  if (command.find("ERR") != std::string::npos) command.replace(command.find("ERR"), 3, "'" + err + "'");
  const std::string cmd = "bash -c \"cd '" + folder_of(p.exe) + "' && " + command + "\" >'" + out + "'";
  const int w = std::system(cmd.c_str());
  ProgramRun r;
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1000;
  r.out = read_file(out);
  r.err = read_file(err);
  std::remove(err.c_str());
  std::remove(out.c_str());
  return r;
}

// The same with `redirections` after the program.
ProgramRun run_shell(const Program& p, const std::string& redirections) {
  return run_command(p, "@ " + redirections + " 2>ERR");
}

// Standard output a pipe whose reader is gone before the program starts,
// SIGPIPE ignored (as a shell script with `trap '' PIPE` leaves it): every
// write fails with EPIPE.
ProgramRun run_into_closed_pipe(const Program& p) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string err = scratch_name();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string cwd = folder_of(p.exe);
  std::string exe = std::string("./") + p.name;
  char* argv[] = {exe.data(), nullptr};
  // The ignored disposition is inherited through exec.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  char here[4096];
  EXPECT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(::chdir(cwd.c_str()), 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  EXPECT_EQ(::chdir(here), 0);
  ::sigaction(SIGPIPE, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ProgramRun r;
  EXPECT_EQ(spawned, 0);
  int w = 0;
  if (spawned == 0 && ::waitpid(pid, &w, 0) == pid) r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1000;
  r.err = read_file(err);
  std::remove(err.c_str());
  return r;
}

TEST(ReportDestination, EveryWayTheReportCanFailIsAFailure) {
  struct Case {
    const char* what;
    const char* command;  // as for run_command
    const char* message;
  };
  const Case cases[] = {
      {"a full disk", "@ >/dev/full 2>ERR", "cannot write the report: No space left on device"},
      {"standard output closed", "@ >&- 2>ERR", "cannot write the report: standard output is closed"},
      // The limit applies to the report's file; standard error goes to a
      // pipe, which has none.
      {"a file-size limit, SIGXFSZ ignored",
       "trap '' XFSZ; (ulimit -f 0; exec @ >/tmp/apophis-limit-\\$\\$.out) 2>&1 | cat >ERR; exit \\${PIPESTATUS[0]}",
       "cannot write the report: File too large"},
  };
  for (const Program& p : PROGRAMS) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.what);
      const ProgramRun r = run_command(p, c.command);
      EXPECT_EQ(r.status, EXIT_OUTPUT_FAILED);
      EXPECT_EQ(r.err, std::string(p.name) + ": " + c.message + "\n");
    }
    std::system("rm -f /tmp/apophis-limit-*.out");
    SCOPED_TRACE(std::string(p.name) + ", a closed pipe");
    const ProgramRun r = run_into_closed_pipe(p);
    EXPECT_EQ(r.status, EXIT_OUTPUT_FAILED);
    EXPECT_EQ(r.err, std::string(p.name) + ": cannot write the report: Broken pipe\n");
  }
}

// Closed standard input and error are opened on /dev/null: the ephemeris
// never takes their place, and the report is the usual one.
TEST(ReportDestination, ClosedInputAndErrorChangeNothing) {
  for (const Program& p : PROGRAMS) {
    SCOPED_TRACE(p.name);
    const ProgramRun plain = run_shell(p, "");
    const ProgramRun closed = run_command(p, "@ <&- 2>&-");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(closed.status, 0);
    EXPECT_GT(plain.out.size(), 100u);
    EXPECT_EQ(closed.out, plain.out);
  }
}

TEST(Arguments, HelpAndWrongArguments) {
  struct Case {
    const char* program;
    const char* args;
    int status;
    const char* on_out;  // a part of standard output
    const char* on_err;  // a part of standard error
  };
  const Case cases[] = {
      {"close_approach", "--help", 0, "Exit status:", ""},
      {"close_approach", "-h", 0, "5    the report could not be written", ""},
      {"close_approach", "--help extra", EXIT_USAGE, "", "usage: close_approach"},
      {"close_approach", "--ephemeris x", EXIT_USAGE, "", "usage: close_approach"},
      {"close_approach", "''", EXIT_USAGE, "", "usage: close_approach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    const Program p{c.program, c.program == std::string("close_approach") ? CLOSE_APPROACH_EXE : ENCOUNTERS_EXE};
    const ProgramRun r = run_shell(p, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.on_out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.on_err), std::string::npos) << r.err;
    // Neither help nor a usage error starts the run.
    EXPECT_EQ(r.out.find("a try to open file"), std::string::npos);
  }
}

}  // namespace
}  // namespace apophis

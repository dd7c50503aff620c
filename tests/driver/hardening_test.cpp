// What a careless or hostile user can do to the programs, run as a user
// runs them from build/: inputs that are not files (a FIFO, /dev/zero, a
// directory) refused at once; counts that would exhaust the machine refused
// before anything is allocated; an output of make_ephemeris that is not a
// regular file left alone; a run that stops early saying so in every
// format; a report that cannot be written failing with the system's own
// reason (and not killed by SIGXFSZ); and one convention for statuses,
// --help and empty values in every program.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/project_files.h"
#include "support/run_program.h"

extern char** environ;

namespace apophis {
namespace {

using test_support::ProgramRun;
using test_support::read_file;
using test_support::run_program;

constexpr int HANG_LIMIT_S = 60;  // a program that waits longer on an input hangs

struct Program {
  const char* name;
  const char* exe;
  const char* args;  // a command line that runs (with the defaults for the rest)
};

// Each modern program with a short run.
const Program MODERN[] = {
    {"propagate", PROPAGATE_EXE, "--at 2029-04-13"},
    {"encounters", ENCOUNTERS_EXE, "--to 2022-01-01"},
    {"keyholes", KEYHOLES_EXE, "--zeta-span 3 --zeta-offset -1243.2 --samples 3 --return-before 2037-01-01"},
    {"observe", OBSERVE_EXE, "--site -9.14,38.72 --from 2029-04-13T20:00 --to 2029-04-13T22:00"},
    {"residuals", RESIDUALS_EXE,
     "--observations ../data/observations/99942-tholen2013.mpc80 --reductions none --radar none"},
};

ProgramRun run(const Program& p, const std::string& more, const std::string& setup = "") {
  return run_program(p.exe, std::string(p.args) + " " + more, setup, HANG_LIMIT_S);
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/apophis-hostile-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// ---------------------------------------------------------------------------
// Inputs that never end or are not files.

TEST_F(ScratchDir, InputsThatAreNotFilesAreRefusedAtOnceWithTheReason) {
  const std::string fifo = path("orbit.fifo");  // no writer: a blocking open would wait forever
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Input {
    std::string path;
    const char* reason;
  };
  const Input inputs[] = {
      {fifo, "is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {"/dev/urandom", "is a character device, not a regular file"},
      {dir_, "is a directory"},
      {path("absent.orbit"), "No such file or directory"},
  };
  for (const Program& p : MODERN) {
    for (const Input& in : inputs) {
      SCOPED_TRACE(std::string(p.name) + " --orbit " + in.path);
      const ProgramRun r = run(p, "--orbit " + in.path);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(in.path + ": cannot be read: " + in.reason), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    for (const char* ephemeris : {"/dev/zero", "/nonexistent/de405.eph"}) {
      SCOPED_TRACE(std::string(p.name) + " --ephemeris " + ephemeris);
      const ProgramRun r = run(p, std::string("--ephemeris ") + ephemeris);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(ephemeris), std::string::npos) << r.err;
    }
  }
  // Shards to merge: the same reader.
  const Program merging[] = {
      {"keyholes", KEYHOLES_EXE, MODERN[2].args},
      {"encounters", ENCOUNTERS_EXE, "--from 2029-04-01 --to 2029-05-01 --clones 3 --clone-span 10"},
      {"propagate", PROPAGATE_EXE, "--at 2029-04-13 --clones 3 --clone-span 10"},
  };
  for (const Program& p : merging) {
    for (const Input& in : {inputs[0], inputs[1], inputs[3]}) {
      SCOPED_TRACE(std::string(p.name) + " --merge " + in.path);
      const ProgramRun r = run(p, "--merge " + in.path);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(in.path + ": cannot be read: " + in.reason), std::string::npos) << r.err;
    }
  }
}

// ---------------------------------------------------------------------------
// Counts that size memory or work.

TEST(Limits, CountsThatWouldExhaustTheMachineAreRefusedBeforeTheRun) {
  struct Case {
    const char* exe;
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {ENCOUNTERS_EXE, "--clones 100000000000", "--clones: must be from 1 to 1000000"},
      {ENCOUNTERS_EXE, "--clones 3 --threads 100000000", "--threads: must be from 0 to 1024"},
      {PROPAGATE_EXE, "--from 2029-01-01 --to 2030-01-01 --step 1h --clones 2000",
       "clones x times must not exceed 10 million rows"},
      {PROPAGATE_EXE, "--from 2021-01-01 --to 2038-01-01 --step 1s", "more than a million times"},
      {KEYHOLES_EXE, "--zeta-span 3 --samples 100000000000", "--samples: must be from 3 to 1000000"},
      {KEYHOLES_EXE, "--zeta-span 3 --threads 100000000", "--threads: must be from 0 to 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Refused at once: a count that reached the run would abort on an
    // allocation or run for hours (and meet the timeout).
    const ProgramRun r = run_program(c.exe, c.args, "", HANG_LIMIT_S);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------
// make_ephemeris writes through a temporary file renamed over the output:
// an output that is not a regular file must not be replaced.

#ifdef MAKE_EPHEMERIS_EXE
TEST_F(ScratchDir, MakeEphemerisLeavesAnOutputThatIsNotARegularFileAlone) {
  const std::string link = path("link.eph");
  ASSERT_EQ(::symlink(path("elsewhere.eph").c_str(), link.c_str()), 0);
  const std::string fifo = path("fifo.eph");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Output {
    std::string path;
    const char* what;
  };
  std::vector<Output> outputs{{link, "a symbolic link"}, {fifo, "a FIFO (named pipe)"},
                              {dir_, "a directory"}};
  // As root (the set-up runs so), a device node: a copy of /dev/null's.
  const std::string device = path("null.eph");
  if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    outputs.push_back({device, "a character device"});
  }
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.path);
    struct stat before {};
    ASSERT_EQ(::lstat(o.path.c_str(), &before), 0);
    const ProgramRun r = run_program(MAKE_EPHEMERIS_EXE, "--table DE405 --out " + o.path, "", HANG_LIMIT_S);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find(o.path + " exists and is " + o.what + ", not a regular file"),
              std::string::npos)
        << r.err;
    struct stat after {};
    ASSERT_EQ(::lstat(o.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  EXPECT_NE(::access(path("elsewhere.eph").c_str(), F_OK), 0) << "written through the link";
  const ProgramRun bad = run_program(MAKE_EPHEMERIS_EXE, "--frobnicate");
  EXPECT_EQ(bad.status, 1) << bad.err;
}
#endif

// ---------------------------------------------------------------------------
// A run that stops early ends with a non-zero status and says so, in every
// format, with the time asked for and the ephemeris's coverage.

void expect_names_the_coverage(const std::string& text) {
  EXPECT_NE(text.find("JD 2475286.5 (2065-01-01T00:01:09) TDB"), std::string::npos) << text;
  EXPECT_NE(text.find("covers JD 2436912.5 (1959-12-10T00:00:00) to JD 2473488.5 "
                      "(2060-01-30T00:00:00) TDB"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("MJD"), std::string::npos) << text;
}

TEST(StoppedRuns, EncountersPastTheEphemerisSaysSoInEveryFormat) {
  for (const char* format : {"text", "csv", "json"}) {
    SCOPED_TRACE(format);
    const ProgramRun r =
        run_program(ENCOUNTERS_EXE, std::string("--to 2065-01-01 --format ") + format);
    EXPECT_EQ(r.status, 3);
    expect_names_the_coverage(r.err);
    EXPECT_NE(r.out.find("2029-04-13T21:45:03.59"), std::string::npos) << "the rows found before";
    if (std::string(format) == "json") {
      const nlohmann::json doc = nlohmann::json::parse(r.out);
      ASSERT_TRUE(doc.contains("stopped"));
      expect_names_the_coverage(doc["stopped"].get<std::string>());
      EXPECT_EQ(doc["rows"].size(), 4u);
    } else {
      const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
      ASSERT_EQ(last.rfind("# stopped: the integration to ", 0), 0u) << last;
      expect_names_the_coverage(last);
    }
  }
}

TEST(StoppedRuns, ScansAndClonesPastTheEphemerisFailWithTheReason) {
  const ProgramRun scan = run_program(
      KEYHOLES_EXE, "--zeta-span 3 --zeta-offset -1243.2 --samples 3 --return-before 2065-01-01");
  EXPECT_EQ(scan.status, 3);
  expect_names_the_coverage(scan.err);
  EXPECT_EQ(scan.err.find("collision"), std::string::npos) << scan.err;
  EXPECT_EQ(scan.out, "");
  const ProgramRun clones = run_program(ENCOUNTERS_EXE, "--to 2065-01-01 --clones 3 --clone-span 10");
  EXPECT_EQ(clones.status, 3);
  expect_names_the_coverage(clones.err);
  EXPECT_EQ(clones.out, "");
}

// ---------------------------------------------------------------------------
// A report that cannot be written: the failing write's own reason, status 5.

// The program's standard output a pipe whose reader is gone, SIGPIPE
// ignored (as `trap '' PIPE` leaves it): every write fails with EPIPE.
ProgramRun run_into_closed_pipe(const Program& p) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const std::string exe = p.exe;
  const std::string err = "/tmp/apophis-pipe-" + std::to_string(::getpid()) + ".err";
  const std::string cmd = "cd '" + exe.substr(0, exe.rfind('/')) + "' && exec ./" +
                          exe.substr(exe.rfind('/') + 1) + " " + p.args + " 2>'" + err + "'";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);  // inherited through exec
  std::string sh = "/bin/sh";
  std::string dash_c = "-c";
  std::string command = cmd;
  char* argv[] = {sh.data(), dash_c.data(), command.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
  ::sigaction(SIGPIPE, &before, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[1]);
  ProgramRun r;
  EXPECT_EQ(spawned, 0);
  int w = 0;
  if (spawned == 0 && ::waitpid(pid, &w, 0) == pid) r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1000;
  r.err = read_file(err);
  std::remove(err.c_str());
  return r;
}

TEST_F(ScratchDir, AReportThatCannotBeWrittenGivesTheSystemsReason) {
  const std::string limited = path("limited.out");
  for (const Program& p : MODERN) {
    SCOPED_TRACE(p.name);
    const std::string exe = p.exe;
    const std::string folder = exe.substr(0, exe.rfind('/'));
    const std::string name = exe.substr(exe.rfind('/') + 1);
    struct Sink {
      const char* what;
      std::string command;
      const char* reason;
    };
    const Sink sinks[] = {
        {"a full disk", "./" + name + " " + p.args + " >/dev/full", "No space left on device"},
        // SIGXFSZ as the shell leaves it (its default kills the program);
        // standard error goes through a pipe, which has no size limit.
        {"a file-size limit", "(ulimit -f 0; exec ./" + name + " " + p.args + " >'" + limited + "') 2>&1 | cat",
         "File too large"},
    };
    for (const Sink& s : sinks) {
      SCOPED_TRACE(s.what);
      const std::string err = path("err");
      // bash for PIPESTATUS: the program's status, not cat's.
      const std::string script = "cd '" + folder + "' && { " + s.command + "; } 2>'" + err +
                                 "' >>'" + err + "'; exit ${PIPESTATUS[0]}";
      const std::string script_file = path("sink.sh");
      std::FILE* f = std::fopen(script_file.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(script.c_str(), f);
      std::fclose(f);
      const int w = std::system(("bash '" + script_file + "'").c_str());
      ASSERT_TRUE(WIFEXITED(w)) << "killed by a signal";
      EXPECT_EQ(WEXITSTATUS(w), 5);
      EXPECT_NE(read_file(err).find(std::string(p.name) + ": cannot write the report: " + s.reason + "\n"),
                std::string::npos)
          << read_file(err);
    }
    const ProgramRun piped = run_into_closed_pipe(p);
    EXPECT_EQ(piped.status, 5);
    EXPECT_NE(piped.err.find(std::string(p.name) + ": cannot write the report: Broken pipe\n"),
              std::string::npos)
        << piped.err;
  }
}

// ---------------------------------------------------------------------------
// One convention: statuses, --help, refusals, empty values.

TEST(Conventions, HelpListsTheStatusesAndTheDefaultsAndFailsOnAFailingOutput) {
  for (const Program& p : MODERN) {
    SCOPED_TRACE(p.name);
    const ProgramRun help = run_program(p.exe, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* line : {"Exit status:", "  0 ", "  1 ", "  2 ", "  3 ", "  5 ", "Defaults:"}) {
      EXPECT_NE(help.out.find(line), std::string::npos) << line;
    }
    // Help that does not reach its reader is a failure like any report.
    const std::string exe = p.exe;
    const std::string err = "/tmp/apophis-help-" + std::to_string(::getpid()) + ".err";
    const int w = std::system((exe + " --help >/dev/full 2>'" + err + "'").c_str());
    EXPECT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 5) << w;
    EXPECT_NE(read_file(err).find("No space left on device"), std::string::npos) << read_file(err);
    std::remove(err.c_str());
  }
  const ProgramRun keyholes = run_program(KEYHOLES_EXE, "--help");
  EXPECT_NE(keyholes.out.find("  4    a keyhole's self-check failed"), std::string::npos);
  EXPECT_NE(keyholes.out.find("--samples 201"), std::string::npos);
  EXPECT_EQ(keyholes.out.find("seed"), std::string::npos) << "a model it refuses";
}

TEST(Conventions, BadValuesAreStatusOneAndEndTheSameWay) {
  struct Case {
    const Program& program;
    const char* args;  // replacing the program's own
    const char* message;
  };
  const Program& propagate = MODERN[0];
  const Program& encounters = MODERN[1];
  const Program& keyholes = MODERN[2];
  const Program& observe = MODERN[3];
  const Case cases[] = {
      {propagate, "--from '' --to 2029-04-14 --step 1h", "--from: an empty value"},
      {encounters, "--terms ''", "--terms: an empty value"},
      {observe, "--site 1,1 --from 2029-04-13T18:00 --to 2029-04-14T03:00 --refraction ''",
       "--refraction: an empty value"},
      {keyholes, "--zeta-span 3 --encounter ''", "--encounter: an empty value"},
      {encounters, "--clones 3 --clone-rule gaussian --seed -1", "--seed: a seed >= 0, got -1"},
      {propagate, "--from 2029-04-13 --to 2029-04-13 --step 1h", "--to: the end must follow the start"},
      {propagate, "--at 2029-04-13 --model newtonian --terms gr", "point masses alone"},
      {keyholes, "--zeta-span 3 --model seed", "--model: seed not in {full,newtonian}"},
      {observe, "--from 2029-04-13 --frobnicate", "--frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + c.args);
    const ProgramRun r = run_program(c.program.exe, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind(std::string(c.program.name) + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    const std::string ending = "(--help for all)\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), ending.size())), ending) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace apophis

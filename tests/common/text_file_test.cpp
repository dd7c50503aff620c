// The bounded reader of text inputs: a regular file is read whole; every
// other kind of path is refused at once with what it is, never read, so
// that a FIFO without a writer or /dev/zero cannot hang the program or fill
// its memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/text_file.h"

namespace apophis {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/apophis-text-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const char* name : {"small", "big", "fifo", "nul"}) std::remove((dir_ + "/" + name).c_str());
    ::rmdir(dir_.c_str());
  }
  std::string write(const char* name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(TextFileTest, ARegularFileIsReadWholeUpToItsLimit) {
  const std::string path = write("small", "epoch = 2459215.5\n");
  std::string text;
  const TextFileResult r = read_text_file(path, 18, text);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(text, "epoch = 2459215.5\n");
}

TEST_F(TextFileTest, EveryOtherInputIsRefusedAtOnceWithItsReason) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::size_t limit;
    TextFileStatus status;
    const char* reason;
  };
  const Case cases[] = {
      {dir_ + "/absent", 100, TextFileStatus::cannot_open, "No such file or directory"},
      {dir_, 100, TextFileStatus::not_regular_file, "is a directory, not a regular file"},
      {fifo, 100, TextFileStatus::not_regular_file, "is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", 100, TextFileStatus::not_regular_file, "is a character device"},
      {"/dev/urandom", 100, TextFileStatus::not_regular_file, "is a character device"},
      {write("big", std::string(101, 'x')), 100, TextFileStatus::too_large,
       "is 101 bytes, more than the 100 bytes allowed for this input"},
      {write("nul", std::string("a = 1\n\0", 7)), 100, TextFileStatus::not_text, "NUL"},
  };
  for (const Case& c : cases) {
    std::string text = "untouched";
    const TextFileResult r = read_text_file(c.path, c.limit, text);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.reason;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.path << ": " << r.reason;
    EXPECT_EQ(text, "untouched") << c.path;
  }
}

}  // namespace
}  // namespace apophis

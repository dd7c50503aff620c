// The one way in for every data file: what is not a regular file is refused
// at once (a FIFO with no writer must not block), and so is a file beyond
// the size limit or an empty one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "observations/bounded_file.h"
#include "observations/data_error.h"
#include "observations/optical.h"
#include "reader_support.h"

namespace apophis::obs {
namespace {

class BoundedFile : public test::TempFiles {};

std::string refusal(const std::string& path, std::size_t limit = DATA_FILE_MAX_BYTES) {
  try {
    read_text_file(path, limit);
  } catch (const DataError& e) {
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(e.line(), 0);
    return e.reason();
  }
  ADD_FAILURE() << path << " was read";
  return "";
}

TEST_F(BoundedFile, WhatIsNotARegularFileIsRefusedBeforeReading) {
  const std::string fifo = path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NE(refusal(fifo).find("a FIFO"), std::string::npos);
  EXPECT_NE(refusal("/dev/zero").find("a character device"), std::string::npos);
  write("x", "");
  EXPECT_NE(refusal(path("")).find("a directory"), std::string::npos);
  EXPECT_NE(refusal(path("missing")).find("cannot open"), std::string::npos);
}

TEST_F(BoundedFile, SizeLimitAndEmptyFile) {
  EXPECT_NE(refusal(write("empty", "")).find("is empty"), std::string::npos);
  const std::string big = write("big", std::string(1001, 'a'));
  EXPECT_NE(refusal(big, 1000).find("1001 bytes, more than the 1000"), std::string::npos);
  EXPECT_EQ(read_text_file(big, 1001).text.size(), 1001u);
}

TEST_F(BoundedFile, LinesWithAndWithoutTheFinalNewline) {
  EXPECT_EQ(read_text_file(write("a", "one\ntwo\n")).lines, (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(read_text_file(write("b", "one\ntwo")).lines, (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(read_text_file(write("c", "one\n\nthree\n")).lines, (std::vector<std::string_view>{"one", "", "three"}));
}

// The readers go through it: a FIFO given as observations fails at once too.
TEST_F(BoundedFile, TheReadersUseIt) {
  const std::string fifo = path("observations.mpc80");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(read_mpc80_file(fifo), DataError);
  EXPECT_THROW(read_ades_psv_file("/dev/zero"), DataError);
}

}  // namespace
}  // namespace apophis::obs

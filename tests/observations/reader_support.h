// What the readers' tests share: a scratch directory (files written from
// text, removed with it when the fixture ends) and the check that a read is
// refused with the file, the line and the reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "observations/data_error.h"

namespace apophis::obs::test {

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "obs-readers-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// `read()` must throw DataError naming `file` and `line` with `reason` in
// its reason.
template <typename Read>
void expect_refusal(Read&& read, const std::string& file, int line, const std::string& reason) {
  try {
    read();
    ADD_FAILURE() << "accepted";
  } catch (const DataError& e) {
    EXPECT_EQ(e.file(), file);
    EXPECT_EQ(e.line(), line);
    EXPECT_NE(e.reason().find(reason), std::string::npos) << e.reason();
  }
}

}  // namespace apophis::obs::test

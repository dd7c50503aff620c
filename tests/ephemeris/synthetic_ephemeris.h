// Small ephemeris files written by the tests themselves, and a fixture that
// gives each test a private directory and a reader in its initial state.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ephemeris/ephemeris_file.h"

namespace apophis::test {

// Words of one record as the file holds them: word w is words[w - 1].
struct FileRecord {
  std::vector<double> words = std::vector<double>(RECORD_WORDS, 0.0);
};

// A record starting at an MJD (the file holds it as a JD).
inline FileRecord record_at(double start_mjd) {
  FileRecord r;
  r.words[0] = start_mjd + MJD_TO_JD;
  return r;
}

// The block word of coefficient i of component j (0 = x) in sub-interval m.
inline int coef_word(int body, int m, int j, int i) {
  const int n = COEF_COUNT[body];
  return COEF_START[body] + 3 * n * m + j * n + i;
}

inline bool write_records(const std::string& path, const std::vector<FileRecord>& records,
                          std::size_t extra_bytes = 0) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  for (const FileRecord& r : records) {
    for (double w : r.words) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &w, sizeof bits);
      unsigned char le[8];
      for (unsigned char& byte : le) {
        byte = static_cast<unsigned char>(bits & 0xffu);
        bits >>= 8;
      }
      ok = ok && std::fwrite(le, 1, 8, f) == 8;
    }
  }
  for (std::size_t i = 0; i < extra_bytes; ++i) ok = ok && std::fputc(0, f) != EOF;
  return std::fclose(f) == 0 && ok;
}

// Consecutive 32-day records from start_mjd, each passed to fill(record, k).
template <typename Fill>
std::vector<FileRecord> consecutive_records(double start_mjd, int count, Fill fill) {
  std::vector<FileRecord> records;
  for (int k = 0; k < count; ++k) {
    records.push_back(record_at(start_mjd + RECORD_SPAN_DAYS * k));
    fill(records.back(), k);
  }
  return records;
}

class EphemerisFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "apophis-eph-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    ephemeris = EphemerisReader{};
    ephemeris_lseek = ::lseek;
    ephemeris_read = ::read;
    // Synthetic records are discontinuous by design (each test case fills
    // its own); the joins of a real file are tested on the real file.
    ephemeris_check_joins = false;
  }

  void TearDown() override {
    ephemeris_lseek = ::lseek;
    ephemeris_read = ::read;
    ephemeris_check_joins = true;
    close_file();
    ephemeris = EphemerisReader{};
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void close_file() {
    if (ephemeris.ephemeris_fd > 2) ::close(ephemeris.ephemeris_fd);
    ephemeris.ephemeris_fd = -1;
  }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  // Writes the records to a file in the test's directory and opens it.
  int open_records(const std::vector<FileRecord>& records, const char* name = "eph.dat") {
    const std::string p = path(name);
    EXPECT_TRUE(write_records(p, records)) << p;
    return open_ephemeris(p.c_str());
  }

  std::string dir_;
};

}  // namespace apophis::test

// Where the tests find the project's files, and small helpers for reading
// the run's text.  The tests run in the build directory; APOPHIS_ROOT (set by
// CTest) names the project's root, and the parent of the build directory
// serves when it is not set.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace apophis::test_support {

inline std::string project_root() {
  const char* r = std::getenv("APOPHIS_ROOT");
  return r != nullptr ? r : "..";
}

// The real ephemeris file, made from DE200 by the set-up.
inline std::string real_ephemeris() { return project_root() + "/thouseph/ephtheo.dat"; }

// The self-describing DE405 and DE200 files, made by the set-up as well.
inline std::string de405_ephemeris() { return project_root() + "/thouseph/de405.eph"; }
inline std::string de200_ephemeris() { return project_root() + "/thouseph/de200.eph"; }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a stream holds from its current position to its end.
inline std::string read_stream(std::FILE* f) {
  std::string text;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  return text;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace apophis::test_support

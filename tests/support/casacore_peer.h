// casacore's DE200 and DE405 evaluation (MeasJPL) as a test peer.  casacore finds its
// data through an aipsrc file named by CASARCFILES; this writes one that
// points at Debian's data directory, once per test program, before the first
// use of the measures.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <casacore/measures/Measures/MeasJPL.h>

namespace apophis::casacore_peer {

class Casarc {
 public:
  Casarc() {
    char dir[] = "/tmp/apophis-casarc-XXXXXX";
    if (::mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string rc = dir_ + "/casarc";
    if (std::FILE* f = std::fopen(rc.c_str(), "w")) {
      std::fputs("measures.directory: /usr/share/casacore/data\n", f);
      std::fclose(f);
    }
    ::setenv("CASARCFILES", rc.c_str(), 1);
  }
  ~Casarc() {
    if (dir_.empty()) return;
    std::remove((dir_ + "/casarc").c_str());
    ::rmdir(dir_.c_str());
  }
  Casarc(const Casarc&) = delete;
  Casarc& operator=(const Casarc&) = delete;

 private:
  std::string dir_;
};

// True when casacore can read the table of `file`; au_km gets its own AU.
inline bool jpl_ready(casacore::MeasJPL::Files file, double& au_km) {
  static Casarc casarc;
  return casacore::MeasJPL::getConst(au_km, file, casacore::MeasJPL::AU);
}

inline bool de200_ready(double& au_km) { return jpl_ready(casacore::MeasJPL::DE200, au_km); }

}  // namespace apophis::casacore_peer

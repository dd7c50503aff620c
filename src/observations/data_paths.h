// The shipped data files, relative to build/ (the programs' working
// directory, as for the ephemeris: ../thouseph/ephtheo.dat).
#pragma once

namespace apophis::obs {

constexpr const char* OPTICAL_PATH = "../data/observations/99942-optical.mpc80";
constexpr const char* HIGH_PRECISION_PATH = "../data/observations/99942-tholen2013.mpc80";
constexpr const char* HIGH_PRECISION_SIGMAS_PATH = "../data/observations/99942-tholen2013-sigmas.csv";
constexpr const char* RADAR_PATH = "../data/observations/99942-radar.txt";
constexpr const char* OBSERVATORIES_PATH = "../data/observatories.txt";
constexpr const char* EOP_PATH = "../data/eop/finals-1980.txt";

}  // namespace apophis::obs

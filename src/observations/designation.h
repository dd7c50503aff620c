// Minor-planet designations, packed (MPC 80-column) <-> unpacked (ADES):
// numbers "99942" <-> "99942", "A0345" <-> "100345", "~000z" <-> "620061"
// (base 62 from 620000); provisional "K04M04N" <-> "2004 MN4",
// "J95X00A" <-> "1995 XA".  Other forms (comets, natural satellites, survey
// designations) are not handled: the functions return false.
#pragma once

#include <string>
#include <string_view>

namespace apophis::obs {

bool unpack_number(std::string_view packed, std::string& unpacked);
bool pack_number(std::string_view unpacked, std::string& packed);
bool unpack_provisional(std::string_view packed, std::string& unpacked);
bool pack_provisional(std::string_view unpacked, std::string& packed);

}  // namespace apophis::obs

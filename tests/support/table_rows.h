// SPDX-License-Identifier: MIT
#pragma once
// What the tables of every test folder share: a frame written as hex text
// ("01 03 0A") as bytes, and a row's label ("01 03 00 00 00 08", "1e400") as
// a test name.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kv6240::test {

inline std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline std::string RowName(const std::string& label) {
  std::string name;
  for (char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      name += static_cast<char>(c);
    } else if (c == ' ') {
      name += '_';
    } else if (c == '-') {
      name += "minus";
    } else if (c == '.') {
      name += "dot";
    } else if (c == '+') {
      name += "plus";
    } else {
      name += 'x';
    }
  }
  if (name.empty()) return "empty";
  // ctest's test discovery misreads names made of digits alone.
  if (name.find_first_not_of("0123456789") == std::string::npos) name.insert(0, "n");
  return name;
}

}  // namespace kv6240::test

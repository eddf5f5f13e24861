// SPDX-License-Identifier: MIT
#pragma once
// Helpers the cli tests share: "01 03 0A" as bytes, for tables of frames, and
// a command line as a test name.

#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kv6240::cli::test {

inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// "read --address 3" as "read___address_3"; nothing as "empty".
inline std::string NameOf(const std::string& line) {
  std::string name;
  for (char c : line) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name.empty() ? "empty" : name;
}

}  // namespace kv6240::cli::test

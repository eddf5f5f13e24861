#pragma once
// "01 03 0A" as bytes, for tables of frames.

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

}  // namespace kv6240::cli::test

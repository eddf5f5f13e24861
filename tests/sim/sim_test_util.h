// SPDX-License-Identifier: MIT
#pragma once
// Helpers shared by the simulator's tests: raw request frames with a correct
// checksum, frames as hex text for readable failures, and a folder of
// their own.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "sim/sensor.h"
#include "tests/support/checksums.h"
#include "tests/support/pty_pair.h"
#include "tests/support/table_rows.h"

namespace kv6240::sim::test {

using kv6240::test::HexBytes;
using kv6240::test::RowName;
using kv6240::test::ToHex;

// A folder made for a test, removed with everything in it at its end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv6240-sim-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// address, function, register (high, low), value or count (high, low),
// checksum: a request the tool's builders cannot make (a 16-bit register or
// count).
inline Bytes Request(std::uint8_t address, std::uint8_t function, std::uint16_t reg,
                     std::uint16_t value) {
  Bytes frame{address, function, static_cast<std::uint8_t>(reg >> 8),
              static_cast<std::uint8_t>(reg & 0xFF), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value & 0xFF), 0, 0};
  SealCrc16(frame);
  return frame;
}

// Hex text with the checksum appended: WithCrc("01 83 02").
inline Bytes WithCrc(const std::string& hex) { return kv6240::test::WithCrc(HexBytes(hex)); }

template <std::size_t N>
Bytes ToBytes(const std::array<std::uint8_t, N>& frame) {
  return Bytes(frame.begin(), frame.end());
}

// The write index of a writable parameter, by its key ("offset").
inline std::int16_t WriteIndex(const char* key) {
  return static_cast<std::int16_t>(FindParameter(key)->writeIndex);
}

}  // namespace kv6240::sim::test

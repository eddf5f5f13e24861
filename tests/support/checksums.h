// SPDX-License-Identifier: MIT
#pragma once
// Checksums as tests write them: a frame sealed from its bytes, and the
// checksum's value and two bytes, all through the tool's own SealCrc16.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/crc16.h"

namespace kv6240::test {

// The bytes with their checksum appended, the low-order byte first.
inline std::vector<std::uint8_t> WithCrc(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> frame(bytes.begin(), bytes.end());
  frame.resize(frame.size() + 2);
  SealCrc16(frame);
  return frame;
}

// The checksum of the bytes as a 16-bit value (its low byte is sent first).
inline std::uint16_t Crc16Value(std::span<const std::uint8_t> bytes) {
  const std::vector<std::uint8_t> frame = WithCrc(bytes);
  return static_cast<std::uint16_t>(frame[frame.size() - 2] | frame[frame.size() - 1] << 8);
}

// The two checksum bytes by the names the window's state gives them:
// HiByte is the LOW-order byte (sent first), LoByte the high-order one.
struct Crc16Result {
  std::int32_t HiByte = 0;
  std::uint8_t LoByte = 0;
};

// The checksum over bytes 0 to j, as the window's routine takes them: j
// below 0 covers nothing (0xFFFF), a j at or past the end only the bytes
// there are.
inline Crc16Result Crc16(std::span<const std::uint8_t> bytes, std::int16_t j) {
  std::size_t covered = 0;
  if (j >= 0) covered = std::min(static_cast<std::size_t>(j) + 1, bytes.size());
  const std::uint16_t crc = Crc16Value(bytes.first(covered));
  return Crc16Result{crc & 0xFF, static_cast<std::uint8_t>(crc >> 8)};
}

}  // namespace kv6240::test

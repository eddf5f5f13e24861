// SPDX-License-Identifier: MIT
#include "protocol/crc16.h"

namespace kv6240 {

namespace {

// CRC-16/MODBUS on a 16-bit register: reflected polynomial 0xA001, initial
// value 0xFFFF, no final exclusive-or. The result goes on the line low byte
// first.
std::uint16_t Crc16Over(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc = static_cast<std::uint16_t>(crc ^ b);
    for (int bit = 0; bit < 8; ++bit) {
      const bool carry = (crc & 1U) != 0;
      crc = static_cast<std::uint16_t>(crc >> 1);
      if (carry) crc = static_cast<std::uint16_t>(crc ^ 0xA001U);
    }
  }
  return crc;
}

}  // namespace

void SealCrc16(std::span<std::uint8_t> frame) {
  if (frame.size() < 2) return;
  const std::uint16_t crc = Crc16Over(frame.first(frame.size() - 2));
  frame[frame.size() - 2] = static_cast<std::uint8_t>(crc & 0xFFU);
  frame[frame.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
}

bool Crc16Matches(std::span<const std::uint8_t> frame) {
  if (frame.size() < 3) return false;
  const std::uint16_t crc = Crc16Over(frame.first(frame.size() - 2));
  return frame[frame.size() - 2] == (crc & 0xFFU) && frame[frame.size() - 1] == (crc >> 8);
}

}  // namespace kv6240

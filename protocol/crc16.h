// SPDX-License-Identifier: MIT
#pragma once
// The Modbus RTU checksum of a request frame.

#include <cstdint>
#include <span>

namespace kv6240 {

// The two checksum bytes, named as the rest of the tool names them. The names
// run against the byte order: HiByte is the LOW-order byte of the checksum
// and is sent first (frame byte 6); LoByte is the HIGH-order byte and is sent
// second (frame byte 7).
struct Crc16Result {
  std::int32_t HiByte = 0;  // 0 to 255
  std::uint8_t LoByte = 0;
};

// CRC-16/MODBUS over bytes 0 to j of cmdstring (reflected polynomial 0xA001,
// initial value 0xFFFF, no final exclusive-or; the low-order byte goes on the
// line first). Bytes after j are not read; j below 0 covers nothing and gives
// 0xFFFF. A j at or past the span's end covers only the bytes there are: the
// checksum never reads past the span.
Crc16Result Crc16(std::span<const std::uint8_t> cmdstring, std::int16_t j);

// The whole checksum as a 16-bit value (low byte = HiByte).
std::uint16_t Crc16Value(std::span<const std::uint8_t> bytes);

// Writes the checksum of every byte but the last two into those two, the
// low-order byte first, as a frame carries it. A span of fewer than two bytes
// is left as it is.
void SealCrc16(std::span<std::uint8_t> frame);

// Whether a frame of at least three bytes ends in the checksum of the bytes
// before it, the low-order byte first.
bool Crc16Matches(std::span<const std::uint8_t> frame);

}  // namespace kv6240

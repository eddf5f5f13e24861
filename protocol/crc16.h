// SPDX-License-Identifier: MIT
#pragma once
// The Modbus RTU checksum of a frame: CRC-16/MODBUS (reflected polynomial
// 0xA001, initial value 0xFFFF, no final exclusive-or), carried in the
// frame's last two bytes with the low-order byte first.

#include <cstdint>
#include <span>

namespace kv6240 {

// Writes the checksum of every byte but the last two into those two, the
// low-order byte first, as a frame carries it. A span of fewer than two bytes
// is left as it is.
void SealCrc16(std::span<std::uint8_t> frame);

// Whether a frame of at least three bytes ends in the checksum of the bytes
// before it, the low-order byte first.
bool Crc16Matches(std::span<const std::uint8_t> frame);

}  // namespace kv6240

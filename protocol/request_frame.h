// SPDX-License-Identifier: MIT
#pragma once
// The four request frames the tool sends, with how their replies are decoded
// and how many bytes the serial port waits for before it raises its event.

#include <array>
#include <cstdint>
#include <optional>

namespace kv6240 {

// Eight bytes sent in index order: address, function, register high and low,
// value or count high and low, then the checksum, low-order byte first.
using RequestFrame = std::array<std::uint8_t, 8>;

// How the next reply is decoded. Values 2 to 4 are not used.
enum class PendingKind : std::int16_t {
  None = 0,  // before the first request
  BlockRead = 1,
  AddressChange = 5,
  DeviceAddress = 6,  // address query and parameter write
};

// Every sensor of the series answers a request to 250 as if it were its own
// address, and answers from its own address: that is how the address query
// learns it. Not Modbus broadcast (0), which sensors obey without answering.
// The address query and the parameter write always go here.
inline constexpr std::uint8_t kAnswerAllAddress = 250;

// The highest address a sensor can be given (the lowest is 1). It is the
// answer-all address too: a sensor moved there still answers every request
// to it, under that address.
inline constexpr std::uint8_t kHighestSettableAddress = 250;

// The register of the sensor's address and the first parameter register.
inline constexpr std::uint16_t kAddressRegister = 0x0B00;
inline constexpr std::uint16_t kParameterRegisterBase = 0x0A00;

// The threshold of the three single-register requests is 6: fewer than the 7
// bytes of a query reply and the 8 of a write echo, and the address decoding
// reads nothing past the sixth byte.
inline constexpr std::int16_t kShortReplyThreshold = 6;

struct Request {
  RequestFrame frame{};
  PendingKind kind = PendingKind::None;
  std::int16_t threshold = 0;  // receive threshold for the reply
};

// Function `function` (3 by default, sent as entered) from register `start`,
// `count` registers. Threshold 5 + 2 * count: the length of the normal reply.
Request BuildBlockRead(std::uint8_t address, std::uint8_t function, std::uint8_t start,
                       std::uint8_t count);

// Register 0, one register, at address 250: always FA 03 00 00 00 01 91 81.
Request BuildAddressQuery();

// Function 6 to register 0x0B00 at the old address, carrying the new address.
Request BuildAddressChange(std::uint8_t oldAddress, std::uint8_t newAddress);

// The 16-bit value a parameter write carries, or nothing when it cannot be
// encoded. The scale goes in units of 1/10000; negative values go as 16-bit
// two's complement; the value is rounded to nearest, ties to even. Every
// intermediate result is single precision. Nothing for an index outside 0 to
// 5, a non-finite value, or an encoding outside 0 to 65535.
std::optional<std::uint16_t> EncodeParameterValue(std::int16_t index, float value);

// Function 6 to register 0x0A00 + 2 * index at address 250. Nothing when the
// value cannot be encoded: no frame with other bytes is ever built instead.
std::optional<Request> BuildParameterWrite(std::int16_t index, float value);

// The same request sent to another address, with its checksum made anew. The
// command line sends the parameter write to the sensor it was told to use.
RequestFrame Readdressed(RequestFrame frame, std::uint8_t address);

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// Turns the bytes that came back from a sensor into the texts the window
// shows. Nothing of a reply is verified: checksum, address, function code and
// length are taken as they come, and decoding starts at the first byte.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/parameters.h"
#include "protocol/request_frame.h"

namespace kv6240 {

// The slot of the first register of a block-read reply, from the text the
// start-address box holds when the reply is decoded: 0 for a non-numeric
// text or a whole value of 0, else (whole value - 1) * 2. Start addresses 0
// and 1 both begin at slot 0; 3 begins at slot 4. Even, possibly negative or
// far above 7, hence a double; a text near the double limit ("1e308") gives
// an infinite offset, whose registers all lie outside the slots.
double SlotOffset(std::string_view startAddressText);

struct DecodedRegister {
  int position = 0;           // 0 for the first register of the reply
  double slot = 0;            // slot offset + position
  std::int32_t value = 0;     // high byte * 256 + low byte
  std::optional<std::string> text;  // nothing for a slot outside 0 to 7
};

// The registers that byte 2 (the byte count N) announces: N / 2 of them,
// rounded down. Never reads past the received bytes: a register whose two
// bytes were not both received is left out, and fewer than 3 bytes give none.
std::vector<DecodedRegister> DecodeBlockRead(std::span<const std::uint8_t> received,
                                             double slotOffset);

// The register values of a block-read reply by the parameter slot each
// fills, placed as DecodeBlockRead places them; nothing for a slot that no
// received register fills. Registers outside the slots are left out.
std::array<std::optional<std::uint16_t>, kParameterCount> RegistersBySlot(std::span<const std::uint8_t> received,
                                                                          double slotOffset);

// The text of a register value in a slot, by the slot's parameter: 65535
// shows as 0 everywhere; a reading shown at most its maximum is capped there
// (the smoke at 10000); a parameter with decimals is in units of 1/10^decimals
// (the scale, "#0.0000"); a signed one (the offset) has 65536 taken off above
// 32768. Nothing for a slot that is not a whole number from 0 to 7.
std::optional<std::string> SlotText(double slot, std::int32_t value);

// The device address a reply to `request` names, as decimal text: byte 0 for a
// device-address request (the query's reply, a write's echo). An address change
// is answered with the new address in byte 3; a plain echo of the request
// carries it in byte 5 instead, its byte 3 being the register's low byte
// (00), which is no address. So byte 3 when it is the address the request
// asked for, else byte 5. Nothing when that byte was not received, or for
// another kind.
std::optional<std::string> ReplyAddress(std::span<const std::uint8_t> received, const Request& request);

}  // namespace kv6240

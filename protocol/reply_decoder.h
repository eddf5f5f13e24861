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

// The text of a register value in a slot: 65535 shows as 0 everywhere; slot 0
// is capped at 10000; slot 3 is in units of 1/10000 ("#0.0000"); slot 4 is
// signed (above 32768 has 65536 taken off). Nothing for a slot that is not a
// whole number from 0 to 7.
std::optional<std::string> SlotText(double slot, std::int32_t value);

// The device address in an address reply: byte 3 for an address change,
// byte 0 for the device-address kind, as decimal text. Nothing when that byte was not
// received, or for another kind.
std::optional<std::string> ReplyAddress(std::span<const std::uint8_t> received,
                                        PendingKind pendingKind);

}  // namespace kv6240

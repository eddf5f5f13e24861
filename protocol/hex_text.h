// SPDX-License-Identifier: MIT
#pragma once
// Bytes as hex text, as the window shows frames sent and received.

#include <cstdint>
#include <span>
#include <string>

namespace kv6240 {

// Two upper-case hex digits, 00 to FF.
std::string FormatHex(std::uint8_t bb);

// The text of a sent frame: each byte's two digits followed by one blank
// ("FA 03 00 00 00 01 91 81 ").
std::string SentFrameText(std::span<const std::uint8_t> bytes);

// The text of received bytes: one blank, then each byte's two digits
// (" 01 03 02 00 05 78 47"); 3 characters a byte, empty for no bytes.
std::string ReceivedText(std::span<const std::uint8_t> bytes);

}  // namespace kv6240

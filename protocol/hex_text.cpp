// SPDX-License-Identifier: MIT
#include "protocol/hex_text.h"

namespace kv6240 {

namespace {
// Turns bytes into hex text by using each half of a byte, high half first, as an index into this
// table, so 0x0F gives "0F".
constexpr char kDigits[] = "0123456789ABCDEF";
}

std::string FormatHex(std::uint8_t bb) {
  return std::string{kDigits[bb >> 4], kDigits[bb & 0x0F]};
}

std::string SentFrameText(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Two digits and a blank for each byte, so the text never regrows.
  text.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
    text += ' ';
  }
  return text;
}

std::string ReceivedText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t b : bytes) {
    text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace kv6240

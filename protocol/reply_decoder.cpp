// SPDX-License-Identifier: MIT
#include "protocol/reply_decoder.h"

#include <cmath>

#include "protocol/numeric_text.h"

namespace kv6240 {

double SlotOffset(std::string_view startAddressText) {
  const auto whole = WholeValue(startAddressText);
  if (!whole || *whole == 0.0) return 0.0;
  return (*whole - 1.0) * 2.0;
}

std::vector<DecodedRegister> DecodeBlockRead(std::span<const std::uint8_t> received,
                                             double slotOffset) {
  std::vector<DecodedRegister> registers;
  if (received.size() < 3) return registers;
  const std::size_t byteCount = received[2];
  registers.reserve(byteCount / 2);
  // Register k sits in bytes 3 + 2k and 4 + 2k; only those whose two bytes
  // both arrived are decoded.
  for (std::size_t p = 3; p <= byteCount + 1 && p + 1 < received.size(); p += 2) {
    DecodedRegister r;
    r.position = static_cast<int>((p - 3) / 2);
    r.slot = slotOffset + r.position;
    r.value = received[p] * 256 + received[p + 1];
    r.text = SlotText(r.slot, r.value);
    registers.push_back(std::move(r));
  }
  return registers;
}

std::optional<std::string> SlotText(double slot, std::int32_t value) {
  if (!(slot >= 0.0 && slot <= 7.0) || slot != std::floor(slot)) return std::nullopt;
  const int s = static_cast<int>(slot);
  if (value == 0xFFFF) value = 0;
  switch (s) {
    case 0:
      return std::to_string(value > 10000 ? 10000 : value);
    case 3: {
      // "#0.0000": the value is in units of 1/10000; integer arithmetic keeps
      // the four digits exact. A register holds no negative value, but the
      // sign is kept for any caller that passes one.
      const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : value;
      std::string fraction = std::to_string(magnitude % 10000);
      fraction.insert(0, 4 - fraction.size(), '0');
      return (value < 0 ? "-" : "") + std::to_string(magnitude / 10000) + "." + fraction;
    }
    case 4:
      // 32768 itself stays positive.
      return std::to_string(value > 32768 ? value - 65536 : value);
    default:
      return std::to_string(value);
  }
}

std::optional<std::string> ReplyAddress(std::span<const std::uint8_t> received,
                                        PendingKind pendingKind) {
  std::size_t index = 0;
  if (pendingKind == PendingKind::AddressChange) {
    index = 3;
  } else if (pendingKind != PendingKind::DeviceAddress) {
    return std::nullopt;
  }
  if (index >= received.size()) return std::nullopt;
  return std::to_string(received[index]);
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "protocol/reply_decoder.h"

#include <cmath>

#include "protocol/numeric_text.h"
#include "protocol/parameters.h"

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

std::array<std::optional<std::uint16_t>, kParameterCount> RegistersBySlot(std::span<const std::uint8_t> received,
                                                                          double slotOffset) {
  std::array<std::optional<std::uint16_t>, kParameterCount> bySlot{};
  for (const DecodedRegister& r : DecodeBlockRead(received, slotOffset)) {
    // A register has a text exactly when it lies in a slot.
    if (r.text) bySlot[static_cast<std::size_t>(r.slot)] = static_cast<std::uint16_t>(r.value);
  }
  return bySlot;
}

std::optional<std::string> SlotText(double slot, std::int32_t value) {
  if (!(slot >= 0.0 && slot < kParameterCount) || slot != std::floor(slot)) return std::nullopt;
  const Parameter& parameter = kParameters[static_cast<std::size_t>(slot)];
  if (value == 0xFFFF) value = 0;
  if (parameter.shownAtMostMaximum && value > parameter.maximum) value = static_cast<std::int32_t>(parameter.maximum);
  // 32768 itself stays positive.
  if (parameter.isSigned && value > 32768) value -= 65536;
  if (parameter.decimals == 0) return std::to_string(value);
  // Fixed point with the parameter's decimals ("#0.0000" for four); integer
  // arithmetic keeps the digits exact. A register holds no negative value,
  // but the sign is kept for any caller that passes one.
  std::int64_t unit = 1;
  for (int d = 0; d < parameter.decimals; ++d) unit *= 10;
  const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : value;
  std::string fraction = std::to_string(magnitude % unit);
  fraction.insert(0, static_cast<std::size_t>(parameter.decimals) - fraction.size(), '0');
  return (value < 0 ? "-" : "") + std::to_string(magnitude / unit) + "." + fraction;
}

std::optional<std::string> ReplyAddress(std::span<const std::uint8_t> received, const Request& request) {
  std::size_t index = 0;
  if (request.kind == PendingKind::AddressChange) {
    const std::uint8_t asked = request.frame[5];
    index = received.size() > 3 && received[3] == asked ? 3 : 5;
  } else if (request.kind != PendingKind::DeviceAddress) {
    return std::nullopt;
  }
  if (index >= received.size()) return std::nullopt;
  return std::to_string(received[index]);
}

}  // namespace kv6240

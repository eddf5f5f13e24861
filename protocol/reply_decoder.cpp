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

namespace {

// The parameter a slot names: only the whole slots 0 to 7 name one.
std::optional<std::size_t> SlotIndex(double slot) {
  if (!(slot >= 0.0 && slot < kParameterCount) || slot != std::floor(slot)) return std::nullopt;
  return static_cast<std::size_t>(slot);
}

// Calls `each(position, value)` for every register whose two bytes both
// arrived: register k sits in bytes 3 + 2k and 4 + 2k.
template <typename Each>
void ForEachRegister(std::span<const std::uint8_t> received, Each each) {
  if (received.size() < 3) return;
  const std::size_t byteCount = received[2];
  for (std::size_t p = 3; p <= byteCount + 1 && p + 1 < received.size(); p += 2) {
    each(static_cast<int>((p - 3) / 2), received[p] * 256 + received[p + 1]);
  }
}

}  // namespace

std::vector<DecodedRegister> DecodeBlockRead(std::span<const std::uint8_t> received,
                                             double slotOffset) {
  std::vector<DecodedRegister> registers;
  if (received.size() >= 3) registers.reserve(received[2] / 2);
  ForEachRegister(received, [&](int position, std::int32_t value) {
    DecodedRegister r;
    r.position = position;
    r.slot = slotOffset + position;
    r.value = value;
    r.text = SlotText(r.slot, r.value);
    registers.push_back(std::move(r));
  });
  return registers;
}

std::array<std::optional<std::uint16_t>, kParameterCount> RegistersBySlot(std::span<const std::uint8_t> received,
                                                                          double slotOffset) {
  std::array<std::optional<std::uint16_t>, kParameterCount> bySlot{};
  ForEachRegister(received, [&](int position, std::int32_t value) {
    if (const auto slot = SlotIndex(slotOffset + position)) bySlot[*slot] = static_cast<std::uint16_t>(value);
  });
  return bySlot;
}

std::optional<std::string> SlotText(double slot, std::int32_t value) {
  const auto index = SlotIndex(slot);
  if (!index) return std::nullopt;
  const Parameter& parameter = kParameters[*index];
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

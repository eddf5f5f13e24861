// SPDX-License-Identifier: MIT
// Reply decoding with any received bytes and any start-address text.
// Input: byte 0 chooses the pending kind, byte 1 the length of the start
// address text that follows (and is the new address an address change asks
// for); the rest is what was received.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "protocol/hex_text.h"
#include "protocol/numeric_text.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

using namespace kv6240;

// One input goes through three decoders in turn: the text becomes a slot offset for decoding the
// received bytes as registers, then the same bytes are searched for a sensor address and printed
// as hex. Each result is compared with one worked out here from the raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::int16_t kinds[] = {0, 1, 5, 6, 2, 3, 4, -1};
  const std::int16_t kind = kinds[data[0] % 8];
  // Capped at what is left, so a large length byte leaves the received part empty.
  const std::size_t textLength = std::min<std::size_t>(data[1], size - 2);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), textLength);
  const std::span<const std::uint8_t> received(data + 2 + textLength, size - 2 - textLength);

  const double offset = SlotOffset(text);
  const auto whole = WholeValue(text);
  // Text "3" gives offset 4 and "-1" gives -4; zero or text that is no number gives 0.
  if (!whole || *whole == 0) {
    FUZZ_CHECK(offset == 0);
  } else {
    FUZZ_CHECK(offset == (*whole - 1) * 2);
  }

  const auto registers = DecodeBlockRead(received, offset);
  // Byte 2 announces the data bytes, but only whole registers present count: 16 announced with 5
  // arrived gives 2.
  const std::size_t expected =
      received.size() < 3 ? 0 : std::min<std::size_t>(received[2] / 2, (received.size() - 3) / 2);
  FUZZ_CHECK(registers.size() == expected);
  for (std::size_t k = 0; k < registers.size(); ++k) {
    const auto& r = registers[k];
    FUZZ_CHECK(r.position == static_cast<int>(k));
    FUZZ_CHECK(r.value == received[3 + 2 * k] * 256 + received[4 + 2 * k]);
    FUZZ_CHECK(r.slot == offset + static_cast<double>(k));
    // Offsets may be negative or huge, so this range test must come before the cast to int below.
    const bool inASlot = r.slot >= 0 && r.slot <= 7 && r.slot == std::floor(r.slot);
    FUZZ_CHECK(r.text.has_value() == inASlot);
    if (r.text) {
      FUZZ_CHECK(!r.text->empty() && r.text->size() <= 7);
      FUZZ_CHECK(r.text->find_first_not_of("-.0123456789") == std::string::npos);
      const double shown = std::stod(*r.text);
      const int slot = static_cast<int>(r.slot);
      // 0xFFFF counts as 0 before any slot's rule, so slot 4 shows 0 for it, not -1.
      const int value = r.value == 0xFFFF ? 0 : r.value;
      if (slot == 0) FUZZ_CHECK(shown == std::min(value, 10000));
      if (slot == 3) FUZZ_CHECK(std::fabs(shown * 10000 - value) < 0.5);
      // 32768 stays positive, while 32769 shows as -32767.
      if (slot == 4) FUZZ_CHECK(shown == (value > 32768 ? value - 65536 : value));
      if (slot != 0 && slot != 3 && slot != 4) FUZZ_CHECK(shown == value);
    }
  }

  Request request = BuildAddressChange(1, data[1]);
  request.kind = static_cast<PendingKind>(kind);
  const auto address = ReplyAddress(received, request);
  std::size_t index = 0;
  // With four bytes and no match at byte 3, index 5 lies past the end and no address is expected.
  if (kind == 5) index = received.size() > 3 && received[3] == data[1] ? 3 : 5;
  if ((kind == 5 || kind == 6) && index < received.size()) {
    FUZZ_CHECK(address == std::to_string(received[index]));
  } else {
    FUZZ_CHECK(!address);
  }

  const std::string shown = ReceivedText(received);
  FUZZ_CHECK(shown.size() == 3 * received.size());
  for (std::size_t i = 0; i < received.size(); ++i) {
    FUZZ_CHECK(shown[3 * i] == ' ');
    FUZZ_CHECK(std::stoul(shown.substr(3 * i + 1, 2), nullptr, 16) == received[i]);
    FUZZ_CHECK(FormatHex(received[i]) == shown.substr(3 * i + 1, 2));
  }
  return 0;
}

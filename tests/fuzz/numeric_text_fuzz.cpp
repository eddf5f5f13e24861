// SPDX-License-Identifier: MIT
// The conversions of operator text to numbers, with any text: they agree
// with each other, stay in their ranges, and take plain integers back
// exactly. The frames built from what they give carry those bytes and a
// right checksum.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_check.h"
#include "protocol/crc16.h"
#include "protocol/numeric_text.h"
#include "protocol/request_frame.h"

using namespace kv6240;

namespace {

bool OnlyNumberCharacters(std::string_view text) {
  return text.find_first_not_of("0123456789+-.eE \t") == std::string_view::npos;
}

void CheckSealed(const RequestFrame& frame) { FUZZ_CHECK(Crc16Matches(frame)); }

// The frames the requests build from the text's conversions.
void CheckFrames(std::string_view text) {
  const std::uint8_t b = ByteOfWholeValue(text).value_or(0);
  const std::uint8_t f = ByteOfText(text).value_or(0);
  const auto read = BuildBlockRead(b, f, b, b);
  FUZZ_CHECK(read.frame[0] == b && read.frame[1] == f && read.frame[3] == b && read.frame[5] == b);
  FUZZ_CHECK(read.threshold == 5 + 2 * b && read.kind == PendingKind::BlockRead);
  CheckSealed(read.frame);
  const auto change = BuildAddressChange(b, f);
  FUZZ_CHECK(change.frame[0] == b && change.frame[5] == f);
  CheckSealed(change.frame);

  const auto single = SingleValue(text);
  for (std::int16_t index = -1; index <= 6; ++index) {
    const auto write = single ? BuildParameterWrite(index, *single) : std::nullopt;
    const auto encoded = single ? EncodeParameterValue(index, *single) : std::nullopt;
    FUZZ_CHECK(write.has_value() == encoded.has_value());
    if (!write) continue;
    FUZZ_CHECK(index >= 0 && index <= 5);
    const RequestFrame& frame = write->frame;
    FUZZ_CHECK(frame[0] == 250 && frame[1] == 6 && frame[2] == 0x0A && frame[3] == 2 * index);
    FUZZ_CHECK(frame[4] * 256 + frame[5] == *encoded);
    CheckSealed(frame);
    // The encoding rounds the value (scaled by 10000 for index 1) to the
    // nearest integer; a negative value goes as its 16-bit complement. The
    // sum with 65536 is single precision, hence a little over a half.
    const float scaled = index == 1 ? *single * 10000.0f : *single;
    const double expected = scaled < 0 ? static_cast<double>(scaled) + 65536.0 : static_cast<double>(scaled);
    FUZZ_CHECK(std::fabs(*encoded - expected) <= 0.51);
  }
}

void CheckText(std::string_view text) {
  CheckFrames(text);
  const auto value = NumericValue(text);
  const auto whole = WholeValue(text);
  const auto byteOfText = ByteOfText(text);
  const auto byteOfWhole = ByteOfWholeValue(text);
  const auto single = SingleValue(text);
  FUZZ_CHECK(IsNumeric(text) == value.has_value());
  FUZZ_CHECK(whole.has_value() == value.has_value());
  if (!value) {
    FUZZ_CHECK(!byteOfText && !byteOfWhole && !single);
    return;
  }
  FUZZ_CHECK(OnlyNumberCharacters(text));
  FUZZ_CHECK(std::isfinite(*value));
  FUZZ_CHECK(*whole <= *value);
  FUZZ_CHECK(*value - *whole <= 1);
  FUZZ_CHECK(*whole == std::floor(*whole));

  FUZZ_CHECK(byteOfWhole.has_value() == (*whole >= 0 && *whole <= 255));
  if (byteOfWhole) FUZZ_CHECK(*byteOfWhole == *whole);

  const double rounded = RoundHalfEven(*value);
  FUZZ_CHECK(rounded == std::floor(rounded));
  FUZZ_CHECK(std::fabs(rounded - *value) <= 0.5);
  if (std::fabs(rounded - *value) == 0.5) FUZZ_CHECK(std::fmod(rounded, 2.0) == 0);
  FUZZ_CHECK(byteOfText.has_value() == (rounded >= 0 && rounded <= 255));
  if (byteOfText) FUZZ_CHECK(*byteOfText == rounded);

  FUZZ_CHECK(single.has_value() == (std::fabs(*value) <= FLT_MAX));
  if (single) {
    FUZZ_CHECK(std::isfinite(*single));
    FUZZ_CHECK(*single == static_cast<float>(*value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckText(text);

  // A plain integer made of the first bytes, written out in decimal with
  // blanks around it, reads back as exactly itself.
  std::int64_t n = 0;
  std::memcpy(&n, data, std::min(size, sizeof n));
  n %= std::int64_t{1} << 53;  // exact as a double
  const std::string plain = std::to_string(n);
  const std::string padded = " \t" + plain + "\t ";
  for (const std::string& t : {plain, padded, "+" + plain}) {
    if (t.starts_with("+-")) continue;
    const auto value = NumericValue(t);
    FUZZ_CHECK(value && *value == static_cast<double>(n));
    FUZZ_CHECK(WholeValue(t) == static_cast<double>(n));
    CheckText(t);
  }
  const auto small = static_cast<int>(static_cast<std::uint64_t>(n) % 300);
  const auto byte = ByteOfText(std::to_string(small));
  FUZZ_CHECK(byte.has_value() == (small <= 255));
  if (byte) FUZZ_CHECK(*byte == small);
  return 0;
}

// The conversions of operator text to numbers, with any text: they agree
// with each other, stay in their ranges, and take plain integers back
// exactly.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "numeric_text.h"

using namespace kv6240;

namespace {

bool OnlyNumberCharacters(std::string_view text) {
  return text.find_first_not_of("0123456789+-.eE \t") == std::string_view::npos;
}

void CheckText(std::string_view text) {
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

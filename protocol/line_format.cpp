// SPDX-License-Identifier: MIT
#include "protocol/line_format.h"

#include <array>
#include <charconv>
#include <string_view>

namespace kv6240 {

namespace {

// Reads a line settings text strictly and works out how long one character occupies the line.
// ReadLineFormat cuts the text at its commas, trims each field and checks the fields in order; the
// first one that fails ends the reading with no result. CharacterMs divides by the rate without a
// check, so it needs the nonzero rate that ReadLineFormat ensures.
constexpr std::string_view kBlanks = " \t\n\v\f\r";

std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::optional<int> Whole(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  // The parse must reach the end of the field, or "96x" would pass as 96.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LineFormat> ReadLineFormat(std::string_view text) {
  std::array<std::string_view, 4> fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto comma = text.find(',');
    const bool last = i + 1 == fields.size();
    // The first three fields need a comma after them and the fourth must have none, so "9600,N,8"
    // and "9600,N,8,1,0" are both refused.
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    fields[i] = Trimmed(text.substr(0, comma));
    if (!last) text.remove_prefix(comma + 1);
  }

  LineFormat format;
  const std::optional<int> rate = Whole(fields[0]);
  if (!rate || *rate <= 0) return std::nullopt;
  format.rate = *rate;

  if (fields[1].size() != 1) return std::nullopt;
  const char parity = fields[1][0] >= 'a' && fields[1][0] <= 'z' ? static_cast<char>(fields[1][0] - 'a' + 'A')
                                                                  : fields[1][0];
  if (std::string_view("NEOMS").find(parity) == std::string_view::npos) return std::nullopt;
  format.parity = parity;

  const std::optional<int> data = Whole(fields[2]);
  if (!data || *data < 5 || *data > 8) return std::nullopt;
  format.dataBits = *data;

  if (fields[3] == "1") {
    format.stopBits = StopBits::One;
  } else if (fields[3] == "1.5") {
    format.stopBits = StopBits::OneAndHalf;
  } else if (fields[3] == "2") {
    format.stopBits = StopBits::Two;
  } else {
    return std::nullopt;
  }
  return format;
}

double CharacterMs(const LineFormat& format) {
  const double stopBits = format.stopBits == StopBits::One ? 1 : format.stopBits == StopBits::OneAndHalf ? 1.5 : 2;
  const double parityBits = format.parity == 'N' ? 0 : 1;
  // The leading 1 is the start bit: "9600,N,8,1" makes 10 bits, about 1.04 ms.
  return (1 + format.dataBits + parityBits + stopBits) * 1000.0 / format.rate;
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// The line settings text "rate,parity,data,stop", e.g. "9600,N,8,1": the one
// reader of it, for the serial component that sets the line and for the
// timing that follows from it. Parity N, E, O, M or S (either case), data
// bits 5 to 8, stop bits 1, 1.5 or 2; blanks around a field are allowed.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv6240 {

enum class StopBits : std::uint8_t { One, OneAndHalf, Two };

struct LineFormat {
  int rate = 9600;
  char parity = 'N';  // upper case
  int dataBits = 8;
  StopBits stopBits = StopBits::One;
};

// Nothing when the text does not read so: four fields, each as above, and
// a rate above 0.
std::optional<LineFormat> ReadLineFormat(std::string_view text);

// The time one character takes on the line: start bit, data bits, parity
// bit if any and stop bits.
double CharacterMs(const LineFormat& format);

}  // namespace kv6240

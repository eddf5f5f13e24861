// SPDX-License-Identifier: MIT
#pragma once
// The command line's use of the sensor's parameters, whose one table is
// protocol/parameters.h: the six that can be written, found by their keys,
// the checks a value passes before it is written, and the text of the value
// a register really holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/parameters.h"

namespace kv6240::cli {

// The six writable parameters of kParameters, in write-index order.
extern const std::array<const Parameter*, kWritableCount> kSettableParameters;

const Parameter* FindSettable(std::string_view key);

// The keys of the six, "range_max, scale, ...", for messages.
std::string SettableNames();

struct ValueCheck {
  bool ok = false;
  float value = 0;                  // what goes to BuildParameterWrite
  std::uint16_t registerValue = 0;  // the register value the sensor should then hold
  std::string message;              // why not, when not ok
};

// A value as a short decimal ("5", "0.2", "5000.5"), whatever the C
// locale: also a JSON number.
std::string ValueText(double value);

// Whether `value` may be written to the parameter: within its range, with no
// more decimals than the parameter holds (5000.5 would otherwise go out
// silently rounded), and carried by the write frame as exactly that register
// value.
ValueCheck CheckValue(const Parameter& parameter, double value);

// The same for a value given as text on the command line.
ValueCheck CheckValueText(const Parameter& parameter, std::string_view text);

// The value the register holds, as the parameter means it, in decimal with
// the parameter's decimals: 65535 in the offset is "-1", 10000 in the scale
// "1.0000". Unlike the window's display, nothing is capped or shown as 0, so
// that what is printed, reported and saved can be written back unchanged.
// A JSON number as it stands.
std::string RealValueText(const Parameter& parameter, std::uint16_t registerValue);

}  // namespace kv6240::cli

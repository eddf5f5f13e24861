// SPDX-License-Identifier: MIT
#pragma once
// The eight parameters of a block read under stable names for scripts, and
// the six that can be written, with the ranges the window's labels give.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv6240::cli {

struct ReadingName {
  int slot;
  const char* name;  // stable, for command lines, CSV headers and JSON keys
  const char* unit;  // "" when none
};

// Slots 0 to 7 in order: smoke, da-output, range-max, scale, offset,
// ad-gain, da-max, da-min.
extern const std::array<ReadingName, 8> kReadingNames;

struct SettableParameter {
  const char* name;
  std::int16_t index;  // of the parameter write; shown in slot index + 2
  double minimum;
  double maximum;
  int decimals;       // 4 for scale, which goes in units of 1/10000; else 0
  bool powerOfTwo;    // ad-gain takes 1, 2, 4 or 8 only
  const char* rangeText;

  // The slot of a block read that shows the parameter.
  std::size_t slot() const { return static_cast<std::size_t>(index + 2); }
};

extern const std::array<SettableParameter, 6> kSettableParameters;

const SettableParameter* FindSettable(std::string_view name);

// The names of the six, "range-max, scale, ...", for messages.
std::string SettableNames();

struct ValueCheck {
  bool ok = false;
  float value = 0;              // what goes to BuildParameterWrite
  std::uint16_t registerValue = 0;  // the register value the sensor should then hold
  std::string message;          // why not, when not ok
};

// Whether `value` may be written to the parameter: within its range, and
// with no more decimals than the parameter holds (5000.5 would otherwise go
// out silently rounded).
ValueCheck CheckValue(const SettableParameter& parameter, double value);

// The same for a value given as text on the command line.
ValueCheck CheckValueText(const SettableParameter& parameter, std::string_view text);

}  // namespace kv6240::cli

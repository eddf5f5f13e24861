// SPDX-License-Identifier: MIT
#pragma once
// The eight parameters of a sensor, in one table: everything else (the
// window's rows, the command line's names and checks, the simulator's
// register model, the line monitor's readings) derives from it.
//
// A block read from start address 0 returns them in slot order. The last
// six can be written, parameter i (slot i + 2) with function 6 at register
// 0x0A00 + 2 * i.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv6240 {

struct Parameter {
  int slot;              // 0 to 7: its place in a block read and txtValue(slot)
  // Stable, for command lines, CSV headers, JSON keys, topics: letters and
  // underscores, which templates (Home Assistant, Node-RED) read unquoted.
  const char* key;
  const char* meaning;   // in English, for messages and documentation
  const char* unit;      // "ppm", or "" when none
  int writeIndex;        // -1 for the two read-only readings
  int decimals;          // the register holds the value times 10^decimals
  bool isSigned;         // the register is 16-bit two's complement
  double minimum;        // the range printed beside the box, inclusive
  double maximum;
  bool powerOfTwo;       // only 1, 2, 4 or 8 (the AD gain)
  const char* rangeText; // the range in English, for messages
  // The window's texts for the row, in Chinese; the window translates the
  // name and the range in its own context.
  const char* nameLabel;
  const char* unitLabel;   // "" when none
  const char* rangeLabel;  // "" when none
  // The window shows a register value above the maximum as the maximum.
  bool shownAtMostMaximum = false;

  bool writable() const { return writeIndex >= 0; }
  std::uint16_t writeRegister() const;
};

inline constexpr int kParameterCount = 8;
inline constexpr int kWritableCount = 6;

extern const std::array<Parameter, kParameterCount> kParameters;

// The parameter with this key, or nothing; "range-max" finds range_max.
const Parameter* FindParameter(std::string_view key);

// Write index 0 to 5, or nothing.
const Parameter* WritableParameter(int writeIndex);

// The value a register holds, as the parameter means it: signed and scaled
// (65535 in the offset is -1, 10000 in the scale is 1.0). Unlike the
// window's display rule, nothing is capped or folded to 0.
double RealValue(const Parameter& parameter, std::uint16_t registerValue);

// The register value that holds `value`, rounded to the parameter's
// decimals; nothing when it does not fit 16 bits.
std::optional<std::uint16_t> RegisterValue(const Parameter& parameter, double value);

// Whether a register value lies within the parameter's range (and is a
// power of two where it must be): what a sensor accepts in a write.
bool RegisterValueAllowed(const Parameter& parameter, std::uint16_t registerValue);

}  // namespace kv6240

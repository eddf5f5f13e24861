// SPDX-License-Identifier: MIT
#include "cli/parameters.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "protocol/numeric_text.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

namespace {

std::array<const Parameter*, kWritableCount> Settable() {
  std::array<const Parameter*, kWritableCount> settable{};
  for (int i = 0; i < kWritableCount; ++i) settable[static_cast<std::size_t>(i)] = WritableParameter(i);
  return settable;
}

}  // namespace

std::string ValueText(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

const std::array<const Parameter*, kWritableCount> kSettableParameters = Settable();

const Parameter* FindSettable(std::string_view key) {
  const Parameter* p = FindParameter(key);
  return p != nullptr && p->writable() ? p : nullptr;
}

std::string SettableNames() {
  std::string names;
  for (const Parameter* p : kSettableParameters) {
    if (!names.empty()) names += ", ";
    names += p->key;
  }
  return names;
}

ValueCheck CheckValue(const Parameter& parameter, double value) {
  ValueCheck check;
  const std::string shown = std::string(parameter.key) + " " + ValueText(value);
  if (!std::isfinite(value)) {
    check.message = shown + " is not a number";
    return check;
  }
  // The range bounds are inclusive; a tolerance far below the last decimal
  // keeps 0.2 and 5.0 inside though they are not exact in binary.
  constexpr double kSlack = 1e-9;
  if (value < parameter.minimum - kSlack || value > parameter.maximum + kSlack) {
    check.message = shown + " is out of range " + parameter.rangeText;
    return check;
  }
  // A value with the parameter's decimals is a whole number of units to
  // within the rounding of the product, a few units in the last place;
  // anything further off has decimals the register cannot hold.
  const double units = value * std::pow(10.0, parameter.decimals);
  const double slack = 8 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(units));
  if (std::fabs(units - std::round(units)) > slack) {
    check.message = shown + (parameter.decimals == 0 ? " is not a whole number"
                                                      : " has more than " + std::to_string(parameter.decimals) +
                                                            " decimals");
    return check;
  }
  const std::optional<std::uint16_t> meant = RegisterValue(parameter, value);
  if (!meant || !RegisterValueAllowed(parameter, *meant)) {
    check.message = shown + " is not one of " + parameter.rangeText;
    return check;
  }
  // The frame carries the value as the window encodes it, in single
  // precision; it must come out as the register value the value means.
  check.value = static_cast<float>(value);
  const std::optional<std::uint16_t> encoded =
      EncodeParameterValue(static_cast<std::int16_t>(parameter.writeIndex), check.value);
  if (encoded != meant) {
    check.message = shown + " cannot be encoded";
    return check;
  }
  check.registerValue = *encoded;
  check.ok = true;
  return check;
}

ValueCheck CheckValueText(const Parameter& parameter, std::string_view text) {
  const std::optional<double> value = NumericValue(text);
  if (!value) {
    ValueCheck check;
    check.message = std::string(parameter.key) + " value \"" + std::string(text) + "\" is not a number";
    return check;
  }
  ValueCheck check = CheckValue(parameter, *value);
  // The value as typed: "5000.0000001" would print as 5000.
  const std::string shown = std::string(parameter.key) + " " + ValueText(*value);
  if (!check.ok && check.message.starts_with(shown)) {
    check.message = std::string(parameter.key) + " " + std::string(text) + check.message.substr(shown.size());
  }
  return check;
}

std::string RealValueText(const Parameter& parameter, std::uint16_t registerValue) {
  // to_chars, unlike printf, ignores the locale: the text is a JSON number.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, RealValue(parameter, registerValue),
                                    std::chars_format::fixed, parameter.decimals);
  return std::string(text, result.ptr);
}

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#include "cli/parameters.h"

#include <cmath>
#include <sstream>

#include "protocol/numeric_text.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

const std::array<ReadingName, 8> kReadingNames{{
    {0, "smoke", "ppm"},
    {1, "da-output", ""},
    {2, "range-max", "ppm"},
    {3, "scale", ""},
    {4, "offset", ""},
    {5, "ad-gain", ""},
    {6, "da-max", ""},
    {7, "da-min", ""},
}};

const std::array<SettableParameter, 6> kSettableParameters{{
    {"range-max", 0, 2000, 10000, 0, false, "2000-10000"},
    {"scale", 1, 0.2, 5.0, 4, false, "0.2000-5.0000"},
    {"offset", 2, -1000, 1000, 0, false, "-1000 to 1000"},
    {"ad-gain", 3, 1, 8, 0, true, "1, 2, 4 or 8"},
    {"da-max", 4, 3000, 4095, 0, false, "3000-4095"},
    {"da-min", 5, 400, 2000, 0, false, "400-2000"},
}};

const SettableParameter* FindSettable(std::string_view name) {
  for (const SettableParameter& p : kSettableParameters) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

std::string SettableNames() {
  std::string names;
  for (const SettableParameter& p : kSettableParameters) {
    if (!names.empty()) names += ", ";
    names += p.name;
  }
  return names;
}

namespace {

std::string ValueText(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

}  // namespace

ValueCheck CheckValue(const SettableParameter& parameter, double value) {
  ValueCheck check;
  const std::string shown = std::string(parameter.name) + " " + ValueText(value);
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
  const double units = value * std::pow(10.0, parameter.decimals);
  if (std::fabs(units - std::round(units)) > 1e-6) {
    check.message = shown + (parameter.decimals == 0 ? " is not a whole number"
                                                      : " has more than " + std::to_string(parameter.decimals) +
                                                            " decimals");
    return check;
  }
  if (parameter.powerOfTwo) {
    const double v = std::round(value);
    if (v != 1 && v != 2 && v != 4 && v != 8) {
      check.message = shown + " is not one of " + parameter.rangeText;
      return check;
    }
  }
  check.value = static_cast<float>(value);
  const std::optional<std::uint16_t> encoded = EncodeParameterValue(parameter.index, check.value);
  if (!encoded) {
    check.message = shown + " cannot be encoded";
    return check;
  }
  check.registerValue = *encoded;
  check.ok = true;
  return check;
}

ValueCheck CheckValueText(const SettableParameter& parameter, std::string_view text) {
  const std::optional<double> value = NumericValue(text);
  if (!value) {
    ValueCheck check;
    check.message = std::string(parameter.name) + " value \"" + std::string(text) + "\" is not a number";
    return check;
  }
  return CheckValue(parameter, *value);
}

}  // namespace kv6240::cli

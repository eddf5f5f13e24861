// SPDX-License-Identifier: MIT
#include "protocol/parameters.h"

#include <cmath>

#include "protocol/request_frame.h"

namespace kv6240 {

// The window shows the names and ranges below translated in its own
// context. lupdate, which reads this file for the window's translations,
// finds a text by this mark, written out in full (it expands no macro);
// here the mark is the text itself, and the codec needs nothing of Qt.
#define QT_TRANSLATE_NOOP(context, text) text

// clang-format off
const std::array<Parameter, kParameterCount> kParameters{{
    {0, "smoke",     "smoke concentration",       "ppm", -1, 0, false, 0,    10000, false, "0-10000",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "烟雾含量"), "ppm", "", true},
    {1, "da_output", "current DA output value",   "",    -1, 0, false, 0,    4096,  false, "0-4096",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "当前DA输出值"), "", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：0-4096")},
    {2, "range_max", "range maximum",             "ppm",  0, 0, false, 2000, 10000, false, "2000-10000",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "量程最大值"), "ppm", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：2000-10000")},
    {3, "scale",     "range scaling coefficient", "",     1, 4, false, 0.2,  5.0,   false, "0.2000-5.0000",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "量程缩放系数"), "", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：0.2000-5.0000")},
    {4, "offset",    "offset calibration value",  "",     2, 0, true,  -1000, 1000, false, "-1000 to 1000",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "偏移校准值"), "", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：-1000到1000")},
    {5, "ad_gain",   "built-in AD gain",          "",     3, 0, false, 1,    8,     true,  "1, 2, 4 or 8",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "内置AD放大倍数"), "", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：1，2，4，8")},
    {6, "da_max",    "DA output maximum",         "",     4, 0, false, 3000, 4095,  false, "3000-4095",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "DA输出最大值"), "", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：3000-4095")},
    {7, "da_min",    "DA output minimum",         "",     5, 0, false, 400,  2000,  false, "400-2000",
     QT_TRANSLATE_NOOP("kv6240::FrmMain", "DA输出最小值"), "", QT_TRANSLATE_NOOP("kv6240::FrmMain", "值范围为：400-2000")},
}};
// clang-format on

#undef QT_TRANSLATE_NOOP

std::uint16_t Parameter::writeRegister() const {
  return static_cast<std::uint16_t>(kParameterRegisterBase + 2 * writeIndex);
}

const Parameter* FindParameter(std::string_view key) {
  // Keys were written with hyphens once ("range-max"); command lines and
  // parameter files of then still name them so.
  for (const Parameter& p : kParameters) {
    const std::string_view own = p.key;
    if (key.size() != own.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) same = key[i] == own[i] || (key[i] == '-' && own[i] == '_');
    if (same) return &p;
  }
  return nullptr;
}

const Parameter* WritableParameter(int writeIndex) {
  for (const Parameter& p : kParameters) {
    if (p.writable() && p.writeIndex == writeIndex) return &p;
  }
  return nullptr;
}

double RealValue(const Parameter& parameter, std::uint16_t registerValue) {
  const double raw = parameter.isSigned ? static_cast<double>(static_cast<std::int16_t>(registerValue))
                                        : static_cast<double>(registerValue);
  return raw / std::pow(10.0, parameter.decimals);
}

std::optional<std::uint16_t> RegisterValue(const Parameter& parameter, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double units = std::nearbyint(value * std::pow(10.0, parameter.decimals));
  if (parameter.isSigned) {
    if (units < -32768 || units > 32767) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(units));
  }
  if (units < 0 || units > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(units);
}

bool RegisterValueAllowed(const Parameter& parameter, std::uint16_t registerValue) {
  const double value = RealValue(parameter, registerValue);
  // The scale's bounds (0.2, 5.0) are not exact in binary: compare in
  // register units.
  const double scale = std::pow(10.0, parameter.decimals);
  const double units = value * scale;
  if (units < std::nearbyint(parameter.minimum * scale) || units > std::nearbyint(parameter.maximum * scale)) {
    return false;
  }
  if (parameter.powerOfTwo) return value == 1 || value == 2 || value == 4 || value == 8;
  return true;
}

}  // namespace kv6240

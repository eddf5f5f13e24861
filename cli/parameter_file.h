// SPDX-License-Identifier: MIT
#pragma once
// The file of `save` and `restore`: the six settable parameters as JSON.
//
//   {
//     "device": "kv6240",
//     "address": 1,
//     "parameters": {"range_max": 5000, "scale": 1.0000, "offset": -20,
//                    "ad_gain": 4, "da_max": 4095, "da_min": 400}
//   }
//
// The values are written as read prints them, with the parameter's decimals.
//
// "address" records where the values were read; restore writes to the
// sensor given on its own command line.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <string>

#include "cli/output.h"
#include "cli/parameters.h"

namespace kv6240::cli {

inline constexpr const char* kDeviceName = "kv6240";

// A saved file is about 200 bytes; anything much larger is not one.
inline constexpr qsizetype kMaxParameterFileBytes = 4096;

struct ParameterValues {
  // In the order of kSettableParameters; each already checked.
  std::array<ValueCheck, 6> values;
};

struct FileCheck {
  bool ok = false;
  ParameterValues parameters;
  std::string message;  // the first fault, when not ok
};

// The whole file is checked before anything is sent: JSON, all six names,
// no other name, every value a number within its range written as a whole
// number or with no more decimals than its parameter has (no exponent),
// "device" (when there) this sensor's and "address" (when there) a whole
// number from 1 to 255.
FileCheck CheckParameterFile(const QByteArray& content);

// The file's text for the parameters of a reading taken at `address`.
QByteArray ParameterFileText(std::uint8_t address, const Reading& reading);

}  // namespace kv6240::cli

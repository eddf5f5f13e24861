// SPDX-License-Identifier: MIT
#include "sim/frame_log.h"

#include <time.h>

#include <cstdio>

#include "protocol/hex_text.h"

namespace kv6240::sim {

// Formats one line of the frame log, splitting the time into whole seconds, which become local
// calendar fields, and the milliseconds left over, which are printed behind them.
std::string FrameLogLine(std::chrono::system_clock::time_point when, std::string_view what,
                         std::span<const std::uint8_t> bytes) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  const time_t seconds = static_cast<time_t>(ms.count() / 1000);
  const int millis = static_cast<int>(ms.count() % 1000);
  tm local{};
  localtime_r(&seconds, &local);
  char stamp[64];
  // tm counts years from 1900 and months from 0: December 2026 is held as 126 and 11.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  // The received-bytes text puts a blank before each byte.
  return std::string(stamp) + " " + std::string(what) + ReceivedText(bytes);
}

}  // namespace kv6240::sim

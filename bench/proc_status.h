// SPDX-License-Identifier: MIT
#pragma once
// A field of this process's /proc/self/status that is counted in KiB, such as
// VmRSS (resident now), VmHWM (the resident peak), RssAnon (memory of its
// own) or RssFile (mapped files: libraries and fonts); 0 when unreadable.
// Header-only, for the start-up probe as well, which links no tool code.

#include <cstdlib>
#include <fstream>
#include <string>

namespace kv6240::bench {

inline long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ':';
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace kv6240::bench

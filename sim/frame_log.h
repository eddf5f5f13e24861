// SPDX-License-Identifier: MIT
#pragma once
// Lines of the frame log: local time to the millisecond, the direction and
// the bytes in hex, e.g. "2026-12-31T05:30:00.123 rx 01 03 00 00 00 08 44 0C".

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv6240::sim {

// `what` says what the bytes are (see LogWord in sim/line_model.h): "rx" a
// request seen, "tx" a reply sent whole, "drop" bytes received that made no
// frame; on a paced line also "collision" (the master's bytes that hit a
// reply), "collided" (that reply, as it went out garbled) and "replaced" (a
// request given up because the master sent again before it was answered).
std::string FrameLogLine(std::chrono::system_clock::time_point when, std::string_view what,
                         std::span<const std::uint8_t> bytes);

}  // namespace kv6240::sim

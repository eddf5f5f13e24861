// SPDX-License-Identifier: MIT
#include "protocol/reply_timing.h"

#include <cmath>
#include <optional>

namespace kv6240 {

namespace {

constexpr double kGapCharacters = 3.5;

}  // namespace

double CharacterMs(std::string_view settings) {
  // Worked out once, on the first call, and kept as the fallback for texts that cannot be read.
  static const double kFixedLineCharacterMs = CharacterMs(LineFormat{});
  const std::optional<LineFormat> format = ReadLineFormat(settings);
  return format ? CharacterMs(*format) : kFixedLineCharacterMs;
}

ReplyTiming ReplyTimingFor(double characterMs, std::size_t requestBytes, std::size_t replyBytes, LinePath path) {
  const double wire = static_cast<double>(requestBytes + replyBytes) * characterMs;
  const double gap = kGapCharacters * characterMs;
  ReplyTiming t;
  // The deadline rounds up and the earliest moment down, so neither cuts into the line's real
  // time. At 9600 8N1, 8 + 21 bytes plus the gap take about 33.9 ms, giving 234 and 33.
  t.replyTimeMs = static_cast<std::int64_t>(std::ceil(wire + gap)) + kTurnaroundAllowanceMs;
  t.wholeAtEarliestMs = static_cast<std::int64_t>(std::floor(wire + gap));
  t.silenceMs = static_cast<std::int64_t>(std::ceil(gap)) +
                (path == LinePath::DeviceServer ? kDeviceServerLatencyMs : kAdapterLatencyMs);
  return t;
}

}  // namespace kv6240

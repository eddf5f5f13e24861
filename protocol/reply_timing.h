// SPDX-License-Identifier: MIT
#pragma once
// How long the line master keeps a request outstanding, worked out from the
// line: the wire time of the request and of its reply at the port's rate,
// and the time a sensor and the adapters between may take to turn round.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/line_format.h"

namespace kv6240 {

// What a sensor may take between the end of the request and the first byte
// of its reply. Sensors of the series answer within a few milliseconds; a
// USB adapter's latency timer (16 ms by default on the common chips) can
// hold each direction back, and an RS-485 converter adds its own delay.
// 200 ms covers all of them with room (a sensor that takes 100 ms still
// gets its whole reply in, under load too), it is kv6240ctl's default
// timeout as well, and a sensor that is gone still leaves the loop polling
// four times a second.
inline constexpr std::int64_t kTurnaroundAllowanceMs = 200;

// How long a USB adapter may hold bytes back before it hands them on: the
// default latency timer of the common chips. A reply whose bytes stop for
// longer than this plus the 3.5 characters that end a Modbus RTU frame has
// ended, whole or not.
inline constexpr std::int64_t kAdapterLatencyMs = 16;

// How long a serial device server and the network behind it may hold part
// of a reply back: a device server gathers the line's bytes into packets
// (ser2net waits up to 20 ms by default, hardware servers have a "packing
// interval" of tens of milliseconds) and the network adds its own jitter. A
// gap in a reply's bytes seen at the master says little about the gap on the
// line, so over a device server a reply ends only after this much quiet.
inline constexpr std::int64_t kDeviceServerLatencyMs = 100;

// The time one character takes at the settings text's rate and format
// (line_format.h). A text that does not read so gives 9600 8N1, the line's
// fixed format.
double CharacterMs(std::string_view settings);

struct ReplyTiming {
  // From the write to giving up on the reply: the request's wire time, the
  // 3.5-character gap after it, the turnaround allowance and the normal
  // reply's wire time. 234 ms for a read of eight registers at 9600 baud.
  std::int64_t replyTimeMs = 0;
  // The quiet after the last byte at which a reply that is not whole is
  // over: 3.5 characters and what holds bytes back on the way, an adapter's
  // latency (20 ms at 9600 baud) or a device server's (104 ms).
  std::int64_t silenceMs = 0;
  // From the write to the first moment the normal reply can be whole, with
  // no turnaround at all: both frames' wire time and the gap between (33 ms
  // for a read of eight registers at 9600 baud).
  std::int64_t wholeAtEarliestMs = 0;
};

// Where the port's bytes pass on their way to the sensor's line.
enum class LinePath : std::uint8_t { LocalAdapter, DeviceServer };

ReplyTiming ReplyTimingFor(double characterMs, std::size_t requestBytes, std::size_t replyBytes,
                           LinePath path = LinePath::LocalAdapter);

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// How a reply goes out on the line: line timing (turnaround, one byte per
// character time on a paced line) and the faults that tests ask for. No I/O:
// the result is a list of byte chunks, each with the time after the request
// was seen at which it is due.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace kv6240::sim {

struct LineTiming {
  static constexpr int kDefaultBaud = 9600;

  // Model a half-duplex line at `baud` (see sim/line_model.h) instead of
  // writing each reply in one piece as soon as it is due.
  bool pace = false;
  int baud = kDefaultBaud;
  // Silence between the moment the sensor has seen the request and the
  // first byte of the reply.
  std::chrono::microseconds turnaround{0};

  // One character of 8N1 is 10 bits: 1041.7 microseconds at 9600 baud.
  // Zero on a line that is not paced, where bytes take no time.
  std::chrono::nanoseconds characterTime() const {
    return pace ? std::chrono::nanoseconds(10'000'000'000LL / baud) : std::chrono::nanoseconds(0);
  }
  // The 3.5 characters of silence that end a Modbus RTU frame, at every
  // rate (not the fixed 1.75 ms Modbus allows above 19200 baud), so that a
  // faster line keeps the ratios of a 9600-baud one.
  std::chrono::nanoseconds frameGap() const { return characterTime() * 7 / 2; }
};

struct Faults {
  bool noReply = false;
  std::chrono::milliseconds delay{0};      // added to the turnaround
  bool split = false;                      // byte by byte, kSplitGap apart
  bool badCrc = false;                     // last checksum byte inverted
  int trailingGarbage = 0;                 // random bytes after the reply
  std::optional<std::uint8_t> exception;   // exception reply with this code instead
  bool noise = false;                      // 1 to 4 random bytes before the reply
  int closeAfter = 0;                      // close the line after this many frames, 0 never
  int every = 1;                           // faults hit frames every, 2 * every, ...

  // Whether the faults apply to the n-th accepted frame (counted from 1).
  bool appliesTo(std::uint64_t frameNumber) const {
    return every <= 1 || frameNumber % static_cast<std::uint64_t>(every) == 0;
  }
};

inline constexpr std::chrono::milliseconds kSplitGap{2};

struct TimedChunk {
  // After the request was seen. On a paced line a byte is due when its
  // last bit is out: the master cannot have it earlier.
  std::chrono::nanoseconds due{0};
  std::vector<std::uint8_t> bytes;
};

// The chunks in which `reply` is sent; empty when nothing is sent. The faults
// are applied only when `faulty`; random bytes come from `rng`.
std::vector<TimedChunk> PlanReply(std::vector<std::uint8_t> reply, const LineTiming& timing,
                                  const Faults& faults, bool faulty, std::mt19937& rng);

}  // namespace kv6240::sim

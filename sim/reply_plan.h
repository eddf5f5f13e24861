// SPDX-License-Identifier: MIT
#pragma once
// How a reply goes out on the line: line timing (turnaround, byte pacing at
// 9600 baud) and the faults that tests ask for. No I/O: the result is a list
// of byte chunks, each with the time after the request at which it is due.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace kv6240::sim {

struct LineTiming {
  // Pace the bytes at 9600 baud instead of writing the reply in one piece.
  bool pace = false;
  // Silence between the end of the request and the first byte of the reply.
  std::chrono::milliseconds turnaround{0};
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

// One character of 8N1 is 10 bits: 1041.7 microseconds at 9600 baud.
inline constexpr std::chrono::microseconds kByteTime{1042};
inline constexpr std::chrono::milliseconds kSplitGap{2};

struct TimedChunk {
  std::chrono::microseconds due{0};  // after the request was received
  std::vector<std::uint8_t> bytes;
};

// The chunks in which `reply` is sent; empty when nothing is sent. The faults
// are applied only when `faulty`; random bytes come from `rng`.
std::vector<TimedChunk> PlanReply(std::vector<std::uint8_t> reply, const LineTiming& timing,
                                  const Faults& faults, bool faulty, std::mt19937& rng);

}  // namespace kv6240::sim

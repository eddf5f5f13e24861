// SPDX-License-Identifier: MIT
#include "sim/reply_plan.h"

#include <algorithm>

#include "protocol/modbus.h"
#include "sim/sensor.h"

namespace kv6240::sim {

namespace {

// Turns a finished reply into timed chunks: the faults first change the bytes and the start time,
// then the reply goes out whole or as one chunk per byte. Random bytes and the noise count draw on
// the caller's generator, so an equal generator state and equal faults give equal chunks.
std::uint8_t RandomByte(std::mt19937& rng) { return static_cast<std::uint8_t>(rng() & 0xFF); }

}  // namespace

std::vector<TimedChunk> PlanReply(std::vector<std::uint8_t> reply, const LineTiming& timing,
                                  const Faults& faults, bool faulty, std::mt19937& rng) {
  std::chrono::nanoseconds start = timing.turnaround;
  if (faulty) {
    if (faults.noReply || reply.size() < 2) return {};
    if (faults.exception) {
      reply = ExceptionReply(reply[0], static_cast<std::uint8_t>(reply[1] & ~kExceptionFlag), *faults.exception);
    }
    // After the exception, so that its checksum is spoiled too, and before the garbage, while the
    // last byte is still the checksum's.
    if (faults.badCrc) reply.back() = static_cast<std::uint8_t>(~reply.back());
    for (int i = 0; i < faults.trailingGarbage; ++i) reply.push_back(RandomByte(rng));
    if (faults.noise) {
      const auto count = 1 + rng() % 4;
      std::vector<std::uint8_t> noise;
      for (std::uint32_t i = 0; i < count; ++i) noise.push_back(RandomByte(rng));
      reply.insert(reply.begin(), noise.begin(), noise.end());
    }
    start += faults.delay;
  }
  if (reply.empty()) return {};

  // Byte i goes on the wire at start + i * spacing and is due one
  // character time later; on a line that is not paced that is at once.
  const std::chrono::nanoseconds character = timing.characterTime();
  std::chrono::nanoseconds spacing = character;
  // The slower of the two wins: at 9600 baud 2 ms replaces 1.04 ms, at 1200 baud the 8.33 ms
  // character time stays.
  if (faulty && faults.split) spacing = std::max<std::chrono::nanoseconds>(spacing, kSplitGap);
  if (spacing.count() == 0) return {TimedChunk{start, std::move(reply)}};

  std::vector<TimedChunk> chunks;
  chunks.reserve(reply.size());
  for (std::size_t i = 0; i < reply.size(); ++i) {
    chunks.push_back(TimedChunk{start + spacing * static_cast<std::int64_t>(i) + character, {reply[i]}});
  }
  return chunks;
}

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#include "sim/reply_plan.h"

#include <algorithm>

#include "sim/sensor.h"

namespace kv6240::sim {

namespace {

std::uint8_t RandomByte(std::mt19937& rng) { return static_cast<std::uint8_t>(rng() & 0xFF); }

}  // namespace

std::vector<TimedChunk> PlanReply(std::vector<std::uint8_t> reply, const LineTiming& timing,
                                  const Faults& faults, bool faulty, std::mt19937& rng) {
  std::chrono::microseconds start = timing.turnaround;
  if (faulty) {
    if (faults.noReply || reply.size() < 2) return {};
    if (faults.exception) {
      reply = ExceptionReply(reply[0], static_cast<std::uint8_t>(reply[1] & 0x7F), *faults.exception);
    }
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

  std::chrono::microseconds gap{0};
  if (timing.pace) gap = kByteTime;
  if (faulty && faults.split) gap = std::max<std::chrono::microseconds>(gap, kSplitGap);
  if (gap.count() == 0) return {TimedChunk{start, std::move(reply)}};

  std::vector<TimedChunk> chunks;
  chunks.reserve(reply.size());
  for (std::size_t i = 0; i < reply.size(); ++i) {
    chunks.push_back(TimedChunk{start + gap * static_cast<std::int64_t>(i), {reply[i]}});
  }
  return chunks;
}

}  // namespace kv6240::sim

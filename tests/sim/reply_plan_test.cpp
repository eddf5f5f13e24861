// SPDX-License-Identifier: MIT
// How replies go out on the line: timing and the faults for tests.

#include "sim/reply_plan.h"

#include <gtest/gtest.h>

#include "protocol/crc16.h"
#include "tests/sim/sim_test_util.h"

namespace kv6240::sim::test {
namespace {

using namespace std::chrono_literals;

// These tests hand PlanReply one fixed seven-byte reply and check the chunks that come back, both
// when each is due and which bytes it holds. Plan makes the call with a generator of its own, and
// Paced describes a line that sends byte by byte. Joined undoes the chunking, so the checks on
// content hold however the bytes are spread over time.
const Bytes kReply = WithCrc("01 03 02 00 05");

Bytes Joined(const std::vector<TimedChunk>& chunks) {
  Bytes all;
  for (const auto& chunk : chunks) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
  return all;
}

// The generator starts from the same seed on each call, so a random fault comes out alike in each
// run and one plan cannot influence the next.
std::vector<TimedChunk> Plan(const Faults& faults, LineTiming timing = {}, bool faulty = true) {
  std::mt19937 rng(5);
  return PlanReply(kReply, timing, faults, faulty, rng);
}

// A line at 10000 baud, where a character is 1 ms.
LineTiming Paced(std::chrono::microseconds turnaround, int baud = 10000) {
  return LineTiming{true, baud, turnaround};
}

TEST(SimReplyPlan, WithoutFaultsTheReplyGoesAtOnceAfterTheTurnaround) {
  auto chunks = Plan({});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].due, 0us);
  EXPECT_EQ(ToHex(chunks[0].bytes), ToHex(kReply));

  // Pacing is off here, so the baud rate adds nothing and only the turnaround moves the chunk.
  chunks = Plan({}, LineTiming{false, LineTiming::kDefaultBaud, 7ms});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].due, 7ms);
}

// Each byte is due when its last bit is out: one character after it went on
// the wire.
TEST(SimReplyPlan, PacedBytesGoOutAtTheLineSpeed) {
  const auto chunks = Plan({}, Paced(5ms));
  ASSERT_EQ(chunks.size(), kReply.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The first byte is due at 5 + 1 = 6 ms and the seventh at 12 ms.
    EXPECT_EQ(chunks[i].due, 5ms + 1ms * static_cast<int>(i + 1));
    EXPECT_EQ(chunks[i].bytes, Bytes{kReply[i]});
  }

  // At 9600 baud a character is 1.0417 ms: the seven bytes take 7.29 ms.
  const auto at9600 = Plan({}, Paced(2500us, 9600));
  ASSERT_EQ(at9600.size(), kReply.size());
  const double lastDueUs = std::chrono::duration<double, std::micro>(at9600.back().due).count();
  // The tolerance catches a character time rounded to whole microseconds: 7 * 1042 would be more
  // than 2 us off.
  EXPECT_NEAR(lastDueUs, 2500 + 7 * 1041.667, 0.01);
}
TEST(SimReplyPlan, FaultsChangeTheReply) {
  Faults noReply;
  noReply.noReply = true;
  EXPECT_TRUE(Plan(noReply).empty());

  Faults badCrc;
  badCrc.badCrc = true;
  const Bytes spoiled = Joined(Plan(badCrc));
  ASSERT_EQ(spoiled.size(), kReply.size());
  EXPECT_FALSE(Crc16Matches(spoiled));
  // The first six bytes must survive, so the failing CRC comes from the last byte alone.
  EXPECT_TRUE(std::equal(kReply.begin(), kReply.end() - 1, spoiled.begin()));

  Faults garbage;
  garbage.trailingGarbage = 3;
  const Bytes longer = Joined(Plan(garbage));
  ASSERT_EQ(longer.size(), kReply.size() + 3);
  EXPECT_TRUE(std::equal(kReply.begin(), kReply.end(), longer.begin()));

  Faults exception;
  exception.exception = 4;
  EXPECT_EQ(ToHex(Joined(Plan(exception))), ToHex(WithCrc("01 83 04")));

  Faults noise;
  noise.noise = true;
  const Bytes noisy = Joined(Plan(noise));
  ASSERT_GE(noisy.size(), kReply.size() + 1);
  ASSERT_LE(noisy.size(), kReply.size() + 4);
  // Noise goes in front of the reply and its length varies from 1 to 4 bytes, so the reply is
  // located from the end.
  EXPECT_TRUE(std::equal(kReply.begin(), kReply.end(), noisy.end() - static_cast<long>(kReply.size())));
}

TEST(SimReplyPlan, DelayAndSplitChangeTheTiming) {
  Faults delay;
  delay.delay = 250ms;
  auto chunks = Plan(delay, LineTiming{false, LineTiming::kDefaultBaud, 5ms});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].due, 255ms);

  Faults split;
  split.split = true;
  chunks = Plan(split, Paced(5ms));
  ASSERT_EQ(chunks.size(), kReply.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The gap replaces the character time as the spacing between bytes; the 1 ms is added once,
    // not per byte.
    EXPECT_EQ(chunks[i].due, 5ms + kSplitGap * static_cast<int>(i) + 1ms);
  }
  EXPECT_EQ(ToHex(Joined(chunks)), ToHex(kReply));
}

TEST(SimReplyPlan, FaultsSpareTheFramesTheyDoNotHit) {
  Faults faults;
  faults.noReply = true;
  faults.every = 3;
  // Frame 2 is not a multiple of 3, so the plan is made with faulty false and noReply must have no
  // effect.
  const auto chunks = Plan(faults, {}, faults.appliesTo(2));
  EXPECT_EQ(ToHex(Joined(chunks)), ToHex(kReply));

  std::vector<std::uint64_t> hit;
  for (std::uint64_t n = 1; n <= 9; ++n) {
    if (faults.appliesTo(n)) hit.push_back(n);
  }
  EXPECT_EQ(hit, (std::vector<std::uint64_t>{3, 6, 9}));
  EXPECT_TRUE(Faults{}.appliesTo(1));
}

}  // namespace
}  // namespace kv6240::sim::test

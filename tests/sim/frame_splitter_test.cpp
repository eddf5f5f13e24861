// SPDX-License-Identifier: MIT
// Finding request frames in bytes that arrive in bursts, with noise and
// silences between them.

#include "sim/frame_splitter.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/sim/sim_test_util.h"

namespace kv6240::sim::test {
namespace {

using namespace std::chrono_literals;

// Feeds scripted bursts of bytes to a FrameSplitter and checks which request frames come out and
// which bytes are given up. Each table row is played through one fresh splitter, with the time
// passed in beside the bytes, so silences cost no waiting. A separate test follows the rejected
// bytes and the deadline of an unfinished frame.
struct Burst {
  std::chrono::milliseconds at;  // since the first burst
  std::string hex;
};

struct SplitCase {
  const char* name;
  std::vector<Burst> bursts;
  std::vector<std::string> frames;  // found, in order
};

const std::string kRead = "01 03 00 00 00 08 44 0C";
const std::string kQuery = "FA 03 00 00 00 01 91 81";
const std::string kWrite = "FA 06 0A 00 13 88 92 CF";

class FrameSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FrameSplitterTest, FindsTheFrames) {
  FrameSplitter splitter;
  const auto t0 = FrameSplitter::Clock::time_point{} + 1h;
  std::vector<std::string> found;
  for (const auto& burst : GetParam().bursts) {
    // Draining after each burst matters because one push can complete several frames, as in
    // TwoGlued, or none.
    splitter.push(HexBytes(burst.hex), t0 + burst.at);
    while (auto frame = splitter.next()) found.push_back(ToHex(*frame));
  }
  EXPECT_EQ(found, GetParam().frames);
}

// In NoiseBytes the stray 01 03 looks like the start of a request, so the search has to resume
// inside bytes already tried. The two Pause rows bracket the silence limit: 15 ms keeps the half
// frame, 30 ms loses it. WriteMultiple has its length in the byte count 04: 7 + 4 + 2 = 13 bytes.
INSTANTIATE_TEST_SUITE_P(
    Sim, FrameSplitterTest,
    ::testing::Values(
        SplitCase{"Whole", {{0ms, kRead}}, {kRead}},
        SplitCase{"ByteByByte",
                  {{0ms, "01"}, {1ms, "03"}, {2ms, "00"}, {3ms, "00"}, {4ms, "00"},
                   {5ms, "08"}, {6ms, "44"}, {7ms, "0C"}},
                  {kRead}},
        SplitCase{"ThreeAndFive", {{0ms, "FA 03 00"}, {10ms, "00 00 01 91 81"}}, {kQuery}},
        SplitCase{"TwoGlued", {{0ms, kRead + " " + kQuery}}, {kRead, kQuery}},
        SplitCase{"GluedAcrossBursts", {{0ms, kRead + " FA 06 0A"}, {2ms, "00 13 88 92 CF"}},
                  {kRead, kWrite}},
        SplitCase{"OneNoiseByte", {{0ms, "FF " + kRead}}, {kRead}},
        SplitCase{"NoiseBytes", {{0ms, "00 01 03 " + kRead}}, {kRead}},
        SplitCase{"NoiseInOwnBurst", {{0ms, "55 AA"}, {3ms, kQuery}}, {kQuery}},
        SplitCase{"BadCrcThenGood", {{0ms, "01 03 00 00 00 08 44 0D " + kQuery}}, {kQuery}},
        SplitCase{"BadCrcAlone", {{0ms, "01 03 00 00 00 08 44 0D"}}, {}},
        SplitCase{"PartialThenSilence", {{0ms, "01 03 00 00"}, {50ms, kRead}}, {kRead}},
        SplitCase{"PauseWithinSilence", {{0ms, "01 03 00 00"}, {15ms, "00 08 44 0C"}}, {kRead}},
        SplitCase{"PauseBeyondSilence", {{0ms, "01 03 00 00"}, {30ms, "00 08 44 0C"}}, {}},
        SplitCase{"WriteMultiple",
                  {{0ms, "01 10 0A 00 00 02 04 13 88 27 10"}, {1ms, "13 9D"}},
                  {"01 10 0A 00 00 02 04 13 88 27 10 13 9D"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SimFrameSplitter, ReportsWhatItDropped) {
  FrameSplitter splitter;
  const auto t0 = FrameSplitter::Clock::time_point{} + 1h;
  splitter.push(HexBytes("AA BB " + kRead), t0);
  ASSERT_TRUE(splitter.next());
  EXPECT_EQ(ToHex(splitter.takeDropped()), "AA BB");
  // Taking the dropped bytes also clears them, so none is reported twice.
  EXPECT_TRUE(splitter.takeDropped().empty());

  // Three bytes that may still grow into a request are held, with a deadline, and not dropped yet.
  splitter.push(HexBytes("01 03 00"), t0 + 1ms);
  EXPECT_FALSE(splitter.next());
  ASSERT_TRUE(splitter.expiry());
  // The deadline itself already counts as expired.
  splitter.expire(*splitter.expiry());
  EXPECT_EQ(splitter.buffered(), 0u);
  EXPECT_EQ(ToHex(splitter.takeDropped()), "01 03 00");
}

}  // namespace
}  // namespace kv6240::sim::test

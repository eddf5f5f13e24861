// SPDX-License-Identifier: MIT
// The smoke reading's drift model.

#include "sim/live_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kv6240::sim {
namespace {

// Runs the drift model for a number of steps from a given seed and checks the collected readings
// as a series: repeatable, never negative, mostly near the baseline, and with separate smoke
// events.
std::vector<double> Readings(std::uint32_t seed, int steps) {
  LiveValues live(seed);
  std::vector<double> out;
  for (int i = 0; i < steps; ++i) {
    live.step();
    out.push_back(live.ppm());
  }
  return out;
}

TEST(SimLiveValues, ASeedRepeatsTheReadings) {
  EXPECT_EQ(Readings(42, 500), Readings(42, 500));
  EXPECT_NE(Readings(42, 500), Readings(43, 500));
}

TEST(SimLiveValues, ReadingWandersAroundCleanAirWithSmokeEventsNowAndThen) {
  const auto readings = Readings(7, 20000);
  EXPECT_GE(*std::min_element(readings.begin(), readings.end()), 0.0);

  auto sorted = readings;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  EXPECT_GT(median, LiveValues::kBaselinePpm / 2);
  EXPECT_LT(median, LiveValues::kBaselinePpm * 2);

  // Count the events: the reading rises above 500 ppm and comes back below
  // 300 ppm before the next one.
  int events = 0;
  // Two thresholds keep jitter from counting twice: 600, 400, 600 is one event, 600, 200, 600 is
  // two.
  bool high = false;
  for (const double ppm : readings) {
    if (!high && ppm > 500) {
      high = true;
      ++events;
    } else if (high && ppm < 300) {
      high = false;
    }
  }
  EXPECT_GT(events, 20);
  // 20000 / 30 is 666, so events must average more than 30 steps apart.
  EXPECT_LT(events, 20000 / 30);
}

TEST(SimLiveValues, NoiseMovesTheReadingEveryStep) {
  const auto readings = Readings(3, 100);
  int changes = 0;
  // 100 readings have 99 neighbouring pairs, and each unequal pair adds 1.
  for (std::size_t i = 1; i < readings.size(); ++i) changes += readings[i] != readings[i - 1];
  EXPECT_EQ(changes, 99);
}

}  // namespace
}  // namespace kv6240::sim

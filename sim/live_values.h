// SPDX-License-Identifier: MIT
#pragma once
// The smoke reading of the simulated sensor: a slowly wandering clean-air
// baseline with measurement noise, and now and then a smoke event that rises
// over a few steps and dies away more slowly.
//
// The model advances one step per call of step(); the sensor steps it once per
// request it answers, so a run with the same seed and the same requests gives
// the same readings whatever the timing. Only the raw 32-bit output of
// std::mt19937 is used (its sequence is fixed by the C++ standard, unlike the
// library's distributions), so a seed gives the same readings everywhere.

#include <cstdint>
#include <random>

namespace kv6240::sim {

class LiveValues {
 public:
  explicit LiveValues(std::uint32_t seed);

  void step();

  // The uncalibrated reading in ppm, never negative.
  double ppm() const { return ppm_; }
  bool inEvent() const { return eventStep_ >= 0; }

  // Clean air in a room: the baseline wanders around this value.
  static constexpr double kBaselinePpm = 80.0;
  // Chance per step that a smoke event starts (about one a minute when the
  // tool polls once a second).
  static constexpr double kEventChance = 0.015;

 private:
  double uniform();   // [0, 1)
  double gaussian();  // mean 0, deviation 1

  std::mt19937 rng_;
  double baseline_ = kBaselinePpm;
  double ppm_ = kBaselinePpm;
  int eventStep_ = -1;  // -1 when no event runs
  int riseSteps_ = 0;
  int fallSteps_ = 0;
  double peakPpm_ = 0;
};

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#include "sim/live_values.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kv6240::sim {

LiveValues::LiveValues(std::uint32_t seed) : rng_(seed) { step(); }

double LiveValues::uniform() {
  return static_cast<double>(rng_()) / 4294967296.0;
}

double LiveValues::gaussian() {
  // Box-Muller; 1 - u keeps the logarithm away from 0.
  const double u = 1.0 - uniform();
  const double v = uniform();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

void LiveValues::step() {
  // The baseline is a random walk pulled back towards clean air, so it
  // wanders by tens of ppm but never runs away.
  baseline_ += 0.05 * (kBaselinePpm - baseline_) + 1.5 * gaussian();
  baseline_ = std::clamp(baseline_, 20.0, 250.0);

  if (eventStep_ < 0 && uniform() < kEventChance) {
    eventStep_ = 0;
    riseSteps_ = 3 + static_cast<int>(uniform() * 8.0);
    fallSteps_ = 15 + static_cast<int>(uniform() * 40.0);
    peakPpm_ = 600.0 + uniform() * 3800.0;
  }

  double smoke = 0;
  if (eventStep_ >= 0) {
    if (eventStep_ < riseSteps_) {
      smoke = peakPpm_ * (eventStep_ + 1) / riseSteps_;
    } else {
      const double left = 1.0 - static_cast<double>(eventStep_ - riseSteps_) / fallSteps_;
      smoke = peakPpm_ * left * left;
    }
    if (++eventStep_ >= riseSteps_ + fallSteps_) eventStep_ = -1;
  }

  // The noise grows a little with the reading, as a real cell's does.
  const double noise = gaussian() * (3.0 + 0.02 * smoke);
  ppm_ = std::max(0.0, baseline_ + smoke + noise);
}

}  // namespace kv6240::sim

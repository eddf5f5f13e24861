// SPDX-License-Identifier: MIT
#include "sim/sensor_line.h"

namespace kv6240::sim {

// Builds the sensors in the given order and passes each frame to the first that accepts it,
// skipping the unplugged one once its answers are used up.
SensorLine::SensorLine(const std::vector<std::uint8_t>& addresses, std::uint32_t seed) {
  sensors_.reserve(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    // Unsigned arithmetic: a seed near the top wraps round to 0.
    sensors_.emplace_back(addresses[i], seed + static_cast<std::uint32_t>(i));
  }
}

void SensorLine::unplug(std::uint8_t address, std::uint64_t after) {
  for (std::size_t i = 0; i < sensors_.size(); ++i) {
    if (sensors_[i].address() != address) continue;
    // The index is kept, not the address, so an address change does not plug the sensor back in.
    unplugged_ = i;
    answersLeft_ = after;
    return;
  }
}

std::optional<Bytes> SensorLine::handle(std::span<const std::uint8_t> frame) {
  for (std::size_t i = 0; i < sensors_.size(); ++i) {
    Sensor& sensor = sensors_[i];
    if (!sensor.accepts(frame)) continue;
    if (i == unplugged_) {
      // The search goes on, so a later sensor that accepts the frame can still answer.
      if (answersLeft_ == 0) continue;
      --answersLeft_;
    }
    return sensor.handle(frame);
  }
  return std::nullopt;
}

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#pragma once
// Several simulated sensors on one line, each with its own address,
// registers and live values. No I/O: one received frame in, the reply of the
// sensor that takes it out.
//
// Each frame is offered to the sensors in the order they were given; the
// first that takes it (its own address, or 250) handles it and the others
// never see it. So a frame to a goes to the sensor at a, and a frame to 250
// (the address query, the window's parameter writes) goes to the first
// sensor only: on a real line every sensor would act on it and answer at
// once, and the replies would collide into bytes no master can read. A line
// that answers from the first sensor keeps every reply readable and every
// other sensor's registers as they were. The same holds when an address
// change leaves two sensors at one address: the first of them answers.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/sensor.h"

namespace kv6240::sim {

class SensorLine {
 public:
  // One sensor for each address, in this order. The i-th (from 0) draws its
  // live values from seed + i, so that one sensor alone reads as it did
  // before there could be several, and sensors never share a sequence.
  SensorLine(const std::vector<std::uint8_t>& addresses, std::uint32_t seed);

  // The reply of the first sensor that takes the frame; nothing when none
  // does.
  std::optional<Bytes> handle(std::span<const std::uint8_t> frame);

  // The sensor at `address` answers `after` more frames, then none, as if
  // unplugged: it takes no frame from then on, not even one to 250.
  void unplug(std::uint8_t address, std::uint64_t after);

  std::size_t size() const { return sensors_.size(); }
  const Sensor& sensor(std::size_t index) const { return sensors_.at(index); }

 private:
  std::vector<Sensor> sensors_;
  std::optional<std::size_t> unplugged_;  // the sensor's index
  std::uint64_t answersLeft_ = 0;
};

}  // namespace kv6240::sim

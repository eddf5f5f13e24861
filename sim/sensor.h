// SPDX-License-Identifier: MIT
#pragma once
// The register model of a simulated KV6240 smoke sensor and its handling of
// Modbus RTU requests: one request frame in, the reply bytes out. No I/O.
//
// The parameters (their registers, slots, scaling and ranges), the function
// and exception codes and the checksum are the codec's; the sensor adds only
// what a sensor has of its own: its address, its factory settings and its
// live reading.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/modbus.h"
#include "protocol/parameters.h"
#include "protocol/request_frame.h"
#include "sim/live_values.h"

namespace kv6240::sim {

using Bytes = std::vector<std::uint8_t>;

struct FactorySetting {
  const char* key;  // a writable parameter of the codec's table
  double value;     // as the parameter means it: the scale 1.0, not 10000
};

// The full range of a 5000 ppm sensor, no scaling and no offset, the middle
// AD gain, and a 12-bit DA output from 400 (so that a reading of 0 ppm is
// told apart from a dead output) to 4095.
inline constexpr std::array<FactorySetting, kWritableCount> kFactorySettings{{
    {"range_max", 5000},
    {"scale", 1.0},
    {"offset", 0},
    {"ad_gain", 4},
    {"da_max", 4095},
    {"da_min", 400},
}};

// The register value a writable parameter holds when the sensor leaves the
// factory.
std::uint16_t FactoryRegisterValue(const Parameter& parameter);

// A Modbus exception reply: address, function | 0x80, code, checksum.
Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code);

// Every request the tool sends is one of these eight-byte frames.
inline constexpr std::size_t kRequestLength = std::tuple_size_v<RequestFrame>;

class Sensor {
 public:
  explicit Sensor(std::uint8_t address = 1, std::uint32_t seed = 1);

  // Handles one received frame. Nothing when the frame is dropped: wrong
  // checksum, too short, a function code with the exception flag (a reply,
  // not a request), or addressed to neither the sensor's address nor 250. Every accepted frame gets a reply, an exception reply at worst, and
  // advances the live values by one step before the reply is built.
  std::optional<Bytes> handle(std::span<const std::uint8_t> frame);

  // Whether handle() would accept this frame (checksum, exception flag and
  // address only).
  bool accepts(std::span<const std::uint8_t> frame) const;

  std::uint8_t address() const { return address_; }
  // The register value of a writable parameter, by its key ("range_max");
  // throws std::invalid_argument for a key that names none.
  std::uint16_t parameter(std::string_view key) const;
  // The register value of slot 0 to 7 as a block read returns it now.
  std::uint16_t slotValue(int slot) const;
  // The smoke reading after calibration (slot 0) and the DA output (slot 1).
  std::uint16_t smokePpm() const;
  std::uint16_t daOutput() const;

 private:
  Bytes handleRead(std::span<const std::uint8_t> frame, bool toAnswerAll);
  Bytes handleWrite(std::span<const std::uint8_t> frame);

  std::uint8_t address_;
  // By write index, as function 6 addresses them.
  std::array<std::uint16_t, kWritableCount> registers_{};
  LiveValues live_;
};

}  // namespace kv6240::sim

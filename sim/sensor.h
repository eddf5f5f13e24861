// SPDX-License-Identifier: MIT
#pragma once
// The register model of a simulated KV6240 smoke sensor and its handling of
// Modbus RTU requests: one request frame in, the reply bytes out. No I/O.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "sim/live_values.h"
#include "protocol/request_frame.h"

namespace kv6240::sim {

using Bytes = std::vector<std::uint8_t>;

enum class ExceptionCode : std::uint8_t {
  IllegalFunction = 0x01,
  IllegalDataAddress = 0x02,
  IllegalDataValue = 0x03,
};

// The six settable parameters, in write-index order (index i is slot i + 2).
enum ParameterIndex : int {
  kRangeMax = 0,     // ppm
  kRangeScale = 1,   // units of 1/10000
  kOffset = 2,       // 16-bit two's complement
  kAdGain = 3,
  kDaMax = 4,
  kDaMin = 5,
};
inline constexpr int kParameterCount = 6;
inline constexpr int kSlotCount = 8;

// Factory settings: the full range of a 5000 ppm sensor, no scaling and no
// offset, the middle AD gain, and a 12-bit DA output from 400 (so that a
// reading of 0 ppm is told apart from a dead output) to 4095.
inline constexpr std::array<std::uint16_t, kParameterCount> kDefaultParameters{
    5000, 10000, 0, 4, 4095, 400};

// Whether a raw register value is accepted for parameter `index`; the limits
// are those printed beside each box of the tool's window.
bool ParameterValueAllowed(int index, std::uint16_t value);

// A Modbus exception reply: address, function | 0x80, code, checksum.
Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code);

// Appends the Modbus checksum, low-order byte first.
void AppendCrc(Bytes& frame);

// Every request the tool sends is one of these eight-byte frames.
inline constexpr std::size_t kRequestLength = std::tuple_size_v<RequestFrame>;

class Sensor {
 public:
  explicit Sensor(std::uint8_t address = 1, std::uint32_t seed = 1);

  // Handles one received frame. Nothing when the frame is dropped: wrong
  // checksum, too short, or addressed to neither the sensor's address nor
  // 250. Every accepted frame gets a reply, an exception reply at worst, and
  // advances the live values by one step before the reply is built.
  std::optional<Bytes> handle(std::span<const std::uint8_t> frame);

  // Whether handle() would accept this frame (checksum and address only).
  bool accepts(std::span<const std::uint8_t> frame) const;

  std::uint8_t address() const { return address_; }
  std::uint16_t parameter(int index) const { return parameters_.at(static_cast<std::size_t>(index)); }
  // The register value of slot 0 to 7 as a block read returns it now.
  std::uint16_t slotValue(int slot) const;
  // The smoke reading after calibration (slot 0) and the DA output (slot 1).
  std::uint16_t smokePpm() const;
  std::uint16_t daOutput() const;

 private:
  Bytes handleRead(std::span<const std::uint8_t> frame, bool toBroadcast);
  Bytes handleWrite(std::span<const std::uint8_t> frame);

  std::uint8_t address_;
  std::array<std::uint16_t, kParameterCount> parameters_ = kDefaultParameters;
  LiveValues live_;
};

}  // namespace kv6240::sim

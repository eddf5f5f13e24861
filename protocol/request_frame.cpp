// SPDX-License-Identifier: MIT
#include "protocol/request_frame.h"

#include <cmath>

#include "protocol/crc16.h"
#include "protocol/modbus.h"
#include "protocol/numeric_text.h"
#include "protocol/parameters.h"

namespace kv6240 {

namespace {

// Fills the checksum into bytes 6 and 7: HiByte (the low-order byte) first.
RequestFrame Sealed(RequestFrame frame) {
  SealCrc16(frame);
  return frame;
}

}  // namespace

RequestFrame Readdressed(RequestFrame frame, std::uint8_t address) {
  frame[0] = address;
  return Sealed(frame);
}

Request BuildBlockRead(std::uint8_t address, std::uint8_t function, std::uint8_t start,
                       std::uint8_t count) {
  Request r;
  r.frame = Sealed({address, function, 0, start, 0, count, 0, 0});
  r.kind = PendingKind::BlockRead;
  // Address, function, byte count, two bytes a register, two checksum bytes.
  r.threshold = static_cast<std::int16_t>(5 + 2 * r.frame[5]);
  return r;
}

Request BuildAddressQuery() {
  return Request{Sealed({kAnswerAllAddress, kReadHoldingRegisters, 0, 0, 0, 1, 0, 0}), PendingKind::DeviceAddress,
                 kShortReplyThreshold};
}

Request BuildAddressChange(std::uint8_t oldAddress, std::uint8_t newAddress) {
  return Request{Sealed({oldAddress, kWriteSingleRegister, kAddressRegister >> 8, kAddressRegister & 0xFF, 0,
                         newAddress, 0, 0}),
                 PendingKind::AddressChange, kShortReplyThreshold};
}

std::optional<std::uint16_t> EncodeParameterValue(std::int16_t index, float value) {
  const Parameter* parameter = WritableParameter(index);
  if (parameter == nullptr || !std::isfinite(value)) return std::nullopt;
  // Every step in single precision, as the sensor's firmware expects the
  // rounding to fall.
  float v = value;
  for (int d = 0; d < parameter->decimals; ++d) v = v * 10.0f;  // the scale goes in units of 1/10000
  if (v < 0.0f) v = v + 65536.0f;    // negative values as 16-bit two's complement
  const double n = RoundHalfEven(static_cast<double>(v));
  if (!(n >= 0.0 && n <= 65535.0)) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

std::optional<Request> BuildParameterWrite(std::int16_t index, float value) {
  const auto encoded = EncodeParameterValue(index, value);
  if (!encoded) return std::nullopt;
  const auto reg = static_cast<std::uint16_t>(kParameterRegisterBase + 2 * index);
  return Request{Sealed({kAnswerAllAddress, kWriteSingleRegister, static_cast<std::uint8_t>(reg >> 8),
                         static_cast<std::uint8_t>(reg & 0xFF),
                         static_cast<std::uint8_t>(*encoded >> 8),
                         static_cast<std::uint8_t>(*encoded & 0xFF), 0, 0}),
                 PendingKind::DeviceAddress, kShortReplyThreshold};
}

}  // namespace kv6240

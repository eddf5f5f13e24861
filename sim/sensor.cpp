// SPDX-License-Identifier: MIT
#include "sim/sensor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "protocol/crc16.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

namespace kv6240::sim {

namespace {

constexpr std::uint8_t kReadHoldingRegisters = 0x03;
constexpr std::uint8_t kWriteSingleRegister = 0x06;
// Modbus allows 1 to 125 registers in one read; a count outside that is an
// illegal value, a count inside it that runs past the registers an illegal
// address.
constexpr std::uint16_t kMaxReadCount = 125;

std::uint16_t Word(std::span<const std::uint8_t> frame, std::size_t at) {
  return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

void AppendWord(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::int32_t Signed16(std::uint16_t value) {
  return value >= 0x8000 ? static_cast<std::int32_t>(value) - 0x10000 : value;
}

Bytes Exception(std::uint8_t address, std::uint8_t function, ExceptionCode code) {
  return ExceptionReply(address, function, static_cast<std::uint8_t>(code));
}

}  // namespace

bool ParameterValueAllowed(int index, std::uint16_t value) {
  switch (index) {
    case kRangeMax: return value >= 2000 && value <= 10000;
    case kRangeScale: return value >= 2000 && value <= 50000;  // 0.2000 to 5.0000
    case kOffset: {
      const std::int32_t offset = Signed16(value);
      return offset >= -1000 && offset <= 1000;
    }
    case kAdGain: return value == 1 || value == 2 || value == 4 || value == 8;
    case kDaMax: return value >= 3000 && value <= 4095;
    case kDaMin: return value >= 400 && value <= 2000;
    default: return false;
  }
}

void AppendCrc(Bytes& frame) {
  frame.resize(frame.size() + 2);
  SealCrc16(frame);
}

Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
  Bytes reply{address, static_cast<std::uint8_t>(function | 0x80), code};
  AppendCrc(reply);
  return reply;
}

Sensor::Sensor(std::uint8_t address, std::uint32_t seed) : address_(address), live_(seed) {}

bool Sensor::accepts(std::span<const std::uint8_t> frame) const {
  // Four bytes is the shortest Modbus frame: address, function, checksum.
  if (frame.size() < 4 || !Crc16Matches(frame)) return false;
  return frame[0] == address_ || frame[0] == kAnswerAllAddress;
}

std::uint16_t Sensor::smokePpm() const {
  // Scale and offset calibrate the cell's raw reading; the output saturates
  // at the range maximum as the sensor's does.
  const double scaled = live_.ppm() * parameters_[kRangeScale] / 10000.0 +
                        Signed16(parameters_[kOffset]);
  const double capped = std::clamp(std::round(scaled), 0.0,
                                    static_cast<double>(parameters_[kRangeMax]));
  return static_cast<std::uint16_t>(capped);
}

std::uint16_t Sensor::daOutput() const {
  // The DA output spans DA minimum to DA maximum over 0 ppm to the range
  // maximum.
  const double range = parameters_[kRangeMax];
  const double low = parameters_[kDaMin];
  const double high = parameters_[kDaMax];
  const double fraction = std::min<double>(smokePpm(), range) / range;
  return static_cast<std::uint16_t>(std::lround(low + (high - low) * fraction));
}

std::uint16_t Sensor::slotValue(int slot) const {
  switch (slot) {
    case 0: return smokePpm();
    case 1: return daOutput();
    default: return parameters_.at(static_cast<std::size_t>(slot - 2));
  }
}

std::optional<Bytes> Sensor::handle(std::span<const std::uint8_t> frame) {
  if (!accepts(frame)) return std::nullopt;
  live_.step();

  const std::uint8_t function = frame[1];
  const bool toBroadcast = frame[0] == kAnswerAllAddress;
  if ((function == kReadHoldingRegisters || function == kWriteSingleRegister) &&
      frame.size() != kRequestLength) {
    return Exception(address_, function, ExceptionCode::IllegalDataValue);
  }
  switch (function) {
    case kReadHoldingRegisters: return handleRead(frame, toBroadcast);
    case kWriteSingleRegister: return handleWrite(frame);
    default: return Exception(address_, function, ExceptionCode::IllegalFunction);
  }
}

Bytes Sensor::handleRead(std::span<const std::uint8_t> frame, bool toBroadcast) {
  const std::uint16_t start = Word(frame, 2);
  const std::uint16_t count = Word(frame, 4);

  // The address query: one register from 0 at address 250. The sensor
  // answers it from its own address, and the register holds that address
  // too, so the tool finds it in the first byte (and a generic master in the
  // register).
  if (toBroadcast && start == 0 && count == 1) {
    Bytes reply{address_, kReadHoldingRegisters, 2};
    AppendWord(reply, address_);
    AppendCrc(reply);
    return reply;
  }

  if (count == 0 || count > kMaxReadCount) {
    return Exception(address_, kReadHoldingRegisters, ExceptionCode::IllegalDataValue);
  }
  // The registers are laid out as the tool reads them: start address a
  // begins at slot (a - 1) * 2, and 0 at slot 0 like 1.
  const double firstSlot = SlotOffset(std::to_string(start));
  if (firstSlot < 0 || firstSlot + count > kSlotCount) {
    return Exception(address_, kReadHoldingRegisters, ExceptionCode::IllegalDataAddress);
  }
  const int first = static_cast<int>(firstSlot);

  Bytes reply{address_, kReadHoldingRegisters, static_cast<std::uint8_t>(2 * count)};
  for (int slot = first; slot < first + count; ++slot) AppendWord(reply, slotValue(slot));
  AppendCrc(reply);
  return reply;
}

Bytes Sensor::handleWrite(std::span<const std::uint8_t> frame) {
  const std::uint16_t reg = Word(frame, 2);
  const std::uint16_t value = Word(frame, 4);

  if (reg == kAddressRegister) {
    if (value < 1 || value > kAnswerAllAddress) {
      return Exception(address_, kWriteSingleRegister, ExceptionCode::IllegalDataValue);
    }
    // The tool takes the new address from the fourth byte of the reply, so
    // the sensor does not echo the request (whose fourth byte is the low
    // byte of the register, 00): it answers from the old address with
    //   old, 06, 0B, new, 00, new, checksum
    // eight bytes like an echo, the new address in bytes 3 and 5.
    const std::uint8_t oldAddress = address_;
    address_ = static_cast<std::uint8_t>(value);
    Bytes reply{oldAddress, kWriteSingleRegister, static_cast<std::uint8_t>(kAddressRegister >> 8),
                address_, 0, address_};
    AppendCrc(reply);
    return reply;
  }

  const int offset = reg - kParameterRegisterBase;
  if (offset < 0 || offset >= 2 * kParameterCount || offset % 2 != 0) {
    return Exception(address_, kWriteSingleRegister, ExceptionCode::IllegalDataAddress);
  }
  const int index = offset / 2;
  if (!ParameterValueAllowed(index, value)) {
    return Exception(address_, kWriteSingleRegister, ExceptionCode::IllegalDataValue);
  }
  parameters_[static_cast<std::size_t>(index)] = value;
  // A write is answered with the echo of the request.
  return Bytes(frame.begin(), frame.end());
}

}  // namespace kv6240::sim

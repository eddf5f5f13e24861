// SPDX-License-Identifier: MIT
#include "sim/sensor.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "protocol/crc16.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

namespace kv6240::sim {

namespace {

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

// The frame with room for its checksum at the end, sealed in by the codec.
Bytes Sealed(Bytes frame) {
  frame.resize(frame.size() + 2);
  SealCrc16(frame);
  return frame;
}

Bytes Exception(std::uint8_t address, std::uint8_t function, ExceptionCode code) {
  return ExceptionReply(address, function, static_cast<std::uint8_t>(code));
}

const Parameter& Writable(std::string_view key) {
  const Parameter* parameter = FindParameter(key);
  if (parameter == nullptr || !parameter->writable()) {
    throw std::invalid_argument("no writable parameter \"" + std::string(key) + "\"");
  }
  return *parameter;
}

// The parameter that function 6 sets at `reg`, or nothing.
const Parameter* WrittenAt(std::uint16_t reg) {
  for (const Parameter& p : kParameters) {
    if (p.writable() && p.writeRegister() == reg) return &p;
  }
  return nullptr;
}

}  // namespace

std::uint16_t FactoryRegisterValue(const Parameter& parameter) {
  for (const FactorySetting& setting : kFactorySettings) {
    if (std::string_view(setting.key) == parameter.key) {
      if (const auto value = RegisterValue(parameter, setting.value)) return *value;
    }
  }
  throw std::invalid_argument("no factory setting for \"" + std::string(parameter.key) + "\"");
}

Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
  return Sealed({address, static_cast<std::uint8_t>(function | kExceptionFlag), code});
}

Sensor::Sensor(std::uint8_t address, std::uint32_t seed) : address_(address), live_(seed) {
  for (int i = 0; i < kWritableCount; ++i) {
    registers_[static_cast<std::size_t>(i)] = FactoryRegisterValue(*WritableParameter(i));
  }
}

bool Sensor::accepts(std::span<const std::uint8_t> frame) const {
  // Four bytes is the shortest Modbus frame: address, function, checksum.
  if (frame.size() < 4 || !Crc16Matches(frame)) return false;
  // A function code with the exception flag is a reply (another device's
  // exception heard on the shared line), which no device answers.
  if (frame[1] & kExceptionFlag) return false;
  return frame[0] == address_ || frame[0] == kAnswerAllAddress;
}

std::uint16_t Sensor::parameter(std::string_view key) const {
  return registers_[static_cast<std::size_t>(Writable(key).writeIndex)];
}

std::uint16_t Sensor::smokePpm() const {
  // Scale and offset calibrate the cell's raw reading; the output saturates
  // at the range maximum as the sensor's does.
  const Parameter& scale = Writable("scale");
  const double scaled = live_.ppm() * parameter("scale") / std::pow(10.0, scale.decimals) +
                        RealValue(Writable("offset"), parameter("offset"));
  const double capped = std::clamp(std::round(scaled), 0.0,
                                    static_cast<double>(parameter("range_max")));
  return static_cast<std::uint16_t>(capped);
}

std::uint16_t Sensor::daOutput() const {
  // The DA output spans DA minimum to DA maximum over 0 ppm to the range
  // maximum.
  const double range = parameter("range_max");
  const double low = parameter("da_min");
  const double high = parameter("da_max");
  const double fraction = std::min<double>(smokePpm(), range) / range;
  return static_cast<std::uint16_t>(std::lround(low + (high - low) * fraction));
}

std::uint16_t Sensor::slotValue(int slot) const {
  const Parameter& p = kParameters.at(static_cast<std::size_t>(slot));
  if (p.writable()) return registers_[static_cast<std::size_t>(p.writeIndex)];
  return std::string_view(p.key) == "smoke" ? smokePpm() : daOutput();
}

std::optional<Bytes> Sensor::handle(std::span<const std::uint8_t> frame) {
  if (!accepts(frame)) return std::nullopt;
  live_.step();

  const std::uint8_t function = frame[1];
  const bool toAnswerAll = frame[0] == kAnswerAllAddress;
  if ((function == kReadHoldingRegisters || function == kWriteSingleRegister) &&
      frame.size() != kRequestLength) {
    return Exception(address_, function, ExceptionCode::IllegalDataValue);
  }
  switch (function) {
    case kReadHoldingRegisters: return handleRead(frame, toAnswerAll);
    case kWriteSingleRegister: return handleWrite(frame);
    default: return Exception(address_, function, ExceptionCode::IllegalFunction);
  }
}

Bytes Sensor::handleRead(std::span<const std::uint8_t> frame, bool toAnswerAll) {
  const std::uint16_t start = Word(frame, 2);
  const std::uint16_t count = Word(frame, 4);

  // The address query: one register from 0 at address 250. The sensor
  // answers it from its own address, and the register holds that address
  // too, so the tool finds it in the first byte (and a generic master in the
  // register).
  if (toAnswerAll && start == 0 && count == 1) {
    Bytes reply{address_, kReadHoldingRegisters, 2};
    AppendWord(reply, address_);
    return Sealed(std::move(reply));
  }

  if (count == 0 || count > kMaxReadCount) {
    return Exception(address_, kReadHoldingRegisters, ExceptionCode::IllegalDataValue);
  }
  // The registers are laid out as the tool reads them: start address a
  // begins at slot (a - 1) * 2, and 0 at slot 0 like 1.
  const double firstSlot = SlotOffset(std::to_string(start));
  if (firstSlot < 0 || firstSlot + count > kParameterCount) {
    return Exception(address_, kReadHoldingRegisters, ExceptionCode::IllegalDataAddress);
  }
  const int first = static_cast<int>(firstSlot);

  Bytes reply{address_, kReadHoldingRegisters, static_cast<std::uint8_t>(2 * count)};
  for (int slot = first; slot < first + count; ++slot) AppendWord(reply, slotValue(slot));
  return Sealed(std::move(reply));
}

Bytes Sensor::handleWrite(std::span<const std::uint8_t> frame) {
  const std::uint16_t reg = Word(frame, 2);
  const std::uint16_t value = Word(frame, 4);

  if (reg == kAddressRegister) {
    if (value < 1 || value > kHighestSettableAddress) {
      return Exception(address_, kWriteSingleRegister, ExceptionCode::IllegalDataValue);
    }
    // The tool takes the new address from the fourth byte of the reply, so
    // the sensor does not echo the request (whose fourth byte is the low
    // byte of the register, 00): it answers from the old address with
    //   old, 06, 0B, new, 00, new, checksum
    // eight bytes like an echo, the new address in bytes 3 and 5.
    const std::uint8_t oldAddress = address_;
    address_ = static_cast<std::uint8_t>(value);
    return Sealed({oldAddress, kWriteSingleRegister, static_cast<std::uint8_t>(kAddressRegister >> 8),
                   address_, 0, address_});
  }

  const Parameter* written = WrittenAt(reg);
  if (written == nullptr) {
    return Exception(address_, kWriteSingleRegister, ExceptionCode::IllegalDataAddress);
  }
  if (!RegisterValueAllowed(*written, value)) {
    return Exception(address_, kWriteSingleRegister, ExceptionCode::IllegalDataValue);
  }
  registers_[static_cast<std::size_t>(written->writeIndex)] = value;
  // A write is answered with the echo of the request.
  return Bytes(frame.begin(), frame.end());
}

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#pragma once
// The Modbus vocabulary the sensors speak: function codes, the exception
// flag and exception codes with their standard names.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv6240 {

inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
// Never sent by the tool; their frames carry a byte count in byte 6 and so
// have a length of their own, which a reader of the line must know.
inline constexpr std::uint8_t kWriteMultipleCoils = 0x0F;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;

// An exception reply carries the request's function code with this bit set,
// then one exception code: address, function | 0x80, code, checksum.
inline constexpr std::uint8_t kExceptionFlag = 0x80;
inline constexpr std::size_t kExceptionReplyLength = 5;

enum class ExceptionCode : std::uint8_t {
  IllegalFunction = 0x01,
  IllegalDataAddress = 0x02,
  IllegalDataValue = 0x03,
  ServerDeviceFailure = 0x04,
  Acknowledge = 0x05,
  ServerDeviceBusy = 0x06,
  MemoryParityError = 0x08,
  GatewayPathUnavailable = 0x0A,
  GatewayTargetNoResponse = 0x0B,
};

// The standard name of an exception code ("illegal data address"), or
// "unknown exception code".
std::string_view ExceptionName(std::uint8_t code);

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "protocol/modbus.h"

namespace kv6240 {

// Maps the code byte of an exception reply to a fixed text by a switch over the enumerators; the
// returned view refers to a string literal, so it stays valid for the whole run.
std::string_view ExceptionName(std::uint8_t code) {
  switch (static_cast<ExceptionCode>(code)) {
    case ExceptionCode::IllegalFunction: return "illegal function";
    case ExceptionCode::IllegalDataAddress: return "illegal data address";
    case ExceptionCode::IllegalDataValue: return "illegal data value";
    case ExceptionCode::ServerDeviceFailure: return "server device failure";
    case ExceptionCode::Acknowledge: return "acknowledge";
    case ExceptionCode::ServerDeviceBusy: return "server device busy";
    case ExceptionCode::MemoryParityError: return "memory parity error";
    case ExceptionCode::GatewayPathUnavailable: return "gateway path unavailable";
    case ExceptionCode::GatewayTargetNoResponse: return "gateway target device failed to respond";
  }
  // Codes without an enumerator, such as 0x07, match no case and end here.
  return "unknown exception code";
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "cli/cli_error.h"

namespace kv6240::cli {

int ExitCode(Cause cause) {
  switch (cause) {
    case Cause::Ok:
      return 0;
    case Cause::Usage:
    case Cause::BadFile:
      return 2;
    default:
      return 1;
  }
}

std::string_view CauseName(Cause cause) {
  switch (cause) {
    case Cause::Ok: return "ok";
    case Cause::Usage: return "usage";
    case Cause::BadFile: return "bad-file";
    case Cause::Port: return "port";
    case Cause::Serial: return "serial";
    case Cause::Timeout: return "timeout";
    case Cause::BadCrc: return "crc";
    case Cause::WrongAddress: return "wrong-address";
    case Cause::WrongFunction: return "wrong-function";
    case Cause::ShortFrame: return "short-frame";
    case Cause::BadByteCount: return "bad-byte-count";
    case Cause::Exception: return "exception";
    case Cause::Mismatch: return "mismatch";
  }
  return "unknown";
}

std::string_view ExceptionMeaning(std::uint8_t code) {
  switch (code) {
    case 0x01: return "illegal function";
    case 0x02: return "illegal data address";
    case 0x03: return "illegal data value";
    case 0x04: return "server device failure";
    case 0x05: return "acknowledge";
    case 0x06: return "server device busy";
    case 0x08: return "memory parity error";
    case 0x0A: return "gateway path unavailable";
    case 0x0B: return "gateway target device failed to respond";
    default: return "unknown exception code";
  }
}

}  // namespace kv6240::cli

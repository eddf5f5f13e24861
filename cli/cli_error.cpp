// SPDX-License-Identifier: MIT
#include "cli/cli_error.h"

#include <utility>

namespace kv6240::cli {

int ExitCode(Cause cause) {
  switch (cause) {
    case Cause::Ok:
      return 0;
    case Cause::Usage:
    case Cause::BadFile:
    case Cause::AddressInUse:
      return 2;
    case Cause::Output:
      return 3;
    case Cause::Broker:
      return 4;
    case Cause::BrokerRefused:
      return 5;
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
    case Cause::Output: return "output";
    case Cause::AddressInUse: return "address-in-use";
    case Cause::Broker: return "broker";
    case Cause::BrokerRefused: return "broker-refused";
  }
  return "unknown";
}

Cause CauseOf(ReplyFault fault) {
  switch (fault) {
    case ReplyFault::None: return Cause::Ok;
    case ReplyFault::NoReply: return Cause::Timeout;
    case ReplyFault::BadCrc: return Cause::BadCrc;
    case ReplyFault::WrongAddress: return Cause::WrongAddress;
    case ReplyFault::WrongFunction: return Cause::WrongFunction;
    case ReplyFault::CutShort: return Cause::ShortFrame;
    case ReplyFault::WrongByteCount: return Cause::BadByteCount;
    case ReplyFault::Exception: return Cause::Exception;
    case ReplyFault::Mismatch: return Cause::Mismatch;
  }
  return Cause::Mismatch;
}

Verdict Judge(const Expectation& expected, std::span<const std::uint8_t> received) {
  ReplyVerdict v = kv6240::VerifyReply(expected, received);
  return Verdict{CauseOf(v.fault), v.exceptionCode, std::move(v.detail), v.frameLength};
}

bool WorthRetrying(Cause cause) {
  return cause == Cause::Timeout || cause == Cause::BadCrc || cause == Cause::ShortFrame;
}

}  // namespace kv6240::cli

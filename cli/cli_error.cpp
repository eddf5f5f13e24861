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
  if (static_cast<std::size_t>(cause) < kReplyFaultCount) return ReplyFaultName(static_cast<ReplyFault>(cause));
  switch (cause) {
    case Cause::Usage: return "usage";
    case Cause::BadFile: return "bad-file";
    case Cause::Port: return "port";
    case Cause::Serial: return "serial";
    case Cause::Output: return "output";
    case Cause::AddressInUse: return "address-in-use";
    case Cause::Broker: return "broker";
    case Cause::BrokerRefused: return "broker-refused";
    default: break;
  }
  return "unknown";
}

// Every reply fault has its cause, and the command line's own come after.
static_assert(static_cast<std::size_t>(Cause::Mismatch) + 1 == kReplyFaultCount);

Cause CauseOf(ReplyFault fault) { return static_cast<Cause>(fault); }

Verdict Judge(const Expectation& expected, std::span<const std::uint8_t> received) {
  ReplyVerdict v = kv6240::VerifyReply(expected, received);
  return Verdict{CauseOf(v.fault), v.exceptionCode, std::move(v.detail), v.frameLength};
}

bool WorthRetrying(Cause cause) {
  return cause == Cause::Timeout || cause == Cause::BadCrc || cause == Cause::ShortFrame;
}

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// Why a kv6240ctl command failed, and the exit code each cause gives.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/reply_check.h"

namespace kv6240::cli {

// What a reply was found to be, as the reply faults of protocol/ name it
// (the same values and keys), then the command line's own causes.
enum class Cause : std::uint8_t {
  Ok = static_cast<std::uint8_t>(ReplyFault::None),
  Timeout = static_cast<std::uint8_t>(ReplyFault::NoReply),
  BadCrc = static_cast<std::uint8_t>(ReplyFault::BadCrc),
  WrongAddress = static_cast<std::uint8_t>(ReplyFault::WrongAddress),
  WrongFunction = static_cast<std::uint8_t>(ReplyFault::WrongFunction),
  ShortFrame = static_cast<std::uint8_t>(ReplyFault::CutShort),
  BadByteCount = static_cast<std::uint8_t>(ReplyFault::WrongByteCount),
  Exception = static_cast<std::uint8_t>(ReplyFault::Exception),
  // Also a read-back that differs from what was written.
  Mismatch = static_cast<std::uint8_t>(ReplyFault::Mismatch),

  Usage = kReplyFaultCount,  // the command line is wrong; nothing was sent
  BadFile,        // a parameter file that cannot be read or is invalid; nothing was sent
  Port,           // the port could not be opened
  Serial,         // the port failed while in use (write refused, device gone)
  Output,         // standard output or the saved file could not be written
  AddressInUse,   // set-address: something answers at the new address; nothing was changed
  Broker,         // monitor --mqtt: the broker could not be reached, or readings did not reach it
  BrokerRefused,  // monitor --mqtt: the broker refused the credentials, the TLS handshake or a topic
};

inline constexpr std::size_t kCauseCount = static_cast<std::size_t>(Cause::BrokerRefused) + 1;

// 0 success, 1 anything the device or the line did, 2 refused before
// anything was changed (bad input), 3 the output could not be written,
// 4 the MQTT broker (away, or readings not delivered), 5 the broker refused
// us (credentials, TLS, ACL): trying again cannot help.
int ExitCode(Cause cause);

// A short, stable name for summaries and machine-readable output
// ("timeout", "crc", "wrong-address", ...): a reply fault's key, or the
// command line's own.
std::string_view CauseName(Cause cause);

// The cause a reply fault is reported under.
Cause CauseOf(ReplyFault fault);

struct Verdict {
  Cause cause = Cause::Ok;
  std::uint8_t exceptionCode = 0;  // for Cause::Exception
  std::string detail;              // one line, for the operator
  std::size_t frameLength = 0;     // bytes of the frame judged; the rest is trailing
};

// The codec's verdict on received bytes, under the command line's causes.
Verdict Judge(const Expectation& expected, std::span<const std::uint8_t> received);

// Whether a failure is worth sending the request again: a reply lost or
// garbled on the line, not one the device chose to send.
bool WorthRetrying(Cause cause);

}  // namespace kv6240::cli

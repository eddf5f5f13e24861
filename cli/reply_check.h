// SPDX-License-Identifier: MIT
#pragma once
// What a reply must look like, and whether the bytes that came back are it.
//
// The window takes whatever arrives; a script must not. Every reply is
// checked for its checksum, the device address, the function code and its
// length before a value of it is used.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

// A Modbus exception reply: address, function | 0x80, code, checksum.
inline constexpr std::size_t kExceptionReplyLength = 5;

struct Expectation {
  enum class Body : std::uint8_t {
    Registers,  // function 3: byte count 2 * count, then the registers
    Echo,       // function 6: the request's bytes 1 to 5 again
    // The address change: register 0x0B00 again, and either the plain echo
    // or, as the sensor sends it, the new address in byte 3 (where the
    // window reads it) instead of the register's low byte.
    AddressChange,
  };

  RequestFrame request{};
  Body body = Body::Registers;
  // The devices whose reply is accepted; empty accepts any address (the
  // address query, whose reply names the device).
  std::vector<std::uint8_t> addresses;
  std::size_t length = 0;  // bytes of the normal reply
};

// The reply to a block read: from the addressed device, 5 + 2 * count bytes.
Expectation ExpectRegisters(const RequestFrame& request);

// The reply to the address query: one register from whichever device is
// attached; its first byte is that device's address.
Expectation ExpectAddressReply(const RequestFrame& request);

// The echo of a function-6 write from one of `addresses`.
Expectation ExpectEcho(const RequestFrame& request, std::vector<std::uint8_t> addresses);

// The reply to an address change, from the old or the new address.
Expectation ExpectAddressChangeReply(const RequestFrame& request);

// True once the bytes hold a whole frame: the normal reply's length, or the
// five bytes of an exception reply, which ends the wait at once.
bool ReplyComplete(const Expectation& expected, std::span<const std::uint8_t> received);

struct Verdict {
  Cause cause = Cause::Ok;
  std::uint8_t exceptionCode = 0;  // for Cause::Exception
  std::string detail;              // one line, for the operator
  std::size_t frameLength = 0;     // bytes of the frame judged; the rest is trailing
};

// Judges received bytes against the expectation. Bytes after the frame are
// not part of it and are ignored. The checksum is judged first, so a garbled
// frame is reported as such rather than as coming from another device.
Verdict VerifyReply(const Expectation& expected, std::span<const std::uint8_t> received);

// Whether a failure is worth sending the request again: a reply lost or
// garbled on the line, not one the device chose to send.
bool WorthRetrying(Cause cause);

}  // namespace kv6240::cli

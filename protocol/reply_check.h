// SPDX-License-Identifier: MIT
#pragma once
// What a reply must look like, and whether the bytes that came back are it.
//
// A reply is whole when it has the length the request's normal reply has
// (or the five bytes of an exception reply), and verified when its checksum
// is right and its address, function code and length (the byte count of a
// read, the echoed register and value of a write) are what the request
// expects. No value of a reply is used before both hold.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/request_frame.h"

namespace kv6240 {

// Why a reply was not the one expected: the one list of reply faults. The
// window's display, the line monitor (FrameVerdict) and the command line
// (Cause) name the same faults by these values and keys, and add only what
// is theirs.
enum class ReplyFault : std::uint8_t {
  None = 0,        // whole and verified
  NoReply,         // nothing came back
  BadCrc,          // a whole frame with a wrong checksum
  WrongAddress,    // from another device than the one asked
  WrongFunction,   // another function code than the request's
  CutShort,        // fewer bytes than the reply needs
  WrongByteCount,  // a read reply announcing another number of data bytes
  Exception,       // the device answered with a Modbus exception
  Mismatch,        // an echo that differs from what was written
};

inline constexpr std::size_t kReplyFaultCount = static_cast<std::size_t>(ReplyFault::Mismatch) + 1;

// A short, stable name ("crc", "wrong-address", "exception", ...) for
// summaries, logs and machine-readable output: the one table of these keys,
// which the command line's causes and the monitor's verdicts use as well.
std::string_view ReplyFaultName(ReplyFault fault);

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
  // The devices whose reply is accepted; empty accepts any address. A
  // request to the answer-all address 250 is answered from the sensor's own
  // address, so any single address is right for it.
  std::vector<std::uint8_t> addresses;
  std::size_t length = 0;  // bytes of the normal reply
};

// The reply to a block read: from the addressed device (any, for 250), 5 +
// 2 * count bytes.
Expectation ExpectRegisters(const RequestFrame& request);

// The reply to the address query: one register from whichever device is
// attached; its first byte is that device's address.
Expectation ExpectAddressReply(const RequestFrame& request);

// The echo of a function-6 write from one of `addresses`.
Expectation ExpectEcho(const RequestFrame& request, std::vector<std::uint8_t> addresses);

// The reply to an address change, from the old or the new address.
Expectation ExpectAddressChangeReply(const RequestFrame& request);

// What the reply to a request the tool built must look like, by its kind: a
// block read, the address change, and the address query and the parameter
// write (both PendingKind::DeviceAddress) told apart by their function code.
Expectation ExpectReplyTo(const Request& request);

struct ReplyVerdict {
  ReplyFault fault = ReplyFault::None;
  std::uint8_t exceptionCode = 0;  // for ReplyFault::Exception
  std::string detail;              // one line, for the operator
  std::size_t frameLength = 0;     // bytes of the frame judged; the rest is trailing
};

// Judges received bytes against the expectation. Bytes after the frame are
// not part of it and are ignored. The checksum is judged first, so a garbled
// frame is reported as such rather than as coming from another device.
ReplyVerdict VerifyReply(const Expectation& expected, std::span<const std::uint8_t> received);

}  // namespace kv6240

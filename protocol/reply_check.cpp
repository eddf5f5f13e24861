// SPDX-License-Identifier: MIT
#include "protocol/reply_check.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "protocol/crc16.h"
#include "protocol/hex_text.h"
#include "protocol/modbus.h"

namespace kv6240 {

namespace {

bool IsAccepted(const Expectation& expected, std::uint8_t address) {
  if (expected.addresses.empty()) return true;
  for (std::uint8_t a : expected.addresses) {
    if (a == address) return true;
  }
  return false;
}

// Called only after IsAccepted has returned false, so the list is never empty here. Addresses 1
// and 7 give "1 or 7".
std::string AcceptedText(const Expectation& expected) {
  std::string text;
  for (std::size_t i = 0; i < expected.addresses.size(); ++i) {
    if (i > 0) text += " or ";
    text += std::to_string(expected.addresses[i]);
  }
  return text;
}

ReplyVerdict Failed(ReplyFault cause, std::string detail, std::size_t frameLength) {
  return ReplyVerdict{cause, 0, std::move(detail), frameLength};
}

}  // namespace

// The length is five fixed bytes (address, function, byte count, two for the checksum) plus two a
// register: a count of 8 gives 21. Only the low count byte, request[5], is read, so the high one
// must be 0, as BuildBlockRead leaves it.
Expectation ExpectRegisters(const RequestFrame& request) {
  Expectation e;
  e.request = request;
  e.body = Expectation::Body::Registers;
  if (request[0] != kAnswerAllAddress) e.addresses = {request[0]};
  e.length = 5 + 2 * std::size_t{request[5]};
  return e;
}

Expectation ExpectAddressReply(const RequestFrame& request) {
  Expectation e = ExpectRegisters(request);
  // Drops the address even when the request went to a single device, because the reply's first
  // byte is the answer being sought.
  e.addresses.clear();
  return e;
}

Expectation ExpectEcho(const RequestFrame& request, std::vector<std::uint8_t> addresses) {
  Expectation e;
  e.request = request;
  e.body = Expectation::Body::Echo;
  e.addresses = std::move(addresses);
  e.length = request.size();
  return e;
}

// Both addresses are accepted, since the sensor may answer before or after it takes the new one. A
// change from 1 to 7 accepts 1 and 7. The length stays that of the echo, eight bytes; only the
// comparison of the body differs.
Expectation ExpectAddressChangeReply(const RequestFrame& request) {
  Expectation e = ExpectEcho(request, {request[0], request[5]});
  e.body = Expectation::Body::AddressChange;
  return e;
}

Expectation ExpectReplyTo(const Request& request) {
  switch (request.kind) {
    case PendingKind::BlockRead:
      return ExpectRegisters(request.frame);
    case PendingKind::AddressChange:
      return ExpectAddressChangeReply(request.frame);
    case PendingKind::DeviceAddress:
      if (request.frame[1] == kWriteSingleRegister) {
        std::vector<std::uint8_t> from;
        // A write readdressed to one sensor must be answered by that sensor; one sent to 250
        // leaves the list empty.
        if (request.frame[0] != kAnswerAllAddress) from = {request.frame[0]};
        return ExpectEcho(request.frame, std::move(from));
      }
      return ExpectAddressReply(request.frame);
    case PendingKind::None:
      break;
  }
  return ExpectRegisters(request.frame);
}

std::string_view ReplyFaultName(ReplyFault fault) {
  switch (fault) {
    case ReplyFault::None: return "ok";
    case ReplyFault::NoReply: return "timeout";
    case ReplyFault::BadCrc: return "crc";
    case ReplyFault::WrongAddress: return "wrong-address";
    case ReplyFault::WrongFunction: return "wrong-function";
    case ReplyFault::CutShort: return "short-frame";
    case ReplyFault::WrongByteCount: return "bad-byte-count";
    case ReplyFault::Exception: return "exception";
    case ReplyFault::Mismatch: return "mismatch";
  }
  // Reached only by a value outside the enumerators. With no default label above, compilers can
  // warn when a new fault lacks a name.
  return "unknown";
}

ReplyVerdict VerifyReply(const Expectation& expected, std::span<const std::uint8_t> received) {
  if (received.empty()) return Failed(ReplyFault::NoReply, "no reply", 0);

  const std::uint8_t function = expected.request[1];
  // Tested before the length, because an exception reply is shorter than a normal one and would
  // otherwise count as cut short. The size test comes first so that received[1] exists.
  if (received.size() >= kExceptionReplyLength && (received[1] & kExceptionFlag) != 0) {
    const auto frame = received.first(kExceptionReplyLength);
    if (!Crc16Matches(frame)) {
      return Failed(ReplyFault::BadCrc, "bad CRC in exception reply" + ReceivedText(frame), kExceptionReplyLength);
    }
    if (!IsAccepted(expected, frame[0])) {
      return Failed(ReplyFault::WrongAddress,
                    "reply from address " + std::to_string(frame[0]) + ", expected " + AcceptedText(expected),
                    kExceptionReplyLength);
    }
    // An exception repeats the request's function code with the top bit set: 0x83 answers function
    // 3.
    if (frame[1] != (function | kExceptionFlag)) {
      return Failed(ReplyFault::WrongFunction,
                    "exception reply for function " + std::to_string(frame[1] & 0x7F) + ", expected " +
                        std::to_string(function),
                    kExceptionReplyLength);
    }
    ReplyVerdict v;
    v.fault = ReplyFault::Exception;
    v.exceptionCode = frame[2];
    v.detail = "exception " + FormatHex(frame[2]) + " (" + std::string(ExceptionName(frame[2])) + ")";
    v.frameLength = kExceptionReplyLength;
    return v;
  }

  // Must precede the checksum test, which needs the frame's last two bytes, and the indexing
  // below.
  if (received.size() < expected.length) {
    return Failed(ReplyFault::CutShort,
                  "short frame: " + std::to_string(received.size()) + " of " + std::to_string(expected.length) +
                      " bytes",
                  received.size());
  }

  // Cuts off trailing bytes, which would otherwise spoil the checksum.
  const auto frame = received.first(expected.length);
  if (!Crc16Matches(frame)) {
    return Failed(ReplyFault::BadCrc, "bad CRC:" + ReceivedText(frame), expected.length);
  }
  if (!IsAccepted(expected, frame[0])) {
    return Failed(ReplyFault::WrongAddress,
                  "reply from address " + std::to_string(frame[0]) + ", expected " + AcceptedText(expected),
                  expected.length);
  }
  if (frame[1] != function) {
    return Failed(ReplyFault::WrongFunction,
                  "reply with function " + std::to_string(frame[1]) + ", expected " + std::to_string(function),
                  expected.length);
  }
  if (expected.body == Expectation::Body::Registers) {
    const std::size_t wanted = 2 * std::size_t{expected.request[5]};
    if (frame[2] != wanted) {
      return Failed(ReplyFault::WrongByteCount,
                    "reply announces " + std::to_string(frame[2]) + " data bytes, expected " + std::to_string(wanted),
                    expected.length);
    }
  } else if (expected.body == Expectation::Body::AddressChange) {
    // Compares bytes 2 to 5, register and value. For new address 7 the plain echo holds 0B 00 00
    // 07 there.
    const bool plainEcho = std::equal(frame.begin() + 2, frame.begin() + 6, expected.request.begin() + 2);
    // The other accepted form begins 0B 07; bytes 4 and 5 are then not compared.
    const bool newAddressInByte3 = frame[2] == expected.request[2] && frame[3] == expected.request[5];
    if (!plainEcho && !newAddressInByte3) {
      return Failed(ReplyFault::Mismatch, "the reply does not confirm address " + std::to_string(expected.request[5]) +
                                         ":" + ReceivedText(frame),
                    expected.length);
    }
  } else {
    // Bytes 0 and 1 were judged above. The address and checksum are not compared with the
    // request's, since a write to 250 is answered from the sensor's own address and so carries
    // another checksum.
    for (std::size_t i = 2; i < 6; ++i) {
      if (frame[i] != expected.request[i]) {
        return Failed(ReplyFault::Mismatch, "the echo differs from the request:" + ReceivedText(frame),
                      expected.length);
      }
    }
  }
  return ReplyVerdict{ReplyFault::None, 0, {}, expected.length};
}


}  // namespace kv6240

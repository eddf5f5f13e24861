// SPDX-License-Identifier: MIT
#include "cli/reply_check.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "protocol/crc16.h"
#include "protocol/hex_text.h"

namespace kv6240::cli {

namespace {

constexpr std::uint8_t kExceptionFlag = 0x80;

// An empty list accepts any address, which is how the address query gets past this check.
bool IsAccepted(const Expectation& expected, std::uint8_t address) {
  if (expected.addresses.empty()) return true;
  for (std::uint8_t a : expected.addresses) {
    if (a == address) return true;
  }
  return false;
}

// Joins the addresses as "1 or 250". It is used only after IsAccepted() has refused one, so the
// list is not empty here.
std::string AcceptedText(const Expectation& expected) {
  std::string text;
  for (std::size_t i = 0; i < expected.addresses.size(); ++i) {
    if (i > 0) text += " or ";
    text += std::to_string(expected.addresses[i]);
  }
  return text;
}

Verdict Failed(Cause cause, std::string detail, std::size_t frameLength) {
  return Verdict{cause, 0, std::move(detail), frameLength};
}

}  // namespace

// The five fixed bytes are address, function, byte count and the two of the checksum. Byte 5 of
// the request is the low byte of the register count, so a read of 8 registers expects 5 + 16 = 21
// bytes.
Expectation ExpectRegisters(const RequestFrame& request) {
  Expectation e;
  e.request = request;
  e.body = Expectation::Body::Registers;
  e.addresses = {request[0]};
  e.length = 5 + 2 * std::size_t{request[5]};
  return e;
}

Expectation ExpectAddressReply(const RequestFrame& request) {
  Expectation e = ExpectRegisters(request);
  e.addresses.clear();
  return e;
}

// An echo is as long as its request, so the request's size is the length to wait for.
Expectation ExpectEcho(const RequestFrame& request, std::vector<std::uint8_t> addresses) {
  Expectation e;
  e.request = request;
  e.body = Expectation::Body::Echo;
  e.addresses = std::move(addresses);
  e.length = request.size();
  return e;
}

// Byte 0 of the request is the old address and byte 5 the new one, as the low byte of the value
// written. Length and request come from the echo; only the body check differs.
Expectation ExpectAddressChangeReply(const RequestFrame& request) {
  Expectation e = ExpectEcho(request, {request[0], request[5]});
  e.body = Expectation::Body::AddressChange;
  return e;
}

// An exception reply is usually shorter than the normal one, so waiting for the normal length
// alone would run into the timeout. The flag is looked at only once all five bytes are there.
bool ReplyComplete(const Expectation& expected, std::span<const std::uint8_t> received) {
  if (received.size() >= expected.length) return true;
  return received.size() >= kExceptionReplyLength && (received[1] & kExceptionFlag) != 0;
}

// The exception form is tried first, because its five bytes would otherwise count as a short
// frame. A normal reply must then pass length, checksum, address, function and body in that order,
// and the first failure decides the cause.
Verdict VerifyReply(const Expectation& expected, std::span<const std::uint8_t> received) {
  if (received.empty()) return Failed(Cause::Timeout, "no reply", 0);

  const std::uint8_t function = expected.request[1];
  if (received.size() >= kExceptionReplyLength && (received[1] & kExceptionFlag) != 0) {
    // The checksum is taken over exactly these five bytes; trailing bytes would spoil it.
    const auto frame = received.first(kExceptionReplyLength);
    if (!Crc16Matches(frame)) {
      return Failed(Cause::BadCrc, "bad CRC in exception reply" + ReceivedText(frame), kExceptionReplyLength);
    }
    if (!IsAccepted(expected, frame[0])) {
      return Failed(Cause::WrongAddress,
                    "reply from address " + std::to_string(frame[0]) + ", expected " + AcceptedText(expected),
                    kExceptionReplyLength);
    }
    // A request with function 3 accepts only 0x83 here. The message masks the flag off again to
    // show the plain function code.
    if (frame[1] != (function | kExceptionFlag)) {
      return Failed(Cause::WrongFunction,
                    "exception reply for function " + std::to_string(frame[1] & 0x7F) + ", expected " +
                        std::to_string(function),
                    kExceptionReplyLength);
    }
    Verdict v;
    v.cause = Cause::Exception;
    v.exceptionCode = frame[2];
    v.detail = "exception " + FormatHex(frame[2]) + " (" + std::string(ExceptionMeaning(frame[2])) + ")";
    v.frameLength = kExceptionReplyLength;
    return v;
  }

  // Without the full length there is no telling where the checksum lies, so a partial frame is
  // reported as short and its checksum is not tried.
  if (received.size() < expected.length) {
    return Failed(Cause::ShortFrame,
                  "short frame: " + std::to_string(received.size()) + " of " + std::to_string(expected.length) +
                      " bytes",
                  received.size());
  }

  // Cutting to the expected length puts the checksum in the last two bytes, whatever arrived after
  // them.
  const auto frame = received.first(expected.length);
  if (!Crc16Matches(frame)) {
    return Failed(Cause::BadCrc, "bad CRC:" + ReceivedText(frame), expected.length);
  }
  if (!IsAccepted(expected, frame[0])) {
    return Failed(Cause::WrongAddress,
                  "reply from address " + std::to_string(frame[0]) + ", expected " + AcceptedText(expected),
                  expected.length);
  }
  if (frame[1] != function) {
    return Failed(Cause::WrongFunction,
                  "reply with function " + std::to_string(frame[1]) + ", expected " + std::to_string(function),
                  expected.length);
  }
  if (expected.body == Expectation::Body::Registers) {
    // For 8 registers byte 2 must be 16. The sum is made in size_t, so a large count does not wrap
    // round to a byte that would match.
    const std::size_t wanted = 2 * std::size_t{expected.request[5]};
    if (frame[2] != wanted) {
      return Failed(Cause::BadByteCount,
                    "reply announces " + std::to_string(frame[2]) + " data bytes, expected " + std::to_string(wanted),
                    expected.length);
    }
  } else if (expected.body == Expectation::Body::AddressChange) {
    // Bytes 2 to 5 are the register and the value, high byte first. For a change to address 7 the
    // request holds 0B 00 00 07, and a plain echo repeats all four.
    const bool plainEcho = std::equal(frame.begin() + 2, frame.begin() + 6, expected.request.begin() + 2);
    // In the other form the reply begins 0B 07 at byte 2. Bytes 4 and 5 are not compared then.
    const bool newAddressInByte3 = frame[2] == expected.request[2] && frame[3] == expected.request[5];
    if (!plainEcho && !newAddressInByte3) {
      return Failed(Cause::Mismatch, "the reply does not confirm address " + std::to_string(expected.request[5]) +
                                         ":" + ReceivedText(frame),
                    expected.length);
    }
  } else {
    // Address, function and checksum have passed by now, which leaves the register and the value
    // to compare.
    for (std::size_t i = 2; i < 6; ++i) {
      if (frame[i] != expected.request[i]) {
        return Failed(Cause::Mismatch, "the echo differs from the request:" + ReceivedText(frame),
                      expected.length);
      }
    }
  }
  return Verdict{Cause::Ok, 0, {}, expected.length};
}

// The other failures come from a frame whose checksum held or, like Cause::Serial, are no fault of
// the reply, so they end the request.
bool WorthRetrying(Cause cause) {
  return cause == Cause::Timeout || cause == Cause::BadCrc || cause == Cause::ShortFrame;
}

}  // namespace kv6240::cli

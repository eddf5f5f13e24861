// SPDX-License-Identifier: MIT
// The reply checks of kv6240ctl, with any bytes against each request it
// makes (a block read, the one-register probe, the address query, a
// parameter write's echo, the address change), and the same bytes in any
// segmentation, as TCP hands a reply over in pieces: the verdict is the
// codec's under the command line's cause, a reply is taken only when whole
// and verified, and where the pieces end never changes the verdict of the
// frame they hold.
//
// Input: byte 0 picks the request, byte 1 its address, bytes 2 and 3 a
// value; then pieces, each a length byte (low 4 bits) and its bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cli/cli_error.h"
#include "cli/output.h"
#include "protocol/crc16.h"
#include "protocol/reply_check.h"
#include "protocol/request_frame.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv6240;
using namespace kv6240::cli;

namespace {

Expectation ExpectationOf(std::uint8_t kind, std::uint8_t address, std::uint8_t value) {
  switch (kind % 5) {
    case 0: return ExpectRegisters(BuildBlockRead(address, 3, 0, 8).frame);
    case 1: return ExpectRegisters(BuildBlockRead(address, 3, 0, 1).frame);
    case 2: return ExpectAddressReply(BuildAddressQuery().frame);
    case 3: {
      const auto write = BuildParameterWrite(static_cast<std::int16_t>(value % 6), 400.0f + value);
      if (write) return ExpectEcho(write->frame, {address, 250});
      return ExpectRegisters(BuildBlockRead(address, 3, 0, 8).frame);
    }
    default: return ExpectAddressChangeReply(BuildAddressChange(address, static_cast<std::uint8_t>(1 + value % 250)).frame);
  }
}

bool SameVerdict(const Verdict& a, const Verdict& b) {
  return a.cause == b.cause && a.exceptionCode == b.exceptionCode && a.frameLength == b.frameLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const Expectation expected = ExpectationOf(data[0], data[1], data[2]);

  // The pieces as they come, until the reply has its normal length (the
  // line master's count rule; a silence or the reply time may end the wait
  // earlier, which the last piece stands for).
  std::vector<std::uint8_t> assembled;
  for (std::size_t i = 4; i < size && assembled.size() < expected.length;) {
    const std::size_t want = data[i] & 0x0F;
    ++i;
    const std::size_t length = std::min(want, size - i);
    assembled.insert(assembled.end(), data + i, data + i + length);
    i += length;
  }
  const bool complete = assembled.size() >= expected.length;

  const Verdict verdict = Judge(expected, assembled);
  const ReplyVerdict codec = VerifyReply(expected, assembled);
  FUZZ_CHECK(verdict.cause == CauseOf(codec.fault));
  FUZZ_CHECK(verdict.exceptionCode == codec.exceptionCode && verdict.frameLength == codec.frameLength);
  FUZZ_CHECK(verdict.frameLength <= assembled.size());
  FUZZ_CHECK(verdict.detail.find('\n') == std::string::npos);
  FUZZ_CHECK(assembled.empty() == (verdict.cause == Cause::Timeout));
  FUZZ_CHECK(WorthRetrying(verdict.cause) ==
             (verdict.cause == Cause::Timeout || verdict.cause == Cause::BadCrc || verdict.cause == Cause::ShortFrame));

  // The frame judged is whole at its end, wherever the pieces ended: the
  // verdict on the first frameLength bytes alone is the same.
  const std::span<const std::uint8_t> frame(assembled.data(), verdict.frameLength);
  if (verdict.frameLength > 0) FUZZ_CHECK(SameVerdict(Judge(expected, frame), verdict));

  if (verdict.cause == Cause::Ok) {
    FUZZ_CHECK(complete);
    FUZZ_CHECK(verdict.frameLength == expected.length);
    FUZZ_CHECK(Crc16Matches(frame));
    FUZZ_CHECK(frame[1] == expected.request[1]);
    if (!expected.addresses.empty()) {
      FUZZ_CHECK(std::find(expected.addresses.begin(), expected.addresses.end(), frame[0]) !=
                 expected.addresses.end());
    }
    // A verified read of eight gives eight registers, in the reply's order.
    if (expected.body == Expectation::Body::Registers && expected.length == 21) {
      const auto reading = ReadingOf(frame);
      FUZZ_CHECK(reading.has_value());
      for (std::size_t r = 0; r < 8; ++r) {
        FUZZ_CHECK(reading->registers[r] == (frame[3 + 2 * r] << 8 | frame[4 + 2 * r]));
      }
    }
  } else if (verdict.cause == Cause::Exception) {
    FUZZ_CHECK(verdict.frameLength == 5 && (frame[1] & 0x80) && Crc16Matches(frame));
  }
  return 0;
}

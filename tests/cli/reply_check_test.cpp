// SPDX-License-Identifier: MIT
// Reply verification: one row per reply, named by its hex.

#include <gtest/gtest.h>

#include "tests/cli/test_util.h"
#include "cli/reply_check.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {
namespace {

using test::Bytes;

// Copies from the first byte on with only the length of b as a bound, so the hex must hold no more
// bytes than a RequestFrame. A shorter string would leave the remaining bytes zero.
RequestFrame Frame(const std::string& hex) {
  RequestFrame f{};
  const auto b = Bytes(hex);
  std::copy(b.begin(), b.end(), f.begin());
  return f;
}

// Names the request a row's reply is judged against. Rows hold a Kind, and ExpectationOf builds
// the expectation when the test runs. KindName puts the same value into the test's name, so a new
// kind needs a case in both switches.
enum class Kind { ReadEight, ReadOne, Query, WriteAt250, AddressChange };

Expectation ExpectationOf(Kind kind) {
  switch (kind) {
    // Eight registers of two bytes each: the reply has 3 bytes of header, 16 of data and 2 of
    // checksum, 21 in all.
    case Kind::ReadEight: return ExpectRegisters(Frame("01 03 00 00 00 08 44 0C"));
    // One register makes the shortest good read reply here: 3 + 2 + 2 = 7 bytes.
    case Kind::ReadOne: return ExpectRegisters(Frame("01 03 00 00 00 01 84 0A"));
    case Kind::Query: return ExpectAddressReply(Frame("FA 03 00 00 00 01 91 81"));
    // A write to 250 for the sensor at 1: either may answer.
    case Kind::WriteAt250: return ExpectEcho(Frame("FA 06 0A 00 13 88 92 CF"), {250, 1});
    // Asks the sensor at 1 to become 2, so the rows accept a reply from either address but not one
    // from 3.
    case Kind::AddressChange: return ExpectAddressChangeReply(Frame("01 06 0B 00 00 02 0A 2F"));
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::ReadEight: return "ReadEight";
    case Kind::ReadOne: return "ReadOne";
    case Kind::Query: return "Query";
    case Kind::WriteAt250: return "WriteAt250";
    case Kind::AddressChange: return "AddressChange";
  }
  return "";
}

// "01 03 10" as "01_03_10", nothing as "nothing".
std::string HexName(const std::string& hex) {
  // GoogleTest rejects an empty parameter name, and ReplyCompleteTest uses this result with no
  // prefix.
  if (hex.empty()) return "nothing";
  std::string name = hex;
  for (char& c : name) {
    // Test names may hold only letters, digits and underscores. Spaces alone are replaced, so the
    // rows' strings must contain nothing but hex digits and spaces.
    if (c == ' ') c = '_';
  }
  return name;
}

struct Row {
  const char* reply;
  Kind kind;
  Cause cause;
  // Left at 0 by rows that expect no exception, which makes the test check that their verdicts
  // carry no code either.
  std::uint8_t exceptionCode = 0;
};

class VerifyReplyTest : public ::testing::TestWithParam<Row> {};

TEST_P(VerifyReplyTest, JudgesTheReply) {
  const Row& row = GetParam();
  // An empty reply string becomes an empty vector, which is how the Timeout row stands for
  // silence.
  const auto bytes = Bytes(row.reply);
  const Verdict v = VerifyReply(ExpectationOf(row.kind), bytes);
  EXPECT_EQ(v.cause, row.cause) << v.detail;
  EXPECT_EQ(v.exceptionCode, row.exceptionCode);
  // Each failure must come with some explanation, but its wording is left free. Nothing is asked
  // of the detail of a good reply.
  if (row.cause != Cause::Ok) {
    EXPECT_FALSE(v.detail.empty());
  }
}

// The whole 21-byte answer to ReadEight: hex 10 announces 16 data bytes, and E5 C1 is the
// checksum. Both suites use it, so a change here affects the verdicts and the completeness check.
constexpr const char* kGoodRead = "01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1";

// To reach a cause other than BadCrc, a whole frame with a changed field needs a checksum computed
// anew. Address 02 with A1 85 gives WrongAddress, while address 03 with the old E5 C1 stops at
// BadCrc.
INSTANTIATE_TEST_SUITE_P(
    Replies, VerifyReplyTest,
    ::testing::Values(
        Row{kGoodRead, Kind::ReadEight, Cause::Ok},
        // Bytes after a whole frame are not part of it.
        Row{"01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1 00 FF", Kind::ReadEight, Cause::Ok},
        Row{"01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C2", Kind::ReadEight, Cause::BadCrc},
        // A garbled address byte breaks the checksum: reported as CRC, not address.
        Row{"03 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1", Kind::ReadEight, Cause::BadCrc},
        Row{"02 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF A1 85", Kind::ReadEight,
            Cause::WrongAddress},
        Row{"01 04 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF 54 B4", Kind::ReadEight,
            Cause::WrongFunction},
        Row{"01 03 0E 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF 8C 67", Kind::ReadEight,
            Cause::BadByteCount},
        Row{"01 03 10 2A F8 08 00 13 88 27", Kind::ReadEight, Cause::ShortFrame},
        Row{"01", Kind::ReadEight, Cause::ShortFrame},
        Row{"", Kind::ReadEight, Cause::Timeout},
        // The exception reply of a block read, five bytes.
        Row{"01 83 02 C0 F1", Kind::ReadEight, Cause::Exception, 0x02},
        Row{"01 83 02 C0 F2", Kind::ReadEight, Cause::BadCrc},
        Row{"02 83 02 30 F1", Kind::ReadEight, Cause::WrongAddress},
        // An exception for another function than the one asked.
        Row{"01 86 03 02 61", Kind::ReadEight, Cause::WrongFunction},
        Row{"01 83 02 C0", Kind::ReadEight, Cause::ShortFrame},
        Row{"01 03 02 00 7B F8 67", Kind::ReadOne, Cause::Ok},
        // The address query: any device may answer; its address is byte 0.
        Row{"02 03 02 00 02 7D 85", Kind::Query, Cause::Ok},
        Row{"02 03 02 00 02 7D 86", Kind::Query, Cause::BadCrc},
        Row{"FA 06 0A 00 13 88 92 CF", Kind::WriteAt250, Cause::Ok},
        Row{"01 06 0A 00 13 88 87 44", Kind::WriteAt250, Cause::Ok},
        Row{"02 06 0A 00 13 88 87 77", Kind::WriteAt250, Cause::WrongAddress},
        Row{"FA 06 0A 00 13 89 53 0F", Kind::WriteAt250, Cause::Mismatch},
        Row{"FA 83 02 B1 00", Kind::WriteAt250, Cause::WrongFunction},
        Row{"01 06 0B 00 00 02 0A 2F", Kind::AddressChange, Cause::Ok},
        // The sensor's own answer: the new address in bytes 3 and 5.
        Row{"01 06 0B 02 00 02 AB EF", Kind::AddressChange, Cause::Ok},
        Row{"02 06 0B 02 00 02 AB DC", Kind::AddressChange, Cause::Ok},
        Row{"03 06 0B 02 00 02 AA 0D", Kind::AddressChange, Cause::WrongAddress},
        Row{"01 06 0B 05 00 05 5B EC", Kind::AddressChange, Cause::Mismatch},
        Row{"01 86 03 02 61", Kind::AddressChange, Cause::Exception, 0x03}),
    [](const ::testing::TestParamInfo<Row>& p) {
      // Names must be unique within the suite. The kind keeps "01 86 03 02 61" apart, as it is
      // judged once for ReadEight and once for AddressChange.
      return std::string(KindName(p.param.kind)) + "_" + HexName(p.param.reply);
    });

struct CompleteRow {
  const char* received;
  bool complete;
};

class ReplyCompleteTest : public ::testing::TestWithParam<CompleteRow> {};

TEST_P(ReplyCompleteTest, EndsTheWaitAtTheLastByte) {
  const auto bytes = Bytes(GetParam().received);
  // Every row is measured against the eight-register read: 20 bytes are still incomplete and 21
  // are complete, whereas a reply with function 83 is complete at 5.
  EXPECT_EQ(ReplyComplete(ExpectationOf(Kind::ReadEight), bytes), GetParam().complete);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReplyCompleteTest,
                         ::testing::Values(CompleteRow{"", false},
                                           CompleteRow{"01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5",
                                                       false},
                                           CompleteRow{kGoodRead, true},
                                           // An exception ends the wait at its fifth byte.
                                           CompleteRow{"01 83 02 C0", false},
                                           CompleteRow{"01 83 02 C0 F1", true}),
                         [](const ::testing::TestParamInfo<CompleteRow>& p) {
                           // The hex alone is enough for a name because all rows share one kind,
                           // so no two rows may have the same bytes.
                           return HexName(p.param.received);
                         });

// Pins the exact texts, so rewording one means changing it here too. 0x55 stands for codes with no
// text of their own, which get the fallback instead of an empty string.
TEST(ExceptionMeaning, NamesTheStandardCodes) {
  EXPECT_EQ(ExceptionMeaning(1), "illegal function");
  EXPECT_EQ(ExceptionMeaning(2), "illegal data address");
  EXPECT_EQ(ExceptionMeaning(3), "illegal data value");
  EXPECT_EQ(ExceptionMeaning(4), "server device failure");
  EXPECT_EQ(ExceptionMeaning(0x55), "unknown exception code");
}

}  // namespace
}  // namespace kv6240::cli

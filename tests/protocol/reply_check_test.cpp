// SPDX-License-Identifier: MIT
// Reply verification: one row per reply, named by its hex.

#include <gtest/gtest.h>

#include "protocol/modbus.h"
#include "protocol/reply_check.h"
#include "protocol/request_frame.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

// Feeds replies written as hex to VerifyReply and checks which fault it reports. What a reply is
// judged against is an Expectation, made in two ways: the first table picks one by Kind from a
// request frame written out in hex, the second lets ExpectReplyTo derive it from a Request the
// builders made. Several replies occur in both tables, so the two ways have to agree on them. The
// last test covers the wording for exception codes.
const auto Bytes = test::HexBytes;

// The hex must not hold more bytes than a RequestFrame, as std::copy checks no bounds. The frames
// used below are full eight-byte requests, checksum included.
RequestFrame Frame(const std::string& hex) {
  RequestFrame f{};
  const auto b = Bytes(hex);
  std::copy(b.begin(), b.end(), f.begin());
  return f;
}

enum class Kind { ReadEight, ReadOne, Query, WriteAt250, AddressChange };

// The expectation comes from the request bytes themselves: 00 08 in the first frame asks for eight
// registers, so the reply must announce 0x10 = 16 data bytes. Changing a frame here changes the
// verdict of each row of that kind.
Expectation ExpectationOf(Kind kind) {
  switch (kind) {
    case Kind::ReadEight: return ExpectRegisters(Frame("01 03 00 00 00 08 44 0C"));
    case Kind::ReadOne: return ExpectRegisters(Frame("01 03 00 00 00 01 84 0A"));
    case Kind::Query: return ExpectAddressReply(Frame("FA 03 00 00 00 01 91 81"));
    // A write to 250 for the sensor at 1: either may answer.
    case Kind::WriteAt250: return ExpectEcho(Frame("FA 06 0A 00 13 88 92 CF"), {250, 1});
    case Kind::AddressChange: return ExpectAddressChangeReply(Frame("01 06 0B 00 00 02 0A 2F"));
  }
  // Reached by no enumerator; it gives the function a return value on the path after the switch.
  return {};
}

// The kind is part of the test name because one reply may be judged under two kinds: 01 86 03 02
// 61 is a WrongFunction for ReadEight and an Exception for AddressChange. gtest needs the names in
// a suite to differ.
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

// An empty reply has no hex to be named by, so its test is called ReadEight_nothing.
std::string HexName(const std::string& hex) { return hex.empty() ? "nothing" : test::RowName(hex); }

struct Row {
  const char* reply;
  Kind kind;
  ReplyFault fault;
  // Zero for a row without an exception, and the test checks that too: a verdict of another kind
  // must not carry a code.
  std::uint8_t exceptionCode = 0;
};

class VerifyReplyTest : public ::testing::TestWithParam<Row> {};

// The wording of the detail is left open, but a fault must come with some text; it is also printed
// when the fault is not the one expected.
TEST_P(VerifyReplyTest, JudgesTheReply) {
  const Row& row = GetParam();
  const auto bytes = Bytes(row.reply);
  const ReplyVerdict v = VerifyReply(ExpectationOf(row.kind), bytes);
  EXPECT_EQ(v.fault, row.fault) << v.detail;
  EXPECT_EQ(v.exceptionCode, row.exceptionCode);
  if (row.fault != ReplyFault::None) {
    EXPECT_FALSE(v.detail.empty());
  }
}

// Address, function, a count of 0x10 = 16 data bytes, eight registers and the checksum: 3 + 16 + 2
// = 21 bytes. The failing rows below change a byte or two of it, or cut it off.
constexpr const char* kGoodRead = "01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1";

// The rows also fix which fault wins. A changed byte under the old checksum is BadCrc whichever
// byte it is; to reach WrongAddress or WrongFunction the row needs a checksum that fits the
// change. An exception reply is complete at five bytes, so 01 83 02 C0 is CutShort, and its
// function must be the one asked with the top bit set: 03 becomes 83, 06 becomes 86. Mismatch is
// left for a sound echo with other contents, such as 13 89 (5001) where 13 88 (5000) was written.
INSTANTIATE_TEST_SUITE_P(
    Replies, VerifyReplyTest,
    ::testing::Values(
        Row{kGoodRead, Kind::ReadEight, ReplyFault::None},
        // Bytes after a whole frame are not part of it.
        Row{"01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1 00 FF", Kind::ReadEight, ReplyFault::None},
        Row{"01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C2", Kind::ReadEight, ReplyFault::BadCrc},
        // A garbled address byte breaks the checksum: reported as CRC, not address.
        Row{"03 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1", Kind::ReadEight, ReplyFault::BadCrc},
        Row{"02 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF A1 85", Kind::ReadEight,
            ReplyFault::WrongAddress},
        Row{"01 04 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF 54 B4", Kind::ReadEight,
            ReplyFault::WrongFunction},
        Row{"01 03 0E 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF 8C 67", Kind::ReadEight,
            ReplyFault::WrongByteCount},
        Row{"01 03 10 2A F8 08 00 13 88 27", Kind::ReadEight, ReplyFault::CutShort},
        Row{"01", Kind::ReadEight, ReplyFault::CutShort},
        Row{"", Kind::ReadEight, ReplyFault::NoReply},
        // The exception reply of a block read, five bytes.
        Row{"01 83 02 C0 F1", Kind::ReadEight, ReplyFault::Exception, 0x02},
        Row{"01 83 02 C0 F2", Kind::ReadEight, ReplyFault::BadCrc},
        Row{"02 83 02 30 F1", Kind::ReadEight, ReplyFault::WrongAddress},
        // An exception for another function than the one asked.
        Row{"01 86 03 02 61", Kind::ReadEight, ReplyFault::WrongFunction},
        Row{"01 83 02 C0", Kind::ReadEight, ReplyFault::CutShort},
        Row{"01 03 02 00 7B F8 67", Kind::ReadOne, ReplyFault::None},
        // The address query: any device may answer; its address is byte 0.
        Row{"02 03 02 00 02 7D 85", Kind::Query, ReplyFault::None},
        Row{"02 03 02 00 02 7D 86", Kind::Query, ReplyFault::BadCrc},
        Row{"FA 06 0A 00 13 88 92 CF", Kind::WriteAt250, ReplyFault::None},
        Row{"01 06 0A 00 13 88 87 44", Kind::WriteAt250, ReplyFault::None},
        Row{"02 06 0A 00 13 88 87 77", Kind::WriteAt250, ReplyFault::WrongAddress},
        Row{"FA 06 0A 00 13 89 53 0F", Kind::WriteAt250, ReplyFault::Mismatch},
        Row{"FA 83 02 B1 00", Kind::WriteAt250, ReplyFault::WrongFunction},
        Row{"01 06 0B 00 00 02 0A 2F", Kind::AddressChange, ReplyFault::None},
        // The sensor's own answer: the new address in bytes 3 and 5.
        Row{"01 06 0B 02 00 02 AB EF", Kind::AddressChange, ReplyFault::None},
        Row{"02 06 0B 02 00 02 AB DC", Kind::AddressChange, ReplyFault::None},
        Row{"03 06 0B 02 00 02 AA 0D", Kind::AddressChange, ReplyFault::WrongAddress},
        Row{"01 06 0B 05 00 05 5B EC", Kind::AddressChange, ReplyFault::Mismatch},
        Row{"01 86 03 02 61", Kind::AddressChange, ReplyFault::Exception, 0x03}),
    [](const ::testing::TestParamInfo<Row>& p) {
      return std::string(KindName(p.param.kind)) + "_" + HexName(p.param.reply);
    });

// The tool's own requests, judged by the kind each one sets.
struct ReplyToRow {
  // Used as the test name as it stands, without RowName, so it may hold only letters, digits and
  // underscores and must be unique.
  const char* name;
  Request request;
  const char* reply;
  ReplyFault fault;
};

class ExpectReplyToTest : public ::testing::TestWithParam<ReplyToRow> {};

// Only the fault is compared here; codes and detail are covered by VerifyReplyTest.
TEST_P(ExpectReplyToTest, JudgesByTheRequestsKind) {
  const ReplyToRow& row = GetParam();
  EXPECT_EQ(VerifyReply(ExpectReplyTo(row.request), Bytes(row.reply)).fault, row.fault);
}

// The write is dereferenced as the table is built, so its index and value must be ones
// BuildParameterWrite accepts; 5000 is 0x1388, the 13 88 in the echoes. The same reply from
// address 2 is wrong for a read sent to 1 and right for one sent to 250. WriteAnsweredByRead is
// CutShort because seven bytes are fewer than the eight of an echo.
INSTANTIATE_TEST_SUITE_P(
    ToolRequests, ExpectReplyToTest,
    ::testing::Values(
        ReplyToRow{"ReadAt1From1", BuildBlockRead(1, 3, 0, 1), "01 03 02 00 7B F8 67", ReplyFault::None},
        ReplyToRow{"ReadAt1From2", BuildBlockRead(1, 3, 0, 1), "02 03 02 00 02 7D 85", ReplyFault::WrongAddress},
        // Asked at 250, a sensor answers from its own address.
        ReplyToRow{"ReadAt250From2", BuildBlockRead(250, 3, 0, 1), "02 03 02 00 02 7D 85", ReplyFault::None},
        ReplyToRow{"QueryFrom2", BuildAddressQuery(), "02 03 02 00 02 7D 85", ReplyFault::None},
        ReplyToRow{"QueryCutShort", BuildAddressQuery(), "02 03 02 00 02 7D", ReplyFault::CutShort},
        ReplyToRow{"WriteEchoFrom250", *BuildParameterWrite(0, 5000), "FA 06 0A 00 13 88 92 CF", ReplyFault::None},
        ReplyToRow{"WriteEchoFrom1", *BuildParameterWrite(0, 5000), "01 06 0A 00 13 88 87 44", ReplyFault::None},
        ReplyToRow{"WriteEchoOtherValue", *BuildParameterWrite(0, 5000), "FA 06 0A 00 13 89 53 0F",
                   ReplyFault::Mismatch},
        // A query reply where a write's echo is due: another function.
        ReplyToRow{"WriteAnsweredByRead", *BuildParameterWrite(0, 5000), "FA 03 02 00 01 44 50",
                   ReplyFault::CutShort},
        ReplyToRow{"ChangeFromOld", BuildAddressChange(1, 2), "01 06 0B 00 00 02 0A 2F", ReplyFault::None},
        ReplyToRow{"ChangeFromNew", BuildAddressChange(1, 2), "02 06 0B 02 00 02 AB DC", ReplyFault::None},
        ReplyToRow{"ChangeFromThird", BuildAddressChange(1, 2), "03 06 0B 02 00 02 AA 0D",
                   ReplyFault::WrongAddress}),
    [](const ::testing::TestParamInfo<ReplyToRow>& p) { return std::string(p.param.name); });

// The codes have gaps, and one without a name, such as 0x55, still gets a text, so a message built
// from it is not left blank.
TEST(ExceptionName, NamesTheStandardCodes) {
  EXPECT_EQ(ExceptionName(1), "illegal function");
  EXPECT_EQ(ExceptionName(2), "illegal data address");
  EXPECT_EQ(ExceptionName(3), "illegal data value");
  EXPECT_EQ(ExceptionName(4), "server device failure");
  EXPECT_EQ(ExceptionName(0x0B), "gateway target device failed to respond");
  EXPECT_EQ(ExceptionName(0x55), "unknown exception code");
}

}  // namespace
}  // namespace kv6240

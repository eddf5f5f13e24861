// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "protocol/hex_text.h"
#include "tests/support/checksums.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

using test::Crc16;
using test::Crc16Result;
using test::Crc16Value;

// Pins down the checksum that closes a frame and the hex text that frames are shown as. The first
// table tests the checksum over a chosen stretch of bytes; the second tests whole frames with
// Crc16Matches, and SealCrc16 must then write what Crc16Matches accepts. The same frame runs
// through them: FA 03 00 00 00 01 has to give 91 81 each time. The remaining tests go from one
// byte as two digits to the spacing of sent and received bytes.
struct CrcRow {
  std::string label;
  std::vector<std::uint8_t> bytes;
  // Index of the last byte covered, not a count: a six-byte request needs j = 5. It is signed so
  // that -1 can cover nothing.
  std::int16_t j;
  std::int32_t hiByte;  // the low-order byte, sent first
  std::uint8_t loByte;
  friend void PrintTo(const CrcRow& row, std::ostream* os) { *os << row.label; }
};

class Crc16Test : public ::testing::TestWithParam<CrcRow> {};

TEST_P(Crc16Test, GivesBothBytes) {
  const auto& row = GetParam();
  const Crc16Result crc = Crc16(row.bytes, row.j);
  EXPECT_EQ(crc.HiByte, row.hiByte);
  EXPECT_EQ(crc.LoByte, row.loByte);
}

// With nothing covered the result is the start value FF FF. A j of 40 over six bytes gives the
// same 44 0C as j = 5, so j is clamped to the data.
INSTANTIATE_TEST_SUITE_P(
    Rows, Crc16Test,
    ::testing::Values(
        CrcRow{"check value over 123456789", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 8,
               0x37, 0x4B},
        CrcRow{"FA 03 00 00 00 01", {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01}, 5, 0x91, 0x81},
        CrcRow{"01 03 00 00 00 08", {0x01, 0x03, 0x00, 0x00, 0x00, 0x08}, 5, 0x44, 0x0C},
        CrcRow{"01 06 0B 00 00 02", {0x01, 0x06, 0x0B, 0x00, 0x00, 0x02}, 5, 0x0A, 0x2F},
        CrcRow{"bytes after j ignored", {0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0xAA, 0xBB, 0xCC}, 5,
               0x44, 0x0C},
        CrcRow{"j below 0 covers nothing", {0x01, 0x03}, -1, 0xFF, 0xFF},
        CrcRow{"j past the end stops at the end", {0x01, 0x03, 0x00, 0x00, 0x00, 0x08}, 40, 0x44,
               0x0C}),
    [](const auto& row) { return test::RowName(row.param.label); });

// In the field names of Crc16Result the value is LoByte * 256 + HiByte: 0x4B * 256 + 0x37 = 19255
// = 0x4B37.
TEST(Crc16Test, ValueIsHighByteTimes256PlusLowByte) {
  const std::vector<std::uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc16Value(digits), 0x4B37);
}

// A frame carries its checksum in its last two bytes, low-order byte first.
struct FrameCrcRow {
  std::string label;
  std::vector<std::uint8_t> frame;
  bool matches;
  friend void PrintTo(const FrameCrcRow& row, std::ostream* os) { *os << row.label; }
};

class FrameCrcTest : public ::testing::TestWithParam<FrameCrcRow> {};

TEST_P(FrameCrcTest, MatchesOnlyItsOwnChecksumLowByteFirst) {
  const auto& row = GetParam();
  EXPECT_EQ(Crc16Matches(row.frame), row.matches);
}

// FF FF is also the checksum of no bytes at all, so a bare comparison would accept that row; the
// length has to count as well.
INSTANTIATE_TEST_SUITE_P(
    Rows, FrameCrcTest,
    ::testing::Values(
        FrameCrcRow{"FA 03 00 00 00 01 91 81", {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}, true},
        FrameCrcRow{"FA 03 02 00 01 9C 50, a reply", {0xFA, 0x03, 0x02, 0x00, 0x01, 0x9C, 0x50}, true},
        FrameCrcRow{"FA 83 02 B1 00, an exception reply", {0xFA, 0x83, 0x02, 0xB1, 0x00}, true},
        FrameCrcRow{"FA 03 00 00 00 01 81 91, bytes swapped",
                    {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x81, 0x91}, false},
        FrameCrcRow{"FA 03 00 00 00 02 91 81, a byte changed",
                    {0xFA, 0x03, 0x00, 0x00, 0x00, 0x02, 0x91, 0x81}, false},
        FrameCrcRow{"FF FF, too short to carry a checksum", {0xFF, 0xFF}, false},
        FrameCrcRow{"empty", {}, false}),
    [](const auto& row) { return test::RowName(row.param.label); });

// EE EE differs from the right checksum, so the overwrite is visible. One byte has no room for a
// checksum and must come back unchanged.
TEST(FrameCrcTest, SealingWritesTheChecksumOverTheLastTwoBytes) {
  std::vector<std::uint8_t> frame = {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0xEE, 0xEE};
  SealCrc16(frame);
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81}));
  EXPECT_TRUE(Crc16Matches(frame));
  std::vector<std::uint8_t> one = {0x01};
  SealCrc16(one);
  EXPECT_EQ(one, std::vector<std::uint8_t>{0x01});
}

TEST(FormatHexTest, EveryByteIsTwoUpperCaseDigits) {
  EXPECT_EQ(FormatHex(0), "00");
  EXPECT_EQ(FormatHex(10), "0A");
  EXPECT_EQ(FormatHex(15), "0F");
  EXPECT_EQ(FormatHex(16), "10");
  EXPECT_EQ(FormatHex(255), "FF");
  for (int b = 0; b < 256; ++b) {
    const std::string text = FormatHex(static_cast<std::uint8_t>(b));
    // ASSERT ends the test on a wrong length, before std::stoi could throw on empty text.
    ASSERT_EQ(text.size(), 2u) << b;
    EXPECT_EQ(std::stoi(text, nullptr, 16), b);
    // std::stoi reads either case, so upper case needs its own check.
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
  }
}

// Three characters a byte, the last blank included: 8 * 3 = 24.
TEST(HexTextTest, SentFrameHasABlankAfterEachByte) {
  const std::vector<std::uint8_t> frame = {0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};
  EXPECT_EQ(SentFrameText(frame), "FA 03 00 00 00 01 91 81 ");
  EXPECT_EQ(SentFrameText(frame).size(), 24u);
}

// The blank leads here, so 7 * 3 = 21, and no bytes give no blank either.
TEST(HexTextTest, ReceivedBytesHaveABlankBeforeEachByte) {
  const std::vector<std::uint8_t> reply = {0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47};
  EXPECT_EQ(ReceivedText(reply), " 01 03 02 00 05 78 47");
  EXPECT_EQ(ReceivedText(reply).size(), 21u);
  EXPECT_EQ(ReceivedText({}), "");
}

}  // namespace
}  // namespace kv6240

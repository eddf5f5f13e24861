// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <ostream>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kFullReply = {0x01, 0x03, 0x10, 0x2A, 0xF8, 0x08, 0x00, 0x13, 0x88, 0x27, 0x10,
                          0xFC, 0x18, 0x00, 0x04, 0x0F, 0xFF, 0xFF, 0xFF, 0xE5, 0xC1};

// The texts of slots 0 to 7 after decoding, "-" where nothing was written.
std::vector<std::string> SlotTexts(const Bytes& reply, double offset) {
  std::vector<std::string> slots(8, "-");
  for (const auto& r : DecodeBlockRead(reply, offset)) {
    if (r.text) slots.at(static_cast<std::size_t>(r.slot)) = *r.text;
  }
  return slots;
}

TEST(DecodeBlockReadTest, FullReplyGivesTheEightTexts) {
  EXPECT_EQ(SlotTexts(kFullReply, 0),
            (std::vector<std::string>{"10000", "2048", "5000", "1.0000", "-1000", "4", "4095",
                                      "0"}));
}

TEST(DecodeBlockReadTest, OffsetTwoPushesTheLastTwoPastTheBoxes) {
  const auto registers = DecodeBlockRead(kFullReply, 2);
  ASSERT_EQ(registers.size(), 8u);
  for (const auto& r : registers) {
    EXPECT_EQ(r.slot, 2 + r.position);
    EXPECT_EQ(r.text.has_value(), r.slot <= 7) << r.position;
  }
  EXPECT_EQ(SlotTexts(kFullReply, 2),
            (std::vector<std::string>{"-", "-", "11000", "0.2048", "5000", "10000", "64536",
                                      "4"}));
}

TEST(DecodeBlockReadTest, OffsetMinusFourFillsSlotsZeroToThreeFromTheLastFour) {
  const auto registers = DecodeBlockRead(kFullReply, -4);
  ASSERT_EQ(registers.size(), 8u);
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(registers[static_cast<std::size_t>(k)].text) << k;
  EXPECT_EQ(SlotTexts(kFullReply, -4),
            (std::vector<std::string>{"10000", "4", "4095", "0.0000", "-", "-", "-", "-"}));
}

TEST(DecodeBlockReadTest, HugeOffsetGivesNoTexts) {
  for (const double offset : {1e300, std::numeric_limits<double>::infinity(), -1e300}) {
    const auto registers = DecodeBlockRead(kFullReply, offset);
    ASSERT_EQ(registers.size(), 8u) << offset;
    for (const auto& r : registers) EXPECT_FALSE(r.text) << offset;
  }
}

TEST(DecodeBlockReadTest, WrongChecksumDecodesTheSame) {
  Bytes damaged = kFullReply;
  damaged[19] ^= 0xFF;
  damaged[20] ^= 0xFF;
  EXPECT_EQ(SlotTexts(damaged, 0), SlotTexts(kFullReply, 0));
}

// The register values by slot are the raw registers (65535 and the smoke
// above 10000 as they came), in the slots the decoder gives them.
TEST(RegistersBySlotTest, PlacesTheRawRegistersInTheirSlots) {
  constexpr int none = -1;
  const Bytes twoOfEight = {0x01, 0x03, 0x10, 0x00, 0x01, 0x00, 0x02, 0x00};
  const struct {
    const char* name;
    Bytes reply;
    double offset;
    std::array<int, kParameterCount> slots;
  } rows[] = {
      {"from slot 0", kFullReply, 0, {0x2AF8, 0x0800, 0x1388, 0x2710, 0xFC18, 0x0004, 0x0FFF, 0xFFFF}},
      {"from slot 2", kFullReply, 2, {none, none, 0x2AF8, 0x0800, 0x1388, 0x2710, 0xFC18, 0x0004}},
      {"from slot -4", kFullReply, -4, {0xFC18, 0x0004, 0x0FFF, 0xFFFF, none, none, none, none}},
      {"beyond the slots", kFullReply, 1e300, {none, none, none, none, none, none, none, none}},
      {"cut after two registers", twoOfEight, 0, {1, 2, none, none, none, none, none, none}},
  };
  for (const auto& row : rows) {
    const auto bySlot = RegistersBySlot(row.reply, row.offset);
    for (std::size_t slot = 0; slot < bySlot.size(); ++slot) {
      EXPECT_EQ(bySlot[slot] ? int{*bySlot[slot]} : none, row.slots[slot]) << row.name << ", slot " << slot;
    }
  }
}

struct ShortReplyRow {
  std::string label;
  Bytes reply;
  std::vector<std::int32_t> values;  // the registers decoded, in order
  friend void PrintTo(const ShortReplyRow& row, std::ostream* os) { *os << row.label; }
};

class ShortReplyTest : public ::testing::TestWithParam<ShortReplyRow> {};

TEST_P(ShortReplyTest, DecodesOnlyRegistersWhoseBytesArrived) {
  const auto& row = GetParam();
  std::vector<std::int32_t> values;
  for (const auto& r : DecodeBlockRead(row.reply, 0)) values.push_back(r.value);
  EXPECT_EQ(values, row.values);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShortReplyTest,
    ::testing::Values(
        ShortReplyRow{"no bytes", {}, {}}, ShortReplyRow{"01", {0x01}, {}},
        ShortReplyRow{"01 03", {0x01, 0x03}, {}},
        ShortReplyRow{"01 03 02 no data", {0x01, 0x03, 0x02}, {}},
        ShortReplyRow{"01 03 02 00 half a register", {0x01, 0x03, 0x02, 0x00}, {}},
        ShortReplyRow{"01 03 02 00 05 78 47", {0x01, 0x03, 0x02, 0x00, 0x05, 0x78, 0x47}, {5}},
        ShortReplyRow{"byte count 3 gives one register", {0x01, 0x03, 0x03, 0x00, 0x07, 0x01, 0, 0},
                      {7}},
        ShortReplyRow{"byte count 0 gives none", {0x01, 0x03, 0x00, 0x00, 0x07, 0, 0}, {}},
        ShortReplyRow{"byte count 1 gives none", {0x01, 0x03, 0x01, 0x00, 0x07, 0, 0}, {}},
        ShortReplyRow{"byte count 16 with 2 registers received",
                      {0x01, 0x03, 0x10, 0x00, 0x01, 0x00, 0x02, 0x00},
                      {1, 2}},
        ShortReplyRow{"exception 83 02 counts as one register", {0x01, 0x83, 0x02, 0xC0, 0xF1},
                      {0xC0F1}},
        ShortReplyRow{"byte count FF with 4 bytes", {0x01, 0x03, 0xFF, 0x12, 0x34, 0x56},
                      {0x1234}}),
    [](const auto& row) { return test::RowName(row.param.label); });

struct SlotTextRow {
  std::string label;
  double slot;
  std::int32_t value;
  std::optional<std::string> text;
  friend void PrintTo(const SlotTextRow& row, std::ostream* os) { *os << row.label; }
};

class SlotTextTest : public ::testing::TestWithParam<SlotTextRow> {};

TEST_P(SlotTextTest, AppliesTheValueRule) {
  const auto& row = GetParam();
  EXPECT_EQ(SlotText(row.slot, row.value), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlotTextTest,
    ::testing::Values(SlotTextRow{"slot 0 10000", 0, 10000, "10000"},
                      SlotTextRow{"slot 0 10001 capped", 0, 10001, "10000"},
                      SlotTextRow{"slot 0 FFFF is 0", 0, 0xFFFF, "0"},
                      SlotTextRow{"slot 1 4096", 1, 4096, "4096"},
                      SlotTextRow{"slot 2 65534 not capped", 2, 65534, "65534"},
                      SlotTextRow{"slot 3 0", 3, 0, "0.0000"},
                      SlotTextRow{"slot 3 2000", 3, 2000, "0.2000"},
                      SlotTextRow{"slot 3 10000", 3, 10000, "1.0000"},
                      SlotTextRow{"slot 3 65534", 3, 65534, "6.5534"},
                      SlotTextRow{"slot 3 FFFF", 3, 0xFFFF, "0.0000"},
                      SlotTextRow{"slot 3 7", 3, 7, "0.0007"},
                      SlotTextRow{"slot 4 8000 stays", 4, 0x8000, "32768"},
                      SlotTextRow{"slot 4 8001", 4, 0x8001, "-32767"},
                      SlotTextRow{"slot 4 FFFE", 4, 0xFFFE, "-2"},
                      SlotTextRow{"slot 4 FFFF", 4, 0xFFFF, "0"},
                      SlotTextRow{"slot 4 FC18", 4, 0xFC18, "-1000"},
                      SlotTextRow{"slot 7 FFFF", 7, 0xFFFF, "0"},
                      SlotTextRow{"slot 3 minus 1 keeps its sign", 3, -1, "-0.0001"},
                      SlotTextRow{"slot 3 minus 123456", 3, -123456, "-12.3456"},
                      SlotTextRow{"slot 8 has no box", 8, 5, std::nullopt},
                      SlotTextRow{"slot 2.5 has no box", 2.5, 5, std::nullopt},
                      SlotTextRow{"slot minus 2 has no box", -2, 5, std::nullopt},
                      SlotTextRow{"slot 1e300 has no box", 1e300, 5, std::nullopt}),
    [](const auto& row) { return test::RowName(row.param.label); });

struct OffsetRow {
  std::string text;
  double offset;
  friend void PrintTo(const OffsetRow& row, std::ostream* os) { *os << row.text; }
};

constexpr double kInfinity = std::numeric_limits<double>::infinity();

class SlotOffsetTest : public ::testing::TestWithParam<OffsetRow> {};

TEST_P(SlotOffsetTest, FromTheStartAddressText) {
  EXPECT_EQ(SlotOffset(GetParam().text), GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Rows, SlotOffsetTest,
                         ::testing::Values(OffsetRow{"0", 0}, OffsetRow{"1", 0},
                                           OffsetRow{"2", 2}, OffsetRow{"2.9", 2},
                                           OffsetRow{"3", 4}, OffsetRow{"-1", -4},
                                           OffsetRow{"0.5", 0}, OffsetRow{"", 0},
                                           OffsetRow{"abc", 0}, OffsetRow{"1e300", (1e300 - 1) * 2},
                                           OffsetRow{"1e308", kInfinity}),
                         [](const auto& row) { return test::RowName(row.param.text); });

struct AddressRow {
  std::string label;
  Bytes reply;
  Request request;
  std::optional<std::string> address;
  friend void PrintTo(const AddressRow& row, std::ostream* os) { *os << row.label; }
};

class ReplyAddressTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(ReplyAddressTest, TakesTheAddressByte) {
  const auto& row = GetParam();
  EXPECT_EQ(ReplyAddress(row.reply, row.request), row.address);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyAddressTest,
    ::testing::Values(
        AddressRow{"change to 0C answered with 0C in byte 3", {0x01, 0x06, 0x0B, 0x0C, 0x12, 0x34},
                   BuildAddressChange(1, 0x0C), "12"},
        AddressRow{"change to 02 answered 01 06 0B 02 00 02", {0x01, 0x06, 0x0B, 0x02, 0x00, 0x02},
                   BuildAddressChange(1, 2), "2"},
        AddressRow{"change to 02 echoed: byte 5, not the register's 00 in byte 3",
                   {0x01, 0x06, 0x0B, 0x00, 0x00, 0x02}, BuildAddressChange(1, 2), "2"},
        AddressRow{"change to 02 echoed, cut before byte 5", {0x01, 0x06, 0x0B, 0x00, 0x00},
                   BuildAddressChange(1, 2), std::nullopt},
        AddressRow{"change with only 3 bytes", {0x01, 0x06, 0x0B}, BuildAddressChange(1, 2), std::nullopt},
        AddressRow{"change to FF with FF in byte 3", {0x01, 0x06, 0x0B, 0xFF}, BuildAddressChange(1, 0xFF),
                   "255"},
        AddressRow{"query 02 03 02 00 01 3D 84", {0x02, 0x03, 0x02, 0x00, 0x01, 0x3D, 0x84},
                   BuildAddressQuery(), "2"},
        AddressRow{"write echo FA 06 0A 00 13 88 92 CF",
                   {0xFA, 0x06, 0x0A, 0x00, 0x13, 0x88, 0x92, 0xCF}, *BuildParameterWrite(0, 5000), "250"},
        AddressRow{"query 00 gives 0", {0x00}, BuildAddressQuery(), "0"},
        AddressRow{"query with no bytes", {}, BuildAddressQuery(), std::nullopt},
        AddressRow{"block read kind gives none", {0x01, 0x03, 0x02, 0x0C}, BuildBlockRead(1, 3, 0, 1),
                   std::nullopt}),
    [](const auto& row) { return test::RowName(row.param.label); });

}  // namespace
}  // namespace kv6240

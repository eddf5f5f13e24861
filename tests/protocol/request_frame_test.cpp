// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <optional>
#include <string>

#include "protocol/hex_text.h"
#include "protocol/request_frame.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

std::string Hex(const RequestFrame& frame) {
  std::string text = SentFrameText(frame);
  text.pop_back();  // the trailing blank
  return text;
}

struct FrameRow {
  std::string frame;  // the expected bytes, also the row's name
  Request request;
  PendingKind kind;
  std::int16_t threshold;
  friend void PrintTo(const FrameRow& row, std::ostream* os) { *os << row.frame; }
};

class RequestFrameTest : public ::testing::TestWithParam<FrameRow> {};

TEST_P(RequestFrameTest, BuildsTheBytesKindAndThreshold) {
  const auto& row = GetParam();
  EXPECT_EQ(Hex(row.request.frame), row.frame);
  EXPECT_EQ(row.request.kind, row.kind);
  EXPECT_EQ(row.request.threshold, row.threshold);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, RequestFrameTest,
    ::testing::Values(
        FrameRow{"01 03 00 00 00 08 44 0C", BuildBlockRead(1, 3, 0, 8), PendingKind::BlockRead, 21},
        FrameRow{"01 03 00 00 00 01 84 0A", BuildBlockRead(1, 3, 0, 1), PendingKind::BlockRead, 7},
        FrameRow{"01 03 00 00 00 00 45 CA", BuildBlockRead(1, 3, 0, 0), PendingKind::BlockRead, 5},
        FrameRow{"FF 04 00 FF 00 FF 95 A4", BuildBlockRead(255, 4, 255, 255), PendingKind::BlockRead, 515},
        FrameRow{"FA 03 00 00 00 01 91 81", BuildAddressQuery(), PendingKind::DeviceAddress, 6},
        FrameRow{"01 06 0B 00 00 02 0A 2F", BuildAddressChange(1, 2), PendingKind::AddressChange, 6},
        FrameRow{"FA 06 0A 00 13 88 92 CF", *BuildParameterWrite(0, 5000.0f), PendingKind::DeviceAddress,
                 6},
        FrameRow{"FA 06 0A 02 07 D0 3D F5", *BuildParameterWrite(1, 0.2f), PendingKind::DeviceAddress, 6},
        FrameRow{"FA 06 0A 04 FC 18 9F 52", *BuildParameterWrite(2, -1000.0f), PendingKind::DeviceAddress,
                 6}),
    [](const auto& row) { return test::RowName(row.param.frame); });

TEST(RequestFrameTest, ParameterIndexPicksTheRegister) {
  for (std::int16_t index = 0; index <= 5; ++index) {
    const auto request = BuildParameterWrite(index, 1.0f);
    ASSERT_TRUE(request) << index;
    EXPECT_EQ(request->frame[0], 0xFA);
    EXPECT_EQ(request->frame[1], 0x06);
    EXPECT_EQ(request->frame[2], 0x0A);
    EXPECT_EQ(request->frame[3], 2 * index);
  }
}

struct EncodingRow {
  std::string label;
  std::int16_t index;
  float value;
  std::optional<std::uint16_t> encoded;  // nothing: cannot be encoded
  friend void PrintTo(const EncodingRow& row, std::ostream* os) { *os << row.label; }
};

class ParameterEncodingTest : public ::testing::TestWithParam<EncodingRow> {};

TEST_P(ParameterEncodingTest, EncodesOrRefuses) {
  const auto& row = GetParam();
  EXPECT_EQ(EncodeParameterValue(row.index, row.value), row.encoded);
  const auto request = BuildParameterWrite(row.index, row.value);
  ASSERT_EQ(request.has_value(), row.encoded.has_value());
  if (request) {
    EXPECT_EQ(request->frame[4], *row.encoded >> 8);
    EXPECT_EQ(request->frame[5], *row.encoded & 0xFF);
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Limits, ParameterEncodingTest,
    ::testing::Values(EncodingRow{"minus 1 gives FF FF", 0, -1.0f, 0xFFFF},
                      EncodingRow{"minus 65535 gives 00 01", 0, -65535.0f, 0x0001},
                      EncodingRow{"65535 gives FF FF", 0, 65535.0f, 0xFFFF},
                      EncodingRow{"2.5 rounds to even 2", 0, 2.5f, 2},
                      EncodingRow{"3.5 rounds to even 4", 0, 3.5f, 4},
                      EncodingRow{"scale 6.5535 gives FF FF", 1, 6.5535f, 0xFFFF},
                      EncodingRow{"scale minus 6.5536 gives 00 00", 1, -6.5536f, 0x0000},
                      EncodingRow{"scale 6.6 cannot be encoded", 1, 6.6f, std::nullopt},
                      EncodingRow{"scale minus 6.6 cannot be encoded", 1, -6.6f, std::nullopt},
                      EncodingRow{"minus 0.6 gives FF FF", 0, -0.6f, 0xFFFF},
                      EncodingRow{"minus 0.3 cannot be encoded", 0, -0.3f, std::nullopt},
                      EncodingRow{"65536 cannot be encoded", 0, 65536.0f, std::nullopt},
                      EncodingRow{"infinity cannot be encoded", 0, kInf, std::nullopt},
                      EncodingRow{"minus infinity cannot be encoded", 2, -kInf, std::nullopt},
                      EncodingRow{"NaN cannot be encoded", 0, kNaN, std::nullopt},
                      EncodingRow{"scale NaN cannot be encoded", 1, kNaN, std::nullopt},
                      EncodingRow{"minus 0 gives 00 00", 0, -0.0f, 0x0000},
                      EncodingRow{"index 6 does not exist", 6, 1.0f, std::nullopt},
                      EncodingRow{"index minus 1 does not exist", -1, 1.0f, std::nullopt}),
    [](const auto& row) { return test::RowName(row.param.label); });

TEST(ReaddressedTest, AParameterWriteSentElsewhereGetsItsOwnChecksum) {
  const RequestFrame at250 = BuildParameterWrite(0, 5000.0f)->frame;
  EXPECT_EQ(Hex(at250), "FA 06 0A 00 13 88 92 CF");
  EXPECT_EQ(Hex(Readdressed(at250, 1)), "01 06 0A 00 13 88 87 44");
  EXPECT_EQ(Readdressed(Readdressed(at250, 1), 250), at250);
}

}  // namespace
}  // namespace kv6240

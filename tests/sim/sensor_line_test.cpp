// SPDX-License-Identifier: MIT
// Several sensors on one line: which of them takes a frame, and that the
// others are left exactly as they were.

#include "sim/sensor_line.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/request_frame.h"
#include "tests/sim/sim_test_util.h"

namespace kv6240::sim::test {
namespace {

constexpr std::uint32_t kSeed = 7;

Bytes ReadAll(std::uint8_t address) { return ToBytes(BuildBlockRead(address, 3, 0, 8).frame); }

Bytes OffsetWrite250(float value) {
  const auto request = BuildParameterWrite(WriteIndex("offset"), value);
  return request ? ToBytes(request->frame) : Bytes{};
}

Bytes BadCrc(Bytes frame) {
  frame.back() ^= 0xFF;
  return frame;
}

struct LineCase {
  const char* name;
  Bytes frame;
  int answeredBy;  // index of the sensor that takes the frame, -1 for none
};

class SensorLineTest : public ::testing::TestWithParam<LineCase> {};

// The sensors 3, 9 and 20 on one line. The sensor that takes the frame
// answers it as it would alone on the line; every other sensor still reads
// as one that has heard nothing.
TEST_P(SensorLineTest, OneSensorTakesTheFrameAndTheOthersNeverSeeIt) {
  const LineCase c = GetParam();
  const std::vector<std::uint8_t> addresses{3, 9, 20};
  SensorLine line(addresses, kSeed);

  const auto reply = line.handle(c.frame);
  if (c.answeredBy < 0) {
    EXPECT_FALSE(reply) << ToHex(*reply);
  } else {
    const auto i = static_cast<std::size_t>(c.answeredBy);
    Sensor alone(addresses[i], kSeed + static_cast<std::uint32_t>(i));
    const auto expected = alone.handle(c.frame);
    ASSERT_TRUE(reply);
    ASSERT_TRUE(expected);
    EXPECT_EQ(ToHex(*reply), ToHex(*expected));
  }

  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (static_cast<int>(i) == c.answeredBy) continue;
    Sensor untouched(addresses[i], kSeed + static_cast<std::uint32_t>(i));
    const auto read = line.handle(ReadAll(addresses[i]));
    ASSERT_TRUE(read) << "address " << int{addresses[i]};
    EXPECT_EQ(ToHex(*read), ToHex(*untouched.handle(ReadAll(addresses[i]))))
        << "address " << int{addresses[i]};
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SensorLineTest,
    ::testing::Values(LineCase{"ReadAt3", ReadAll(3), 0}, LineCase{"ReadAt9", ReadAll(9), 1},
                      LineCase{"ReadAt20", ReadAll(20), 2},
                      LineCase{"ReadAt5_nobody", ReadAll(5), -1},
                      LineCase{"ReadAt250_first", ReadAll(250), 0},
                      LineCase{"AddressQuery_first", ToBytes(BuildAddressQuery().frame), 0},
                      LineCase{"WriteTo250_first", OffsetWrite250(-250), 0},
                      LineCase{"WriteTo9", Request(9, 6, 0x0A04, 100), 1},
                      LineCase{"RefusedWriteTo20", Request(20, 6, 0x0A04, 5000), 2},
                      LineCase{"AddressChangeOf9", ToBytes(BuildAddressChange(9, 12).frame), 1},
                      LineCase{"UnknownFunctionAt20", WithCrc("14 2B 0E 01 00"), 2},
                      LineCase{"BadCrcAt9_nobody", BadCrc(ReadAll(9)), -1},
                      LineCase{"BadCrcAt250_nobody", BadCrc(ToBytes(BuildAddressQuery().frame)), -1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SimSensorLine, EachSensorKeepsItsOwnRegisters) {
  SensorLine line({3, 9}, kSeed);
  ASSERT_TRUE(line.handle(Request(3, 6, 0x0A00, 8000)));
  ASSERT_TRUE(line.handle(Request(9, 6, 0x0A00, 2500)));
  EXPECT_EQ(line.sensor(0).parameter("range_max"), 8000);
  EXPECT_EQ(line.sensor(1).parameter("range_max"), 2500);
}

// Sensor i reads as a lone sensor seeded with seed + i that got the same
// requests, however the requests to the sensors interleave; and two sensors
// do not read alike.
TEST(SimSensorLine, ReadingsAreRepeatableForEachSensor) {
  SensorLine line({3, 9}, kSeed);
  Sensor alone3(3, kSeed);
  Sensor alone9(9, kSeed + 1);
  bool differ = false;
  for (int i = 0; i < 300; ++i) {
    const auto reply3 = line.handle(ReadAll(3));
    ASSERT_TRUE(reply3);
    ASSERT_EQ(ToHex(*reply3), ToHex(*alone3.handle(ReadAll(3)))) << "step " << i;
    if (i % 3 == 0) {
      const auto reply9 = line.handle(ReadAll(9));
      ASSERT_TRUE(reply9);
      ASSERT_EQ(ToHex(*reply9), ToHex(*alone9.handle(ReadAll(9)))) << "step " << i;
    }
    differ = differ || line.sensor(0).smokePpm() != line.sensor(1).smokePpm();
  }
  EXPECT_TRUE(differ);
}

TEST(SimSensorLine, TheLastSeedWrapsRoundForTheNextSensor) {
  SensorLine line({1, 2}, 0xFFFFFFFFu);
  Sensor alone(2, 0);
  ASSERT_TRUE(line.handle(ReadAll(2)));
  ASSERT_TRUE(alone.handle(ReadAll(2)));
  EXPECT_EQ(line.sensor(1).smokePpm(), alone.smokePpm());
}

// An address change onto an address in use leaves two sensors there; the
// first of them answers, so the line never carries two replies at once.
TEST(SimSensorLine, TwoSensorsAtOneAddressAnswerFromTheFirst) {
  SensorLine line({3, 9}, kSeed);
  const auto moved = line.handle(ToBytes(BuildAddressChange(9, 3).frame));
  ASSERT_TRUE(moved);
  EXPECT_EQ(ToHex(*moved), ToHex(WithCrc("09 06 0B 03 00 03")));
  EXPECT_EQ(line.sensor(1).address(), 3);
  EXPECT_FALSE(line.handle(ReadAll(9)));

  ASSERT_TRUE(line.handle(Request(3, 6, 0x0A00, 8000)));
  EXPECT_EQ(line.sensor(0).parameter("range_max"), 8000);
  EXPECT_EQ(line.sensor(1).parameter("range_max"), FactoryRegisterValue(*FindParameter("range_max")));
}

// An unplugged sensor answers the frames it had left, then takes none: its
// own reads go unanswered, a frame to 250 passes on to the next sensor, and
// the others answer as if nothing had happened.
struct UnplugCase {
  const char* name;
  std::uint64_t answersLeft;
};

class UnplugTest : public ::testing::TestWithParam<UnplugCase> {};

TEST_P(UnplugTest, TheSensorFallsSilentAndTheOthersAnswer) {
  SensorLine line({3, 9, 20}, kSeed);
  SensorLine untouched({3, 9, 20}, kSeed);
  line.unplug(3, GetParam().answersLeft);
  for (std::uint64_t i = 0; i < GetParam().answersLeft; ++i) {
    const auto reply = line.handle(ReadAll(3));
    ASSERT_TRUE(reply) << "read " << i;
    EXPECT_EQ(ToHex(*reply), ToHex(*untouched.handle(ReadAll(3))));
  }
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(line.handle(ReadAll(3))) << "read after the unplug " << i;
  for (const std::uint8_t address : {std::uint8_t{9}, std::uint8_t{20}}) {
    const auto reply = line.handle(ReadAll(address));
    ASSERT_TRUE(reply) << int{address};
    EXPECT_EQ(ToHex(*reply), ToHex(*untouched.handle(ReadAll(address))));
  }
  const auto query = line.handle(ToBytes(BuildAddressQuery().frame));
  ASSERT_TRUE(query);
  EXPECT_EQ((*query)[0], 9);
}

INSTANTIATE_TEST_SUITE_P(Sim, UnplugTest,
                         ::testing::Values(UnplugCase{"FromTheStart", 0}, UnplugCase{"AfterTwoAnswers", 2}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kv6240::sim::test

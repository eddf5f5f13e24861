// SPDX-License-Identifier: MIT
// The sensor's request handling, fed with the frames the tool builds and
// checked with the tool's own reply decoding, so that the two agree.

#include "sim/sensor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "protocol/crc16.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"
#include "tests/sim/sim_test_util.h"

namespace kv6240::sim::test {
namespace {

// Each test gives request frames to a Sensor's handle() and checks the optional reply: data, an
// echo, an exception or nothing at all. BlockRead and ParameterWrite wrap the tool's frame
// builders, while DecodedTexts turns a reply back into the texts the tool shows. Settings and
// address stay in the Sensor between calls, so the write and address tests send the change first
// and read it back from the same object. The parameterized suites cover reads, writes, address
// changes and dropped frames; the last tests read over and over to follow the live values.
Bytes BlockRead(std::uint8_t address, std::uint8_t start, std::uint8_t count,
                std::uint8_t function = 3) {
  return ToBytes(BuildBlockRead(address, function, start, count).frame);
}

// A value the builder turns down is reported by EXPECT, since ASSERT cannot be used in a function
// that returns a value, and yields an empty frame instead of dereferencing an empty optional. The
// rows with refused values rely on the builder still making a frame for them, so that the sensor
// is the one to refuse.
Bytes ParameterWrite(std::int16_t index, float value) {
  const auto request = BuildParameterWrite(index, value);
  EXPECT_TRUE(request.has_value()) << "index " << index << " value " << value;
  return request ? ToBytes(request->frame) : Bytes{};
}

// The placeholder keeps one entry per register, so a register without text does not shift the
// positions of those after it.
std::vector<std::string> DecodedTexts(const Bytes& reply, std::uint8_t start) {
  std::vector<std::string> texts;
  for (const auto& reg : DecodeBlockRead(reply, SlotOffset(std::to_string(start)))) {
    texts.push_back(reg.text.value_or("(none)"));
  }
  return texts;
}

// --- block reads -----------------------------------------------------------

struct ReadCase {
  // Starts 0 and 1 both mean slot 0; from there each step is two slots, so start 3 is slot 4.
  std::uint8_t start;
  std::uint8_t count;
  int firstSlot;  // -1 for an exception reply
  // Looked at only when firstSlot is negative.
  std::uint8_t exception = 0;
};

class BlockReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BlockReadTest, AnswersTheSlotsTheToolDecodes) {
  const ReadCase c = GetParam();
  Sensor sensor(1);
  const auto reply = sensor.handle(BlockRead(1, c.start, c.count));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(Crc16Matches(*reply)) << ToHex(*reply);

  if (c.firstSlot < 0) {
    EXPECT_EQ(ToHex(*reply), ToHex(ExceptionReply(1, 3, c.exception)));
    return;
  }
  // Five bytes surround the registers: address, function, byte count and two of CRC. Eight
  // registers therefore make 21 bytes.
  ASSERT_EQ(reply->size(), 5u + 2u * c.count) << ToHex(*reply);
  EXPECT_EQ((*reply)[0], 1);
  EXPECT_EQ((*reply)[1], 3);
  EXPECT_EQ((*reply)[2], 2 * c.count);

  // The tool puts each register in the slot the sensor took it from.
  const auto registers = DecodeBlockRead(*reply, SlotOffset(std::to_string(c.start)));
  ASSERT_EQ(registers.size(), c.count);
  for (const auto& reg : registers) {
    EXPECT_EQ(reg.slot, c.firstSlot + reg.position);
    // This comparison needs the live values to stay as they were when the reply was made; nothing
    // is sent to the sensor in between.
    EXPECT_EQ(reg.value, sensor.slotValue(static_cast<int>(reg.slot))) << "slot " << reg.slot;
  }
}

// Start 2 with 6 registers ends exactly at slot 7, and a seventh runs past it. The count is judged
// before the address: start 9 with count 200 is wrong in both and must give code 3, while 125
// registers is an allowed count and fails only on the address, with code 2.
INSTANTIATE_TEST_SUITE_P(
    Sim, BlockReadTest,
    ::testing::Values(ReadCase{0, 8, 0}, ReadCase{1, 8, 0}, ReadCase{0, 1, 0}, ReadCase{1, 3, 0},
                      ReadCase{2, 6, 2}, ReadCase{2, 1, 2}, ReadCase{3, 4, 4}, ReadCase{3, 1, 4},
                      ReadCase{4, 2, 6},
                      // past the eight slots: illegal data address
                      ReadCase{0, 9, -1, 2}, ReadCase{2, 7, -1, 2}, ReadCase{3, 5, -1, 2},
                      ReadCase{5, 1, -1, 2}, ReadCase{255, 1, -1, 2}, ReadCase{1, 125, -1, 2},
                      // no register, or more than Modbus allows: illegal data value
                      ReadCase{0, 0, -1, 3}, ReadCase{0, 126, -1, 3}, ReadCase{9, 200, -1, 3}),
    [](const auto& row) {
      return "start" + std::to_string(row.param.start) + "_count" +
             std::to_string(row.param.count);
    });

TEST(SimSensor, FactorySettingsReadAsTheToolShowsThem) {
  Sensor sensor(1);
  const auto reply = sensor.handle(BlockRead(1, 2, 6));
  ASSERT_TRUE(reply);
  // The read begins at slot 2 because slots 0 and 1 hold the live smoke and output values, which
  // have no fixed text.
  EXPECT_EQ(DecodedTexts(*reply, 2),
            (std::vector<std::string>{"5000", "1.0000", "0", "4", "4095", "400"}));
}

TEST(SimSensor, ReadsWithAWordSizedStartAreRefused) {
  Sensor sensor(1);
  // Both starts have a low byte of 0, which alone would be a valid start. The refusal shows that
  // the whole word is judged.
  EXPECT_EQ(ToHex(*sensor.handle(Request(1, 3, 0x0A00, 1))), ToHex(WithCrc("01 83 02")));
  EXPECT_EQ(ToHex(*sensor.handle(Request(1, 3, 0x0100, 1))), ToHex(WithCrc("01 83 02")));
}

// --- parameter writes ------------------------------------------------------

struct WriteCase {
  std::int16_t index;
  float value;  // as the operator types it
  bool accepted;
  // For a refused row this is the factory setting's text.
  const char* shown;  // the tool's text of the slot after the write
};

class ParameterWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ParameterWriteTest, SetsValuesInRangeAndRefusesTheRest) {
  const WriteCase c = GetParam();
  Sensor sensor(1);
  const Bytes request = ParameterWrite(c.index, c.value);
  const auto reply = sensor.handle(request);
  ASSERT_TRUE(reply);

  if (c.accepted) {
    // An accepted write comes back byte for byte, so it still carries 250 and does not reveal the
    // sensor's own address. A refusal is different: it is sent from address 1.
    EXPECT_EQ(ToHex(*reply), ToHex(request)) << "the echo";
    EXPECT_EQ(ReplyAddress(*reply, *BuildParameterWrite(c.index, c.value)), "250");
  } else {
    EXPECT_EQ(ToHex(*reply), ToHex(WithCrc("01 86 03")));
    const Parameter& parameter = *WritableParameter(c.index);
    EXPECT_EQ(sensor.parameter(parameter.key), FactoryRegisterValue(parameter));
  }
  // Index 3 is slot 5: start 5 / 2 + 1 = 3 begins at slot 4, and 5 % 2 = 1 picks the second of the
  // two registers read. A start can only begin at an even slot, hence the pair.
  const auto slot = static_cast<std::uint8_t>(c.index + 2);
  // Start address a begins at slot (a - 1) * 2: read slot 2 or 4 or 6 and
  // the slot after it.
  const auto start = static_cast<std::uint8_t>(slot / 2 + 1);
  const auto read = sensor.handle(BlockRead(1, start, 2));
  ASSERT_TRUE(read);
  EXPECT_EQ(DecodedTexts(*read, start).at(slot % 2), c.shown);
}

// The rows take both limits of a range and the nearest step outside them. Index 3 is a set of
// values instead of a range, so 3 is refused although it lies between accepted ones. An offset of
// -1 is accepted and echoed, yet reads back as 0.
INSTANTIATE_TEST_SUITE_P(
    Sim, ParameterWriteTest,
    ::testing::Values(
        WriteCase{0, 2000, true, "2000"}, WriteCase{0, 10000, true, "10000"},
        WriteCase{0, 1999, false, "5000"}, WriteCase{0, 10001, false, "5000"},
        WriteCase{1, 0.2f, true, "0.2000"}, WriteCase{1, 5.0f, true, "5.0000"},
        WriteCase{1, 1.2345f, true, "1.2345"}, WriteCase{1, 0.1999f, false, "1.0000"},
        WriteCase{1, 5.0001f, false, "1.0000"}, WriteCase{2, -1000, true, "-1000"},
        WriteCase{2, 1000, true, "1000"}, WriteCase{2, -1, true, "0"},
        WriteCase{2, -1001, false, "0"}, WriteCase{2, 1001, false, "0"},
        WriteCase{2, -30000, false, "0"}, WriteCase{3, 1, true, "1"}, WriteCase{3, 2, true, "2"},
        WriteCase{3, 8, true, "8"}, WriteCase{3, 3, false, "4"}, WriteCase{3, 0, false, "4"},
        WriteCase{3, 16, false, "4"}, WriteCase{4, 3000, true, "3000"},
        WriteCase{4, 4095, true, "4095"}, WriteCase{4, 2999, false, "4095"},
        WriteCase{4, 4096, false, "4095"}, WriteCase{5, 400, true, "400"},
        WriteCase{5, 2000, true, "2000"}, WriteCase{5, 399, false, "400"},
        WriteCase{5, 2001, false, "400"}),
    [](const auto& row) {
      // A stream writes 1.2345 where std::to_string would give 1.234500, and its six digits still
      // tell 5 from 5.0001, which keeps the row names distinct.
      std::ostringstream value;
      value << row.param.value;
      return RowName("index" + std::to_string(row.param.index) + " " + value.str() +
                     (row.param.accepted ? " set" : " refused"));
    });

TEST(SimSensor, WritesToOtherRegistersAreRefused) {
  // The value 2000 is one that range_max accepts, so code 2 is about the register and not the
  // value. The request goes to 250, but the exception comes from address 1.
  for (const int reg : {0x0A01, 0x0A0B, 0x0A0C, 0x09FE, 0x0000, 0x0B01, 0xFFFF}) {
    Sensor sensor(1);
    EXPECT_EQ(ToHex(*sensor.handle(Request(250, 6, static_cast<std::uint16_t>(reg), 2000))), ToHex(WithCrc("01 86 02")))
        << "register " << reg;
  }
}

TEST(SimSensor, WriteToOwnAddressIsAnsweredLikeTheOneTo250) {
  Sensor sensor(3);
  const Bytes request = Request(3, 6, 0x0A06, 8);
  EXPECT_EQ(ToHex(*sensor.handle(request)), ToHex(request));
  EXPECT_EQ(sensor.parameter("ad_gain"), 8);
}

// --- address change and query ----------------------------------------------

struct AddressCase {
  std::uint8_t from;
  // A full word, so that a row can hold 0x0102: its low byte is a valid address, but the word is
  // outside 1 to 250 and must be refused.
  std::uint16_t to;
  bool accepted;
};

class AddressChangeTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressChangeTest, TheSensorAnswersAtItsNewAddress) {
  const AddressCase c = GetParam();
  Sensor sensor(c.from);
  const auto reply = sensor.handle(Request(c.from, 6, kAddressRegister, c.to));
  ASSERT_TRUE(reply);

  if (!c.accepted) {
    EXPECT_EQ(ToHex(*reply), ToHex(ExceptionReply(c.from, 6, 3)));
    EXPECT_EQ(sensor.address(), c.from);
    return;
  }
  const auto to = static_cast<std::uint8_t>(c.to);
  // This reply is no echo. It leaves from the old address and carries the new one twice, in the
  // low byte of the register field and in the value: 1 to 2 gives 01 06 0B 02 00 02.
  EXPECT_EQ(ToHex(*reply), ToHex(WithCrc(ToHex({c.from, 0x06, 0x0B, to, 0x00, to}))));
  // The tool must report the new address, although the reply's first byte is still the old one.
  EXPECT_EQ(ReplyAddress(*reply, BuildAddressChange(c.from, to)), std::to_string(c.to));
  EXPECT_EQ(sensor.address(), to);

  const auto query = sensor.handle(ToBytes(BuildAddressQuery().frame));
  ASSERT_TRUE(query);
  EXPECT_EQ(ReplyAddress(*query, BuildAddressQuery()), std::to_string(c.to));
  const auto read = sensor.handle(BlockRead(to, 0, 8));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0], to);
  // In the row from 1 to 1 the old address is still the sensor's own, so silence there would be
  // wrong.
  if (c.from != to) {
    EXPECT_FALSE(sensor.handle(BlockRead(c.from, 0, 8))) << "old address";
  }
}

INSTANTIATE_TEST_SUITE_P(Sim, AddressChangeTest,
                         ::testing::Values(AddressCase{1, 2, true}, AddressCase{1, 1, true},
                                           AddressCase{1, 250, true}, AddressCase{200, 7, true},
                                           AddressCase{1, 0, false}, AddressCase{1, 251, false},
                                           AddressCase{1, 0x0102, false},
                                           AddressCase{5, 0xFFFF, false}),
                         [](const auto& row) {
                           return "from" + std::to_string(row.param.from) + "_to" +
                                  std::to_string(row.param.to);
                         });

TEST(SimSensor, TheToolsAddressChangeFrameIsAnswered) {
  Sensor sensor(1);
  const auto reply = sensor.handle(ToBytes(BuildAddressChange(1, 2).frame));
  ASSERT_TRUE(reply);
  EXPECT_EQ(ToHex(*reply), ToHex(WithCrc("01 06 0B 02 00 02")));
  EXPECT_EQ(sensor.address(), 2);
}

TEST(SimSensor, AddressQueryAt250AnswersFromTheOwnAddress) {
  // With 250 as its own address the sensor cannot tell the query from a frame meant for it alone,
  // and must still answer with the address.
  for (const std::uint8_t own : std::vector<std::uint8_t>{1, 7, 249, 250}) {
    Sensor sensor(own);
    const auto reply = sensor.handle(ToBytes(BuildAddressQuery().frame));
    ASSERT_TRUE(reply);
    EXPECT_EQ(ToHex(*reply), ToHex(WithCrc(ToHex({own, 0x03, 0x02, 0x00, own}))));
    EXPECT_EQ(ReplyAddress(*reply, BuildAddressQuery()), std::to_string(own));
  }
}

TEST(SimSensor, OneRegisterFromZeroAtTheOwnAddressIsTheSmokeReading) {
  Sensor sensor(7);
  const auto reply = sensor.handle(BlockRead(7, 0, 1));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 7u);
  // Registers travel high byte first, after the three header bytes: 01 2C would be 300.
  EXPECT_EQ((*reply)[3] << 8 | (*reply)[4], sensor.smokePpm());
}

TEST(SimSensor, BlockReadAt250IsAnsweredFromTheOwnAddress) {
  Sensor sensor(9);
  const auto reply = sensor.handle(BlockRead(250, 0, 8));
  ASSERT_TRUE(reply);
  // Unlike the echo of a write to 250, a read reply names the sensor that sent it.
  EXPECT_EQ((*reply)[0], 9);
  EXPECT_EQ(reply->size(), 21u);
}

// --- frames that get no reply, and unknown functions -----------------------

struct DroppedCase {
  const char* name;
  Bytes frame;
};

class DroppedFrameTest : public ::testing::TestWithParam<DroppedCase> {};

TEST_P(DroppedFrameTest, GetsNoReplyAndChangesNothing) {
  Sensor sensor(1);
  EXPECT_FALSE(sensor.handle(GetParam().frame));
  // These two checks can catch a frame that was acted on without a reply. BadPayload turns 5000
  // into 5001, a value in range, and the address change frames would move the sensor to 2 or 5.
  EXPECT_EQ(sensor.address(), 1);
  EXPECT_EQ(sensor.parameter("range_max"), 5000);
}

// The index must lie inside the frame. In the eight-byte requests 6 and 7 are the CRC bytes, and
// flipping one bit there or in the payload breaks the match.
Bytes Corrupted(Bytes frame, std::size_t at) {
  frame[at] ^= 0x01;
  return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Sim, DroppedFrameTest,
    ::testing::Values(
        DroppedCase{"BadCrcLow", Corrupted(HexBytes("01 03 00 00 00 08 44 0C"), 6)},
        DroppedCase{"BadCrcHigh", Corrupted(HexBytes("01 03 00 00 00 08 44 0C"), 7)},
        DroppedCase{"BadPayload", Corrupted(HexBytes("FA 06 0A 00 13 88 92 CF"), 5)},
        DroppedCase{"BadCrcAddressChange", Corrupted(HexBytes("01 06 0B 00 00 02 0A 2F"), 7)},
        DroppedCase{"OtherAddress", HexBytes("02 03 00 00 00 08 44 3F")},
        DroppedCase{"Address0", Request(0, 6, kAddressRegister, 5)},
        DroppedCase{"Address251", Request(251, 3, 0, 8)},
        DroppedCase{"AddressChangeForOther", Request(2, 6, kAddressRegister, 5)},
        // Function codes from 0x80 on are exception replies, never requests.
        DroppedCase{"ExceptionReplyOfAnotherDevice", HexBytes("01 83 02 C0 F1")},
        DroppedCase{"ExceptionFlagOnARead", Request(1, 0x83, 0, 8)},
        DroppedCase{"ExceptionFlagTo250", Request(250, 0x86, kAddressRegister, 5)},
        DroppedCase{"TooShort", HexBytes("01 03 10")}, DroppedCase{"Empty", Bytes{}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SimSensor, UnknownFunctionsGetIllegalFunction) {
  // 0 and 0x7F are the ends of the range below the exception flag; 3 and 6 are left out because
  // the sensor serves them.
  for (const std::uint8_t function : std::vector<std::uint8_t>{0, 1, 2, 4, 5, 15, 16, 0x2B, 0x7F}) {
    Sensor sensor(1);
    const auto reply = sensor.handle(BlockRead(1, 0, 8, function));
    ASSERT_TRUE(reply) << "function " << int{function};
    // The reply sets the top bit of the function code and adds code 1, so function 4 gives 01 84
    // 01.
    EXPECT_EQ(ToHex(*reply), ToHex(WithCrc(ToHex({1, static_cast<std::uint8_t>(function | 0x80), 1}))));
    EXPECT_EQ(reply->size(), 5u);
  }
}

TEST(SimSensor, WriteMultipleRegistersIsAnUnknownFunction) {
  Sensor sensor(1);
  // At eleven bytes with its CRC this request is longer than a read or a single write, and must be
  // refused for its function code instead of being dropped for its length.
  const auto reply = sensor.handle(WithCrc("01 10 0A 00 00 01 02 13 88"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(ToHex(*reply), ToHex(WithCrc("01 90 01")));
  EXPECT_EQ(sensor.parameter("range_max"), 5000);
}

// --- live values -------------------------------------------------------------

TEST(SimSensor, DaOutputFollowsTheReadingOverTheRange) {
  // The fixed seed makes the course of the smoke repeatable, which the check for the maximum after
  // the loop depends on.
  Sensor sensor(1, 1234);
  // A small range so that smoke events drive the output to its maximum.
  ASSERT_TRUE(sensor.handle(ParameterWrite(WriteIndex("range_max"), 2000)));
  ASSERT_TRUE(sensor.handle(ParameterWrite(WriteIndex("da_max"), 3500)));
  ASSERT_TRUE(sensor.handle(ParameterWrite(WriteIndex("da_min"), 1000)));
  bool sawTop = false;
  for (int i = 0; i < 3000; ++i) {
    // One read fetches both registers, so the output is compared with the reading it belongs to;
    // two reads could straddle a change.
    const auto reply = sensor.handle(BlockRead(1, 0, 2));
    ASSERT_TRUE(reply);
    const int ppm = (*reply)[3] << 8 | (*reply)[4];
    const int da = (*reply)[5] << 8 | (*reply)[6];
    ASSERT_LE(ppm, 2000);
    // The output runs from da_min to da_max as the reading goes from 0 to range_max: 500 ppm gives
    // 1000 + 625 = 1625, and 2000 ppm gives 3500. Half a step is left for rounding to a whole
    // number.
    EXPECT_NEAR(da, 1000 + 2500.0 * ppm / 2000.0, 0.5) << "ppm " << ppm;
    sawTop = sawTop || da == 3500;
  }
  // Without this the loop would also pass if the reading never came near the top of the range.
  EXPECT_TRUE(sawTop);
}

TEST(SimSensor, ScaleAndOffsetCalibrateTheReading) {
  // Two sensors with one seed see the same smoke; one of them is calibrated.
  Sensor plain(1, 99);
  Sensor calibrated(1, 99);
  // The plain sensor gets writes too, with neutral values, so that both have handled the same
  // number of requests before the reads begin.
  ASSERT_TRUE(plain.handle(ParameterWrite(WriteIndex("scale"), 1.0f)));
  ASSERT_TRUE(plain.handle(ParameterWrite(WriteIndex("offset"), 0)));
  ASSERT_TRUE(calibrated.handle(ParameterWrite(WriteIndex("scale"), 0.5f)));
  ASSERT_TRUE(calibrated.handle(ParameterWrite(WriteIndex("offset"), 300)));
  for (int i = 0; i < 200; ++i) {
    // Both sensors are read in step, because only readings with the same number of reads behind
    // them can be compared.
    plain.handle(BlockRead(1, 0, 1));
    calibrated.handle(BlockRead(1, 0, 1));
    // A plain reading of 400 becomes 400 * 0.5 + 300 = 500. The tolerance allows for both readings
    // being whole numbers.
    EXPECT_NEAR(calibrated.smokePpm(), plain.smokePpm() * 0.5 + 300, 1.0);
  }
}

}  // namespace
}  // namespace kv6240::sim::test

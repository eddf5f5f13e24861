// SPDX-License-Identifier: MIT
// The parameter file of save and restore: restore checks the whole file
// before it sends anything, so every fault must be found here.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/table_rows.h"
#include "cli/output.h"
#include "cli/parameter_file.h"
#include "protocol/crc16.h"

namespace kv6240::cli {
namespace {

// The two raw strings join into one JSON text. It has the six settable parameters, each within its
// range, and the optional device and address.
constexpr const char* kGood =
    R"({"device":"kv6240","address":3,"parameters":{"range_max":5000,"scale":1.25,"offset":-20,)"
    R"("ad_gain":4,"da_max":4095,"da_min":400}})";

// The values stand in the order range_max, scale, offset, ad_gain, da_max, da_min, whatever the
// slot in a reading. The scale is stored in ten-thousandths, 1.25 * 10000 = 12500, and a negative
// offset as two's complement, 65536 - 20 = 65516.
TEST(CheckParameterFile, AcceptsAllSixInRange) {
  const FileCheck check = CheckParameterFile(kGood);
  ASSERT_TRUE(check.ok) << check.message;
  EXPECT_EQ(check.parameters.values[0].registerValue, 5000);
  EXPECT_EQ(check.parameters.values[1].registerValue, 12500);
  EXPECT_EQ(check.parameters.values[2].registerValue, 65516);
  EXPECT_EQ(check.parameters.values[3].registerValue, 4);
  EXPECT_EQ(check.parameters.values[4].registerValue, 4095);
  EXPECT_EQ(check.parameters.values[5].registerValue, 400);
}

// Saved by a version that wrote the keys with hyphens: nothing saved then
// is lost.
TEST(CheckParameterFile, AcceptsTheKeysOfEarlierVersions) {
  const FileCheck check = CheckParameterFile(
      R"({"device":"kv6240","address":1,"parameters":{"range-max":4000,"scale":1.25,"offset":-20,"ad-gain":2,)"
      R"("da-max":4000,"da-min":500}})");
  ASSERT_TRUE(check.ok) << check.message;
  // Indexes 0, 3 and 5 are the parameters whose keys were spelled with a hyphen here, together
  // with da-max. Their numbers differ from those in kGood, so a value can only come from this
  // text.
  EXPECT_EQ(check.parameters.values[0].registerValue, 4000);
  EXPECT_EQ(check.parameters.values[3].registerValue, 2);
  EXPECT_EQ(check.parameters.values[5].registerValue, 500);
}

// The message is a part of the expected text, not the whole of it. The name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct Row {
  const char* name;
  const char* content;
  const char* message;
};

class RefusedFileTest : public ::testing::TestWithParam<Row> {};

TEST_P(RefusedFileTest, NamesTheFault) {
  const FileCheck check = CheckParameterFile(GetParam().content);
  EXPECT_FALSE(check.ok);
  // A search for the part that names the fault leaves the words around it free to change. It also
  // shows that the file was refused for the intended reason and not for some other fault in it.
  EXPECT_NE(check.message.find(GetParam().message), std::string::npos) << check.message;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        Row{"empty", "", "not JSON"}, Row{"truncated", R"({"parameters":{"range_max":5000)", "not JSON"},
        Row{"array", "[1,2]", "not a JSON object"}, Row{"no_parameters", R"({"address":1})", "no \"parameters\""},
        Row{"one_missing",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095}})",
            "\"da_min\" is missing"},
        Row{"unknown_name",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400,"smoke":3}})",
            "unknown parameter \"smoke\""},
        Row{"value_as_text",
            R"({"parameters":{"range_max":"5000","scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"range_max\" is not a number"},
        // The last one out of range: nothing may have been sent for the first five.
        Row{"last_out_of_range",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":2001}})",
            "da_min 2001 is out of range"},
        // QJsonDocument keeps the last of two equal keys without a word.
        Row{"parameter_twice",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"offset":-1,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "the key \"offset\" stands twice"},
        Row{"parameter_twice_once_escaped",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400,"da_mi\u006e":401}})",
            "the key \"da_min\" stands twice"},
        // The hyphen form of earlier versions names the same parameter.
        Row{"parameter_twice_in_its_old_and_new_form",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400,"da-min":401}})",
            "parameter \"da_min\" stands twice"},
        Row{"parameters_twice",
            R"({"parameters":{},"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "the key \"parameters\" stands twice"},
        Row{"unknown_key_beside_the_parameters",
            R"({"adress":3,"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "unknown key \"adress\""},
        Row{"gain_not_a_power",
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":3,"da_max":4095,"da_min":400}})",
            "ad_gain 3"},
        // A fraction below what the value may hold is refused, under either name.
        Row{"whole_number_with_a_tiny_fraction",
            R"({"parameters":{"range_max":5000.0000001,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "range_max 5000.0000001 is not a whole number"},
        Row{"tiny_fraction_under_the_old_hyphen_name",
            R"({"parameters":{"range-max":5000.0000001,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "range_max 5000.0000001 is not a whole number"},
        Row{"whole_number_with_a_zero_decimal",
            R"({"parameters":{"range_max":5000.0,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "range_max 5000.0 is not a whole number"},
        Row{"one_decimal_more_than_the_scale_has",
            R"({"parameters":{"range_max":5000,"scale":1.00001,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "scale 1.00001 has more than 4 decimals"},
        Row{"point_without_decimals",
            R"({"parameters":{"range_max":5000.,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "5000."},
        Row{"decimals_without_a_digit_before",
            R"({"parameters":{"range_max":5000,"scale":.5,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            ".5"},
        Row{"exponent",
            R"({"parameters":{"range_max":5e3,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"range_max\" is written 5e3"},
        Row{"another_device",
            R"({"device":"kv6000","parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"device\" is not \"kv6240\""},
        Row{"device_not_text",
            R"({"device":6240,"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"device\" is not \"kv6240\""},
        Row{"address_as_text",
            R"({"address":"3","parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"address\" is not a whole number"},
        Row{"address_with_a_fraction",
            R"({"address":3.5,"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"address\" is not a whole number"},
        Row{"address_zero",
            R"({"address":0,"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"address\" is not a whole number from 1 to 255"},
        Row{"address_256",
            R"({"address":256,"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
            "\"address\" is not a whole number from 1 to 255"}),
    [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.name); });

// Equal keys count as a repeat only within one object. The file is refused here because "address"
// is no parameter, not because it stands twice; the second check takes the inner key away and the
// file passes.
TEST(CheckParameterFile, TakesTheSameKeyInDifferentObjects) {
  const FileCheck check = CheckParameterFile(
      R"({"device":"kv6240","address":3,"parameters":{"address":1,"range_max":5000,"scale":1,"offset":0,)"
      R"("ad_gain":4,"da_max":4095,"da_min":400}})");
  EXPECT_FALSE(check.ok);
  EXPECT_NE(check.message.find("unknown parameter \"address\""), std::string::npos) << check.message;
  EXPECT_TRUE(CheckParameterFile(R"({"device":"kv6240","address":3,"parameters":{"range_max":5000,"scale":1,)"
                                 R"("offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})")
                  .ok);
}

// Every value save can write, one parameter at a time over all the values
// its register may hold, is taken back as exactly that register value: the
// check of the written decimals never refuses a file that save made.
TEST(ParameterFileText, EveryValueSavedIsRestored) {
  // These are the eight registers of a reading in slot order, beginning with smoke and da_output.
  // The other six start at values that are allowed, 10000 being a scale of 1.0000, so only the
  // parameter being varied can make the check fail.
  std::array<std::uint16_t, 8> registers{0, 0, 5000, 10000, 0, 4, 4095, 400};
  for (const Parameter* p : kSettableParameters) {
    // A parameter has two positions: slot is its place among the eight registers of a reading,
    // writeIndex its place among the six checked values. For range_max these are 2 and 0, so one
    // must not be used for the other.
    const auto slot = static_cast<std::size_t>(p->slot);
    const std::uint16_t kept = registers[slot];
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and the loop would not
    // end.
    for (int r = 0; r <= 0xFFFF; ++r) {
      const auto value = static_cast<std::uint16_t>(r);
      // Values outside the parameter's range are skipped, as the check would rightly refuse a file
      // that holds them.
      if (!RegisterValueAllowed(*p, value)) continue;
      registers[slot] = value;
      // The reply begins with address 1, function 3 and the byte count 16, two bytes for each of
      // the eight registers.
      std::vector<std::uint8_t> reply{1, 3, 16};
      for (const std::uint16_t each : registers) {
        // The high byte goes first, as ReadingOf expects: a scale of 12500 is 0x30D4 and is sent
        // as 30 D4.
        reply.push_back(static_cast<std::uint8_t>(each >> 8));
        reply.push_back(static_cast<std::uint8_t>(each & 0xFF));
      }
      // Room for the CRC has to be made before SealCrc16 gets the buffer, which then has its full
      // length of 3 + 16 + 2 = 21 bytes.
      reply.resize(reply.size() + 2);
      SealCrc16(reply);
      const auto reading = ReadingOf(reply);
      ASSERT_TRUE(reading);
      const QByteArray text = ParameterFileText(7, *reading);
      const FileCheck check = CheckParameterFile(text);
      // An assertion ends the test at the first value that fails. Going on could print the same
      // fault for thousands of values, each with its whole file.
      ASSERT_TRUE(check.ok) << p->key << " " << r << ": " << check.message << "\n" << text.toStdString();
      // Register values are compared, not texts, so a rounding error on the way through the
      // decimals would show. A scale register of 12345 is written as 1.2345 and must come back as
      // 12345, not 12344.
      ASSERT_EQ(check.parameters.values[static_cast<std::size_t>(p->writeIndex)].registerValue, value) << p->key;
    }
    // The starting value is put back before the next parameter's turn. Otherwise this register
    // would keep the last allowed value, and the next round would no longer vary one parameter
    // alone.
    registers[slot] = kept;
  }
}

TEST(ParameterFileText, WritesWhatRestoreAccepts) {
  // range_max 5000, scale 1.0000, offset -1000, gain 4, DA max 4095, DA min 400.
  auto reading = ReadingOf(test::HexBytes("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF 01 90 00 00"));
  ASSERT_TRUE(reading);
  // The address in the file comes from this argument and not from the reply, whose first byte is
  // 1; the last line of the test looks for the 3.
  const QByteArray text = ParameterFileText(3, *reading);
  const FileCheck check = CheckParameterFile(text);
  ASSERT_TRUE(check.ok) << check.message << "\n" << text.toStdString();
  EXPECT_EQ(check.parameters.values[0].registerValue, 5000);
  EXPECT_EQ(check.parameters.values[1].registerValue, 10000);
  // The register FC 18 is 64536, is saved as -1000 and is turned back into 65536 - 1000 = 64536,
  // so the sign survives both ways.
  EXPECT_EQ(check.parameters.values[2].registerValue, 64536);
  EXPECT_EQ(check.parameters.values[5].registerValue, 400);
  EXPECT_TRUE(text.contains("\"address\": 3"));
}

}  // namespace
}  // namespace kv6240::cli

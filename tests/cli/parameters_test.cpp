// SPDX-License-Identifier: MIT
// Range checks of the settable parameters: one row per value as typed.

#include <gtest/gtest.h>

#include <cmath>

#include "cli/parameters.h"
#include "tests/support/table_rows.h"

namespace kv6240::cli {
namespace {

// Checks the conversion between a parameter's typed text and its 16-bit register value, in both
// directions. The first table finds a parameter by name with FindSettable and runs CheckValueText,
// expecting either a register value or a refusal that names the parameter. A second table starts
// from register values, looks them up with FindParameter and compares the text of RealValueText,
// then feeds that text back through the check where the value may be written. The remaining tests
// give CheckValue numbers directly or probe the name lookup.
struct Row {
  const char* name;
  const char* value;
  bool accepted;
  // The raw register content: offset is two's complement, so -1000 is 65536 - 1000 = 64536, and
  // scale counts ten-thousandths, so 0.2 is 2000. Refused rows carry a 0 that is not compared.
  std::uint16_t registerValue;  // when accepted
};

class CheckValueTest : public ::testing::TestWithParam<Row> {};

TEST_P(CheckValueTest, AcceptsOnlyTheRange) {
  const Row& row = GetParam();
  const Parameter* p = FindSettable(row.name);
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(p, nullptr);
  const ValueCheck check = CheckValueText(*p, row.value);
  EXPECT_EQ(check.ok, row.accepted) << check.message;
  if (row.accepted) {
    EXPECT_EQ(check.registerValue, row.registerValue);
  } else {
    EXPECT_NE(check.message.find(row.name), std::string::npos) << check.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, CheckValueTest,
    ::testing::Values(Row{"range_max", "2000", true, 2000}, Row{"range_max", "10000", true, 10000},
                      Row{"range_max", "1999", false, 0}, Row{"range_max", "10001", false, 0},
                      Row{"range_max", "5000.5", false, 0}, Row{"range_max", "5e3", true, 5000},
                      Row{"range_max", "abc", false, 0}, Row{"range_max", "", false, 0},
                      Row{"scale", "0.2", true, 2000}, Row{"scale", "5.0000", true, 50000},
                      Row{"scale", "1", true, 10000}, Row{"scale", "0.1999", false, 0},
                      Row{"scale", "5.0001", false, 0}, Row{"scale", "1.23456", false, 0},
                      // Closer to a whole unit than a double tolerance of 1e-6 would see.
                      Row{"range_max", "5000.0000001", false, 0}, Row{"scale", "1.00000001", false, 0},
                      Row{"scale", "1.2345", true, 12345}, Row{"scale", "0.95", true, 9500},
                      Row{"offset", "-1000", true, 64536}, Row{"offset", "1000", true, 1000},
                      Row{"offset", "0", true, 0}, Row{"offset", "-1001", false, 0},
                      Row{"offset", "-0.5", false, 0}, Row{"ad_gain", "1", true, 1}, Row{"ad_gain", "2", true, 2},
                      Row{"ad_gain", "4", true, 4}, Row{"ad_gain", "8", true, 8}, Row{"ad_gain", "3", false, 0},
                      Row{"ad_gain", "0", false, 0}, Row{"ad_gain", "16", false, 0},
                      Row{"da_max", "3000", true, 3000}, Row{"da_max", "4095", true, 4095},
                      Row{"da_max", "4096", false, 0}, Row{"da_min", "400", true, 400},
                      Row{"da_min", "2000", true, 2000}, Row{"da_min", "399", false, 0}),
    [](const ::testing::TestParamInfo<Row>& p) {
      // The name alone repeats across rows, and GoogleTest needs distinct test names, so the value
      // is part of it.
      return test::RowName(std::string(p.param.name) + " " + p.param.value);
    });

// The scale goes out in single precision; every four-decimal value of its
// range must still land on its own register value.
TEST(CheckValue, EveryFourDecimalScaleEncodesExactly) {
  const Parameter& scale = *FindSettable("scale");
  // Counting in whole units keeps rounding errors from adding up, and the divisor must stay a
  // double: 12345 / 10000.0 is 1.2345, where integer division would give 1.
  for (int units = 2000; units <= 50000; ++units) {
    const ValueCheck check = CheckValue(scale, units / 10000.0);
    ASSERT_TRUE(check.ok) << units << ": " << check.message;
    ASSERT_EQ(check.registerValue, units);
  }
}

TEST(CheckValue, RefusesWhatIsNotFinite) {
  // NaN compares false with both bounds, so a plain below-or-above range test would let it
  // through.
  EXPECT_FALSE(CheckValue(*FindSettable("offset"), std::nan("")).ok);
  EXPECT_FALSE(CheckValue(*FindSettable("offset"), INFINITY).ok);
}

struct RealRow {
  const char* key;
  std::uint16_t registerValue;
  // Compared exactly, trailing zeros included: scale register 2000 must read "0.2000".
  const char* text;
};

class RealValueTextTest : public ::testing::TestWithParam<RealRow> {};

// What the command line prints and saves: the register's meaning, never the
// window's 65535-as-0 or its smoke cap, and a text the value check takes
// back to the same register.
TEST_P(RealValueTextTest, IsTheValueTheRegisterHolds) {
  const Parameter& p = *FindParameter(GetParam().key);
  EXPECT_EQ(RealValueText(p, GetParam().registerValue), GetParam().text);
  // A register can hold more than may be written: offset 0x8000 shows as -32768, far below -1000,
  // so only its text is checked, without the way back.
  if (p.writable() && RegisterValueAllowed(p, GetParam().registerValue)) {
    const ValueCheck back = CheckValueText(p, GetParam().text);
    ASSERT_TRUE(back.ok) << back.message;
    EXPECT_EQ(back.registerValue, GetParam().registerValue);
  }
}

// The same 0xFFFF reads as -1 for offset, 6.5535 for scale and 65535 for da_min. Offsets 0x8000
// and 0x7FFF are the two ends of the signed 16-bit range.
INSTANTIATE_TEST_SUITE_P(
    Registers, RealValueTextTest,
    ::testing::Values(RealRow{"offset", 0xFFFF, "-1"}, RealRow{"offset", 0xFC18, "-1000"},
                      RealRow{"offset", 0x03E8, "1000"}, RealRow{"offset", 0, "0"},
                      RealRow{"offset", 0x8000, "-32768"}, RealRow{"offset", 0x7FFF, "32767"},
                      RealRow{"smoke", 11000, "11000"}, RealRow{"smoke", 0xFFFF, "65535"},
                      RealRow{"scale", 2000, "0.2000"}, RealRow{"scale", 50000, "5.0000"},
                      RealRow{"scale", 0xFFFF, "6.5535"}, RealRow{"da_min", 0xFFFF, "65535"},
                      RealRow{"range_max", 10000, "10000"}, RealRow{"ad_gain", 8, "8"}),
    [](const ::testing::TestParamInfo<RealRow>& p) {
      return test::RowName(std::string(p.param.key) + " " + std::to_string(p.param.registerValue));
    });

TEST(FindSettable, KnowsTheSixNamesOnly) {
  for (const char* name : {"range_max", "scale", "offset", "ad_gain", "da_max", "da_min"}) {
    EXPECT_NE(FindSettable(name), nullptr) << name;
  }
  // The register table above finds smoke through FindParameter; here it must be missing, as it
  // cannot be set.
  EXPECT_EQ(FindSettable("smoke"), nullptr);
  // Names must match as spelled: neither capitals nor a dash for the underscore is accepted.
  EXPECT_EQ(FindSettable("Range-Max"), nullptr);
}

}  // namespace
}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
// The table of the eight parameters: the window's labels, and the register
// values each parameter can hold as real values and back.

#include <gtest/gtest.h>

#include <string>

#include "protocol/parameters.h"
#include "protocol/request_frame.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

TEST(ParametersTable, SlotsInOrderWithTheWindowsLabels) {
  EXPECT_STREQ(kParameters[0].nameLabel, "烟雾含量");
  EXPECT_STREQ(kParameters[0].unitLabel, "ppm");
  EXPECT_STREQ(kParameters[3].rangeLabel, "值范围为：0.2000-5.0000");
  EXPECT_STREQ(kParameters[5].rangeLabel, "值范围为：1，2，4，8");
  EXPECT_STREQ(kParameters[7].nameLabel, "DA输出最小值");
  for (std::size_t i = 0; i < kParameters.size(); ++i) {
    EXPECT_EQ(kParameters[i].slot, static_cast<int>(i));
    // The write index of slot i is i - 2: cmdSet(i - 2) writes txtValue(i).
    EXPECT_EQ(kParameters[i].writeIndex, i < 2 ? -1 : static_cast<int>(i) - 2);
  }
  EXPECT_EQ(FindParameter("offset"), &kParameters[4]);
  EXPECT_EQ(FindParameter("nothing"), nullptr);
  // Keys a template reads unquoted; the hyphen forms of earlier versions
  // still find them, nothing else does.
  for (const Parameter& p : kParameters) {
    EXPECT_EQ(std::string_view(p.key).find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos) << p.key;
  }
  EXPECT_EQ(FindParameter("range-max"), &kParameters[2]);
  EXPECT_EQ(FindParameter("da-output"), &kParameters[1]);
  EXPECT_EQ(FindParameter("range max"), nullptr);
  EXPECT_EQ(FindParameter("range_max_"), nullptr);
  EXPECT_EQ(WritableParameter(0), &kParameters[2]);
  EXPECT_EQ(WritableParameter(6), nullptr);
  EXPECT_EQ(kParameters[7].writeRegister(), 0x0A0A);
}

struct ValueRow {
  const char* key;
  std::uint16_t registerValue;
  double realValue;
  bool allowed;
};

class ParameterValueTest : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ParameterValueTest, RegisterAndRealValueRoundTrip) {
  const ValueRow& row = GetParam();
  const Parameter& p = *FindParameter(row.key);
  EXPECT_DOUBLE_EQ(RealValue(p, row.registerValue), row.realValue);
  EXPECT_EQ(RegisterValue(p, row.realValue), row.registerValue);
  EXPECT_EQ(RegisterValueAllowed(p, row.registerValue), row.allowed);
  // A writable value goes out in a write frame as the same register value.
  if (p.writable() && row.allowed) {
    EXPECT_EQ(EncodeParameterValue(static_cast<std::int16_t>(p.writeIndex), static_cast<float>(row.realValue)),
              row.registerValue);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, ParameterValueTest,
    ::testing::Values(ValueRow{"smoke", 0, 0, true}, ValueRow{"smoke", 10000, 10000, true},
                      ValueRow{"smoke", 10001, 10001, false}, ValueRow{"range_max", 1999, 1999, false},
                      ValueRow{"range_max", 2000, 2000, true}, ValueRow{"range_max", 10000, 10000, true},
                      ValueRow{"scale", 1999, 0.1999, false}, ValueRow{"scale", 2000, 0.2, true},
                      ValueRow{"scale", 50000, 5.0, true}, ValueRow{"scale", 50001, 5.0001, false},
                      // The offset is signed: 65535 is -1, not the window's 0.
                      ValueRow{"offset", 65535, -1, true}, ValueRow{"offset", 64536, -1000, true},
                      ValueRow{"offset", 64535, -1001, false}, ValueRow{"offset", 1000, 1000, true},
                      ValueRow{"offset", 32768, -32768, false}, ValueRow{"ad_gain", 3, 3, false},
                      ValueRow{"ad_gain", 8, 8, true}, ValueRow{"da_max", 4095, 4095, true},
                      ValueRow{"da_max", 4096, 4096, false}, ValueRow{"da_min", 399, 399, false},
                      ValueRow{"da_min", 400, 400, true}),
    [](const ::testing::TestParamInfo<ValueRow>& p) {
      return test::RowName(std::string(p.param.key) + " " + std::to_string(p.param.registerValue));
    });

TEST(ParameterValue, OutsideSixteenBitsHasNoRegisterValue) {
  EXPECT_EQ(RegisterValue(*FindParameter("offset"), 40000), std::nullopt);
  EXPECT_EQ(RegisterValue(*FindParameter("range_max"), -1), std::nullopt);
  EXPECT_EQ(RegisterValue(*FindParameter("scale"), 7.0), std::nullopt);
}

}  // namespace
}  // namespace kv6240

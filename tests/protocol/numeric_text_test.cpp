// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <optional>
#include <string>

#include "protocol/numeric_text.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

// Fixes which texts count as numbers and how a number is then narrowed to a whole value, a byte or
// a float. NumericValue does the reading, and IsNumeric must give the same yes or no. The
// conversions take the text as well and answer with an empty optional when it is no number or the
// result does not fit, so 0 stays a real value and never means failure. Very long inputs are in
// the table because digits and exponent can each leave the range of a double while the number
// itself stays inside it.
struct NumericRow {
  std::string label;
  std::string text;
  std::optional<double> value;  // nothing: not numeric
  friend void PrintTo(const NumericRow& row, std::ostream* os) { *os << row.label; }
};

class NumericTextTest : public ::testing::TestWithParam<NumericRow> {};

// Values are compared exactly, without a tolerance, so the nearest double is required. The row for
// -0 passes with 0.0 because == does not tell the two zeros apart.
TEST_P(NumericTextTest, ParsesOnlyPlainDecimalNumbers) {
  const auto& row = GetParam();
  EXPECT_EQ(NumericValue(row.text), row.value);
  EXPECT_EQ(IsNumeric(row.text), row.value.has_value());
}

// The largest double is about 1.8e308, so these nines overflow on their own; behind "0." the same
// digits round to exactly 1.0.
const std::string kTenThousandDigits(10000, '9');
// 10,000 digits, 301 of them before the point: about 1e300, still a double.
const std::string kTenThousandDigitsNear1e300 =
    "1" + std::string(300, '0') + "." + std::string(9699, '7');

// Too large is refused, too small is accepted as 0. Size is judged on the finished number: 400
// nines overflow and 1e-400 underflows, yet 400 nines with e-400 must give 1. Blanks and a tab may
// stand around the number, but a newline may not.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumericTextTest,
    ::testing::Values(
        NumericRow{"12", "12", 12.0}, NumericRow{"blanks around 12", " 12 ", 12.0},
        NumericRow{"tab 3", "\t3", 3.0}, NumericRow{"plus 7", "+7", 7.0},
        NumericRow{"minus 2.5", "-2.5", -2.5}, NumericRow{"1.", "1.", 1.0},
        NumericRow{".5", ".5", 0.5}, NumericRow{"5e-1", "5e-1", 0.5},
        NumericRow{"1E3", "1E3", 1000.0}, NumericRow{"minus 0", "-0", 0.0},
        NumericRow{"1e-400 underflows to 0", "1e-400", 0.0},
        NumericRow{"empty", "", std::nullopt}, NumericRow{"blank", " ", std::nullopt},
        NumericRow{"point", ".", std::nullopt}, NumericRow{"minus", "-", std::nullopt},
        NumericRow{"plus", "+", std::nullopt}, NumericRow{"1e", "1e", std::nullopt},
        NumericRow{"e5", "e5", std::nullopt}, NumericRow{"1e400", "1e400", std::nullopt},
        NumericRow{"nan", "nan", std::nullopt}, NumericRow{"inf", "inf", std::nullopt},
        NumericRow{"0x10", "0x10", std::nullopt}, NumericRow{"&H10", "&H10", std::nullopt},
        NumericRow{"1,5", "1,5", std::nullopt}, NumericRow{"1 000", "1 000", std::nullopt},
        NumericRow{"full-width 12", "１２", std::nullopt},
        NumericRow{"dollar 5", "$5", std::nullopt}, NumericRow{"two signs", "--5", std::nullopt},
        NumericRow{"newline after 5", "5\n", std::nullopt},
        NumericRow{"ten thousand digits overflow", kTenThousandDigits, std::nullopt},
        NumericRow{"ten thousand zeros then 1", std::string(10000, '0') + "1", 1.0},
        NumericRow{"ten thousand digits then e9", kTenThousandDigits + "e9", std::nullopt},
        NumericRow{"point then ten thousand digits", "0." + kTenThousandDigits, 1.0},
        NumericRow{"ten thousand digits near 1e300", kTenThousandDigitsNear1e300, 1e300},
        NumericRow{"exponent of ten thousand digits", "1e" + kTenThousandDigits, std::nullopt},
        NumericRow{"negative exponent of ten thousand digits", "1e-" + kTenThousandDigits, 0.0},
        NumericRow{"ten thousand zeros after the point then 1",
                   "0." + std::string(10000, '0') + "1", 0.0},
        NumericRow{"400 digits times 1e-400 is 1", std::string(400, '9') + "e-400", 1.0},
        NumericRow{"1e-401 times 1e400 is 0.1", "0." + std::string(400, '0') + "1e400", 0.1},
        NumericRow{"0e400 is 0", "0e400", 0.0}),
    [](const auto& row) { return test::RowName(row.param.label); });

struct ConversionRow {
  std::string text;
  std::optional<double> whole;
  // Rounded down first, then held to 0 to 255, so 255.5 still fits as 255.
  std::optional<std::uint8_t> byteOfWhole;
  // Rounded to the nearest, ties to even, then held to 0 to 255, so 255.5 becomes 256 and is
  // refused.
  std::optional<std::uint8_t> byteOfText;
  friend void PrintTo(const ConversionRow& row, std::ostream* os) { *os << row.text; }
};

class ConversionTest : public ::testing::TestWithParam<ConversionRow> {};

TEST_P(ConversionTest, WholeValueAndBytes) {
  const auto& row = GetParam();
  EXPECT_EQ(WholeValue(row.text), row.whole);
  EXPECT_EQ(ByteOfWholeValue(row.text), row.byteOfWhole);
  EXPECT_EQ(ByteOfText(row.text), row.byteOfText);
}

// The two byte routes part below zero as well: -0.5 rounds down to -1, which is no byte, but as a
// tie goes to the even 0, which is one. For -0.6 both give -1 and both refuse. An empty {} stands
// for no result.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConversionTest,
    ::testing::Values(ConversionRow{"8.7", 8.0, 8, 9}, ConversionRow{"2.5", 2.0, 2, 2},
                      ConversionRow{"3.5", 3.0, 3, 4}, ConversionRow{"-3", -3.0, {}, {}},
                      ConversionRow{"-0.5", -1.0, {}, 0}, ConversionRow{"-0.6", -1.0, {}, {}},
                      ConversionRow{"255", 255.0, 255, 255},
                      ConversionRow{"255.5", 255.0, 255, {}},
                      ConversionRow{"256", 256.0, {}, {}}, ConversionRow{"300", 300.0, {}, {}},
                      ConversionRow{"250.9", 250.0, 250, 251},
                      ConversionRow{"abc", {}, {}, {}}, ConversionRow{"0", 0.0, 0, 0}),
    [](const auto& row) { return test::RowName(row.param.text); });

TEST(RoundHalfEvenTest, TiesGoToEven) {
  EXPECT_EQ(RoundHalfEven(0.5), 0.0);
  EXPECT_EQ(RoundHalfEven(1.5), 2.0);
  EXPECT_EQ(RoundHalfEven(2.5), 2.0);
  EXPECT_EQ(RoundHalfEven(-2.5), -2.0);
  EXPECT_EQ(RoundHalfEven(-1.5), -2.0);
  EXPECT_EQ(RoundHalfEven(2.4999), 2.0);
  EXPECT_EQ(RoundHalfEven(60000.7), 60001.0);
}

// A float ends near 3.4e38, so 1e38 converts and 1e39 is refused with either sign instead of
// turning into infinity. Near 65535 floats lie 1/256 apart, which keeps 65535.4 above 65535.
TEST(SingleValueTest, RefusesWhatNoFloatHolds) {
  EXPECT_EQ(SingleValue("65535.4"), 65535.4f);
  EXPECT_GT(*SingleValue("65535.4"), 65535.0f);  // so the write's bound check refuses it
  EXPECT_EQ(SingleValue("1e38"), 1e38f);
  EXPECT_EQ(SingleValue("1e39"), std::nullopt);
  EXPECT_EQ(SingleValue("-1e39"), std::nullopt);
  EXPECT_EQ(SingleValue("abc"), std::nullopt);
}

}  // namespace
}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// Conversions of operator input text to numbers, shared by the codec and the
// controller.
//
// A text is numeric when, after optional blanks (space or tab) on either side,
// it is an optional sign, decimal digits with an optional point and fraction
// (at least one digit in all), and an optional exponent (e or E, optional
// sign, at least one digit), and its value is finite as a double. A value too
// small for a double ("1e-400") is numeric and reads as 0.
// Nothing else is numeric: no hexadecimal ("0x10", "&H10"), no thousands
// separators ("1,5"), no currency signs, no full-width digits ("１２"),
// no "nan" or "inf", and no value that overflows a double ("1e400").
// Texts of any length are accepted; the parse is linear in the text's length.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kv6240 {

// The numeric value of the text, or nothing when it is not numeric.
std::optional<double> NumericValue(std::string_view text);

inline bool IsNumeric(std::string_view text) { return NumericValue(text).has_value(); }

// The numeric value rounded down (towards minus infinity).
std::optional<double> WholeValue(std::string_view text);

// A whole value as a byte; nothing outside 0 to 255.
std::optional<std::uint8_t> ByteOfWhole(double whole);

// The byte of the whole value of the text: nothing when not numeric or
// outside 0 to 255.
std::optional<std::uint8_t> ByteOfWholeValue(std::string_view text);

// The numeric value rounded to the nearest integer, ties to even (2.5 gives
// 2, 3.5 gives 4), as a byte; nothing when not numeric or outside 0 to 255.
std::optional<std::uint8_t> ByteOfText(std::string_view text);

// Rounds to the nearest integer, ties to even, independent of the floating
// point environment's rounding mode.
double RoundHalfEven(double value);

// The numeric value as a single-precision float; nothing when not numeric or
// when the value does not fit a finite float.
std::optional<float> SingleValue(std::string_view text);

}  // namespace kv6240

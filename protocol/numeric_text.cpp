// SPDX-License-Identifier: MIT
#include "protocol/numeric_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kv6240 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `s` is: optional sign, digits with an optional point and
// fraction (at least one digit in all), optional exponent.
bool MatchesNumberGrammar(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

// The power of ten of the leading significant digit of a text that matches
// the grammar and is not zero ("123" gives 2, "0.05" gives -2, "5e-9" gives
// -9). Only its sign is used, to tell an overflowing value from one that
// underflows to zero, so the exponent saturates instead of overflowing.
std::int64_t DecimalMagnitude(std::string_view s) {
  constexpr std::int64_t kSaturation = 1'000'000'000'000;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::int64_t lead = 0;
  bool seenPoint = false;
  bool seenSignificant = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    if (s[i] == '.') {
      seenPoint = true;
    } else if (seenSignificant) {
      if (!seenPoint) ++lead;
    } else if (s[i] != '0') {
      seenSignificant = true;
      if (seenPoint) --lead;  // the first significant digit after the point
    } else if (seenPoint) {
      --lead;
    }
  }
  std::int64_t exponent = 0;
  if (i < s.size()) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < s.size(); ++i) {
      if (exponent < kSaturation) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return lead + exponent;
}

}  // namespace

std::optional<double> NumericValue(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::string_view s = text.substr(begin, end - begin);
  if (!MatchesNumberGrammar(s)) return std::nullopt;

  // from_chars takes no leading '+'.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow to zero is a number ("1e-400" and "0.000...01" are 0);
    // overflow is not.
    if (DecimalMagnitude(s) > 0) return std::nullopt;
    return s.front() == '-' ? -0.0 : 0.0;
  }
  if (result.ec != std::errc{} || result.ptr != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> WholeValue(std::string_view text) {
  const auto value = NumericValue(text);
  if (!value) return std::nullopt;
  return std::floor(*value);
}

std::optional<std::uint8_t> ByteOfWhole(double whole) {
  if (!(whole >= 0.0 && whole <= 255.0)) return std::nullopt;
  return static_cast<std::uint8_t>(whole);
}

std::optional<std::uint8_t> ByteOfWholeValue(std::string_view text) {
  const auto whole = WholeValue(text);
  if (!whole) return std::nullopt;
  return ByteOfWhole(*whole);
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double down = std::floor(value);
  const double diff = value - down;
  if (diff < 0.5) return down;
  if (diff > 0.5) return down + 1.0;
  return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

std::optional<std::uint8_t> ByteOfText(std::string_view text) {
  const auto value = NumericValue(text);
  if (!value) return std::nullopt;
  return ByteOfWhole(RoundHalfEven(*value));
}

std::optional<float> SingleValue(std::string_view text) {
  const auto value = NumericValue(text);
  if (!value) return std::nullopt;
  // Converting a double beyond the float range is undefined: refuse first.
  if (std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::nullopt;
  }
  return static_cast<float>(*value);
}

}  // namespace kv6240

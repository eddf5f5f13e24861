// SPDX-License-Identifier: MIT
// The line settings text, read once for the serial port and the reply
// timing both, and the reply time and silence that follow from it.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "protocol/line_format.h"
#include "protocol/reply_timing.h"
#include "tests/support/table_rows.h"

namespace kv6240 {
namespace {

// Checks how a settings text becomes the milliseconds one character takes, and how that becomes
// the limits for waiting on a reply. ReadLineFormat says whether a text is usable, and CharacterMs
// has to fall back to this fixed line whenever it is not. ReplyTimingFor is fed from CharacterMs,
// so a wrong character time shows in the second table too. The constant is one start, eight data
// and one stop bit at 9600 bits a second: 10 * 1000 / 9600, about 1.0417 ms.
constexpr double kFixedLineMs = 10.0 * 1000.0 / 9600.0;

struct FormatRow {
  std::string label;
  std::string text;
  bool accepted;
  // Start, data, parity and stop bits together, over the rate: 4800,o,5,1.5 makes 1 + 5 + 1 + 1.5
  // = 8.5 bits.
  double characterMs;  // the fixed 9600 8N1 for a refused text
};

void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.label; }

class LineFormatTest : public ::testing::TestWithParam<FormatRow> {};

TEST_P(LineFormatTest, ReadsTheTextOnceForPortAndTiming) {
  const FormatRow& row = GetParam();
  EXPECT_EQ(ReadLineFormat(row.text).has_value(), row.accepted);
  // Compared within 1e-9, since another order of multiplying and dividing may change the last bits
  // of a double.
  EXPECT_NEAR(CharacterMs(row.text), row.characterMs, 1e-9);
}

// Texts the port refused but the timing used to read as a line of its own
// (a sixth parity letter, a fifth field) are refused by both now.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineFormatTest,
    ::testing::Values(
        FormatRow{"9600 N 8 1", "9600,N,8,1", true, kFixedLineMs},
        FormatRow{"19200 E 7 2", "19200,E,7,2", true, 11 * 1000.0 / 19200},
        FormatRow{"4800 odd in lower case 5 bits 1.5 stop", "4800,o,5,1.5", true, 8.5 * 1000.0 / 4800},
        FormatRow{"blanks and tabs around fields", " 9600 ,\tS, 8 ,1\t", true, 11 * 1000.0 / 9600},
        FormatRow{"mark parity", "1200,M,8,1", true, 11 * 1000.0 / 1200},
        FormatRow{"empty", "", false, kFixedLineMs},
        FormatRow{"three fields", "9600,N,8", false, kFixedLineMs},
        FormatRow{"five fields", "19200,N,8,1,0", false, kFixedLineMs},
        FormatRow{"rate not a number", "abc,N,8,1", false, kFixedLineMs},
        FormatRow{"rate with trailing letters", "9600x,N,8,1", false, kFixedLineMs},
        FormatRow{"rate 0", "0,N,8,1", false, kFixedLineMs},
        FormatRow{"negative rate", "-9600,N,8,1", false, kFixedLineMs},
        FormatRow{"parity X", "19200,X,8,1", false, kFixedLineMs},
        FormatRow{"parity of two letters", "9600,NN,8,1", false, kFixedLineMs},
        FormatRow{"9 data bits", "9600,N,9,1", false, kFixedLineMs},
        FormatRow{"4 data bits", "9600,N,4,1", false, kFixedLineMs},
        FormatRow{"3 stop bits", "9600,N,8,3", false, kFixedLineMs}),
    [](const auto& row) { return test::RowName(row.param.label); });

struct TimingRow {
  std::string label;
  std::string settings;
  // Eight registers come back in 3 + 16 + 2 = 21 bytes; the echo of a write has 8.
  std::size_t replyBytes;
  LinePath path;
  std::int64_t replyTimeMs;
  std::int64_t silenceMs;
  std::int64_t wholeAtEarliestMs;
};

void PrintTo(const TimingRow& row, std::ostream* out) { *out << row.label; }

class ReplyTimingTest : public ::testing::TestWithParam<TimingRow> {};

TEST_P(ReplyTimingTest, FollowsFromTheLine) {
  const TimingRow& row = GetParam();
  // The 8 is the length of a request frame, whose own time on the line counts too.
  const ReplyTiming t = ReplyTimingFor(CharacterMs(row.settings), 8, row.replyBytes, row.path);
  EXPECT_EQ(t.replyTimeMs, row.replyTimeMs);
  EXPECT_EQ(t.silenceMs, row.silenceMs);
  EXPECT_EQ(t.wholeAtEarliestMs, row.wholeAtEarliestMs);
}

// The figures fit request, reply and 3.5 characters of silence added up: (8 + 21 + 3.5) * 1.0417 =
// 33.85 ms, rounded down to 33 for wholeAtEarliestMs, and with 200 ms more rounded up to 234 for
// replyTimeMs. The device server row differs from the first in silenceMs alone, 104 instead of 20.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyTimingTest,
    ::testing::Values(
        TimingRow{"eight registers at 9600", "9600,N,8,1", 21, LinePath::LocalAdapter, 234, 20, 33},
        TimingRow{"eight registers behind a device server", "9600,N,8,1", 21, LinePath::DeviceServer, 234, 104, 33},
        TimingRow{"an echo at 9600", "9600,N,8,1", 8, LinePath::LocalAdapter, 221, 20, 20},
        TimingRow{"eight registers at 1200 E 8 1", "1200,E,8,1", 21, LinePath::LocalAdapter, 498, 49, 297},
        TimingRow{"a refused text times as 9600 8N1", "9600,X,8,1", 21, LinePath::LocalAdapter, 234, 20, 33}),
    [](const auto& row) { return test::RowName(row.param.label); });

}  // namespace
}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// Texts kv6240ctl prints: readings as a table, CSV or JSON, the monitor's
// summary, the scan's progress bar and the trace lines.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/record.h"

namespace kv6240::cli {

// The eight registers of a block-read reply and, in slot order, the real
// values they hold as texts (RealValueText: the offset signed, so 65535 in it
// is -1; the scale as 0.0000; nothing capped). The window's display rule
// (65535 as 0, smoke capped at 10000) would lose values a restore must write
// back.
struct Reading {
  std::array<std::string, 8> texts;
  std::array<std::uint16_t, 8> registers{};
};

// Nothing when the reply does not hold eight registers.
std::optional<Reading> ReadingOf(std::span<const std::uint8_t> reply);

// "smoke        123 ppm" lines, one per parameter, with no newline after the
// last.
std::string ReadingTable(const Reading& reading);

// {"address":1,"smoke":123,...}; `time` first when not empty.
Record ReadingRecord(std::uint8_t address, const Reading& reading, const std::string& time = {});

// {"error":"timeout","message":"..."}: a failure's one shape, the cause's
// name and the line for the operator.
Record ErrorRecord(Cause cause, const std::string& message);

// The length of the UTF-8 sequence at `i` and its code point; 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, a cut sequence).
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& codePoint);
// C0 and C1 controls and DEL.
bool IsControlCodePoint(char32_t codePoint);

// A JSON string literal. Control characters, DEL and the C1 controls go
// as \u escapes; bytes that are not UTF-8 as U+FFFD, so that the output is
// valid JSON whatever a file name or an argument held.
std::string JsonString(const std::string& text);

// The text with every control character (C0, DEL, C1) and every byte that
// is not part of UTF-8 written as \xHH, for messages that quote what came
// from a file or the command line: an escape sequence there must not reach
// the terminal.
std::string EscapeControls(std::string_view text);

// Monitor lines. A failed poll keeps its place with empty values and the
// cause in the last column.
std::string CsvHeader();
std::string CsvLine(const std::string& time, std::uint8_t address, const Reading* reading, Cause cause);
std::string TableHeader();
std::string TableLine(const std::string& time, std::uint8_t address, const Reading* reading,
                      const std::string& error);
std::string MonitorJsonLine(const std::string& time, std::uint8_t address, const Reading* reading, Cause cause,
                            const std::string& detail);

// What the monitor counted.
struct PollStats {
  int polls = 0;
  int replies = 0;
  std::array<int, kCauseCount> byCause{};  // indexed by Cause
  std::uint64_t strayBytes = 0;            // came while no reply was awaited

  void count(Cause cause);
  int errors() const { return polls - replies; }
};

// "polls 20, replies 19, errors 1: timeout 1", the causes that happened
// only, and at the end "; 12 stray bytes dropped" when some were.
std::string SummaryText(const PollStats& stats);

// "[#####---------------] 63/250" for a terminal.
std::string ProgressBar(int done, int total, int width = 40);

// Why a port would not open, where it makes a difference to the advice.
enum class PortOpenFault : std::uint8_t {
  Other,             // the system's reason says it all
  PermissionDenied,  // the user may not open the device
  Locked,            // another program's lock is held on it
  Exclusive,         // another program holds it exclusively
};

// The line for a port that would not open: the port as given, the device
// behind it when that differs, the reason, and what to do about it.
std::string PortOpenMessage(const std::string& port, const std::string& device, const std::string& reason,
                            PortOpenFault fault);

// The line for COMn when no device stands for it, with the variable that
// names one.
std::string NoDeviceMessage(const std::string& port, int n);

// The trace line of a reply that came (`received` not empty): its hex, then
// the checksum verdict.
std::string TraceReplyText(const Expectation& expected, std::span<const std::uint8_t> received,
                           const Verdict& verdict);

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// What every command of kv6240ctl shares: its options, the open line, the
// way a failure is reported and the program's standard output and error.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.h"
#include "cli/cli_error.h"
#include "cli/journal.h"
#include "cli/link.h"
#include "cli/record.h"

namespace kv6240::cli {

// Set from the interrupt handler; a monitor or a scan ends before its next
// request.
extern std::atomic<bool> gInterrupted;
// The signal that set it (SIGINT or SIGTERM).
extern std::atomic<int> gInterruptSignal;

// Writes the bytes to standard output at once; false once a write failed.
bool OutRaw(std::string_view bytes);

// One line on standard output.
bool Out(const std::string& text);

// One line on standard error, an error. Messages quote file names, file
// contents and arguments; their control characters are escaped here, once
// for all. Under systemd each line carries its priority for the journal
// (cli/journal.h).
void Err(const std::string& text);

// One whole line at once, after "kv6240ctl: ": the MQTT client's thread
// writes here too.
void ErrLine(LogPriority priority, const std::string& text);

// The first failed write to standard output (a full disk, /dev/full), with
// the system's reason; nothing is written after it.
const std::optional<std::string>& OutputFault();

// While one stands, what Out, OutRaw, Err and ErrLine write goes to its
// strings instead of standard output and error: the commands run
// in-process, as the tests run them. One at a time.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::string out;
  std::string err;
};

// The local time with its offset, to the millisecond.
std::string IsoNow();

class Session {
 public:
  Session(const Options& options, Link& link) : o_(options), link_(link) {}

  const Options& options() const { return o_; }
  Link& link() { return link_; }
  // --format, table when not given.
  OutputFormat format() const { return o_.format.value_or(OutputFormat::Table); }

  // The result in the chosen format: `table` as it stands, the record as
  // one JSON line or as a CSV header and line. False once standard output
  // failed.
  bool print(const Record& record, const std::string& table) const;

  // One line on standard error naming the cause; with --format json also
  // {"error":CAUSE,"message":...} on standard output. The exit code of the
  // cause.
  int fail(Cause cause, const std::string& message);
  // A failed exchange: what was asked, the cause, its detail and the
  // attempts.
  int fail(const std::string& what, const Exchange& exchange);

  // False, with the exit code set, when the port does not open.
  bool openPort(int& exitCode);

  Exchange request(const Expectation& expected);
  // The eight registers of the sensor at `address`.
  Exchange readAll(std::uint8_t address);
  // One register at `address`, the least a sensor answers: whether and how
  // something answers there.
  Exchange probe(std::uint8_t address);

  // " at address 7"
  static std::string At(std::uint8_t address);

 private:
  const Options& o_;
  Link& link_;
};

// "what: cause: detail", and the attempts when more than one.
std::string ExchangeFailureText(const std::string& what, const Exchange& exchange);

}  // namespace kv6240::cli

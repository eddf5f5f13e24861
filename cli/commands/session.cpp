// SPDX-License-Identifier: MIT
#include "cli/commands/session.h"

#include <QDateTime>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/journal.h"
#include "cli/output.h"
#include "protocol/modbus.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

// Holds the state and helpers the commands share. Text for standard output passes through OutRaw
// and text for standard error through WriteErr; both divert to an OutputCapture while one stands.
// The first failed write to standard output is kept in gOutputFault and stops later ones. Session
// joins the options to the link: openPort configures and opens it, probe and readAll build reads
// that request sends, and fail turns a cause into a message and an exit code.
std::atomic<bool> gInterrupted{false};
std::atomic<int> gInterruptSignal{0};

namespace {

std::optional<std::string> gOutputFault;
// Not owned: the capture registers itself on construction and clears this on destruction. The end
// of a second, nested capture would therefore cut off the first as well.
OutputCapture* gCapture = nullptr;

// One fputs for the whole line: the MQTT client's thread writes here too.
void WriteErr(LogPriority priority, const std::string& text) {
  // Escaped before the newline is added, so that the line's own ending stays a real one.
  const std::string line = EscapeControls(text);
  if (gCapture != nullptr) {
    gCapture->err += line + "\n";
    return;
  }
  std::fputs((JournalLine(priority, line, StderrIsJournal()) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

OutputCapture::OutputCapture() { gCapture = this; }
OutputCapture::~OutputCapture() { gCapture = nullptr; }

bool OutRaw(std::string_view bytes) {
  if (gCapture != nullptr) {
    gCapture->out += bytes;
    return true;
  }
  if (gOutputFault) return false;
  // Cleared so that a reason left by some earlier call is not reported for this write; if it stays
  // 0, the text is "write failed".
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  // fwrite may only fill the buffer, so a full disk can first show at the flush. The flush stands
  // first in the condition so that it runs even after a short write.
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout) != 0) {
    gOutputFault = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
  }
  return true;
}

bool Out(const std::string& text) { return OutRaw(text + "\n"); }

void Err(const std::string& text) { WriteErr(LogPriority::Error, text); }

void ErrLine(LogPriority priority, const std::string& text) { WriteErr(priority, "kv6240ctl: " + text); }

const std::optional<std::string>& OutputFault() { return gOutputFault; }

// The zone's offset is looked up once a minute: each look reads the state
// of the time zone's file (three calls into the file system, at twenty
// readings a second), and an offset changes only at a whole minute.
std::string IsoNow() {
  // Each thread keeps its own cached offset and needs no lock. The -1 matches no current minute,
  // so the first call looks the offset up.
  thread_local qint64 offsetMinute = -1;
  thread_local int offsetSeconds = 0;
  const QDateTime utc = QDateTime::currentDateTimeUtc();
  const qint64 minute = utc.toSecsSinceEpoch() / 60;
  if (minute != offsetMinute) {
    offsetSeconds = utc.toLocalTime().offsetFromUtc();
    offsetMinute = minute;
  }
  return utc.toOffsetFromUtc(offsetSeconds).toString(Qt::ISODateWithMs).toStdString();
}

std::string ExchangeFailureText(const std::string& what, const Exchange& exchange) {
  const Verdict& v = exchange.verdict;
  std::string message = what + ": " + std::string(CauseName(v.cause)) + ": " + v.detail;
  if (exchange.attempts > 1) message += " (" + std::to_string(exchange.attempts) + " attempts)";
  return message;
}

bool Session::print(const Record& record, const std::string& table) const {
  switch (format()) {
    case OutputFormat::Json: return Out(record.json());
    // The data line is not tried once the header has failed.
    case OutputFormat::Csv: return Out(record.csvHeader()) && Out(record.csvLine());
    case OutputFormat::Table: break;
  }
  return Out(table);
}

int Session::fail(Cause cause, const std::string& message) {
  Err("kv6240ctl: " + message);
  // The result is ignored: the exit code stays that of the original cause even if this write
  // fails.
  if (format() == OutputFormat::Json) Out(ErrorRecord(cause, message).json());
  return ExitCode(cause);
}

int Session::fail(const std::string& what, const Exchange& exchange) {
  return fail(exchange.verdict.cause, ExchangeFailureText(what, exchange));
}

// A failure is already reported here through fail, so callers only return the code; on success
// `exitCode` is left untouched.
bool Session::openPort(int& exitCode) {
  std::string message;
  link_.setPauseMs(o_.pauseMs);
  // Must precede open(), which applies the mode as it opens the port.
  link_.setRs485(o_.rs485);
  const Cause cause = link_.open(o_.port, message);
  if (cause == Cause::Ok) return true;
  exitCode = fail(cause, message);
  return false;
}

// The timeout holds for each attempt, not for the whole call: with 2 retries a request may go out
// three times.
Exchange Session::request(const Expectation& expected) { return link_.transact(expected, o_.timeoutMs, o_.retries); }

Exchange Session::readAll(std::uint8_t address) {
  return request(ExpectRegisters(BuildBlockRead(address, kReadHoldingRegisters, 0, 8).frame));
}

Exchange Session::probe(std::uint8_t address) {
  return request(ExpectRegisters(BuildBlockRead(address, kReadHoldingRegisters, 0, 1).frame));
}

std::string Session::At(std::uint8_t address) { return " at address " + std::to_string(address); }

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
// restore: a parameter file written back to the sensor, each value
// confirmed before the next is sent.
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/commands/commands.h"
#include "cli/commands/parameter_write.h"
#include "cli/output.h"
#include "cli/parameter_file.h"
#include "cli/parameters.h"

namespace kv6240::cli {

namespace {

std::string FileName(const Options& o) { return o.file == "-" ? "standard input" : o.file; }

// The bytes of the parameter file, or of standard input for "-"; at most
// kMaxParameterFileBytes, and only from a regular file, since a device or
// a FIFO may never end (/dev/zero) or never start (a FIFO nobody writes).
// Nothing, with the message, when they cannot be had.
std::optional<QByteArray> ParameterFile(const Options& o, std::string& problem) {
  QByteArray content;
  if (o.file == "-") {
    content.resize(kMaxParameterFileBytes + 1);
    const std::size_t got = std::fread(content.data(), 1, static_cast<std::size_t>(content.size()), stdin);
    if (std::ferror(stdin) != 0) {
      problem = "cannot read standard input: " + std::string(std::strerror(errno));
      return std::nullopt;
    }
    content.resize(static_cast<qsizetype>(got));
  } else {
    const QString path = QString::fromStdString(o.file);
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
      problem = o.file + " is not a regular file";
      return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      problem = "cannot read " + o.file + ": " + file.errorString().toStdString();
      return std::nullopt;
    }
    content = file.read(kMaxParameterFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
      problem = "cannot read " + o.file + ": " + file.errorString().toStdString();
      return std::nullopt;
    }
  }
  if (content.size() > kMaxParameterFileBytes) {
    problem = FileName(o) + " holds more than " + std::to_string(kMaxParameterFileBytes) +
              " bytes, too many for a parameter file";
    return std::nullopt;
  }
  return content;
}

// "offset = -1: written and confirmed", with the value of the file.
std::string RestoreLine(std::size_t i, const ValueCheck& value, Written state) {
  const Parameter& p = *kSettableParameters[i];
  return std::string(p.key) + " = " + RealValueText(p, value.registerValue) + ": " + StateText(state);
}

// "restore interrupted before offset (SIGTERM)".
std::string InterruptText(std::size_t next) {
  return "restore interrupted before " + std::string(kSettableParameters[next]->key) + " (" +
         (gInterruptSignal == SIGTERM ? "SIGTERM" : "SIGINT") + ")";
}

}  // namespace

int RunRestore(Session& session) {
  const Options& o = session.options();
  std::string problem;
  const std::optional<QByteArray> content = ParameterFile(o, problem);
  if (!content) return session.fail(Cause::BadFile, problem + "; nothing sent");
  const FileCheck check = CheckParameterFile(*content);
  if (!check.ok) return session.fail(Cause::BadFile, FileName(o) + ": " + check.message + "; nothing sent");
  int code = 0;
  if (!session.openPort(code)) return code;
  // The parameters in order, until the first that is not confirmed; those
  // after it are not sent. Each one's state is reported either way.
  std::array<Written, kWritableCount> states{};
  states.fill(Written::NotWritten);
  // The table and CSV forms show each parameter as it is confirmed, so that
  // what went in is on record even if the program is stopped part way.
  const OutputFormat format = session.format();
  if (format == OutputFormat::Csv) Out("parameter,value,state");
  auto line = [&](std::size_t i, Written state) {
    const Parameter& p = *kSettableParameters[i];
    const std::string value = RealValueText(p, check.parameters.values[i].registerValue);
    if (format == OutputFormat::Csv) return Out(std::string(p.key) + "," + value + "," + WrittenName(state));
    return Out(RestoreLine(i, check.parameters.values[i], state));
  };
  WriteOutcome stop;
  std::size_t stoppedAt = kSettableParameters.size();
  // A signal ends the restore between two parameters: the one in flight is
  // seen through to its read-back, so that its state is known.
  bool interrupted = false;
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    if (gInterrupted) {
      interrupted = true;
      stoppedAt = i;
      break;
    }
    const WriteOutcome outcome = WriteOne(session, *kSettableParameters[i], check.parameters.values[i]);
    states[i] = outcome.state;
    if (outcome.state != Written::Confirmed) {
      stop = outcome;
      stoppedAt = i;
      break;
    }
    if (format != OutputFormat::Json) line(i, Written::Confirmed);
  }
  if (format != OutputFormat::Json && stoppedAt < kSettableParameters.size()) {
    for (std::size_t i = stoppedAt; i < kSettableParameters.size(); ++i) line(i, states[i]);
  }
  const bool complete = stoppedAt == kSettableParameters.size();
  if (format == OutputFormat::Json) {
    Record values;
    Record written;
    for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
      const Parameter& p = *kSettableParameters[i];
      values.number(p.key, RealValueText(p, check.parameters.values[i].registerValue));
      written.text(p.key, WrittenName(states[i]));
    }
    Record out;
    out.number("address", o.address).record("parameters", std::move(values)).record("states", std::move(written));
    out.flag("verified", complete);
    if (interrupted) {
      out.text("error", "interrupted").text("message", InterruptText(stoppedAt));
    } else if (!complete) {
      out.text("error", std::string(CauseName(stop.cause))).text("message", stop.message);
    }
    Out(out.json());
  }
  if (complete) return 0;
  int confirmed = 0;
  int unknown = 0;
  for (const Written w : states) {
    confirmed += w == Written::Confirmed ? 1 : 0;
    unknown += w == Written::Unknown ? 1 : 0;
  }
  const int notWritten = static_cast<int>(states.size()) - confirmed - unknown;
  const std::string tally = std::to_string(confirmed) + " confirmed, " + std::to_string(unknown) +
                            " state unknown, " + std::to_string(notWritten) + " not written";
  if (interrupted) {
    Err("kv6240ctl: " + InterruptText(stoppedAt) + "; " + tally);
    // As a shell reports a program the signal ended: 130 for SIGINT, 143
    // for SIGTERM.
    return 128 + gInterruptSignal;
  }
  Err("kv6240ctl: restore stopped at " + std::string(kSettableParameters[stoppedAt]->key) + ": " + stop.message +
      "; " + tally);
  return ExitCode(stop.cause);
}

}  // namespace kv6240::cli

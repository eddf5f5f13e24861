// SPDX-License-Identifier: MIT
#pragma once
// The simulated sensor (kv6240-sim) for the window's tests that run it, on
// the one launcher (sim_child.h): started with its options and a frame log
// of its own, its terminal's path taken from its "ready PATH" line (with
// --listen, "ready tcp://HOST:PORT"), stopped (or found gone) when the test
// is done, and its log and exit summary read back.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "tests/support/sim_child.h"

namespace kv6240::test {

// One line of the frame log: "TIME KIND HEX HEX ... [MARK ...]".
struct LoggedFrame {
  qint64 atMs = 0;  // the line's time stamp, in ms since the epoch
  QByteArray bytes;
  QStringList marks;  // words after the bytes, such as a collision mark
};

// The line the simulator prints on stderr when it is stopped:
// "kv6240-sim: summary requests=N replies=N collisions=N dropped=N".
struct SimSummary {
  long requests = -1;
  long replies = -1;
  long collisions = -1;
  long dropped = -1;
};

class SimProcess {
 public:
  // Generous: a loaded machine only makes a test slower.
  static constexpr int kWaitMs = 10000;

  explicit SimProcess(const QStringList& args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ready() const { return !path_.isEmpty(); }
  QString error() const { return error_; }
  QString path() const { return path_; }  // the terminal (or tcp://) the tool opens
  // With --fault-close-after it ends by itself.
  bool running() const { return child_ && child_->running(); }
  // Once it has ended: its exit status (128 + the signal that ended it).
  int exitCode() const { return child_ ? child_->exitStatus().value_or(-1) : -1; }

  // Ends it at once, as a power cut does: no chance to close its connections.
  void kill();
  // Ends it with SIGTERM (SIGKILL if it does not go).
  void stop();
  // What it wrote on stderr so far; all of it once stopped.
  QString standardError();
  // The summary line, once stopped; nothing when it printed none.
  std::optional<SimSummary> summary();

  // The frames of one kind from the log, in order: "rx" what the sensor
  // received, "tx" what it sent.
  QList<LoggedFrame> logged(const QString& kind) const;
  // Just the bytes of those frames.
  QList<QByteArray> frames(const QString& kind) const;
  qsizetype count(const QString& kind) const { return logged(kind).size(); }

 private:
  QTemporaryDir dir_;
  QString logPath_;
  QString errorPath_;
  std::unique_ptr<SimChild> child_;
  QString path_;
  QString error_;
};

}  // namespace kv6240::test

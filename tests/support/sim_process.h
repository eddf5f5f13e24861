// SPDX-License-Identifier: MIT
#pragma once
// The simulated sensor (kv6240-sim) as a child process for the tests that
// run it: started with its options, its terminal's path taken from its
// "ready PATH" line (with --listen, "ready tcp://HOST:PORT"), stopped (or
// found gone) when the test is done.
//
// Header-only, so that it needs nothing but Qt Core from the test using it;
// that test defines KV6240_SIM_PATH as the simulator's path.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kv6240::test {

class SimProcess {
 public:
  // Generous: a loaded machine only makes a test slower.
  static constexpr int kWaitMs = 10000;

  explicit SimProcess(const QStringList& args) {
    process_.setProgram(QStringLiteral(KV6240_SIM_PATH));
    process_.setArguments(args);
    process_.start();
    if (!process_.waitForStarted(kWaitMs)) {
      error_ = QStringLiteral("kv6240-sim did not start: ") + process_.errorString();
      return;
    }
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine() && process_.state() == QProcess::Running &&
           clock.elapsed() < kWaitMs) {
      process_.waitForReadyRead(100);
    }
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (!line.startsWith(QStringLiteral("ready /")) && !line.startsWith(QStringLiteral("ready tcp://"))) {
      error_ = QStringLiteral("no ready line from kv6240-sim (\"%1\", stderr \"%2\")")
                   .arg(line, QString::fromUtf8(process_.readAllStandardError()));
      return;
    }
    path_ = line.mid(6);
  }

  ~SimProcess() { stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ready() const { return !path_.isEmpty(); }
  QString error() const { return error_; }
  QString path() const { return path_; }  // the terminal (or tcp://) the tool opens
  // Seen to change while the event loop runs (with --fault-close-after it
  // ends by itself).
  bool running() const { return process_.state() != QProcess::NotRunning; }

  int exitCode() const { return process_.exitCode(); }

  // Ends it at once, as a power cut does: no chance to close its connections.
  void kill() {
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }

  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kWaitMs)) {
      process_.kill();
      process_.waitForFinished(kWaitMs);
    }
  }

 private:
  QProcess process_;
  QString path_;
  QString error_;
};

}  // namespace kv6240::test

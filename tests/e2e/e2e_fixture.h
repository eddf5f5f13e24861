// SPDX-License-Identifier: MIT
#pragma once
// The whole tool against a running kv6240-sim: the real controller, window
// (offscreen), serial component, poll timer and clock, with COM1 mapped to
// the simulator's pseudo-terminal (tests/support/tool_rig.h). Message boxes
// are recorded instead of shown. The simulator keeps a frame log, so a test
// can compare what the tool shows with what the sensor received and sent.

#include <QByteArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "tests/support/tool_rig.h"

namespace kv6240::e2e {

// Every wait for something that must happen; generous, so that a loaded
// machine only makes the test slower.
inline constexpr int kWaitMs = 10000;

// The tool on a simulator started with `simArgs`; Form_Load has not run yet.
struct Tool : test::ToolRig<test::SimulatorLine, PrecisePollTimer, SteadyLineClock> {
  explicit Tool(const QStringList& simArgs = {})
      : test::ToolRig<test::SimulatorLine, PrecisePollTimer, SteadyLineClock>(simArgs) {}

  bool simReady() const { return sim.ready(); }
  QString simError() const { return sim.error(); }

  // Start-up as the program does it: the load, then the window appears.
  void start() {
    load();
    window.show();
  }

  // Verified replies the controller has counted.
  std::int32_t replies() const { return controller->state().RecvCount; }
  // Polls made since the loop started: the poll counter shows one more.
  int polls() const { return window.lblCounter->text().toInt() - 1; }

  QString value(int slot) const { return window.txtValue[slot]->text(); }
  QString received() const { return window.txtState->toPlainText(); }
  QString sent() const { return window.txtCommand->toPlainText(); }
};

// Bytes as the tool shows received data: a blank before each byte.
inline QString ReceivedTextOf(const QByteArray& bytes) {
  QString text;
  for (const char byte : bytes) {
    text += QStringLiteral(" %1").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

// Bytes as the tool shows a sent frame: a blank after each byte.
inline QString SentTextOf(const QByteArray& bytes) {
  QString text;
  for (const char byte : bytes) {
    text += QStringLiteral("%1 ").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

// Register k of a block-read reply (address, function, count, registers).
inline int RegisterOf(const QByteArray& reply, int k) {
  return static_cast<quint8>(reply.at(3 + 2 * k)) * 256 + static_cast<quint8>(reply.at(4 + 2 * k));
}

}  // namespace kv6240::e2e

// The simulator logs a reply just after it has written it, so the tool may
// have the reply before the log has its line: a check of the log first waits
// until it holds `n` frames of the kind.
#define WAIT_FOR_LOG(tool, kind, n) \
  QTRY_VERIFY_WITH_TIMEOUT((tool).sim.count(QStringLiteral(kind)) >= (n), kv6240::e2e::kWaitMs)

#define START_TOOL(tool, ...)                                \
  kv6240::e2e::Tool tool(QStringList{__VA_ARGS__});          \
  QVERIFY2(tool.simReady(), qPrintable(tool.simError()));    \
  tool.start()

#pragma once
// The controller with its real window (offscreen), its real serial component
// and a pseudo-terminal as COM1; message boxes and the poll timer are
// recorded instead of shown or run.

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "frm_main.h"
#include "main_controller.h"
#include "message_boxes.h"
#include "poll_timer.h"
#include "pty_pair.h"
#include "recording_seams.h"
#include "serial_comm.h"

namespace kv6240::test {

// A timer that only records its settings; tests tick it by calling the
// handler or emitting Timer().
class ManualPollTimer : public PollTimer {
 public:
  std::int32_t Interval() const override { return interval; }
  void setInterval(std::int32_t ms) override { interval = ms; }
  bool Enabled() const override { return enabled; }
  void setEnabled(bool on) override { enabled = on; }
  void tick() { emit Timer(); }
  std::int32_t interval = 0;
  bool enabled = true;
};

// Ports that the fixture maps: COM1 to a pseudo-terminal (unless told
// otherwise), every other port to a path that does not exist, so that the
// machine's own serial devices never take part.
struct ControllerFixture {
  explicit ControllerFixture(bool com1Present = true) {
    for (int n = 1; n <= 25; ++n) {
      env.map(n, QStringLiteral("/nonexistent/kv6240-test-COM%1").arg(n));
    }
    if (com1Present) env.map(1, QString::fromStdString(com1.path()));
    controller = std::make_unique<MainController>(window, comm, timer, boxes);
  }

  void load() { controller->Form_Load(); }

  // What arrived at COM1's device side, waiting up to 5 s for the first byte.
  std::vector<std::uint8_t> sent(std::size_t n) { return com1.readExactly(n); }
  // Waits briefly and returns whatever arrived (for "nothing was written").
  std::vector<std::uint8_t> sentNothingCheck() {
    QCoreApplication::processEvents();
    return com1.read(std::chrono::milliseconds(100));
  }

  PortEnvironment env;
  PtyPair com1;
  FrmMain window;
  SerialComm comm;
  ManualPollTimer timer;
  RecordingMessageBoxes boxes;
  std::unique_ptr<MainController> controller;
};

}  // namespace kv6240::test

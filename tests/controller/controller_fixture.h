// SPDX-License-Identifier: MIT
#pragma once
// The controller with its real window (offscreen), its real serial component
// and a pseudo-terminal as COM1; message boxes and the poll timer are, unless
// a test chooses its own, recorded instead of shown or run.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "window/frm_main.h"
#include "controller/main_controller.h"
#include "controller/message_boxes.h"
#include "controller/poll_timer.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_seams.h"
#include "serial/serial_comm.h"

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

// The controller with its real window, serial component and a
// pseudo-terminal as COM1 (unless told otherwise; every other port is mapped
// nowhere), and message boxes and timer of the test's choosing.
template <typename Boxes, typename Timer>
struct ControllerRig {
  explicit ControllerRig(bool com1Present = true) {
    if (com1Present) {
      env.mapOnlyCom1(QString::fromStdString(com1.path()));
    } else {
      env.mapNowhere();
    }
    controller = std::make_unique<MainController>(window, comm, timer, boxes);
  }

  void load() { controller->Form_Load(); }

  // What arrived at COM1's device side, waiting up to 5 s for the first byte.
  std::vector<std::uint8_t> sent(std::size_t n) { return com1.readExactly(n); }

  PortEnvironment env;
  PtyPair com1;
  FrmMain window;
  SerialComm comm;
  Timer timer;
  Boxes boxes;
  std::unique_ptr<MainController> controller;
};

// Boxes recorded, the timer ticked by hand: what most tests need.
using ControllerFixture = ControllerRig<RecordingMessageBoxes, ManualPollTimer>;

}  // namespace kv6240::test

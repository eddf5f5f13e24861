// SPDX-License-Identifier: MIT
#pragma once
// The tool as the program assembles it: the window (its icon also the
// application's), the serial component as the controller's port, the
// precise poll timer, the steady clock, the message boxes and the controller
// over them. The program and the benchmarks that
// measure it build it here, so that they measure what the program runs.

#include <memory>

#include "window/frm_main.h"
#include "controller/line_clock.h"
#include "controller/main_controller.h"
#include "controller/message_boxes.h"
#include "controller/poll_timer.h"
#include "controller/serial_line_port.h"
#include "serial/serial_comm.h"

namespace kv6240 {

class Tool {
 public:
  // Message boxes shown modally over the window. A QApplication must exist.
  Tool();
  // The caller's message boxes (a benchmark counts them); they outlive the tool.
  explicit Tool(MessageBoxes& boxes);
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  // Makes the controller, runs the window's load (before the window is
  // first shown) and shows the window. A handler connected to a signal of
  // `comm` or `timer` before start() runs before the controller's, one
  // connected after runs after it.
  void start();

  FrmMain window;
  SerialComm comm;
  PrecisePollTimer timer;
  SteadyLineClock clock;

 private:
  std::unique_ptr<ModalMessageBoxes> modalBoxes_;
  MessageBoxes& boxes_;

 public:
  std::unique_ptr<SerialLinePort> port;         // made by start(), over comm
  std::unique_ptr<MainController> controller;  // made by start()
};

}  // namespace kv6240

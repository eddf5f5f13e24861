// SPDX-License-Identifier: MIT
#pragma once
// The tool as the program assembles it: the window (its icon also the
// application's), the serial component, the precise poll timer, the message
// boxes and the controller over them, and the line monitor, which F2 opens
// from the window. The program and the benchmarks that measure it build it
// here, so that they measure what the program runs.

#include <QPointer>
#include <memory>

#include "window/frm_main.h"
#include "controller/main_controller.h"
#include "controller/message_boxes.h"
#include "controller/poll_timer.h"
#include "monitor/monitor_window.h"
#include "serial/serial_comm.h"

class QShortcut;

namespace kv6240 {

class Tool {
 public:
  // Message boxes shown modally over the window. A QApplication must exist.
  Tool();
  // The caller's message boxes (a benchmark counts them); they outlive the tool.
  explicit Tool(MessageBoxes& boxes);
  ~Tool();
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  // Makes the controller, runs the window's load (before the window is
  // first shown) and shows the window. A handler connected to a signal of
  // `comm` or `timer` before start() runs before the controller's, one
  // connected after runs after it.
  void start();

  // Opens the line monitor, or brings it to the front when it is open; after
  // start() only. F2 in the window does the same.
  void openMonitor();
  // The open monitor, or null: closing it ends it.
  MonitorWindow* monitor() const { return monitor_; }

  FrmMain window;
  SerialComm comm;
  PrecisePollTimer timer;

 private:
  std::unique_ptr<ModalMessageBoxes> modalBoxes_;
  MessageBoxes& boxes_;
  QPointer<MonitorWindow> monitor_;
  // Made outside the window, which gains no control by it.
  QShortcut* monitorShortcut_ = nullptr;

 public:
  std::unique_ptr<MainController> controller;  // made by start()
};

}  // namespace kv6240

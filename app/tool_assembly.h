// SPDX-License-Identifier: MIT
#pragma once
// The tool as the program assembles it: the window (its icon also the
// application's) in the language chosen, the serial component as the
// controller's port, the precise poll timer, the steady clock, the message
// boxes and the controller over them, and the line monitor, which F2 opens
// from the window. The program and the benchmarks that
// measure it build it here, so that they measure what the program runs.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/language.h"
#include "window/frm_main.h"
#include "line/line_clock.h"
#include "controller/main_controller.h"
#include "controller/message_boxes.h"
#include "controller/poll_timer.h"
#include "monitor/monitor_window.h"
#include "serial/serial_comm.h"

class QShortcut;

namespace kv6240 {

// The program's names as the desktop knows them: the application's name
// (the window class a desktop entry's StartupWMClass names) and the
// desktop entry's, by which a Wayland desktop matches the window to its
// menu entry. A QGuiApplication must exist.
void NameTheApplication();

// What the command line asks beside the toolkit's own options.
struct ToolArguments {
  std::optional<QString> language;  // the value of --language, as given
  bool monitor = false;  // --monitor: the line monitor opens beside the window
  QString error;  // a line for standard error; empty when every argument is understood
};

// `arguments` without the program's name and the toolkit's options (what
// QApplication leaves): "--language VALUE" or "--language=VALUE", the last
// one counting, and "--monitor".
ToolArguments ParseToolArguments(const QStringList& arguments);

class Tool {
 public:
  // Message boxes shown modally over the window. A QApplication must exist.
  explicit Tool(Language language = Language::Chinese);
  // The caller's message boxes (a benchmark counts them); they outlive the tool.
  explicit Tool(MessageBoxes& boxes, Language language = Language::Chinese);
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

  const Translation& translation() const { return translation_; }

 private:
  // Before the window: its texts are translated as it builds its controls.
  Translation translation_;
  // Before the window as well: the application's face is the window's. A
  // control lays out its first text in the application's face before it
  // takes the window's; in the toolkit's own face, that face would be loaded
  // at start-up for nothing the window shows.
  struct WindowFaceForTheApplication {
    WindowFaceForTheApplication();
  } face_;

 public:
  FrmMain window;
  SerialComm comm;
  PrecisePollTimer timer;
  SteadyLineClock clock;

 private:
  std::unique_ptr<ModalMessageBoxes> modalBoxes_;
  MessageBoxes& boxes_;
  QPointer<MonitorWindow> monitor_;
  // Made outside the window, which gains no control by it.
  QShortcut* monitorShortcut_ = nullptr;

 public:
  std::unique_ptr<MainController> controller;  // made by start(), over comm
};

}  // namespace kv6240

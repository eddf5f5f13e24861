// SPDX-License-Identifier: MIT
#include "controller/tool_assembly.h"

#include <QApplication>

namespace kv6240 {

namespace {

// The window sets its own icon; message boxes and the task bar take the
// application's.
void SetIcons(FrmMain& window) { QApplication::setWindowIcon(window.windowIcon()); }

}  // namespace

Tool::Tool() : modalBoxes_(std::make_unique<ModalMessageBoxes>(&window)), boxes_(*modalBoxes_) {
  SetIcons(window);
}

Tool::Tool(MessageBoxes& boxes) : boxes_(boxes) { SetIcons(window); }

void Tool::start() {
  port = std::make_unique<SerialLinePort>(comm);
  controller = std::make_unique<MainController>(window, *port, timer, boxes_, clock);
  controller->Form_Load();
  window.show();
}

}  // namespace kv6240

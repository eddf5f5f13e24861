// SPDX-License-Identifier: MIT
#include "controller/tool_assembly.h"

#include <QApplication>
#include <QKeySequence>
#include <QShortcut>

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

// The monitor is a window of its own, not a child of the tool's window.
Tool::~Tool() { delete monitor_; }

void Tool::start() {
  controller = std::make_unique<MainController>(window, comm, timer, boxes_);
  monitorShortcut_ = new QShortcut(QKeySequence(Qt::Key_F2), &window);
  QObject::connect(monitorShortcut_, &QShortcut::activated, &window, [this] { openMonitor(); });
  controller->Form_Load();
  window.show();
}

void Tool::openMonitor() {
  if (!controller) return;
  if (!monitor_) monitor_ = new MonitorWindow(controller->lineEvents());
  monitor_->show();
  monitor_->raise();
  monitor_->activateWindow();
}

}  // namespace kv6240

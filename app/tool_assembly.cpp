// SPDX-License-Identifier: MIT
#include "app/tool_assembly.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>

namespace kv6240 {

namespace {

// The window sets its own icon; message boxes and the task bar take the
// application's.
void SetIcons(FrmMain& window) { QApplication::setWindowIcon(window.windowIcon()); }

// Both windows are widgets of their own, which assistive technology would
// announce as a plain pane ("filler"); with the role Window they are
// announced as windows (frames), by their titles.
QAccessibleInterface* AccessibleAsWindow(const QString& className, QObject* object) {
  if (className != QLatin1String(FrmMain::staticMetaObject.className()) &&
      className != QLatin1String(MonitorWindow::staticMetaObject.className())) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

void AnnounceWindowsAsWindows() {
  // Once for the process: the toolkit keeps every factory it is given.
  static const bool installed = [] {
    QAccessible::installFactory(&AccessibleAsWindow);
    return true;
  }();
  Q_UNUSED(installed);
}

const QLatin1String kLanguageOption("--language");

}  // namespace

void NameTheApplication() {
  QGuiApplication::setApplicationName(QStringLiteral("kv6240-tool"));
  QGuiApplication::setDesktopFileName(QStringLiteral(KV6240_APP_ID));
}

ToolArguments ParseToolArguments(const QStringList& arguments) {
  ToolArguments parsed;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    if (argument == kLanguageOption) {
      if (i + 1 == arguments.size()) {
        parsed.error = QStringLiteral("kv6240-tool: --language needs a language: en or zh");
        return parsed;
      }
      parsed.language = arguments.at(++i);
    } else if (argument.startsWith(kLanguageOption + QLatin1Char('='))) {
      parsed.language = argument.mid(kLanguageOption.size() + 1);
    } else if (argument == QLatin1String("--monitor")) {
      parsed.monitor = true;
    } else {
      parsed.error = QStringLiteral("kv6240-tool: unknown argument '%1' (try --help)").arg(argument);
      return parsed;
    }
  }
  return parsed;
}

Tool::WindowFaceForTheApplication::WindowFaceForTheApplication() { QApplication::setFont(FrmMain::WindowFace()); }

Tool::Tool(Language language)
    : translation_(language),
      modalBoxes_(std::make_unique<ModalMessageBoxes>(&window)),
      boxes_(*modalBoxes_) {
  SetIcons(window);
  AnnounceWindowsAsWindows();
}

Tool::Tool(MessageBoxes& boxes, Language language) : translation_(language), boxes_(boxes) {
  SetIcons(window);
  AnnounceWindowsAsWindows();
}

// The monitor is a window of its own, not a child of the tool's window.
Tool::~Tool() { delete monitor_; }

void Tool::start() {
  LogPortTroubles(comm);
  controller = std::make_unique<MainController>(window, comm, timer, boxes_, clock);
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

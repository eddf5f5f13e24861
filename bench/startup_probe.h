// SPDX-License-Identifier: MIT
#pragma once
// For the start-up benchmark's two programs: once a window has been shown
// and its first paint is done (and a condition holds), prints one line on
// standard output, "shown VmHWM RssAnon RssFile" (KiB), and ends the program at once.

#include <QObject>
#include <functional>

class QWidget;

namespace kv6240::bench {

class StartupProbe : public QObject {
 public:
  StartupProbe(QWidget& window, std::function<bool()> ready);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void report();
  std::function<bool()> ready_;
  bool shown_ = false;
  bool reported_ = false;
};

}  // namespace kv6240::bench

// SPDX-License-Identifier: MIT
#include "bench/startup_probe.h"

#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bench/proc_status.h"

namespace kv6240::bench {

StartupProbe::StartupProbe(QWidget& window, std::function<bool()> ready)
    : QObject(&window), ready_(std::move(ready)) {
  window.installEventFilter(this);
}

bool StartupProbe::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Show) shown_ = true;
  // The paint event of the window comes first; its children are painted in
  // the same pass, so the report waits for the pass to end.
  if (event->type() == QEvent::Paint && shown_ && !reported_) {
    reported_ = true;
    QTimer::singleShot(0, this, [this] { report(); });
  }
  return false;
}

void StartupProbe::report() {
  const bool ok = ready_();
  std::printf("%s %ld %ld %ld\n", ok ? "shown" : "not-ready", StatusKiB("VmHWM"), StatusKiB("RssAnon"),
              StatusKiB("RssFile"));
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

}  // namespace kv6240::bench

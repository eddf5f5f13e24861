#include "startup_probe.h"

#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace kv6240::bench {

namespace {

long OwnPeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace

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
  std::printf("%s %ld\n", ok ? "shown" : "not-ready", OwnPeakResidentKiB());
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

}  // namespace kv6240::bench

// SPDX-License-Identifier: MIT
// Idle: the tool's CPU use and wake-ups with COM1 open and nothing to do,
// first with the polling loop never started (the timer dormant at interval
// 0), then with the loop started at 50 ms for a second and stopped.
// A dormant or stopped timer should cost nothing. The one thing left that
// wakes the window is the text cursor blinking in the box that has the focus
// (the toolkit repaints it twice a second); a last, shorter measurement takes
// the focus off the boxes to show what remains without it.
//
// Exits with 1 when the poll timer runs while dormant or after the stop.
//
//   kv6240_idle_bench [--seconds 10]

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

#include "bench/bench_support.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

void RunEventLoopFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Idle {
  double cpuMs = 0;
  double wakeupsPerSecond = 0;
};

Idle Measure(double seconds) {
  const double cpuBefore = ProcessCpuSeconds();
  const long wakeupsBefore = VoluntarySwitches();
  const Clock::time_point start = Clock::now();
  RunEventLoopFor(seconds);
  const double wall = Milliseconds(Clock::now() - start) / 1000;
  return Idle{(ProcessCpuSeconds() - cpuBefore) * 1000,
              static_cast<double>(VoluntarySwitches() - wakeupsBefore) / wall};
}

}  // namespace

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const double seconds = options.number("seconds", 10);

  UseOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  SimProcess sim({"--seed", "1"});
  BenchTool tool(sim.path());
  if (!tool.load()) return 1;
  RunEventLoopFor(0.3);  // the window's first paint is start-up, not idling

  const bool dormantTimerRunning = tool.timer.running();
  const Idle dormant = Measure(seconds);

  tool.window.txtTimerSet->setText(QStringLiteral("50"));
  tool.controller->cmdOneM_Click();
  RunEventLoopFor(1);
  tool.controller->cmdStopOnce_Click();
  RunEventLoopFor(0.2);  // the last reply comes in
  const bool stoppedTimerRunning = tool.timer.running();
  const Idle stopped = Measure(seconds);

  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  const Idle noCaret = Measure(seconds / 2);

  PrintHeading("idle over %.0f s each, COM1 open", seconds);
  Report("idle, loop dormant: CPU", dormant.cpuMs, "ms");
  Report("idle, loop dormant: CPU share", dormant.cpuMs / 10 / seconds, "% of a core");
  Report("idle, loop dormant: wake-ups", dormant.wakeupsPerSecond, "/s");
  Report("idle, loop dormant: poll timer running", dormantTimerRunning, "");
  Report("idle, loop stopped: CPU", stopped.cpuMs, "ms");
  Report("idle, loop stopped: CPU share", stopped.cpuMs / 10 / seconds, "% of a core");
  Report("idle, loop stopped: wake-ups", stopped.wakeupsPerSecond, "/s");
  Report("idle, loop stopped: poll timer running", stoppedTimerRunning, "");
  Report("idle, loop stopped, no text cursor: CPU share", noCaret.cpuMs / 10 / (seconds / 2),
         "% of a core");
  Report("idle, loop stopped, no text cursor: wake-ups", noCaret.wakeupsPerSecond, "/s");
  Report("message boxes", tool.boxes.shown, "");
  // The goal it can check: no timer left running, nothing that failed.
  return !dormantTimerRunning && !stoppedTimerRunning && tool.boxes.shown == 0 ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }

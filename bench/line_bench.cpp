// SPDX-License-Identifier: MIT
// The real line: kv6240-sim sending at the speed of 9600 baud (10 bits a
// byte, 5 ms turnaround) and the tool's polling loop at 50 ms, as the
// operator starts it. A request is 8 bytes and its reply 21, about 30 ms on
// the wire, so every poll should be answered before the next tick.
//
// Figures: the share of polls whose reply was decoded into the boxes, the
// tick period, the time from tick to decoded reply, and the CPU the tool's
// process used over the run.
//
// With --whole-replies 1 the simulator sends each reply in one piece after
// the same delay instead (27 ms), to show what arrival byte by byte costs.
//
//   kv6240_line_bench [--seconds 60] [--interval-ms 50] [--whole-replies 0]

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>

#include "bench/bench_support.h"

using namespace kv6240;
using namespace kv6240::bench;

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const double seconds = options.number("seconds", 60);
  const int interval = static_cast<int>(options.number("interval-ms", 50));

  UseOffscreenPlatformByDefault();
  PaintTimingApplication app(argc, argv);
  const bool wholeReplies = options.number("whole-replies", 0) != 0;
  SimProcess sim(wholeReplies ? std::vector<std::string>{"--turnaround-ms", "27", "--seed", "1"}
                              : std::vector<std::string>{"--pace", "--seed", "1"});
  BenchTool tool(sim.path());

  std::vector<Clock::time_point> ticks;
  std::vector<double> tickToDisplay;
  long decoded = 0;
  // Time spent in the tick and reply handlers; the rest of the CPU goes to
  // repainting, the event loop and the kernel.
  Clock::duration inHandlers{};
  Clock::time_point handlerStart;
  // Runs before the controller's tick handler: the moment the tick came.
  QObject::connect(
      &tool.timer, &PollTimer::Timer, &app,
      [&] {
        ticks.push_back(Clock::now());
        handlerStart = ticks.back();
      },
      Qt::DirectConnection);
  QObject::connect(
      &tool.comm, &SerialComm::OnComm, &app, [&] { handlerStart = Clock::now(); },
      Qt::DirectConnection);
  if (!tool.load()) return 1;
  QObject::connect(
      &tool.timer, &PollTimer::Timer, &app, [&] { inHandlers += Clock::now() - handlerStart; },
      Qt::DirectConnection);
  // Runs after the reply handler: a whole reply decoded into the boxes.
  QObject::connect(
      &tool.comm, &SerialComm::OnComm, &app,
      [&] {
        inHandlers += Clock::now() - handlerStart;
        if (tool.window.txtState->toPlainText().size() != kReplyTextLength) return;
        for (QLineEdit* box : tool.window.txtValue) {
          if (box->text().isEmpty()) return;
        }
        ++decoded;
        if (!ticks.empty()) tickToDisplay.push_back(Milliseconds(Clock::now() - ticks.back()));
      },
      Qt::DirectConnection);

  // The window's first paint belongs to the start-up, not to the polling.
  QEventLoop shown;
  QTimer::singleShot(300, &shown, &QEventLoop::quit);
  shown.exec();

  tool.window.txtTimerSet->setText(QString::number(interval));
  app.painting = Clock::duration::zero();
  app.repaints = 0;
  const double cpuBefore = ProcessCpuSeconds();
  const long wakeupsBefore = VoluntarySwitches();
  const Clock::time_point start = Clock::now();
  tool.controller->cmdOneM_Click();
  QEventLoop run;
  QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &run, &QEventLoop::quit);
  run.exec();
  tool.controller->cmdStopOnce_Click();
  // The last poll's reply is on its way; it is given time to arrive.
  QEventLoop settle;
  QTimer::singleShot(200, &settle, &QEventLoop::quit);
  settle.exec();
  const double wall = Milliseconds(Clock::now() - start) / 1000;
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const long wakeups = VoluntarySwitches() - wakeupsBefore;

  std::vector<double> periods;
  for (std::size_t i = 1; i < ticks.size(); ++i) periods.push_back(Milliseconds(ticks[i] - ticks[i - 1]));
  const Summary period = Summarize(periods);
  const Summary latency = Summarize(tickToDisplay);
  const auto polls = static_cast<long>(ticks.size());
  const long counted = tool.window.lblCounter->text().toLong() - 1;  // the loop starts it at 1

  PrintHeading("the real line: %s, polling every %d ms for %.0f s",
               wholeReplies ? "simulator answering in one piece after 27 ms" : "9600 baud paced simulator",
               interval, seconds);
  Report("polls", static_cast<double>(polls), "");
  Report("polls counted in the window", static_cast<double>(counted), "");
  Report("replies decoded", static_cast<double>(decoded), "");
  Report("polls answered and decoded", polls > 0 ? 100.0 * static_cast<double>(decoded) / static_cast<double>(polls) : 0, "%");
  ReportMedianAndP99("tick period", period, "ms");
  Report("tick period, min", period.min, "ms");
  Report("tick period, max", period.max, "ms");
  ReportMedianAndP99("tick to decoded reply", latency, "ms");
  Report("tool CPU over the run", 100 * cpu / wall, "% of a core");
  Report("  of which in the tick and reply handlers", 100 * Milliseconds(inHandlers) / 1000 / wall,
         "% of a core");
  Report("  of which repainting the window", 100 * Milliseconds(app.painting) / 1000 / wall,
         "% of a core");
  Report("  repaints a poll", polls > 0 ? static_cast<double>(app.repaints) / static_cast<double>(polls) : 0,
         "");
  Report("tool CPU a poll", polls > 0 ? cpu * 1000 / static_cast<double>(polls) : 0, "ms");
  Report("tool wake-ups", static_cast<double>(wakeups) / wall, "/s");
  Report("message boxes", tool.boxes.shown, "");
  return 0;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }

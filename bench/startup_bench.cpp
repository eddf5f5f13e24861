// SPDX-License-Identifier: MIT
// Start-up: the time from fork and exec to the window shown and painted with
// COM1 open, and the peak resident memory at that moment, of the tool (its
// real window, serial component and controller, kv6240_startup_tool) against
// an empty Qt window of the same size (kv6240_startup_empty), run in turns;
// beside them, for the reason of the difference, the empty window with one
// line of Chinese text (kv6240_startup_empty --label), and the empty window
// with the texts the tool's window shows as plain labels, at their places in
// their fonts (kv6240_startup_empty --texts, from a first run of the tool
// with --list-texts): the toolkit's own cost of those texts and faces, which
// no window that shows them goes below. COM1 is a
// pseudo-terminal made here. All run on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise.
//
// Goals, against the window with the label (the toolkit's own cost of a
// window that shows Chinese): start-up time at most --time-goal times its
// median, peak resident memory at most --memory-goal times its median. The
// program exits with 1 when one is missed or a run did not show the window.
//
//   kv6240_startup_bench [--runs 20] [--time-goal 1.5] [--memory-goal 1.25]

#include <sys/wait.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/pty_pair.h"

using namespace kv6240::bench;

namespace {

struct Start {
  double ms = 0;
  long peakKiB = 0;
  long anonKiB = 0;  // resident memory of its own
  long fileKiB = 0;  // resident pages of mapped files: libraries, fonts
  bool ok = false;
};

Start RunOnce(const std::string& program, const std::vector<std::string>& args = {}) {
  const Clock::time_point before = Clock::now();
  const ChildLine child = StartAndReadFirstLine(program, args);
  const Clock::time_point after = Clock::now();
  if (child.pid < 0) return {};
  int status = 0;
  waitpid(child.pid, &status, 0);
  const std::string& line = child.line;
  Start s;
  s.ms = Milliseconds(after - before);
  s.ok = line.rfind("shown ", 0) == 0;
  if (s.ok) {
    char* rest = nullptr;
    s.peakKiB = std::strtol(line.c_str() + 6, &rest, 10);
    s.anonKiB = std::strtol(rest, &rest, 10);
    s.fileKiB = std::strtol(rest, &rest, 10);
  }
  return s;
}

}  // namespace

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const int runs = static_cast<int>(options.number("runs", 20));
  const double timeGoal = options.number("time-goal", 1.5);
  const double memoryGoal = options.number("memory-goal", 1.25);

  UseOffscreenPlatformByDefault();
  kv6240::test::PtyPair com1;
  qputenv("KV6240_COM1", QByteArray::fromStdString(com1.path()));
  const std::string tool = SiblingProgram("kv6240_startup_tool");
  const std::string empty = SiblingProgram("kv6240_startup_empty");

  // One run each first, so that all find the libraries in the page cache;
  // the tool's lists the texts its window shows.
  TempDir dir;
  const std::string texts = dir.file("texts");
  RunOnce(tool, {"--list-texts", texts});
  RunOnce(empty);
  RunOnce(empty, {"--label"});
  RunOnce(empty, {"--texts", texts});
  struct Series {
    const char* name;
    std::vector<double> ms, peak, anon, file;
    void add(const Start& s) {
      ms.push_back(s.ms);
      peak.push_back(static_cast<double>(s.peakKiB) / 1024);
      anon.push_back(static_cast<double>(s.anonKiB) / 1024);
      file.push_back(static_cast<double>(s.fileKiB) / 1024);
    }
  };
  Series toolRuns{"tool", {}, {}, {}, {}};
  Series emptyRuns{"empty window", {}, {}, {}, {}};
  Series labelRuns{"empty window with a Chinese label", {}, {}, {}, {}};
  Series textsRuns{"the window's texts as labels", {}, {}, {}, {}};
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const Start t = RunOnce(tool);
    const Start e = RunOnce(empty);
    const Start l = RunOnce(empty, {"--label"});
    const Start x = RunOnce(empty, {"--texts", texts});
    if (!t.ok || !e.ok || !l.ok || !x.ok) {
      ++failed;
      continue;
    }
    toolRuns.add(t);
    emptyRuns.add(e);
    labelRuns.add(l);
    textsRuns.add(x);
  }
  PrintHeading("start-up over %d runs each, %s platform", runs, qgetenv("QT_QPA_PLATFORM").constData());
  for (const Series* series : {&toolRuns, &emptyRuns, &labelRuns, &textsRuns}) {
    const std::string name = series->name;
    ReportMedianAndP99("start-up to shown, " + name, Summarize(series->ms), "ms");
    Report("peak resident, " + name + ", median", Summarize(series->peak).median, "MiB");
    Report("  own memory (RssAnon), " + name, Summarize(series->anon).median, "MiB");
    Report("  mapped files (RssFile), " + name, Summarize(series->file).median, "MiB");
  }
  const auto ratio = [](const std::vector<double>& a, const std::vector<double>& b) {
    const double below = Summarize(b).median;
    return below > 0 ? Summarize(a).median / below : 0;
  };
  Report("start-up time, tool / empty window", ratio(toolRuns.ms, emptyRuns.ms), "");
  Report("peak resident, tool / empty window", ratio(toolRuns.peak, emptyRuns.peak), "");
  Report("start-up time, tool / window with a label", ratio(toolRuns.ms, labelRuns.ms), "");
  Report("peak resident, tool / window with a label", ratio(toolRuns.peak, labelRuns.peak), "");
  Report("start-up time, the window's texts as labels / window with a label", ratio(textsRuns.ms, labelRuns.ms), "");
  Report("peak resident, the window's texts as labels / window with a label", ratio(textsRuns.peak, labelRuns.peak),
         "");
  Report("start-up time, tool / the window's texts as labels", ratio(toolRuns.ms, textsRuns.ms), "");
  Report("peak resident, tool / the window's texts as labels", ratio(toolRuns.peak, textsRuns.peak), "");
  Report("runs that did not show the window", failed, "");
  const double timeRatio = ratio(toolRuns.ms, labelRuns.ms);
  const double memoryRatio = ratio(toolRuns.peak, labelRuns.peak);
  const bool timeMet = timeRatio > 0 && timeRatio <= timeGoal;
  const bool memoryMet = memoryRatio > 0 && memoryRatio <= memoryGoal;
  std::printf("goal: start-up time <= %.2f x the window with a label: %.2f x%s\n", timeGoal, timeRatio,
              timeMet ? "" : "  GOAL MISSED");
  std::printf("goal: peak resident <= %.2f x the window with a label: %.2f x%s\n", memoryGoal, memoryRatio,
              memoryMet ? "" : "  GOAL MISSED");
  return failed == 0 && timeMet && memoryMet ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }

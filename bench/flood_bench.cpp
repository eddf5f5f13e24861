// SPDX-License-Identifier: MIT
// The window on a device that floods the line: the tool as main() builds it
// polls at 50 ms on COM1 while the device writes 0x55 in 64 KiB pieces as
// fast as the line takes them, over a device server's TCP port and over a
// pseudo-terminal. A second thread stands for the operator: it posts a
// mouse click on 停止 and on 循环 in turn, and a marker event between them,
// as input comes to the window; the time from each post to its handling is
// the window's answer. Resident memory is sampled with each marker.
//
// Goals, each checked (the program exits 1 when one is missed):
// - every click handled within 100 ms of its post;
// - resident memory bounded: at most 20 MiB above what it was before the
//   flood, at its peak.
// And what makes the figures valid: each click took effect (the poll timer
// stopped after 停止, ran after 循环), the flood was dropped and counted by
// the serial component, the window polled while it lasted, every byte the
// controller reported received was one the device sent (0x55), and no
// value reached the window from it.
//
//   kv6240_flood_bench [--seconds 10] [--click-ms 100] [--marker-ms 10]

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bench/bench_support.h"
#include "bench/proc_status.h"
#include "tests/support/flooding_device.h"

using namespace kv6240;
using namespace kv6240::bench;
using kv6240::test::DeviceSide;
using kv6240::test::Flood;

namespace {

constexpr double kClickGoalMs = 100;
constexpr long kMemoryGoalKiB = 20 * 1024;

// An event the operator's thread posts; its handling notes how long it
// waited in the queue.
class Marker : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  Marker() : QEvent(Kind()), postedAt(Clock::now()) {}
  Clock::time_point postedAt;
};

class MarkerSink : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() != Marker::Kind()) return QObject::event(event);
    // Markers still queued when the run ended wait for its ending as well.
    if (!measuring) return true;
    waits.push_back(Milliseconds(Clock::now() - static_cast<Marker*>(event)->postedAt));
    peakKiB = std::max(peakKiB, StatusKiB("VmRSS"));
    return true;
  }
  std::vector<double> waits;
  long peakKiB = 0;
  bool measuring = true;
};

struct Run {
  const char* name = "";
  std::vector<double> clickMs;
  std::vector<double> markerMs;
  int clicksWithoutEffect = 0;
  int clicksPosted = 0;
  long rssBeforeKiB = 0;
  long rssPeakKiB = 0;
  std::uint64_t dropped = 0;
  std::uint64_t floodBytes = 0;
  int polls = 0;  // requests sent while the flood lasted
  std::uint64_t bytesReported = 0;
  std::uint64_t bytesNotSent = 0;  // reported received, yet not what the device sent
  qsizetype mostTakenInBySocket = 0;
  bool valueShown = false;
  int boxes = 0;
};

// A click as the window system delivers one: press and release on the
// button's middle (`global` on the screen).
// The pointing device is looked up in the window's thread beforehand.
void PostClick(QPushButton* button, QPointF middle, QPointF global, const QPointingDevice* mouse) {
  QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, middle, global, Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier, mouse));
  QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, middle, global, Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier, mouse));
}

bool AllFloodBytes(const QByteArray& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char byte) { return byte == Flood::kByte; });
}

Run FloodRun(DeviceSide::Over over, double seconds, int clickMs, int markerMs) {
  Run run;
  run.name = over == DeviceSide::Over::Tcp ? "TCP" : "pseudo-terminal";
  DeviceSide side(over);
  BenchTool tool(side.device().toStdString());
  if (!tool.load() || !side.connected()) throw std::runtime_error("COM1 did not open on the flooding device");

  LineEvents& events = tool.controller->lineEvents();
  const auto note = [&run](const QByteArray& bytes) {
    run.bytesReported += static_cast<std::uint64_t>(bytes.size());
    if (!AllFloodBytes(bytes)) run.bytesNotSent += static_cast<std::uint64_t>(bytes.size());
  };
  QObject::connect(&events, &LineEvents::requestSent, &events, [&run] { ++run.polls; });
  QObject::connect(&events, &LineEvents::strayBytes, &events, [&](const QByteArray& bytes, qint64) { note(bytes); });
  QObject::connect(&events, &LineEvents::requestEnded, &events,
                   [&](const Request&, const QByteArray& bytes, const ReplyVerdict&, qint64) { note(bytes); });
  const QString valueBefore = tool.window.txtValue[0]->text();

  // Each click, once the controller has handled it: the time since it was
  // posted, and whether the poll timer is where the click puts it.
  std::mutex posting;
  std::vector<std::pair<QPushButton*, Clock::time_point>> pending;
  const auto clicked = [&](QPushButton* button) {
    Clock::time_point postedAt;
    {
      const std::lock_guard lock(posting);
      const auto at = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.first == button; });
      if (at == pending.end()) return;
      postedAt = at->second;
      pending.erase(at);
    }
    run.clickMs.push_back(Milliseconds(Clock::now() - postedAt));
    const bool wanted = button == tool.window.cmdOneM;
    if (tool.timer.running() != wanted) ++run.clicksWithoutEffect;
  };
  QObject::connect(tool.window.cmdStopOnce, &QPushButton::clicked, &tool.window, [&] { clicked(tool.window.cmdStopOnce); });
  QObject::connect(tool.window.cmdOneM, &QPushButton::clicked, &tool.window, [&] { clicked(tool.window.cmdOneM); });

  tool.window.txtTimerSet->setText(QStringLiteral("50"));
  tool.controller->cmdOneM_Click();
  MarkerSink sink;
  QApplication::processEvents();
  run.rssBeforeKiB = StatusKiB("VmRSS");
  sink.peakKiB = run.rssBeforeKiB;
  const auto* socket = tool.comm.findChild<QTcpSocket*>();

  struct Target {
    QPushButton* button;
    QPointF middle;
    QPointF global;
  };
  const auto target = [](QPushButton* button) {
    const QPointF middle(button->width() / 2.0, button->height() / 2.0);
    return Target{button, middle, button->mapToGlobal(middle)};
  };
  const Target stopButton = target(tool.window.cmdStopOnce);
  const Target startButton = target(tool.window.cmdOneM);
  const QPointingDevice* mouse = QPointingDevice::primaryPointingDevice();

  Flood flood(side);
  std::atomic<bool> done{false};
  std::thread operatorThread([&] {
    int tick = 0;
    const int markersAClick = std::max(1, clickMs / markerMs);
    bool stop = true;
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(markerMs));
      QCoreApplication::postEvent(&sink, new Marker);
      if (++tick % markersAClick != 0) continue;
      const Target& click = stop ? stopButton : startButton;
      QPushButton* button = click.button;
      {
        const std::lock_guard lock(posting);
        // A click still unanswered is not posted again: its wait goes on
        // counting.
        if (std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == button; })) continue;
        pending.emplace_back(button, Clock::now());
      }
      ++run.clicksPosted;
      PostClick(button, click.middle, click.global, mouse);
      stop = !stop;
    }
  });

  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < static_cast<qint64>(seconds * 1000)) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (socket != nullptr) run.mostTakenInBySocket = std::max(run.mostTakenInBySocket, socket->bytesAvailable());
  }
  sink.measuring = false;
  done = true;
  operatorThread.join();
  flood.stop();
  // The clicks posted last are handled.
  for (int pass = 0; pass < 100 && !pending.empty(); ++pass) QApplication::processEvents(QEventLoop::AllEvents, 10);
  run.clicksWithoutEffect += static_cast<int>(pending.size());
  QApplication::processEvents();

  run.markerMs = sink.waits;
  run.rssPeakKiB = sink.peakKiB;
  run.dropped = tool.comm.droppedInput();
  run.floodBytes = flood.sent();
  run.valueShown = tool.window.txtValue[0]->text() != valueBefore;
  run.boxes = tool.boxes.shown;
  tool.controller->cmdStopOnce_Click();
  return run;
}

}  // namespace

int RunBench(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const double seconds = options.number("seconds", 10);
  const int clickMs = static_cast<int>(options.number("click-ms", 100));
  const int markerMs = static_cast<int>(options.number("marker-ms", 10));

  UseOffscreenPlatformByDefault();
  QApplication application(argc, argv);
  std::vector<Run> runs;
  for (const auto over : {DeviceSide::Over::Tcp, DeviceSide::Over::Pty}) runs.push_back(FloodRun(over, seconds, clickMs, markerMs));

  PrintHeading("the window on a flooding device: 64 KiB pieces of 0x55 without pause, polling every 50 ms, %.0f s a run",
               seconds);
  bool ok = true;
  const auto check = [&](bool met, const std::string& what) {
    if (!met) {
      std::printf("GOAL MISSED: %s\n", what.c_str());
      ok = false;
    }
  };
  for (const Run& run : runs) {
    const std::string name = run.name;
    const Summary clicks = Summarize(run.clickMs);
    const Summary markers = Summarize(run.markerMs);
    Report(name + ": flood sent", static_cast<double>(run.floodBytes) / (1024 * 1024), "MiB");
    Report(name + ": dropped and counted by the serial component", static_cast<double>(run.dropped) / (1024 * 1024),
           "MiB");
    Report(name + ": bytes reported received", static_cast<double>(run.bytesReported), "");
    Report(name + ": requests sent (polling between the clicks)", run.polls, "");
    Report(name + ": clicks posted", run.clicksPosted, "");
    ReportMedianAndP99(name + ": click to handled", clicks, "ms");
    Report(name + ": click to handled, max", clicks.max, "ms");
    ReportMedianAndP99(name + ": event loop, queued event to handled", markers, "ms");
    Report(name + ": event loop, longest wait", markers.max, "ms");
    Report(name + ": resident before the flood", static_cast<double>(run.rssBeforeKiB) / 1024, "MiB");
    Report(name + ": resident peak during the flood", static_cast<double>(run.rssPeakKiB) / 1024, "MiB");
    if (run.mostTakenInBySocket > 0) Report(name + ": most the socket held unread", static_cast<double>(run.mostTakenInBySocket), "bytes");

    check(clicks.count > 0 && clicks.max <= kClickGoalMs, name + ": every click handled within 100 ms");
    check(run.rssPeakKiB - run.rssBeforeKiB <= kMemoryGoalKiB, name + ": resident memory within 20 MiB of its start");
    check(run.clicksPosted >= 4 && run.clicksWithoutEffect == 0, name + ": every click took effect");
    check(run.dropped > 0 && run.floodBytes > run.dropped / 2, name + ": the flood was dropped and counted");
    check(run.polls > 0, name + ": the window polled during the flood");
    check(run.bytesReported > 0 && run.bytesNotSent == 0, name + ": every byte reported was one the device sent");
    check(!run.valueShown && run.boxes == 0, name + ": no value and no message box from the flood");
  }
  return ok ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, RunBench); }

// SPDX-License-Identifier: MIT
// The line monitor's cost, on the real line: kv6240-sim paced at 9600 baud
// and the tool's polling loop at 50 ms, as in kv6240_line_bench, run with
// the monitor closed, then open with 100,000 frames already in its log,
// then closed again. Then its memory over an hour's worth of frames, fed
// through the controller's line events as fast as they are taken. Every
// reply fed, for the full log and for the hours, is written at a
// pseudo-terminal's device side and taken from the serial component as the
// controller takes it, so that the monitor keeps what the component hands
// over.
//
// Goals, each checked (the program exits 1 when one is missed):
// - CPU a poll with the monitor open at most 1.5 times that with it closed
//   (the mean of the two closed runs);
// - reply to display, p99 under 2 ms: from the serial component's event for
//   the reply until the monitor has taken it: logged, counted, its readings
//   in the trend's data and in the recording. The window shows what it has
//   taken at most twice a second (MonitorWindow::kRefreshMs), so
//   - reply to its row shown in the table, p99 within one refresh interval
//     (500 ms, and 50 ms for a late timer), is checked as well, and the
//     paint that follows is reported;
// - resident memory with the monitor open and 100,000 frames in its log at
//   most 40 MiB above that with it closed (before it was first opened);
// - resident memory flat: after two hours of frames (which fill the log,
//   the trend's span and the table's bookkeeping) a third hour may add at
//   most 1 MiB.
// And what makes the figures valid: every run answers at least 95 % of its
// polls, the open monitor logs every one of them, every reply fed comes
// through the serial component as it was written, and no message box comes.
//
//   kv6240_monitor_bench [--seconds 20] [--interval-ms 50] [--prefill 100000]
//                        [--hour-polls 72000]

#include <QApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include "bench/bench_support.h"
#include "bench/proc_status.h"
#include "monitor/monitor_window.h"
#include "protocol/crc16.h"
#include "protocol/reply_check.h"
#include "serial/serial_comm.h"
#include "tests/support/pty_pair.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

constexpr double kCpuRatioGoal = 1.5;
constexpr double kReplyToDisplayP99GoalMs = 2.0;
constexpr long kGrowthGoalKiB = 1024;
constexpr long kOpenGoalKiB = 40 * 1024;
constexpr double kAnsweredGoal = 0.95;
// A refresh may come this much after its time on a loaded machine.
constexpr double kRefreshLatenessMs = 50;

// Also times the monitor's repaints: from a reply's event to the end of the
// monitor window's first paint after its row was shown.
class MonitorPaintTiming : public PaintTimingApplication {
 public:
  using PaintTimingApplication::PaintTimingApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    const bool monitorPaint = event->type() == QEvent::UpdateRequest && monitor && receiver == monitor;
    const Clock::time_point start = Clock::now();
    const bool handled = PaintTimingApplication::notify(receiver, event);
    if (monitorPaint) {
      monitorPainting += Clock::now() - start;
      ++monitorRepaints;
      if (shownReplyAt) {
        replyToPainted.push_back(Milliseconds(Clock::now() - *shownReplyAt));
        shownReplyAt.reset();
      }
    }
    return handled;
  }
  QWidget* monitor = nullptr;
  Clock::duration monitorPainting{};
  long monitorRepaints = 0;
  std::optional<Clock::time_point> shownReplyAt;
  std::vector<double> replyToPainted;
};

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Run {
  long polls = 0;
  long answered = 0;  // whole replies the window decoded
  double cpuSeconds = 0;
  double cpuPerPollMs() const { return polls > 0 ? cpuSeconds * 1000 / static_cast<double>(polls) : 0; }
};

// A reply of the simulated sensor's kind to the read of eight registers,
// with its checksum, carrying `smoke`.
QByteArray ReplyCarrying(int smoke) {
  QByteArray reply = QByteArray::fromHex("01 03 10 0000 0800 1388 2710 0000 0004 0FFF 0190 0000");
  reply[3] = static_cast<char>(smoke >> 8);
  reply[4] = static_cast<char>(smoke & 0xFF);
  SealCrc16(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(reply.data()), 21));
  return reply;
}

// Replies as the serial component hands them on: written at the device side
// of a pseudo-terminal and taken from a SerialComm on its terminal side, as
// the controller takes them. The arrays the component hands over are the
// ones the monitor keeps, a row for each.
class SerialReplies {
 public:
  SerialReplies() {
    comm_.setDeviceOverride(QString::fromStdString(pty_.path()));
    if (!comm_.setPortOpen(true)) throw std::runtime_error("the feed's terminal did not open");
    comm_.setRThreshold(static_cast<std::int16_t>(kReplyLength));
    QObject::connect(&comm_, &SerialComm::OnComm, &comm_, [this] {
      taken_ = comm_.Input();
      comm_.setInBufferCount(0);
    });
  }

  // `reply` sent over the line: what the serial component handed over.
  QByteArray through(const QByteArray& reply) {
    taken_.reset();
    pty_.write(std::vector<std::uint8_t>(reply.begin(), reply.end()));
    QElapsedTimer waited;
    waited.start();
    while (!taken_) {
      if (waited.elapsed() > 10000) throw std::runtime_error("a reply fed through the terminal did not come");
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (*taken_ != reply) ++garbled;
    return *taken_;
  }

  long garbled = 0;  // replies handed over otherwise than they were sent

 private:
  static constexpr qsizetype kReplyLength = 21;
  kv6240::test::PtyPair pty_;
  SerialComm comm_;
  std::optional<QByteArray> taken_;
};

// Polls of an hour's worth, 50 ms apart from `startMs`, through the line
// events as the controller reports them: the request, then its reply as the
// serial component handed it over, one in a hundred lost (a timeout) and
// one in a hundred spoiled (checksum).
void FeedPolls(LineEvents& events, SerialReplies& line, long polls, qint64 startMs, long firstPoll) {
  const Request read = BuildBlockRead(1, 3, 0, 8);
  const Expectation expected = ExpectReplyTo(read);
  for (long i = 0; i < polls; ++i) {
    const long n = firstPoll + i;
    const qint64 at = startMs + 50 * n;
    emit events.requestSent(read, at);
    QByteArray reply = ReplyCarrying(static_cast<int>(500 + n % 1000));
    if (n % 100 == 73) reply[20] = static_cast<char>(reply[20] ^ 1);
    const QByteArray received = n % 100 == 37 ? QByteArray() : line.through(reply);
    const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(received.constData()),
                                                     static_cast<std::size_t>(received.size()));
    emit events.requestEnded(read, received, VerifyReply(expected, bytes), at + 28);
  }
  QApplication::processEvents();
}

}  // namespace

int RunBench(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const double seconds = options.number("seconds", 20);
  const int interval = static_cast<int>(options.number("interval-ms", 50));
  const auto prefill = static_cast<long>(options.number("prefill", 100000));
  const auto hourPolls = static_cast<long>(options.number("hour-polls", 72000));

  UseOffscreenPlatformByDefault();
  MonitorPaintTiming app(argc, argv);
  SimProcess sim({"--pace", "--seed", "1"});
  BenchTool tool(sim.path());

  // Before the controller's handler: the reply's event comes.
  Clock::time_point replyEvent;
  QObject::connect(
      &tool.comm, &SerialComm::OnComm, &app, [&] { replyEvent = Clock::now(); }, Qt::DirectConnection);
  if (!tool.load()) return 1;
  long answered = 0;
  QObject::connect(
      &tool.comm, &SerialComm::OnComm, &app,
      [&] {
        if (tool.window.txtState->toPlainText().size() == kReplyTextLength) ++answered;
      },
      Qt::DirectConnection);
  Wait(300);  // the window's first paint belongs to the start-up
  tool.window.txtTimerSet->setText(QString::number(interval));

  const auto poll = [&](double runSeconds) {
    Run run;
    const long answeredBefore = answered;
    const double cpuBefore = ProcessCpuSeconds();
    tool.controller->cmdOneM_Click();
    Wait(static_cast<int>(runSeconds * 1000));
    tool.controller->cmdStopOnce_Click();
    Wait(200);  // the last reply is on its way
    run.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    // The loop starts its counter at 1 and counts each poll.
    run.polls = tool.window.lblCounter->text().toInt() - 1;
    run.answered = answered - answeredBefore;
    return run;
  };

  // Closed, open with a full log, closed again.
  const Run closedBefore = poll(seconds);
  SerialReplies replies;
  const long rssClosed = StatusKiB("VmRSS");

  LineEvents& events = tool.controller->lineEvents();
  // Connected before the monitor opens, so called before its handler.
  bool measuring = false;
  Clock::time_point monitorStart;
  const QMetaObject::Connection beforeMonitor = QObject::connect(
      &events, &LineEvents::requestEnded, &app, [&] { monitorStart = Clock::now(); }, Qt::DirectConnection);
  tool.openMonitor();
  MonitorWindow* monitor = tool.monitor();
  if (!monitor) {
    std::fprintf(stderr, "the monitor did not open\n");
    return 1;
  }
  app.monitor = monitor;
  // The log full before the run: prefill / 2 polls of the past hour.
  const qint64 prefillEnd = QDateTime::currentMSecsSinceEpoch() - 1000;
  FeedPolls(events, replies, prefill / 2, prefillEnd - 50 * (prefill / 2), 0);
  Wait(300);
  const std::size_t rowsBefore = monitor->monitor().log().held();
  const std::uint64_t sentBefore = monitor->monitor().counters().of(FrameVerdict::Request);

  std::vector<double> replyToTaken;
  std::vector<double> inMonitor;
  std::vector<double> replyToShown;
  std::optional<Clock::time_point> takenReplyAt;
  // After the monitor's own handler (it attached when it opened): the reply
  // is logged, counted, in the trend's data and recorded.
  const QMetaObject::Connection taken = QObject::connect(
      &events, &LineEvents::requestEnded, &app,
      [&] {
        if (!measuring) return;
        const auto now = Clock::now();
        replyToTaken.push_back(Milliseconds(now - replyEvent));
        inMonitor.push_back(Milliseconds(now - monitorStart));
        takenReplyAt = replyEvent;
      },
      Qt::DirectConnection);
  // After the window's own handler: the rows of the frames taken are in the
  // table (scrolled to, while it follows), with the counters and the values.
  const QMetaObject::Connection shown = QObject::connect(
      &monitor->monitor().log(), &QAbstractItemModel::rowsInserted, &app,
      [&] {
        if (!takenReplyAt) return;
        replyToShown.push_back(Milliseconds(Clock::now() - *takenReplyAt));
        app.shownReplyAt = takenReplyAt;
        takenReplyAt.reset();
      },
      Qt::DirectConnection);
  measuring = true;
  app.painting = Clock::duration::zero();
  app.monitorPainting = Clock::duration::zero();
  app.monitorRepaints = 0;
  const Run open = poll(seconds);
  const double paintAll = Milliseconds(app.painting);
  const double paintMonitor = Milliseconds(app.monitorPainting);
  measuring = false;
  QObject::disconnect(beforeMonitor);
  QObject::disconnect(taken);
  QObject::disconnect(shown);
  const long rssOpen = StatusKiB("VmRSS");
  const std::uint64_t loggedPolls = monitor->monitor().counters().of(FrameVerdict::Request) - sentBefore;
  const std::size_t rowsAfter = monitor->monitor().log().held();
  app.monitor = nullptr;
  monitor->close();
  // It deletes itself once control is back in the event loop; this program
  // runs outside the application's loop, so it is done here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const bool closedAgain = tool.monitor() == nullptr;

  const Run closedAfter = poll(seconds);

  // Memory: two hours of frames, then a third measured. The first fills
  // the log and the trend's span; in the second the table's own record of
  // its rows, which moves through its buffer as rows come and go, has gone
  // once through all of it (about 1 MiB); from then on nothing grows.
  tool.openMonitor();
  monitor = tool.monitor();
  const qint64 feedStart = QDateTime::currentMSecsSinceEpoch();
  FeedPolls(tool.controller->lineEvents(), replies, 2 * hourPolls, feedStart, 0);
  const long rssWarm = StatusKiB("VmRSS");
  long rssPeak = rssWarm;
  const auto fedAt = Clock::now();
  constexpr int kSteps = 6;
  for (int step = 0; step < kSteps; ++step) {
    FeedPolls(tool.controller->lineEvents(), replies, hourPolls / kSteps, feedStart,
              2 * hourPolls + step * (hourPolls / kSteps));
    rssPeak = std::max(rssPeak, StatusKiB("VmRSS"));
  }
  const double feedSeconds = Milliseconds(Clock::now() - fedAt) / 1000;
  const long rssEnd = StatusKiB("VmRSS");
  const std::size_t rowsHeld = monitor->monitor().log().held();
  const std::size_t trendPoints = monitor->monitor().trend().points().size();

  const double closedCpu = (closedBefore.cpuPerPollMs() + closedAfter.cpuPerPollMs()) / 2;
  const double ratio = closedCpu > 0 ? open.cpuPerPollMs() / closedCpu : 0;
  const Summary display = Summarize(replyToTaken);
  const Summary onScreen = Summarize(replyToShown);
  const Summary handler = Summarize(inMonitor);
  const Summary painted = Summarize(app.replyToPainted);

  PrintHeading("the line monitor: 9600 baud paced simulator, polling every %d ms, %.0f s a run", interval, seconds);
  const auto reportRun = [](const char* name, const Run& run) {
    Report(std::string(name) + ": polls answered and decoded",
           run.polls > 0 ? 100.0 * static_cast<double>(run.answered) / static_cast<double>(run.polls) : 0, "%");
    Report(std::string(name) + ": tool CPU a poll", run.cpuPerPollMs(), "ms");
  };
  reportRun("monitor closed, before", closedBefore);
  reportRun("monitor open, log full", open);
  reportRun("monitor closed, after", closedAfter);
  Report("monitor open: rows in the log before the run", static_cast<double>(rowsBefore), "");
  Report("monitor open: rows in the log after the run", static_cast<double>(rowsAfter), "");
  Report("monitor open: polls logged", static_cast<double>(loggedPolls), "");
  Report("CPU a poll, open / closed", ratio, "x");
  const double openPolls = static_cast<double>(std::max(open.polls, 1L));
  Report("  open: painting the monitor a poll", paintMonitor / openPolls, "ms");
  Report("  open: painting the main window a poll", (paintAll - paintMonitor) / openPolls, "ms");
  Report("  open: the monitor's repaints a second", static_cast<double>(app.monitorRepaints) / seconds, "/s");
  ReportMedianAndP99("reply to display: taken (logged, counted, in the trend, recorded)", display, "ms");
  Report("reply to display: taken, max", display.max, "ms");
  ReportMedianAndP99("  of which the monitor's handler", handler, "ms");
  ReportMedianAndP99("reply to its row shown in the table", onScreen, "ms");
  ReportMedianAndP99("reply to the monitor's next paint done after that", painted, "ms");
  Report("resident, monitor closed", static_cast<double>(rssClosed) / 1024, "MiB");
  Report("resident, monitor open with the log full", static_cast<double>(rssOpen) / 1024, "MiB");
  Report("resident, open - closed", static_cast<double>(rssOpen - rssClosed) / 1024, "MiB");
  Report("replies fed through the terminal and handed over otherwise", static_cast<double>(replies.garbled), "");
  Report("resident after two hours of frames", static_cast<double>(rssWarm) / 1024, "MiB");
  Report("resident after the third hour", static_cast<double>(rssEnd) / 1024, "MiB");
  Report("resident growth over the third hour", static_cast<double>(rssEnd - rssWarm), "KiB");
  Report("resident peak over the third hour", static_cast<double>(rssPeak) / 1024, "MiB");
  Report("rows held at the end", static_cast<double>(rowsHeld), "");
  Report("trend points at the end", static_cast<double>(trendPoints), "");
  Report("frames taken a second while fed (the third hour)",
         feedSeconds > 0 ? 2.0 * static_cast<double>(hourPolls) / feedSeconds : 0, "/s");
  Report("message boxes", tool.boxes.shown, "");

  bool ok = true;
  const auto check = [&](bool met, const char* what) {
    if (!met) {
      std::printf("GOAL MISSED: %s\n", what);
      ok = false;
    }
  };
  for (const Run* run : {&closedBefore, &open, &closedAfter}) {
    check(run->polls > 0 && static_cast<double>(run->answered) >= kAnsweredGoal * static_cast<double>(run->polls),
          "at least 95 % of the polls answered in every run");
  }
  check(static_cast<long>(loggedPolls) >= open.polls, "the open monitor logged every poll");
  check(rowsBefore >= static_cast<std::size_t>(prefill) && rowsAfter >= static_cast<std::size_t>(prefill),
        "the log held the prefilled frames");
  check(closedAgain, "the monitor closed");
  check(ratio > 0 && ratio <= kCpuRatioGoal, "CPU a poll with the monitor open at most 1.5 x closed");
  check(display.count > 0 && display.p99 < kReplyToDisplayP99GoalMs, "reply to display (taken) p99 under 2 ms");
  check(onScreen.count > 0 && onScreen.p99 <= MonitorWindow::kRefreshMs + kRefreshLatenessMs,
        "reply to its row shown p99 within one refresh of the window");
  check(rssEnd - rssWarm <= kGrowthGoalKiB, "resident memory flat (at most 1 MiB over the third hour)");
  check(rssOpen - rssClosed <= kOpenGoalKiB, "resident with the monitor open and its log full at most 40 MiB above closed");
  check(replies.garbled == 0, "every reply fed through the terminal handed over as it was sent");
  check(tool.boxes.shown == 0, "no message box");
  return ok ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, RunBench); }

// SPDX-License-Identifier: MIT
// The line monitor's trend: how long it takes to draw an hour of 20 Hz
// readings, against a minute of them. An hour of polls 50 ms apart is fed
// through the controller's line events into the monitor window, which takes
// them as it takes the line's; then the trend is redrawn again and again as
// the operator's "continue" redraws it, each time the chart's lines taken
// anew from the readings and painted.
//
// Goal, checked (the program exits 1 when it is missed): an hour's trend
// redrawn and painted within one frame at 60 Hz (16 ms), p99. What makes
// the figure valid: every reading fed is in the trend, and the drawn lines
// reach the lowest, the highest and the newest reading of the span, for
// each value.
//
//   kv6240_trend_bench [--draws 200] [--polls 72000]

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "bench/bench_support.h"
#include "monitor/monitor_window.h"
#include "protocol/crc16.h"
#include "protocol/reply_check.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

constexpr double kFrameGoalMs = 16;
constexpr qint64 kIntervalMs = 50;

struct Sent {
  qint64 atMs;
  int smoke;
  int da;
};

// The reply to the read of eight registers carrying `smoke` and `da`, with
// its checksum.
QByteArray ReplyCarrying(int smoke, int da) {
  QByteArray reply = QByteArray::fromHex("01 03 10 0000 0000 1388 2710 0000 0004 0FFF 0190 0000");
  reply[3] = static_cast<char>(smoke >> 8);
  reply[4] = static_cast<char>(smoke & 0xFF);
  reply[5] = static_cast<char>(da >> 8);
  reply[6] = static_cast<char>(da & 0xFF);
  SealCrc16(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(reply.data()), 21));
  return reply;
}

// Readings that wander, with one short peak, so that the lines have
// something at every pixel column to reduce.
std::vector<Sent> FeedPolls(LineEvents& events, long polls, qint64 startMs) {
  const Request read = BuildBlockRead(1, 3, 0, 8);
  const Expectation expected = ExpectReplyTo(read);
  std::vector<Sent> sent;
  sent.reserve(static_cast<std::size_t>(polls));
  unsigned noise = 12345;
  for (long n = 0; n < polls; ++n) {
    noise = noise * 1103515245u + 12345u;
    const int smoke = n == polls * 2 / 3 ? 9000 : static_cast<int>(300 + n % 600 + (noise >> 16) % 50);
    const int da = static_cast<int>(400 + (n * 7) % 3600);
    const qint64 at = startMs + kIntervalMs * n;
    emit events.requestSent(read, at);
    const QByteArray reply = ReplyCarrying(smoke, da);
    const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.constData()),
                                                     static_cast<std::size_t>(reply.size()));
    emit events.requestEnded(read, reply, VerifyReply(expected, bytes), at + 28);
    sent.push_back({at + 28, smoke, da});
    if (n % 1000 == 999) QApplication::processEvents();
  }
  QApplication::processEvents();
  return sent;
}

// Whether a drawn line reaches the lowest, the highest and the newest
// reading sent from `fromMs` on.
bool LineReachesItsReadings(const std::vector<QPointF>& line, const std::vector<Sent>& sent, qint64 fromMs,
                            int Sent::*value) {
  if (line.empty()) return false;
  int low = 1 << 30;
  int high = -1;
  for (const Sent& s : sent) {
    if (s.atMs < fromMs) continue;
    low = std::min(low, s.*value);
    high = std::max(high, s.*value);
  }
  double drawnLow = 1e18;
  double drawnHigh = -1e18;
  for (const QPointF& p : line) {
    drawnLow = std::min(drawnLow, p.y());
    drawnHigh = std::max(drawnHigh, p.y());
  }
  return drawnLow == low && drawnHigh == high && line.back().x() == static_cast<double>(sent.back().atMs) &&
         line.back().y() == sent.back().*value;
}

struct Span {
  const char* name;
  int index;  // in the window's span box
  qint64 ms;
  Summary draw;
  std::size_t points = 0;
  bool reached = false;
};

int RunBench(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const int draws = std::max(1, static_cast<int>(options.number("draws", 200)));
  const long polls = std::max(2L, static_cast<long>(options.number("polls", 72000)));

  UseOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  LineEvents events;
  MonitorWindow window(events);
  window.setAttribute(Qt::WA_DeleteOnClose, false);
  window.show();
  QApplication::processEvents();

  const qint64 startMs = QDateTime::currentMSecsSinceEpoch() - kIntervalMs * polls;
  const std::vector<Sent> sent = FeedPolls(events, polls, startMs);
  const std::size_t held = window.monitor().trend().points().size();

  std::vector<Span> spans{{"1 h", 2, MonitorWindow::kSpansMs[2], {}},
                          {"1 min", 0, MonitorWindow::kSpansMs[0], {}}};
  for (Span& span : spans) {
    window.spanBox->setCurrentIndex(span.index);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(draws));
    for (int i = 0; i < draws; ++i) {
      window.pauseButton->setChecked(true);
      const auto start = Clock::now();
      window.pauseButton->setChecked(false);  // continues: redraws the trend
      window.trendChart->repaint();
      times.push_back(Milliseconds(Clock::now() - start));
    }
    span.draw = Summarize(times);
    span.points = window.trendChart->smokePoints().size() + window.trendChart->daPoints().size();
    const qint64 from = sent.back().atMs - span.ms;
    span.reached = LineReachesItsReadings(window.trendChart->smokePoints(), sent, from, &Sent::smoke) &&
                   LineReachesItsReadings(window.trendChart->daPoints(), sent, from, &Sent::da);
  }

  PrintHeading("the trend: %ld readings 50 ms apart, redrawn and painted %d times a span, chart %dx%d", polls,
               draws, window.trendChart->width(), window.trendChart->height());
  for (const Span& span : spans) {
    ReportMedianAndP99(std::string("draw ") + span.name, span.draw, "ms");
    Report(std::string("points drawn, ") + span.name, static_cast<double>(span.points), "");
  }
  Report("readings in the trend", static_cast<double>(held), "");

  bool ok = true;
  const auto check = [&](bool met, const char* what) {
    if (!met) {
      std::printf("GOAL MISSED: %s\n", what);
      ok = false;
    }
  };
  check(held == sent.size(), "every reading fed is in the trend");
  for (const Span& span : spans) {
    check(span.reached, "the lines reach the lowest, the highest and the newest reading of the span");
  }
  check(spans[0].draw.p99 <= kFrameGoalMs, "an hour's trend redrawn and painted within 16 ms (p99)");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, RunBench); }

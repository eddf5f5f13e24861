// SPDX-License-Identifier: MIT
// Reply to display: from the last byte of a block-read reply written at the
// device side of a pseudo-terminal to the moment the eight parameter boxes
// and the received-data box hold the reply's texts.
//
// The tool's own window, serial component and controller run on the main
// thread (offscreen). A second thread plays the sensor: it reads each
// request, waits a short turnaround (a real sensor needs one, and it lets the
// window finish the request's own work first), writes the reply and notes the
// time once write() has returned. A probe connected to the serial component's
// event after the controller runs right after the reply handler has returned
// and notes the time when every box holds its text.
//
// Goals: median below 0.3 ms, p99 below 1 ms, every text right; the
// program exits with 1 when one is missed.
//
//   kv6240_reply_bench [--replies 2000] [--turnaround-ms 2]

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/crc16.h"
#include "protocol/hex_text.h"
#include "tests/support/pty_pair.h"
#include "protocol/reply_decoder.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

using Reply = std::vector<std::uint8_t>;

// The goals: a reply is on the screen well within a character time.
constexpr double kMedianGoalMs = 0.3;
constexpr double kP99GoalMs = 1.0;

// Eight registers (21 bytes); the first (the smoke reading) differs from reply
// to reply so that no box can hold the right text from the reply before.
Reply MakeReply(std::size_t i) {
  Reply r = {0x01, 0x03, 0x10, 0x00, 0x00, 0x00, 0x13, 0x88, 0x27, 0x10,
             0xFC, 0x18, 0x00, 0x04, 0x0F, 0xFF, 0xFF, 0xFF, 0xE5, 0x00, 0x00};
  const auto ppm = static_cast<std::uint16_t>(i % 30000 + 1);
  r[3] = static_cast<std::uint8_t>(ppm >> 8);
  r[4] = static_cast<std::uint8_t>(ppm & 0xFF);
  SealCrc16(r);
  return r;
}

struct Expected {
  QString state;
  std::array<QString, 8> boxes;
};

Expected ExpectedTexts(const Reply& reply) {
  Expected e;
  e.state = QString::fromStdString(ReceivedText(reply));
  for (const auto& reg : DecodeBlockRead(reply, SlotOffset("0"))) {
    if (reg.text) e.boxes[static_cast<std::size_t>(reg.slot)] = QString::fromStdString(*reg.text);
  }
  return e;
}

}  // namespace

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const auto replies = static_cast<std::size_t>(options.number("replies", 2000));
  const auto turnaround = std::chrono::microseconds(
      static_cast<long>(options.number("turnaround-ms", 2) * 1000));

  UseOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  test::PtyPair device;
  BenchTool tool(device.path());
  // Where the time goes: until the handler starts (the kernel, the event
  // loop, the serial component), and the handler itself.
  std::vector<Clock::time_point> handlerStart(replies);
  std::size_t next = 0;
  QObject::connect(
      &tool.comm, &SerialComm::OnComm, &app,
      [&] {
        if (next < replies) handlerStart[next] = Clock::now();
      },
      Qt::DirectConnection);
  if (!tool.load()) return 1;

  std::vector<Reply> sent(replies);
  std::vector<Expected> expected(replies);
  for (std::size_t i = 0; i < replies; ++i) {
    sent[i] = MakeReply(i);
    expected[i] = ExpectedTexts(sent[i]);
  }
  std::vector<Clock::time_point> written(replies);
  std::vector<Clock::time_point> shown(replies);
  std::atomic<bool> deviceFailed{false};

  std::thread sensor([&] {
    for (std::size_t i = 0; i < replies; ++i) {
      if (device.readExactly(8, std::chrono::seconds(5)).size() != 8) {
        deviceFailed = true;
        return;
      }
      std::this_thread::sleep_for(turnaround);
      try {
        device.write(sent[i]);
      } catch (const std::exception&) {
        deviceFailed = true;
        return;
      }
      written[i] = Clock::now();
    }
  });

  std::size_t wrong = 0;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
    std::fprintf(stderr, "no reply %zu shown within 5 s\n", next);
    app.exit(1);
  });
  const auto request = [&] {
    watchdog.start(5000);
    tool.controller->comDoOnce_Click();
  };
  // Connected after the controller, so it runs once the reply handler has returned.
  QObject::connect(
      &tool.comm, &SerialComm::OnComm, &app,
      [&] {
        const Clock::time_point now = Clock::now();
        const Expected& e = expected[next];
        bool right = tool.window.txtState->toPlainText() == e.state;
        for (std::size_t slot = 0; slot < 8; ++slot) {
          right = right && tool.window.txtValue[slot]->text() == e.boxes[slot];
        }
        if (!right) ++wrong;
        shown[next] = now;
        if (++next == replies) {
          app.quit();
          return;
        }
        // The next request once this reply's repaint has had its turn.
        QTimer::singleShot(1, Qt::PreciseTimer, &app, request);
      },
      Qt::DirectConnection);

  QTimer::singleShot(0, &app, request);
  const int status = QApplication::exec();
  if (status != 0 || deviceFailed) {
    sensor.detach();
    std::fprintf(stderr, "the benchmark did not finish\n");
    return 1;
  }
  sensor.join();

  std::vector<double> latencies;
  std::vector<double> untilHandler;
  std::vector<double> inHandler;
  for (std::size_t i = 0; i < replies; ++i) {
    latencies.push_back(Milliseconds(shown[i] - written[i]));
    untilHandler.push_back(Milliseconds(handlerStart[i] - written[i]));
    inHandler.push_back(Milliseconds(shown[i] - handlerStart[i]));
  }
  const Summary s = Summarize(latencies);
  const Summary before = Summarize(untilHandler);
  const Summary during = Summarize(inHandler);
  PrintHeading("reply to display over %zu replies", s.count);
  ReportMedianAndP99("reply to display", s, "ms");
  Report("reply to display, max", s.max, "ms");
  ReportMedianAndP99("  written to handler start", before, "ms");
  ReportMedianAndP99("  reply handler", during, "ms");
  Report("replies whose texts were wrong", static_cast<double>(wrong), "");
  Report("message boxes", tool.boxes.shown, "");
  bool met = wrong == 0 && tool.boxes.shown == 0;
  if (s.median >= kMedianGoalMs) {
    std::printf("goal missed: reply to display, median %.3f ms, not below %.1f ms\n", s.median, kMedianGoalMs);
    met = false;
  }
  if (s.p99 >= kP99GoalMs) {
    std::printf("goal missed: reply to display, p99 %.3f ms, not below %.1f ms\n", s.p99, kP99GoalMs);
    met = false;
  }
  return met ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }

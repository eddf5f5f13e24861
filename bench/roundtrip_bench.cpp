// SPDX-License-Identifier: MIT
// Round trips over a pseudo-terminal with kv6240-sim answering at once: the
// tool's whole poll path against libmodbus's read loop, on the same
// simulator, in alternating rounds of the same run. The comparison is the
// CPU each uses a round trip: the number of round trips a second is
// printed as well, but it swings from run to run with how fast the
// simulator's process is woken for each request (the scheduler's doing,
// not either master's), while the CPU a round trip holds.
//
// Exits with 1 when a request of either went unanswered or a message box
// was shown.
//
// The tool: the single read's frame goes out, the reply handler decodes the
// reply into the boxes, and a probe that runs right after the handler starts
// the next single read (as the poll tick would, without waiting for it).
// libmodbus: modbus_read_registers of the same eight registers in a loop.
// The two take turns at the port; each closes it before the other opens it.
//
//   kv6240_roundtrip_bench [--rounds 5] [--seconds 2] [--paint-census 1]
// (--paint-census lists how often each widget was painted.)

#include <modbus.h>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/bench_support.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

// Counts paint events by widget, to show what a round trip repaints.
class PaintCensus : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const QString name = watched->objectName().isEmpty()
                               ? QString::fromLatin1(watched->metaObject()->className())
                               : watched->objectName();
      ++counts[name];
    }
    return false;
  }
  std::map<QString, long> counts;
};

struct Round {
  double perSecond = 0;
  long failures = 0;  // requests left unanswered (tool) or failed (libmodbus)
  double cpuPerTrip = 0;  // microseconds of this process's CPU a round trip
  // The tool only: microseconds a round trip in the reply handler and in the
  // single read's handler; the rest is the event loop, the repaint and the
  // kernel's and the simulator's share.
  double handlerPerTrip = 0;
  double requestPerTrip = 0;
  double paintPerTrip = 0;
  double repaintsPerTrip = 0;
};

class ToolLoop {
 public:
  // Loads the tool between its two probes: one runs before the controller's
  // reply handler, the other after it.
  ToolLoop(BenchTool& tool, PaintTimingApplication& app) : tool_(tool), app_(app) {
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, &app, [this] {
      ++stalls_;
      request();
    });
    QObject::connect(
        &tool_.comm, &SerialComm::OnComm, &app, [this] { handlerStart_ = Clock::now(); },
        Qt::DirectConnection);
    tool_.load();  // an unopened COM1 is reported here and fails run()
    QObject::connect(
        &tool_.comm, &SerialComm::OnComm, &app,
        [this] {
          if (!running_) return;
          inHandler_ += Clock::now() - handlerStart_;
          if (tool_.window.txtState->toPlainText().size() == kReplyTextLength) ++answered_;
          request();
        },
        Qt::DirectConnection);
  }

  Round run(std::chrono::milliseconds length) {
    tool_.controller->Combo1_Click();  // COM1 chosen again: the port opens
    if (!tool_.comm.PortOpen()) throw std::runtime_error("COM1 did not open");
    answered_ = 0;
    stalls_ = 0;
    inHandler_ = inRequest_ = app_.painting = Clock::duration::zero();
    app_.repaints = 0;
    running_ = true;
    QEventLoop loop;
    const double cpuBefore = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    request();
    QTimer::singleShot(length, Qt::PreciseTimer, &loop, [&] {
      running_ = false;
      watchdog_.stop();
      loop.quit();
    });
    loop.exec();
    const double seconds = Milliseconds(Clock::now() - start) / 1000;
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    Round round;
    const auto trips = static_cast<double>(std::max(answered_, 1L));
    round.perSecond = static_cast<double>(answered_) / seconds;
    round.failures = stalls_;
    round.cpuPerTrip = cpu * 1e6 / trips;
    round.handlerPerTrip = Microseconds(inHandler_) / trips;
    round.requestPerTrip = Microseconds(inRequest_) / trips;
    round.paintPerTrip = Microseconds(app_.painting) / trips;
    round.repaintsPerTrip = static_cast<double>(app_.repaints) / trips;
    // The reply to the last request is left to arrive before the port closes.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    tool_.comm.setPortOpen(false);
    return round;
  }

 private:
  void request() {
    watchdog_.start(200);
    const Clock::time_point start = Clock::now();
    tool_.controller->comDoOnce_Click();
    inRequest_ += Clock::now() - start;
  }

  BenchTool& tool_;
  PaintTimingApplication& app_;
  QTimer watchdog_;
  bool running_ = false;
  long answered_ = 0;
  long stalls_ = 0;
  Clock::time_point handlerStart_;
  Clock::duration inHandler_{};
  Clock::duration inRequest_{};
};

Round RunLibmodbus(const std::string& path, std::chrono::milliseconds length) {
  modbus_t* ctx = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
  if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
    throw std::runtime_error(std::string("libmodbus cannot open the line: ") + modbus_strerror(errno));
  }
  modbus_set_response_timeout(ctx, 0, 200000);
  std::uint16_t registers[8] = {};
  long answered = 0;
  long failures = 0;
  const double cpuBefore = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + length;
  while (Clock::now() < end) {
    if (modbus_read_registers(ctx, 0, 8, registers) == 8) {
      ++answered;
    } else {
      ++failures;
      modbus_flush(ctx);
    }
  }
  const double seconds = Milliseconds(Clock::now() - start) / 1000;
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  modbus_close(ctx);
  modbus_free(ctx);
  Round round;
  round.perSecond = static_cast<double>(answered) / seconds;
  round.failures = failures;
  round.cpuPerTrip = cpu * 1e6 / static_cast<double>(std::max(answered, 1L));
  return round;
}

}  // namespace

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const int rounds = static_cast<int>(options.number("rounds", 5));
  const auto length = std::chrono::milliseconds(static_cast<long>(options.number("seconds", 2) * 1000));

  UseOffscreenPlatformByDefault();
  PaintTimingApplication app(argc, argv);
  SimProcess sim({"--seed", "1"});
  BenchTool tool(sim.path());
  ToolLoop toolLoop(tool, app);
  tool.comm.setPortOpen(false);
  PaintCensus census;
  const bool withCensus = options.number("paint-census", 0) != 0;
  if (withCensus) app.installEventFilter(&census);

  // A short turn each first, so that neither side pays for first use.
  toolLoop.run(std::chrono::milliseconds(300));
  RunLibmodbus(sim.path(), std::chrono::milliseconds(300));

  PrintHeading("round trips over a pseudo-terminal, kv6240-sim answering at once");
  std::printf("compare the CPU a round trip; the round trips a second swing with how fast the simulator's\n"
              "process wakes for each request, from run to run and machine to machine\n");
  std::vector<Round> toolRounds;
  std::vector<Round> modbusRounds;
  long toolFailures = 0;
  long modbusFailures = 0;
  for (int r = 0; r < rounds; ++r) {
    const Round t = toolLoop.run(length);
    const Round m = RunLibmodbus(sim.path(), length);
    std::printf("  round %d: tool %.0f us CPU, %.0f/s; libmodbus %.0f us CPU, %.0f/s\n", r + 1, t.cpuPerTrip,
                t.perSecond, m.cpuPerTrip, m.perSecond);
    toolRounds.push_back(t);
    modbusRounds.push_back(m);
    toolFailures += t.failures;
    modbusFailures += m.failures;
  }
  const auto median = [](const std::vector<Round>& list, double Round::*field) {
    std::vector<double> values;
    for (const Round& r : list) values.push_back(r.*field);
    return Summarize(values).median;
  };
  const double toolRate = median(toolRounds, &Round::perSecond);
  const double modbusRate = median(modbusRounds, &Round::perSecond);
  const double toolCpu = median(toolRounds, &Round::cpuPerTrip);
  const double modbusCpu = median(modbusRounds, &Round::cpuPerTrip);
  Report("CPU a round trip, tool (median of rounds)", toolCpu, "us");
  Report("CPU a round trip, libmodbus (median of rounds)", modbusCpu, "us");
  Report("CPU a round trip, tool / libmodbus", modbusCpu > 0 ? toolCpu / modbusCpu : 0, "");
  Report("  tool: in the reply handler", median(toolRounds, &Round::handlerPerTrip), "us");
  Report("  tool: in the single read", median(toolRounds, &Round::requestPerTrip), "us");
  Report("  tool: repainting the window", median(toolRounds, &Round::paintPerTrip), "us");
  Report("  tool: repaints a round trip", median(toolRounds, &Round::repaintsPerTrip), "");
  Report("round trips, tool (median; swings with the simulator)", toolRate, "/s");
  Report("round trips, libmodbus (median; swings with the simulator)", modbusRate, "/s");
  Report("tool requests left unanswered", static_cast<double>(toolFailures), "");
  Report("libmodbus requests failed", static_cast<double>(modbusFailures), "");
  Report("message boxes", tool.boxes.shown, "");
  if (withCensus) {
    for (const auto& [name, count] : census.counts) {
      std::printf("  painted %-24s %ld\n", name.toUtf8().constData(), count);
    }
  }
  return toolFailures == 0 && modbusFailures == 0 && tool.boxes.shown == 0 ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }

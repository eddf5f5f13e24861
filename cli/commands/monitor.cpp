// SPDX-License-Identifier: MIT
// monitor: polls the sensors at an interval, prints each reading or
// publishes it to an MQTT broker, and sums up at the end.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/commands/commands.h"
#include "cli/mqtt_publisher.h"
#include "cli/mqtt_settings.h"
#include "cli/output.h"

namespace kv6240::cli {

namespace {

// Long enough for a TLS handshake with a broker across the plant's network.
constexpr auto kMqttStartWait = std::chrono::seconds(10);
// At a stop, for the readings still held and the "offline" status.
constexpr auto kMqttStopWait = std::chrono::seconds(10);

// The wait between rounds that is running, for the interrupt to end.
QPointer<QEventLoop> gWaiting;

// A signal handler cannot wake the event loop, so a thread of its own
// sleeps until the interrupt flag is set (main.cpp's handler notifies it)
// and then ends the wait from the loop's thread. Started once, it lives as
// long as the program.
void WatchForInterrupt() {
  static const bool started = [] {
    std::thread([] {
      gInterrupted.wait(false);
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [] { if (gWaiting) gWaiting->quit(); }, Qt::QueuedConnection);
    }).detach();
    return true;
  }();
  (void)started;
}

// What another thread sets (the broker's failure) cannot wake the loop
// either; it is looked at this often while MQTT is on.
constexpr int kStopCheckMs = 250;

// Waits until `deadlineMs` of `clock` has passed, an interrupt came or
// `stop` says so. The deadline has a precise timer of its own: a poll late
// by a coarse step would fall behind a slow sensor's pace. Nothing else
// wakes the program meanwhile, but for `stop` when it is given.
void WaitUntil(const QElapsedTimer& clock, qint64 deadlineMs, const std::function<bool()>& stop) {
  auto done = [&] { return gInterrupted || clock.elapsed() >= deadlineMs || (stop && stop()); };
  if (done()) return;
  WatchForInterrupt();
  QEventLoop loop;
  gWaiting = &loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(static_cast<int>(deadlineMs - clock.elapsed()));
  QTimer stopCheck;
  if (stop) {
    QObject::connect(&stopCheck, &QTimer::timeout, [&] {
      if (done()) loop.quit();
    });
    stopCheck.start(kStopCheckMs);
  }
  // An interrupt between the check above and here has already asked the
  // loop to quit.
  if (!gInterrupted) loop.exec();
  gWaiting = nullptr;
}

}  // namespace

int RunMonitor(Session& session) {
  const Options& o = session.options();
  // --mqtt: the credentials are checked before anything is opened.
  MqttSettings mqttSettings;
  if (o.mqtt) {
    std::string problem;
    if (!MqttSettingsOf(o, mqttSettings, problem)) return session.fail(Cause::BadFile, problem);
  }
  int code = 0;
  if (!session.openPort(code)) return code;
  std::unique_ptr<MqttPublisher> mqtt;
  if (o.mqtt) {
    mqtt = std::make_unique<MqttPublisher>(mqttSettings, &ErrLine);
    std::string message;
    if (!mqtt->start(kMqttStartWait, message)) return session.fail(Cause::Broker, message);
  }
  const bool printed = !mqtt || o.format;
  const OutputFormat format = o.format.value_or(StdoutIsTerminal() ? OutputFormat::Table : OutputFormat::Csv);
  if (printed && format == OutputFormat::Csv && !Out(CsvHeader())) return ExitCode(Cause::Output);
  if (printed && format == OutputFormat::Table && !Out(TableHeader())) return ExitCode(Cause::Output);
  auto brokerFailed = [&] { return mqtt && mqtt->failure(); };

  PollStats stats;
  QElapsedTimer clock;
  clock.start();
  qint64 next = 0;
  int rounds = 0;
  bool ended = false;  // the line lost, or the output refused
  while (!gInterrupted && !ended && !brokerFailed() && (!o.count || rounds < *o.count)) {
    // One round polls each address once, in the order given.
    for (const std::uint8_t address : o.addresses) {
      if (gInterrupted || brokerFailed()) break;
      const std::string time = IsoNow();
      const Exchange ex = session.readAll(address);
      stats.count(ex.verdict.cause);
      const std::optional<Reading> reading =
          ex.verdict.cause == Cause::Ok ? ReadingOf(ex.reply) : std::optional<Reading>();
      const Reading* r = reading ? &*reading : nullptr;
      const std::string& detail = ex.verdict.detail;
      const std::string json = MonitorJsonLine(time, address, r, ex.verdict.cause, detail);
      bool shown = true;
      if (printed) {
        switch (format) {
          case OutputFormat::Csv: shown = Out(CsvLine(time, address, r, ex.verdict.cause)); break;
          case OutputFormat::Json: shown = Out(json); break;
          case OutputFormat::Table:
            shown = Out(TableLine(time, r, std::string(CauseName(ex.verdict.cause)) + ": " + detail));
            break;
        }
      }
      if (mqtt) mqtt->publish(address, json);
      // Polls nobody sees are not worth the line's time.
      if (!shown) {
        ended = true;
        break;
      }
      if (ex.verdict.cause == Cause::Serial) {
        Err("kv6240ctl: monitor: " + detail);
        ended = true;
        break;
      }
    }
    ++rounds;
    if (ended || (o.count && rounds >= *o.count)) break;
    // Polls keep to the interval from the first; one that ran late is not
    // made up for by a burst.
    next += o.intervalMs;
    if (next < clock.elapsed()) next = clock.elapsed();
    WaitUntil(clock, next, mqtt ? std::function<bool()>(brokerFailed) : std::function<bool()>());
  }
  stats.strayBytes = session.link().strayBytes();
  Err("kv6240ctl: monitor: " + SummaryText(stats) + (gInterrupted ? " (interrupted)" : ""));
  int exitCode = stats.errors() == 0 ? 0 : 1;
  if (mqtt) {
    const MqttSummary summary = mqtt->stop(kMqttStopWait);
    if (!summary.failure.empty()) Err("kv6240ctl: " + summary.failure);
    Err("kv6240ctl: " + MqttSummaryText(summary));
    // A reading that did not reach the broker outweighs a failed poll,
    // which the broker has at least been told about.
    if (!summary.complete()) exitCode = ExitCode(Cause::Broker);
  }
  return exitCode;
}

}  // namespace kv6240::cli

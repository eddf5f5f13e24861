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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/commands/commands.h"
#include "cli/journal.h"
#include "cli/mqtt_messages.h"
#include "cli/mqtt_publisher.h"
#include "cli/mqtt_settings.h"
#include "cli/output.h"
#include "cli/poll_pacer.h"

namespace kv6240::cli {

namespace {

// Long enough for a TLS handshake with a broker across the plant's network.
constexpr auto kMqttStartWait = std::chrono::seconds(10);

void AnnounceToHomeAssistant(MqttPublisher& mqtt, const Options& o, const std::string& prefix) {
  for (DiscoveryMessage& m : HaDiscoveryMessages(*o.haDiscovery, prefix, o.addresses, KV6240_VERSION)) {
    mqtt.publishTo(std::move(m.topic), std::move(m.payload), true);
  }
}

StatsFacts StatsOf(const PollStats& stats, const MqttPublisher* mqtt, qint64 elapsedMs) {
  StatsFacts f;
  f.time = IsoNow();
  f.uptimeSeconds = static_cast<std::uint64_t>(elapsedMs / 1000);
  f.polls = &stats;
  if (mqtt != nullptr) {
    const MqttCounters c = mqtt->counters();
    f.mqtt = true;
    f.delivered = c.delivered;
    f.dropped = c.dropped;
    f.queued = c.queued;
    f.reconnects = c.reconnects;
  }
  return f;
}

// "monitor: polls 20, ...; mqtt: delivered 18, queued 2, dropped 0,
// reconnects 1"
std::string StatsLine(const PollStats& stats, const MqttPublisher* mqtt) {
  std::string line = "monitor: " + SummaryText(stats);
  if (mqtt != nullptr) {
    const MqttCounters c = mqtt->counters();
    line += "; mqtt: delivered " + std::to_string(c.delivered) + ", queued " + std::to_string(c.queued) +
            ", dropped " + std::to_string(c.dropped) + ", reconnects " + std::to_string(c.reconnects) +
            (c.connected ? "" : ", away");
  }
  return line;
}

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
  if (o.check) {
    // What the unit runs before it starts the monitor: a configuration it
    // would refuse ends here, where no restart follows.
    ErrLine(LogPriority::Info, "monitor --check: the options" +
                                   std::string(o.mqtt ? ", the credentials and the CA file are" : " are") +
                                   " usable; neither the port nor the broker was opened");
    return 0;
  }
  int code = 0;
  if (!session.openPort(code)) return code;
  std::unique_ptr<MqttPublisher> mqtt;
  if (o.mqtt) {
    mqtt = std::make_unique<MqttPublisher>(mqttSettings, &ErrLine);
    if (o.haDiscovery) {
      // Home Assistant forgets what it was told when it restarts, and says
      // "online" when it is back.
      MqttPublisher* publisher = mqtt.get();
      mqtt->subscribe(HaStatusTopic(*o.haDiscovery), [publisher, &o, prefix = mqttSettings.topicPrefix](
                                                          const std::string& payload) {
        if (payload == "online") AnnounceToHomeAssistant(*publisher, o, prefix);
      });
    }
    if (const std::optional<MqttFailure> failure = mqtt->start(kMqttStartWait)) {
      return session.fail(failure->refused ? Cause::BrokerRefused : Cause::Broker, failure->message);
    }
    mqtt->publishTo(InfoTopic(mqttSettings.topicPrefix),
                    InfoJson(InfoFacts{KV6240_VERSION, o.intervalMs, o.addresses}), true);
    if (o.haDiscovery) AnnounceToHomeAssistant(*mqtt, o, mqttSettings.topicPrefix);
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
  qint64 nextStats = o.statsIntervalMs;
  int rounds = 0;
  bool ended = false;  // the line lost, or the output refused
  // What each sensor's retained status says, once it was said.
  std::map<std::uint8_t, Cause> sensorStates;
  PollPacer pacer;
  while (!gInterrupted && !ended && !brokerFailed() && (!o.count || rounds < *o.count)) {
    // One round polls each address once, in the order given.
    for (const std::uint8_t address : o.addresses) {
      if (gInterrupted || brokerFailed()) break;
      if (!pacer.due(address)) continue;
      const std::string time = IsoNow();
      const Exchange ex = session.readAll(address);
      stats.count(ex.verdict.cause);
      if (pacer.polled(address, ex.verdict.cause)) {
        if (pacer.roundsApart(address) > 1) {
          ErrLine(LogPriority::Warning, "monitor: address " + std::to_string(address) + " did not answer " +
                                            std::to_string(PollPacer::kMissesBeforeBackOff) +
                                            " polls in a row; it is polled less often until it answers");
        } else {
          ErrLine(LogPriority::Info, "monitor: address " + std::to_string(address) + " answers again");
        }
      }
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
            shown = Out(TableLine(time, address, r, std::string(CauseName(ex.verdict.cause)) + ": " + detail));
            break;
        }
      }
      if (mqtt) {
        mqtt->publish(address, json);
        // Its status changes with the kind of answer, not with every
        // detail of a fault.
        const auto known = sensorStates.find(address);
        if (known == sensorStates.end() || known->second != ex.verdict.cause) {
          sensorStates[address] = ex.verdict.cause;
          mqtt->publishTo(SensorStatusTopic(mqttSettings.topicPrefix, address),
                          SensorStatusJson(address, ex.verdict.cause, detail), true);
        }
      }
      // Polls nobody sees are not worth the line's time.
      if (!shown) {
        ended = true;
        break;
      }
      if (ex.verdict.cause == Cause::Serial) {
        ErrLine(LogPriority::Error, "monitor: " + detail);
        ended = true;
        break;
      }
    }
    ++rounds;
    if (ended || (o.count && rounds >= *o.count)) break;
    if (clock.elapsed() >= nextStats) {
      ErrLine(LogPriority::Info, StatsLine(stats, mqtt.get()));
      if (mqtt) {
        mqtt->publishTo(StatsTopic(mqttSettings.topicPrefix), StatsJson(StatsOf(stats, mqtt.get(), clock.elapsed())),
                        true);
      }
      while (nextStats <= clock.elapsed()) nextStats += o.statsIntervalMs;
    }
    // Polls keep to the interval from the first; one that ran late is not
    // made up for by a burst.
    next += o.intervalMs;
    if (next < clock.elapsed()) next = clock.elapsed();
    WaitUntil(clock, next, mqtt ? std::function<bool()>(brokerFailed) : std::function<bool()>());
  }
  stats.strayBytes = session.link().strayBytes();
  // A stop that was asked for is no failure: the failed polls before it
  // are in the summary, and were published as they came.
  const bool stopped = gInterrupted && !ended;
  ErrLine(stats.errors() == 0 || stopped ? LogPriority::Info : LogPriority::Warning,
          "monitor: " + SummaryText(stats) + (gInterrupted ? " (interrupted)" : ""));
  int exitCode = stopped || stats.errors() == 0 ? 0 : 1;
  if (mqtt) {
    // Held and delivered like the readings: the sensors are no longer
    // watched, and the last counts stay with the broker.
    for (const std::uint8_t address : o.addresses) {
      mqtt->publishTo(SensorStatusTopic(mqttSettings.topicPrefix, address), SensorStoppedJson(address), true);
    }
    mqtt->publishTo(StatsTopic(mqttSettings.topicPrefix), StatsJson(StatsOf(stats, mqtt.get(), clock.elapsed())), true);
    const MqttSummary summary = mqtt->stop(std::chrono::milliseconds(o.mqttDrainTimeoutMs));
    if (summary.failure) ErrLine(LogPriority::Error, summary.failure->message);
    ErrLine(summary.complete() ? LogPriority::Info : LogPriority::Warning, MqttSummaryText(summary));
    // A reading that did not reach the broker outweighs a failed poll,
    // which the broker has at least been told about.
    if (summary.failure && summary.failure->refused) {
      exitCode = ExitCode(Cause::BrokerRefused);
    } else if (!summary.complete()) {
      exitCode = ExitCode(Cause::Broker);
    }
  }
  return exitCode;
}

}  // namespace kv6240::cli

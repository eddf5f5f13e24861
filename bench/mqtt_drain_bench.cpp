// SPDX-License-Identifier: MIT
// monitor --mqtt with the broker away: what holding a full backlog of
// readings costs, and how fast it drains once the broker is back.
//
// Debian's mosquitto runs on a loopback port (the tests' broker, with its
// password file and ACL). The publisher connects, the broker is stopped,
// --readings readings (default 10,000, the default bound) are queued as the
// monitor queues them, each a JSON line of a poll's size numbered in order,
// and the broker is started again. Measured: the time one publish() takes
// while the broker is away (the poll waits for it), the resident memory the
// backlog holds, and the time from the reconnect until a subscriber has
// every reading.
//
// Goals checked (exit 1 when one is missed): every reading arrives, in the
// order taken, none dropped; a publish() never takes 10 ms (a fifth of the
// shortest poll interval); the backlog holds at most 16 MiB; it drains at
// 1,000 readings a second or more, so 10,000 are through in 10 s while a
// line of a few sensors adds a few a second.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/proc_status.h"
#include "cli/mqtt_publisher.h"
#include "tests/cli/mqtt_test_broker.h"

using namespace kv6240;
using namespace kv6240::cli;

namespace {

constexpr double kMaxPublishMs = 10.0;
constexpr double kMaxBacklogMiB = 16.0;
constexpr double kMinDrainPerSecond = 1000.0;

// A poll's JSON line, its smoke reading the running number.
std::string Reading(std::size_t n) {
  return "{\"time\":\"2026-05-04T10:15:02.118+02:00\",\"address\":1,\"smoke\":" + std::to_string(n) +
         ",\"da_output\":476,\"range_max\":5000,\"scale\":1.0000,\"offset\":-20,\"ad_gain\":4,\"da_max\":4095,"
         "\"da_min\":400}";
}

std::optional<std::size_t> NumberOf(const std::string& payload) {
  const std::size_t at = payload.find("\"smoke\":");
  if (at == std::string::npos) return std::nullopt;
  return static_cast<std::size_t>(std::strtoul(payload.c_str() + at + 8, nullptr, 10));
}

bool Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  std::size_t readings = kDefaultMqttQueue;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--readings") readings = std::strtoul(argv[i + 1], nullptr, 10);
  }
  if (readings == 0) readings = 1;

  QTemporaryDir dir;
  test::TestBroker broker(dir.path(), /*everyPacket=*/false, /*savedAtEveryChange=*/false);
  if (!broker.running()) {
    std::printf("FAILED: %s\n", broker.error().toStdString().c_str());
    return 1;
  }
  test::TestSubscriber subscriber(broker.port(), "line/#", "drain-reader");
  if (!subscriber.waitSubscribed()) {
    Fail("the subscriber did not subscribe");
    return 1;
  }

  std::mutex logMutex;
  std::optional<std::chrono::steady_clock::time_point> reconnectedAt;
  MqttSettings settings;
  settings.broker = BrokerUrl{false, "127.0.0.1", broker.port()};
  settings.topicPrefix = "line";
  settings.credentials = MqttCredentials{test::TestBroker::kUser, std::string(test::TestBroker::kPassword)};
  settings.queueCapacity = readings;
  MqttPublisher publisher(settings, [&](LogPriority, const std::string& line) {
    if (line.find("connected again") == std::string::npos) return;
    std::lock_guard lock(logMutex);
    reconnectedAt = std::chrono::steady_clock::now();
  });
  if (const std::optional<MqttFailure> failure = publisher.start(std::chrono::seconds(10))) {
    std::printf("FAILED: %s\n", failure->message.c_str());
    return 1;
  }

  broker.stop();
  std::vector<std::string> payloads;
  payloads.reserve(readings);
  for (std::size_t n = 0; n < readings; ++n) payloads.push_back(Reading(n));
  const long rssBefore = bench::StatusKiB("VmRSS");
  double worstMs = 0;
  double totalMs = 0;
  QElapsedTimer call;
  for (std::size_t n = 0; n < readings; ++n) {
    std::string payload = payloads[n];
    call.start();
    publisher.publish(1, std::move(payload));
    const double ms = static_cast<double>(call.nsecsElapsed()) / 1e6;
    worstMs = std::max(worstMs, ms);
    totalMs += ms;
  }
  const double backlogMiB = static_cast<double>(bench::StatusKiB("VmRSS") - rssBefore) / 1024.0;

  if (!broker.start()) {
    std::printf("FAILED: %s\n", broker.error().toStdString().c_str());
    return 1;
  }
  const bool all = subscriber.waitFor([&](const std::vector<test::ReceivedMessage>& m) {
    return std::count_if(m.begin(), m.end(), [](const test::ReceivedMessage& r) { return r.topic == "line/1/reading"; }) >=
           static_cast<std::ptrdiff_t>(readings);
  });
  const auto drainedAt = std::chrono::steady_clock::now();
  const MqttSummary summary = publisher.stop(std::chrono::seconds(10));

  // QoS 1 may bring a reading twice after the reconnect; the first
  // arrivals are what counts.
  std::vector<std::size_t> order;
  std::vector<bool> seen(readings, false);
  for (const test::ReceivedMessage& m : subscriber.messages()) {
    if (m.topic != "line/1/reading") continue;
    const std::optional<std::size_t> n = NumberOf(m.payload);
    if (!n || *n >= readings || seen[*n]) continue;
    seen[*n] = true;
    order.push_back(*n);
  }
  const bool inOrder = std::is_sorted(order.begin(), order.end());
  double drainSeconds = -1;
  {
    std::lock_guard lock(logMutex);
    if (reconnectedAt) drainSeconds = std::chrono::duration<double>(drainedAt - *reconnectedAt).count();
  }
  const double perSecond = drainSeconds > 0 ? static_cast<double>(readings) / drainSeconds : 0;

  std::printf("readings held while the broker was away: %zu (bound %zu)\n", readings, readings);
  std::printf("publish() while away, mean: %.4f ms\n", totalMs / static_cast<double>(readings));
  std::printf("publish() while away, worst: %.3f ms (goal < %.0f ms)\n", worstMs, kMaxPublishMs);
  std::printf("resident memory of the backlog: %.2f MiB (goal <= %.0f MiB)\n", backlogMiB, kMaxBacklogMiB);
  std::printf("reconnect to the last reading at the subscriber: %.3f s\n", drainSeconds);
  std::printf("drain rate: %.0f readings/s (goal >= %.0f)\n", perSecond, kMinDrainPerSecond);
  std::printf("arrived: %zu, in order: %s; %s\n", order.size(), inOrder ? "yes" : "no", MqttSummaryText(summary).c_str());

  bool ok = true;
  if (!all || order.size() != readings) ok = Fail("not every reading arrived");
  if (!inOrder) ok = Fail("the readings arrived out of order");
  if (summary.dropped != 0 || summary.undelivered != 0 || summary.delivered < readings) {
    ok = Fail("the publisher dropped or did not deliver readings");
  }
  if (worstMs >= kMaxPublishMs) ok = Fail("a publish() took too long");
  if (backlogMiB > kMaxBacklogMiB) ok = Fail("the backlog holds too much memory");
  if (perSecond < kMinDrainPerSecond) ok = Fail("the backlog drained too slowly");
  return ok ? 0 : 1;
}

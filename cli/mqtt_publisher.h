// SPDX-License-Identifier: MIT
#pragma once
// The monitor's readings to an MQTT broker.
//
// The client is libmosquitto (Debian's libmosquitto-dev), the library of the
// Eclipse Mosquitto project that also makes the broker: a small C library,
// well kept and packaged everywhere, with TLS, a last will, QoS 1, MQTT 5,
// its own network thread (mosquitto_loop_start) and a reconnect with a
// capped backoff built in. The polling of the line therefore never waits for
// the broker: publish() only queues the reading and, when the connection
// has room, hands it to the library, which sends it from its own thread.
//
// Every reading goes out at QoS 1 on <prefix>/<address>/reading, in the
// order it was taken. While the broker is away the readings wait in a
// bounded queue (cli/mqtt_queue.h) and follow, in order, once it is back.
// Up to kInFlight readings are handed over unacknowledged at once, enough
// to keep a slow link busy; after a reconnect the library first sends again
// those it held, and new ones are handed over only after the broker has
// acknowledged something on the new connection, so a resent reading never
// comes after a newer one. A reading may arrive twice after a reconnect (QoS
// 1 is at least once); its time and address tell a repeat.
//
// <prefix>/status is retained: "online" after each connect, "offline" on a
// clean stop and, as the last will, when the broker loses us.
//
// MQTT 5 is spoken so that a publish the broker refuses (an ACL that denies
// the topic) comes back as a reason code in its acknowledgement instead of
// being dropped in silence as MQTT 3.1.1 must.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "cli/mqtt_options.h"
#include "cli/mqtt_queue.h"

struct mosquitto;
struct mqtt5__property;

namespace kv6240::cli {

struct MqttSettings {
  BrokerUrl broker;
  std::string topicPrefix;
  std::optional<MqttCredentials> credentials;
  std::string caFile;  // mqtts:// without it: the system's CAs
  std::size_t queueCapacity = kDefaultMqttQueue;
};

struct MqttSummary {
  std::uint64_t delivered = 0;    // acknowledged by the broker
  std::uint64_t dropped = 0;      // dropped from a full queue
  std::uint64_t undelivered = 0;  // still held at the stop
  int reconnects = 0;
  std::string failure;  // the broker's refusal that ended the run, if any

  bool complete() const { return dropped == 0 && undelivered == 0 && failure.empty(); }
};

// "mqtt: delivered 40, dropped 0, not delivered 0, reconnects 1"
std::string MqttSummaryText(const MqttSummary& summary);

class MqttPublisher {
 public:
  // How many readings may be out unacknowledged at once.
  static constexpr std::size_t kInFlight = 20;

  using LogSink = std::function<void(const std::string&)>;

  // `log` gets one line for each change of the connection; it is called
  // from the library's thread.
  MqttPublisher(MqttSettings settings, LogSink log);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Connects and waits, at most `wait`, until the broker has taken the
  // "online" status. On failure `message` says why (unreachable, refused
  // credentials, TLS, a denied topic) and nothing is left running.
  bool start(std::chrono::milliseconds wait, std::string& message);

  // Queues one reading of `address`; never waits for the broker.
  void publish(std::uint8_t address, std::string payload);

  // A refusal by the broker that ends the run (a denied topic, refused
  // credentials on a reconnect, the library giving up); nothing while all
  // is well.
  std::optional<std::string> failure() const;

  // While connected, waits at most `wait` until the held readings are
  // acknowledged, then publishes "offline", disconnects and stops the
  // library's thread.
  MqttSummary stop(std::chrono::milliseconds wait);

 private:
  enum class Phase : std::uint8_t { Connecting, Running, Failed, Stopping, Stopped };

  static void OnConnect(mosquitto* mosq, void* self, int rc, int flags, const mqtt5__property* props);
  static void OnDisconnect(mosquitto* mosq, void* self, int rc, const mqtt5__property* props);
  static void OnPublish(mosquitto* mosq, void* self, int mid, int reasonCode, const mqtt5__property* props);
  static void OnLog(mosquitto* mosq, void* self, int level, const char* text);

  void connected(int rc);
  void disconnected(int rc);
  void acknowledged(int mid, int reasonCode);
  void logged(int level, const char* text);

  // Hands waiting readings to the library while there is room; with mutex_.
  void feed();
  int publishStatus(std::string_view status);  // with mutex_; the message id, or -1
  void fail(std::string message);              // with mutex_
  std::string tlsFailure() const;
  void shutDown();

  MqttSettings settings_;
  LogSink log_;
  mosquitto* mosq_ = nullptr;
  bool threadRunning_ = false;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::Connecting;
  bool connected_ = false;
  bool everConnected_ = false;
  bool resending_ = false;  // the library resends what it held; wait for an acknowledgement
  int statusMid_ = -1;      // the status message not yet acknowledged
  ReadingQueue queue_;
  std::uint64_t delivered_ = 0;
  std::uint64_t refused_ = 0;
  bool dropping_ = false;  // said that the queue is full, until it has room again
  int reconnects_ = 0;
  std::string failure_;

  mutable std::mutex logMutex_;
  std::string lastError_;  // the library's last error line (OpenSSL's reason)
  std::atomic<bool> libraryError_{false};
};

}  // namespace kv6240::cli

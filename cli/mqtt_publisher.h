// SPDX-License-Identifier: MIT
#pragma once
// The monitor's readings to an MQTT broker.
//
// The client is libmosquitto (Debian's libmosquitto-dev), the library of the
// Eclipse Mosquitto project that also makes the broker: a small C library,
// well kept and packaged everywhere, with TLS, a last will, QoS 1 and MQTT 5.
// Its own network thread (mosquitto_loop_start) is not used: that thread
// ends for good after some errors (a TLS record cut short by a broker that
// died mid-handshake is one) and says nothing, so a monitor on it would
// poll on with nowhere to deliver. The publisher runs the library's loop in
// a thread of its own, makes every connection attempt itself, and so knows
// at every moment whether it is connected, trying, or refused for good:
//
//   - a lost connection is tried again after 0.5 s, then 1, 2, 4 ... s, at
//     most kMaxReconnectDelay apart; a connect the broker does not answer
//     within the keepalive counts as lost, and so does a connection on
//     which the broker leaves what it was sent unacknowledged for the
//     keepalive (MqttSettings::answerWait); an idle connection the broker
//     stops answering is found dead by the keepalive's ping;
//   - refused credentials, a broker certificate that does not verify, and a
//     publish the broker's ACL refuses are refusals: trying again cannot
//     mend them, the run ends (exit 5) and the service is not restarted;
//   - everything else (reset, timeout, a broker that closes at once, a TLS
//     handshake cut off) is tried again, without end.
//
// The polling of the line never waits for the broker: publish() only queues
// the message and, when the connection has room, hands it to the library.
// Every message goes out at QoS 1, in the order it was queued. While the
// broker is away they wait in a bounded queue (cli/mqtt_queue.h) and follow,
// in order, once it is back. Up to kInFlight are handed over unacknowledged
// at once; after a reconnect the library first sends again those it held,
// and new ones are handed over only after the broker has acknowledged
// something on the new connection, so a resent message never comes after a
// newer one. A reading may arrive twice after a reconnect (QoS 1 is at least
// once); its time and address tell a repeat.
//
// <prefix>/status is retained: "online" after each connect, "offline" on a
// clean stop and, as the last will, when the broker loses us.
//
// MQTT 5 is spoken by default so that a publish the broker refuses (an ACL
// that denies the topic) comes back as a reason code in its acknowledgement
// instead of being dropped in silence as MQTT 3.1.1 must; 3.1.1 is there for
// older plant brokers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/journal.h"
#include "cli/mqtt_options.h"
#include "cli/mqtt_queue.h"

struct mosquitto;
struct mqtt5__property;
struct mosquitto_message;

namespace kv6240::cli {

enum class MqttProtocol : std::uint8_t { V311, V5 };

inline constexpr int kDefaultMqttKeepAliveSeconds = 30;

struct MqttSettings {
  BrokerUrl broker;
  std::string topicPrefix;
  std::string clientId;  // empty: the library makes one up
  MqttProtocol protocol = MqttProtocol::V5;
  std::optional<MqttCredentials> credentials;
  std::string caFile;  // mqtts:// without it: the system's CAs
  std::size_t queueCapacity = kDefaultMqttQueue;
  bool retainReadings = false;
  int keepAliveSeconds = kDefaultMqttKeepAliveSeconds;
  // How long the broker may leave a message unacknowledged before the
  // connection counts as lost; zero: the keepalive. The publisher keeps this
  // time itself, so it may be shorter than the library's 5 s keepalive floor.
  std::chrono::milliseconds answerWait{0};
};

// Why the broker cannot be used. A refusal (credentials, the certificate,
// the ACL) stays one however often it is tried; anything else may pass.
struct MqttFailure {
  std::string message;
  bool refused = false;
};

struct MqttSummary {
  // Readings:
  std::uint64_t delivered = 0;    // acknowledged by the broker
  std::uint64_t dropped = 0;      // dropped from a full queue
  std::uint64_t undelivered = 0;  // still held at the stop, or refused
  // The statuses, info and stats that were dropped or not delivered.
  std::uint64_t othersLost = 0;
  int reconnects = 0;
  std::optional<MqttFailure> failure;  // what ended the run, if anything did

  bool complete() const { return dropped == 0 && undelivered == 0 && othersLost == 0 && !failure; }
};

// What the publisher counted so far, for the periodic statistics.
struct MqttCounters {
  std::uint64_t delivered = 0;
  std::uint64_t dropped = 0;
  std::size_t queued = 0;  // waiting and in flight
  int reconnects = 0;
  bool connected = false;
};

// "mqtt: delivered 40, dropped 0, not delivered 0, reconnects 1"
std::string MqttSummaryText(const MqttSummary& summary);

// The delay before connection attempt `failures` + 1 after a loss: 0.5 s,
// then doubling, at most `cap`.
std::chrono::milliseconds ReconnectDelay(int failures, std::chrono::milliseconds cap);

class MqttPublisher {
 public:
  // How many messages may be out unacknowledged at once.
  static constexpr std::size_t kInFlight = 20;
  static constexpr std::chrono::milliseconds kMaxReconnectDelay{30000};

  using LogSink = std::function<void(LogPriority, const std::string&)>;

  // `log` gets one line for each change of the connection; it is called
  // from the publisher's thread.
  MqttPublisher(MqttSettings settings, LogSink log);
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Connects and waits, at most `wait`, until the broker has taken the
  // "online" status. On failure it says why (unreachable, refused
  // credentials, TLS, a denied topic) and nothing is left running.
  std::optional<MqttFailure> start(std::chrono::milliseconds wait);

  // Before start(): on every connection, subscribes to `topic` at QoS 1 and
  // hands each message's payload to `handler`, on the publisher's thread.
  void subscribe(std::string topic, std::function<void(const std::string&)> handler);

  // Queues one reading of `address`; never waits for the broker.
  void publish(std::uint8_t address, std::string payload);
  // Queues a message that is not a reading (a status, the info, the
  // counts), in order with the readings.
  void publishTo(std::string topic, std::string payload, bool retain);

  // What ends the run: a refusal by the broker, or the publisher's thread
  // gone; nothing while all is well (also while it reconnects).
  std::optional<MqttFailure> failure() const;

  MqttCounters counters() const;

  // Ends the run: reconnects at once if the broker is away, waits at most
  // `drain` until what is held is acknowledged, then publishes "offline" and
  // disconnects. What was not delivered by then is counted.
  MqttSummary stop(std::chrono::milliseconds drain);

 private:
  enum class Phase : std::uint8_t { Connecting, Running, Failed, Stopping, Stopped };

  static void OnConnect(mosquitto* mosq, void* self, int rc, int flags, const mqtt5__property* props);
  static void OnDisconnect(mosquitto* mosq, void* self, int rc, const mqtt5__property* props);
  static void OnPublish(mosquitto* mosq, void* self, int mid, int reasonCode, const mqtt5__property* props);
  static void OnLog(mosquitto* mosq, void* self, int level, const char* text);
  static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message,
                        const mqtt5__property* props);

  void connected(int rc);
  void disconnected(int rc);
  void acknowledged(int mid, int reasonCode);
  void logged(int level, const char* text);

  // The publisher's thread: connection attempts, the library's loop, and
  // the disconnect at the end.
  void run();
  // One connection attempt; false when it failed at once.
  bool attempt(bool first);
  // A connection or an attempt ended with the library's `rc` (and `error`,
  // errno, for MOSQ_ERR_ERRNO); schedules the next attempt or fails.
  void lost(int rc, int error);
  void say(LogPriority priority, const std::string& line) const;

  void queue(QueuedMessage message);
  // Hands waiting messages to the library while there is room; with mutex_.
  void feed();
  // After an acknowledgement or a handover; with mutex_.
  void noteOwed();
  std::chrono::milliseconds answerWait() const;
  int publishStatus(std::string_view status);  // with mutex_; the message id, or -1
  void fail(std::string message, bool refused);  // with mutex_
  // The TLS failure the library logged, in words, and whether it is a
  // refusal (a certificate that does not verify, not a TLS port).
  MqttFailure tlsFailure() const;
  void shutDown();

  MqttSettings settings_;
  LogSink log_;
  struct Subscription {
    std::string topic;
    std::function<void(const std::string&)> handler;
  };
  std::vector<Subscription> subscriptions_;  // set before start()
  mosquitto* mosq_ = nullptr;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Phase phase_ = Phase::Connecting;
  bool quit_ = false;          // the thread ends after a disconnect
  bool hurry_ = false;         // the next attempt now, not after the delay
  bool threadEnded_ = false;
  bool connected_ = false;     // CONNACK taken, not lost since
  bool sessionUp_ = false;     // the same, until the loop has seen the loss
  bool everConnected_ = false;
  bool resending_ = false;  // the library resends what it held; wait for an acknowledgement
  int statusMid_ = -1;      // the status message not yet acknowledged
  // Since when the broker owes an acknowledgement (the first message handed
  // over with none outstanding, or the last acknowledgement); unset when
  // nothing is outstanding.
  std::chrono::steady_clock::time_point owedSince_{};
  int failures_ = 0;        // failed attempts since the last connection
  std::chrono::steady_clock::time_point nextAttempt_{};
  ReadingQueue queue_;
  std::uint64_t delivered_ = 0;
  std::uint64_t refused_ = 0;        // readings the broker refused
  std::uint64_t refusedOthers_ = 0;
  std::uint64_t lostReadings_ = 0;   // came after a refusal ended the run
  std::uint64_t lostOthers_ = 0;
  bool dropping_ = false;  // said that the queue is full, until it has room again
  int reconnects_ = 0;
  std::optional<MqttFailure> failure_;
  int lastRc_ = 0;  // the rc of the last disconnect the library reported

  mutable std::mutex logMutex_;
  std::string lastError_;  // the library's last error line (OpenSSL's reason)
  long verifyResult_ = 0;  // OpenSSL's verdict on the broker's certificate
  bool verifyFailed_ = false;
  std::optional<bool> nameMatches_;  // whether the certificate names the host
};

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#include "cli/mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace kv6240::cli {

namespace {

// The broker counts us gone after one and a half of these without a packet,
// and then publishes the last will.
constexpr int kKeepAliveSeconds = 30;
// The library's reconnect: 1 s, 4 s, 9 s ... after a loss, at most 30 s.
constexpr unsigned kReconnectDelaySeconds = 1;
constexpr unsigned kReconnectDelayMaxSeconds = 30;
constexpr auto kDisconnectWait = std::chrono::seconds(2);
constexpr auto kStartRound = std::chrono::milliseconds(50);

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// The library's network thread ends after these instead of reconnecting.
bool EndsTheLibraryLoop(int rc) {
  switch (rc) {
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOT_FOUND:
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_AUTH:
    case MOSQ_ERR_ACL_DENIED:
    case MOSQ_ERR_UNKNOWN:
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_PROXY:
      return true;
    default:
      return false;
  }
}

// One libmosquitto for the process; the publisher is the only user.
struct Library {
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
};

void UseLibrary() { static Library library; }

}  // namespace

std::string MqttSummaryText(const MqttSummary& s) {
  return "mqtt: delivered " + std::to_string(s.delivered) + ", dropped " + std::to_string(s.dropped) +
         ", not delivered " + std::to_string(s.undelivered) + ", reconnects " + std::to_string(s.reconnects);
}

MqttPublisher::MqttPublisher(MqttSettings settings, LogSink log)
    : settings_(std::move(settings)), log_(std::move(log)), queue_(settings_.queueCapacity) {}

MqttPublisher::~MqttPublisher() { shutDown(); }

bool MqttPublisher::start(std::chrono::milliseconds wait, std::string& message) {
  UseLibrary();
  const std::string broker = BrokerText(settings_.broker);
  mosq_ = mosquitto_new(nullptr, true, this);
  if (mosq_ == nullptr) {
    message = "cannot make an MQTT client: " + ErrnoText(errno);
    return false;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_connect_v5_callback_set(mosq_, &MqttPublisher::OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &MqttPublisher::OnDisconnect);
  mosquitto_publish_v5_callback_set(mosq_, &MqttPublisher::OnPublish);
  mosquitto_log_callback_set(mosq_, &MqttPublisher::OnLog);
  mosquitto_reconnect_delay_set(mosq_, kReconnectDelaySeconds, kReconnectDelayMaxSeconds, true);

  const std::string status = StatusTopic(settings_.topicPrefix);
  int rc = mosquitto_will_set(mosq_, status.c_str(), static_cast<int>(kStatusOffline.size()), kStatusOffline.data(), 1,
                              true);
  if (rc == MOSQ_ERR_SUCCESS && settings_.credentials) {
    const MqttCredentials& c = *settings_.credentials;
    rc = mosquitto_username_pw_set(mosq_, c.username.c_str(), c.password ? c.password->c_str() : nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    message = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc);
    shutDown();
    return false;
  }
  if (settings_.broker.tls) {
    rc = settings_.caFile.empty()
             ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
             : mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      message = settings_.caFile.empty() ? std::string("cannot use the system's CA certificates: ") + mosquitto_strerror(rc)
                                         : "cannot use --mqtt-ca " + settings_.caFile + ": " + mosquitto_strerror(rc);
      shutDown();
      return false;
    }
  }

  rc = mosquitto_connect_async(mosq_, settings_.broker.host.c_str(), settings_.broker.port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    // The library connects and begins TLS here already.
    message = rc == MOSQ_ERR_TLS ? tlsFailure()
                                 : "cannot reach the broker at " + broker + ": " +
                                       (rc == MOSQ_ERR_ERRNO ? ErrnoText(errno) : mosquitto_strerror(rc));
    shutDown();
    return false;
  }
  rc = mosquitto_loop_start(mosq_);
  if (rc != MOSQ_ERR_SUCCESS) {
    message = std::string("cannot start the MQTT client's thread: ") + mosquitto_strerror(rc);
    shutDown();
    return false;
  }
  threadRunning_ = true;

  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (phase_ == Phase::Connecting) {
    // A TLS handshake that fails in the library's thread ends that thread
    // with an error line in the log and no callback; the log sink cannot
    // take mutex_ to say so, hence the short rounds.
    if (settings_.broker.tls && !everConnected_ && libraryError_) {
      fail(tlsFailure());
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    changed_.wait_for(lock, kStartRound);
  }
  if (phase_ == Phase::Running) {
    if (log_) log_("mqtt: connected to " + broker + ", publishing to " + settings_.topicPrefix + "/<address>/reading");
    return true;
  }
  message = phase_ == Phase::Failed
                ? failure_
                : "no answer from the broker at " + broker + " within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
  lock.unlock();
  shutDown();
  return false;
}

std::string MqttPublisher::tlsFailure() const {
  std::string reason;
  {
    std::lock_guard lock(logMutex_);
    reason = lastError_;
  }
  // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify
  // failed": OpenSSL's words are after the last colon.
  if (const std::size_t colon = reason.rfind(':'); colon != std::string::npos) reason = reason.substr(colon + 1);
  while (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
  std::string message = "TLS with the broker at " + BrokerText(settings_.broker) + " failed";
  if (!reason.empty()) message += ": " + reason;
  message += settings_.caFile.empty()
                 ? " (is it a TLS port, and does a CA of the system sign its certificate? --mqtt-ca names another)"
                 : " (is it a TLS port, and did the CA of --mqtt-ca " + settings_.caFile + " sign its certificate?)";
  return message;
}

void MqttPublisher::publish(std::uint8_t address, std::string payload) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Failed || phase_ == Phase::Stopped) return;
  if (queue_.push(QueuedMessage{ReadingTopic(settings_.topicPrefix, address), std::move(payload)}) && !dropping_) {
    dropping_ = true;
    if (log_) {
      log_("mqtt: " + std::to_string(queue_.capacity()) +
           " readings wait for the broker, as many as --mqtt-queue allows; the oldest are dropped");
    }
  }
  feed();
}

std::optional<std::string> MqttPublisher::failure() const {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::Failed) return std::nullopt;
  return failure_;
}

MqttSummary MqttPublisher::stop(std::chrono::milliseconds wait) {
  MqttSummary summary;
  {
    std::unique_lock lock(mutex_);
    if (phase_ == Phase::Running) phase_ = Phase::Stopping;
    changed_.wait_for(lock, wait, [&] {
      return !connected_ || phase_ == Phase::Failed || (queue_.waiting() == 0 && queue_.inFlight() == 0);
    });
    if (connected_) {
      statusMid_ = publishStatus(kStatusOffline);
      changed_.wait_for(lock, wait, [&] { return !connected_ || statusMid_ < 0; });
    }
    summary.delivered = delivered_;
    summary.dropped = queue_.dropped();
    summary.undelivered = queue_.waiting() + queue_.inFlight() + refused_;
    summary.reconnects = reconnects_;
    summary.failure = failure_;
    if (phase_ != Phase::Failed) phase_ = Phase::Stopped;
  }
  shutDown();
  return summary;
}

void MqttPublisher::shutDown() {
  if (mosq_ == nullptr) return;
  if (threadRunning_) {
    bool clean = false;
    if (mosquitto_disconnect(mosq_) == MOSQ_ERR_SUCCESS) {
      // The library's thread sends DISCONNECT, reports it and ends.
      std::unique_lock lock(mutex_);
      clean = changed_.wait_for(lock, kDisconnectWait, [&] { return !connected_; });
    }
    // Without a connection the thread may sleep before its next reconnect;
    // it is cancelled there.
    mosquitto_loop_stop(mosq_, !clean);
    threadRunning_ = false;
  }
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
}

void MqttPublisher::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
  static_cast<MqttPublisher*>(self)->connected(rc);
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
  static_cast<MqttPublisher*>(self)->disconnected(rc);
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int mid, int reasonCode, const mosquitto_property*) {
  static_cast<MqttPublisher*>(self)->acknowledged(mid, reasonCode);
}

void MqttPublisher::OnLog(mosquitto*, void* self, int level, const char* text) {
  static_cast<MqttPublisher*>(self)->logged(level, text);
}

void MqttPublisher::connected(int rc) {
  std::lock_guard lock(mutex_);
  const std::string broker = BrokerText(settings_.broker);
  if (rc != 0) {
    std::string message = "the broker at " + broker + " refused the connection: " + mosquitto_reason_string(rc);
    if (rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED) {
      message += " (check the user name and password of --mqtt-credentials, or of " +
                 std::string("KV6240_MQTT_USERNAME and KV6240_MQTT_PASSWORD)");
    }
    fail(message);
    return;
  }
  connected_ = true;
  if (everConnected_) {
    ++reconnects_;
    if (log_) {
      log_("mqtt: connected again to " + broker + "; " + std::to_string(queue_.waiting() + queue_.inFlight()) +
           " readings to deliver");
    }
  }
  everConnected_ = true;
  statusMid_ = publishStatus(kStatusOnline);
  // The library sends what it held again once this callback returns; a
  // newer reading handed over now would go out before those.
  resending_ = queue_.inFlight() > 0;
  feed();
  changed_.notify_all();
}

void MqttPublisher::disconnected(int rc) {
  const int error = errno;
  std::lock_guard lock(mutex_);
  const bool wasConnected = connected_;
  connected_ = false;
  changed_.notify_all();
  if (rc == MOSQ_ERR_SUCCESS || phase_ == Phase::Failed || phase_ == Phase::Stopped) return;
  const std::string broker = BrokerText(settings_.broker);
  std::string why = rc == MOSQ_ERR_ERRNO ? ErrnoText(error) : mosquitto_strerror(rc);
  if (rc == MOSQ_ERR_TLS) {
    fail(tlsFailure());
  } else if (!everConnected_) {
    fail("cannot reach the broker at " + broker + ": " + why);
  } else if (EndsTheLibraryLoop(rc)) {
    fail("the connection to the broker at " + broker + " ended: " + why);
  } else if (wasConnected && log_) {
    log_("mqtt: lost the broker at " + broker + " (" + why + "); reconnecting, readings are kept (at most " +
         std::to_string(queue_.capacity()) + ")");
  }
}

void MqttPublisher::acknowledged(int mid, int reasonCode) {
  std::lock_guard lock(mutex_);
  const bool refused = reasonCode >= 0x80;
  if (mid == statusMid_) {
    statusMid_ = -1;
    if (refused) {
      fail("the broker refused the status on " + StatusTopic(settings_.topicPrefix) + ": " +
           mosquitto_reason_string(reasonCode) + " (does its ACL let this user publish there?)");
    } else if (phase_ == Phase::Connecting) {
      phase_ = Phase::Running;
    }
  } else if (const std::optional<std::string> topic = queue_.acknowledged(mid)) {
    if (refused) {
      ++refused_;
      fail("the broker refused the reading on " + *topic + ": " + mosquitto_reason_string(reasonCode) +
           " (does its ACL let this user publish there?)");
    } else {
      ++delivered_;
    }
  }
  // Whatever the library held from before is sent again by now.
  resending_ = false;
  if (dropping_ && queue_.waiting() < queue_.capacity()) dropping_ = false;
  feed();
  changed_.notify_all();
}

void MqttPublisher::logged(int level, const char* text) {
  // Called also from inside the library's calls made under mutex_: this
  // takes only its own lock.
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  std::lock_guard lock(logMutex_);
  lastError_ = text;
  libraryError_ = true;
}

void MqttPublisher::feed() {
  if (!connected_ || resending_ || phase_ == Phase::Failed || phase_ == Phase::Stopped) return;
  while (queue_.waiting() > 0 && queue_.inFlight() < kInFlight) {
    const QueuedMessage& m = queue_.next();
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                                     m.payload.data(), 1, false);
    // Without a connection the library keeps a QoS 1 message and sends it
    // after the reconnect, as it does with those already sent.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
      fail("cannot publish to " + m.topic + ": " + mosquitto_strerror(rc));
      return;
    }
    queue_.handedOver(mid);
  }
}

int MqttPublisher::publishStatus(std::string_view status) {
  int mid = 0;
  const std::string topic = StatusTopic(settings_.topicPrefix);
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(status.size()), status.data(), 1, true);
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
    fail("cannot publish to " + topic + ": " + mosquitto_strerror(rc));
    return -1;
  }
  return mid;
}

void MqttPublisher::fail(std::string message) {
  if (failure_.empty()) failure_ = std::move(message);
  phase_ = Phase::Failed;
  changed_.notify_all();
}

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#include "cli/mqtt_publisher.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace kv6240::cli {

namespace {

using Clock = std::chrono::steady_clock;

// The library's loop wakes at least this often to look at the clock (the
// keepalive, a connect the broker does not answer, a stop).
constexpr int kLoopMs = 100;
// How long a failed TLS connect is left to the library to report.
constexpr auto kStuckWait = std::chrono::milliseconds(300);

// How long a fault has been seen, from the first time this is asked.
Clock::duration StuckFor(Clock::time_point& since) {
  // A default time_point stands for "not seen yet", so the first call stores the present and
  // returns zero. run() resets it to that value before each attempt, which starts the count
  // afresh.
  const Clock::time_point now = Clock::now();
  if (since == Clock::time_point{}) since = now;
  return now - since;
}
// ReconnectDelay() doubles from this value.
constexpr auto kFirstReconnectDelay = std::chrono::milliseconds(500);
// At a stop, attempts follow each other this closely while the drain lasts.
constexpr auto kDrainReconnectDelay = std::chrono::milliseconds(500);
// Bounds two separate waits at the end: stop() waiting for the "offline" acknowledgement, and
// run() waiting for the connection to close after the DISCONNECT.
constexpr auto kDisconnectWait = std::chrono::seconds(2);

// lost()'s rc for a broker that left a message unacknowledged too long; not
// one of the library's codes.
constexpr int kNoAcknowledgement = -1000;

// The callers clear errno before the library call, so zero here means that no system error was set
// and the peer simply went away.
std::string ErrnoText(int error) { return error == 0 ? "the connection ended" : std::generic_category().message(error); }

// Whole seconds print without a fraction. Otherwise the tenths are cut, not rounded: 500 ms gives
// "0.5 s", 1250 ms gives "1.2 s".
std::string Seconds(std::chrono::milliseconds d) {
  const long long ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// A CONNACK that trying again cannot turn: the user, the password, the
// client id, a ban. (MQTT 3.1.1 codes 2, 4 and 5 and their MQTT 5 forms.)
bool IsRefusal(int connackCode) {
  // One switch can serve both protocols because MQTT 5 failure codes start at 0x80 and so never
  // collide with 2, 4 and 5.
  switch (connackCode) {
    case 2:  // identifier rejected
    case 4:  // bad user name or password
    case 5:  // not authorised
    case MQTT_RC_CLIENTID_NOT_VALID:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
    case MQTT_RC_BANNED:
    case MQTT_RC_BAD_AUTHENTICATION_METHOD:
      return true;
    default:
      return false;
  }
}

std::string ConnackText(int rc, MqttProtocol protocol) {
  if (protocol == MqttProtocol::V5) return mosquitto_reason_string(rc);
  return mosquitto_connack_string(rc);
}

// How a TLS connect still under way has failed: MOSQ_ERR_CONN_REFUSED, or
// MOSQ_ERR_CONN_LOST when the broker closed it; MOSQ_ERR_SUCCESS while it
// has not. The library takes a refused connect for a handshake that waits,
// and would wait for it for ever: a socket done connecting (writable) with
// no peer was refused. (Elsewhere than on POSIX systems the wait for the
// CONNACK bounds it.)
int PendingTlsConnectFault(mosquitto* mosq) {
#ifdef _WIN32
  (void)mosq;
  return MOSQ_ERR_SUCCESS;
#else
  const int fd = mosquitto_socket(mosq);
  // No socket, or one that poll() reports nothing about, counts as still connecting. The zero
  // timeout keeps this check from delaying the loop.
  if (fd < 0) return MOSQ_ERR_SUCCESS;
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1) return MOSQ_ERR_SUCCESS;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // getpeername() fails on a socket that never got connected, which is what tells a refused
  // connect from one closed later.
  const bool hasPeer = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
  // This test comes first because a refused socket can also carry POLLERR or POLLHUP, and the next
  // test would call it a lost connection.
  if (!hasPeer && (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) return MOSQ_ERR_CONN_REFUSED;
  if ((p.revents & (POLLERR | POLLHUP)) != 0) return MOSQ_ERR_CONN_LOST;
  return MOSQ_ERR_SUCCESS;
#endif
}

// One libmosquitto for the process; the publisher is the only user.
struct Library {
  Library() { mosquitto_lib_init(); }
  ~Library() { mosquitto_lib_cleanup(); }
};

// A function-local static is built once, on the first start(), even if several threads arrive
// together, and the library is cleaned up when the process exits.
void UseLibrary() { static Library library; }

}  // namespace

std::string MqttSummaryText(const MqttSummary& s) {
  std::string text = "mqtt: delivered " + std::to_string(s.delivered) + ", dropped " + std::to_string(s.dropped) +
                     ", not delivered " + std::to_string(s.undelivered) + ", reconnects " + std::to_string(s.reconnects);
  if (s.othersLost > 0) text += "; " + std::to_string(s.othersLost) + " status messages lost";
  return text;
}

// With a cap of 30 s, 0 failures give 500 ms, 3 give 4 s, and 6 give 32 s cut to 30 s. The loop
// stops once the cap is reached, so a large failure count cannot overflow the delay.
std::chrono::milliseconds ReconnectDelay(int failures, std::chrono::milliseconds cap) {
  std::chrono::milliseconds delay = kFirstReconnectDelay;
  for (int i = 0; i < failures && delay < cap; ++i) delay *= 2;
  return std::min(delay, cap);
}

MqttPublisher::MqttPublisher(MqttSettings settings, LogSink log)
    : settings_(std::move(settings)), log_(std::move(log)), queue_(settings_.queueCapacity) {}

// After stop() or a failed start() the client is already gone and this does nothing.
MqttPublisher::~MqttPublisher() { shutDown(); }

// Several callers hold mutex_ here, and it is not recursive: a sink must not call back into
// methods that lock it, such as publish() or counters(). An empty sink is allowed.
void MqttPublisher::say(LogPriority priority, const std::string& line) const {
  if (log_) log_(priority, "mqtt: " + line);
}

// Sets up the whole client before the thread exists, then waits for phase_ to leave Connecting.
// That happens when acknowledged() sees the broker take the "online" status, or when fail() is
// called, so a bare CONNACK is not yet a success.
std::optional<MqttFailure> MqttPublisher::start(std::chrono::milliseconds wait) {
  UseLibrary();
  mosq_ = mosquitto_new(settings_.clientId.empty() ? nullptr : settings_.clientId.c_str(), true, this);
  if (mosq_ == nullptr) return MqttFailure{"cannot make an MQTT client: " + ErrnoText(errno), false};
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION,
                       settings_.protocol == MqttProtocol::V5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
  // Messages are handed over from the caller's thread while run() is inside the library's loop, so
  // the library must be told that threads are in use.
  mosquitto_threaded_set(mosq_, true);
  mosquitto_connect_v5_callback_set(mosq_, &MqttPublisher::OnConnect);
  mosquitto_disconnect_v5_callback_set(mosq_, &MqttPublisher::OnDisconnect);
  mosquitto_publish_v5_callback_set(mosq_, &MqttPublisher::OnPublish);
  mosquitto_log_callback_set(mosq_, &MqttPublisher::OnLog);
  mosquitto_message_v5_callback_set(mosq_, &MqttPublisher::OnMessage);

  const std::string status = StatusTopic(settings_.topicPrefix);
  // The will travels inside the CONNECT packet and therefore has to be set before the first
  // attempt. It is retained at QoS 1, like the statuses published later.
  int rc = mosquitto_will_set(mosq_, status.c_str(), static_cast<int>(kStatusOffline.size()), kStatusOffline.data(), 1,
                              true);
  if (rc == MOSQ_ERR_SUCCESS && settings_.credentials) {
    const MqttCredentials& c = *settings_.credentials;
    rc = mosquitto_username_pw_set(mosq_, c.username.c_str(), c.password ? c.password->c_str() : nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    // The thread has not been started yet, so this only destroys the client.
    shutDown();
    return MqttFailure{std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc), false};
  }
  if (settings_.broker.tls) {
    // Without a CA file the system's certificates are used. A failure of either choice is marked
    // as a refusal, since trying again would meet the same setup.
    rc = settings_.caFile.empty()
             ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
             : mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      shutDown();
      return MqttFailure{settings_.caFile.empty()
                             ? std::string("cannot use the system's CA certificates: ") + mosquitto_strerror(rc)
                             : "cannot use --mqtt-ca " + settings_.caFile + ": " + mosquitto_strerror(rc),
                         true};
    }
  }

  // From here on the callbacks can run, so the options, the will and the subscriptions must all be
  // in place.
  thread_ = std::thread(&MqttPublisher::run, this);
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return phase_ != Phase::Connecting; });
  if (phase_ == Phase::Running) {
    lock.unlock();
    say(LogPriority::Info, "connected to " + BrokerText(settings_.broker) + ", publishing to " + settings_.topicPrefix +
                            "/<address>/reading");
    return std::nullopt;
  }
  // Copied while the lock is held. An empty failure_ means that the wait ran out with the attempt
  // still open, which gets its own message.
  const MqttFailure failure =
      failure_ ? *failure_
               : MqttFailure{"no answer from the broker at " + BrokerText(settings_.broker) + " within " +
                                 Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(wait)),
                             false};
  // shutDown() locks mutex_ and joins a thread that needs it too, so holding the lock here would
  // deadlock.
  lock.unlock();
  shutDown();
  return failure;
}

// Each pass either makes one attempt or runs one round of the library's loop, then judges what
// happened. socketOpen is this thread's own view: it stays true after a callback has cleared
// connected_, until lost() has dealt with the end of the connection. The library is called without
// mutex_, because its callbacks lock it.
void MqttPublisher::run() {
  bool first = true;
  bool socketOpen = false;
  bool disconnectSent = false;
  Clock::time_point attemptStarted{};
  Clock::time_point quitDeadline{};
  Clock::time_point stuckSince{};
  const auto connectWait = std::chrono::seconds(settings_.keepAliveSeconds);
  for (;;) {
    bool connectedNow = false;
    bool unanswered = false;
    {
      std::unique_lock lock(mutex_);
      // With no session up there is nobody to send a DISCONNECT to, so the thread can end at once.
      if (quit_ && (!socketOpen || !connected_)) break;
      if (!socketOpen) {
        // nextAttempt_ starts at the clock's epoch, so the first attempt does not wait. Later ones
        // wait for the time lost() set, unless a stop or hurry_ cuts it short.
        changed_.wait_until(lock, nextAttempt_, [&] { return quit_ || (hurry_ && phase_ != Phase::Failed); });
        if (quit_) break;
        // A refusal is not tried again; the thread waits for the end.
        if (phase_ == Phase::Failed) {
          changed_.wait(lock, [&] { return quit_; });
          break;
        }
        // Used up by one attempt; if that fails too, the usual delay applies again.
        hurry_ = false;
      }
      connectedNow = connected_;
      // Only judged while connected: during an outage held messages are unacknowledged for a good
      // reason.
      unanswered = connected_ && owedSince_ != Clock::time_point{} && Clock::now() - owedSince_ > answerWait();
      if (quit_ && !disconnectSent) quitDeadline = Clock::now() + kDisconnectWait;
    }
    if (!socketOpen) {
      // Both timers belong to a single attempt and must not carry over from the one before.
      attemptStarted = Clock::now();
      stuckSince = Clock::time_point{};
      socketOpen = attempt(first);
      first = false;
      // Whatever the outcome, the next pass looks at the shared state again: it waits for the next
      // attempt if this one failed, or enters the loop if it did not.
      continue;
    }
    if (quitDeadline != Clock::time_point{} && !disconnectSent) {
      disconnectSent = true;
      // A regular DISCONNECT makes the broker discard the last will. The loop below still has to
      // run to get the packet out.
      if (mosquitto_disconnect(mosq_) != MOSQ_ERR_SUCCESS) break;
    }
    // Cleared so that an older error is not reported as the reason for this loss.
    errno = 0;
    const int rc = mosquitto_loop(mosq_, kLoopMs, 1);
    const int error = errno;
    // After the DISCONNECT an error from the loop is the expected end, so it must be caught before
    // the branch that would report a lost connection and plan another attempt.
    if (disconnectSent && (rc != MOSQ_ERR_SUCCESS || Clock::now() >= quitDeadline)) break;
    if (rc != MOSQ_ERR_SUCCESS) {
      socketOpen = false;
      lost(rc, error);
    } else if (const int fault = connectedNow || !settings_.broker.tls ? MOSQ_ERR_SUCCESS : PendingTlsConnectFault(mosq_);
               fault != MOSQ_ERR_SUCCESS && StuckFor(stuckSince) > kStuckWait) {
      // The library had its rounds to report the fault itself.
      socketOpen = false;
      lost(fault, 0);
    } else if (!connectedNow && Clock::now() - attemptStarted > connectWait) {
      // The broker took the connection but never answered it; the next
      // attempt closes this socket.
      socketOpen = false;
      lost(MOSQ_ERR_TIMEOUT, 0);
    } else if (unanswered && !disconnectSent) {
      // The next attempt closes this socket.
      socketOpen = false;
      lost(kNoAcknowledgement, 0);
    }
  }
  std::lock_guard lock(mutex_);
  // Wakes a stop() still waiting on the connection. failure() reads threadEnded_ together with
  // quit_ to tell an unexpected end from a requested one.
  connected_ = false;
  threadEnded_ = true;
  changed_.notify_all();
}

bool MqttPublisher::attempt(bool first) {
  {
    // What an earlier attempt logged must not be taken by lost() as the reason for this one.
    std::lock_guard lock(logMutex_);
    lastError_.clear();
    verifyFailed_ = false;
  }
  errno = 0;
  // The first call gives the library the host, port and keepalive; the reconnect reuses them.
  const int rc = first ? mosquitto_connect_async(mosq_, settings_.broker.host.c_str(), settings_.broker.port,
                                                 settings_.keepAliveSeconds)
                       : mosquitto_reconnect_async(mosq_);
  if (rc == MOSQ_ERR_SUCCESS) return true;
  lost(rc, errno);
  return false;
}

// Sorts the end of a connection into a refusal, a failed start or a retry. The thread sleeps on
// nextAttempt_ afterwards, so each path must leave either that time or a final phase behind.
void MqttPublisher::lost(int rc, int error) {
  std::lock_guard lock(mutex_);
  // The library closed the socket itself (the keepalive) and said why in
  // its callback; the loop only finds no connection after it.
  if (rc == MOSQ_ERR_NO_CONN && lastRc_ != 0) rc = lastRc_;
  // Used once, so that a later loss is not explained with this code.
  lastRc_ = 0;
  // disconnected() may have cleared connected_ already. sessionUp_ still tells a session that
  // broke from an attempt that never got through, and so picks the warning below.
  const bool sessionWasUp = sessionUp_;
  sessionUp_ = false;
  connected_ = false;
  owedSince_ = Clock::time_point{};
  changed_.notify_all();
  if (phase_ == Phase::Failed || phase_ == Phase::Stopped) return;

  const std::string broker = BrokerText(settings_.broker);
  bool tlsLogged = false;
  {
    // mutex_ is taken before logMutex_, never the other way round. The inner lock ends with this
    // block because tlsFailure() takes it again.
    std::lock_guard logLock(logMutex_);
    tlsLogged = !lastError_.empty();
  }
  std::string why;
  if (settings_.broker.tls && (rc == MOSQ_ERR_TLS || tlsLogged)) {
    MqttFailure tls = tlsFailure();
    if (tls.refused) {
      fail(std::move(tls.message), true);
      return;
    }
    why = tls.message;
  } else if (rc == MOSQ_ERR_KEEPALIVE) {
    why = "no answer within the keepalive of " + std::to_string(settings_.keepAliveSeconds) + " s";
  } else if (rc == kNoAcknowledgement) {
    why = "it acknowledged nothing within " + Seconds(answerWait());
  } else if (rc == MOSQ_ERR_TIMEOUT) {
    why = "it took the connection but did not answer within " + std::to_string(settings_.keepAliveSeconds) + " s";
  } else {
    why = rc == MOSQ_ERR_ERRNO ? ErrnoText(error) : mosquitto_strerror(rc);
  }
  // While start() is still waiting, any failure is final: the caller gets the reason at once
  // instead of a series of retries.
  if (phase_ == Phase::Connecting) {
    std::string message = "cannot reach the broker at " + broker + ": " + why;
    // A TLS listener closes on the first bytes of a plain connect.
    if (!settings_.broker.tls && !everConnected_ && (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_PROTOCOL)) {
      BrokerUrl tls = settings_.broker;
      tls.tls = true;
      message = "the broker at " + broker + " closed the connection before answering; if that is a TLS port, give " +
                BrokerText(tls);
    }
    if (settings_.broker.tls && (rc == MOSQ_ERR_TLS || tlsLogged)) {
      BrokerUrl plain = settings_.broker;
      plain.tls = false;
      message += " (is that port a TLS listener? " + BrokerText(plain) + " is without TLS)";
    }
    fail(std::move(message), false);
    return;
  }
  const std::chrono::milliseconds delay =
      phase_ == Phase::Stopping ? kDrainReconnectDelay : ReconnectDelay(failures_, kMaxReconnectDelay);
  // Raised after the delay was computed, so the first loss waits 0.5 s and the next failure 1 s. A
  // successful CONNACK sets it back to zero.
  ++failures_;
  nextAttempt_ = Clock::now() + delay;
  if (sessionWasUp) {
    say(LogPriority::Warning, "lost the broker at " + broker + " (" + why + "); reconnecting in " + Seconds(delay) +
                               ", readings are kept (at most " + std::to_string(queue_.capacity()) + ")");
  } else {
    say(LogPriority::Warning, "cannot reach the broker at " + broker + " (" + why + "); next attempt in " +
                               Seconds(delay) + ", " + std::to_string(queue_.waiting() + queue_.inFlight()) +
                               " readings held");
  }
}

// Tests from the most certain evidence to the least: a failed certificate check, signs of a port
// without TLS, then an alert sent by the broker. What is left may be a passing fault and is not
// marked as a refusal.
MqttFailure MqttPublisher::tlsFailure() const {
  std::string reason;
  bool verifyFailed = false;
  long verifyResult = X509_V_OK;
  std::optional<bool> nameMatches;
  {
    std::lock_guard lock(logMutex_);
    reason = lastError_;
    verifyFailed = verifyFailed_;
    verifyResult = verifyResult_;
    nameMatches = nameMatches_;
  }
  // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify
  // failed": OpenSSL's words are after the last colon.
  if (const std::size_t colon = reason.rfind(':'); colon != std::string::npos) reason = reason.substr(colon + 1);
  while (!reason.empty() && reason.front() == ' ') reason.erase(0, 1);
  const std::string head = "TLS with the broker at " + BrokerText(settings_.broker) + " failed: ";
  if (verifyFailed) {
    // The chain verified, or only the name failed: the certificate is good
    // but made out to another host.
    const bool chainFine = verifyResult == X509_V_OK || verifyResult == X509_V_ERR_UNSPECIFIED;
    // The name is blamed if OpenSSL says so itself, or if the chain shows no other fault and
    // OnLog() found the name missing. An unset nameMatches does not equal false, so an unknown
    // result falls through to the general message.
    if (verifyResult == X509_V_ERR_HOSTNAME_MISMATCH || verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH ||
        (chainFine && nameMatches == false)) {
      return {head + "its certificate is not made out to " + settings_.broker.host +
                  " (give --mqtt the host name or address the broker's certificate names)",
              true};
    }
    std::string message = head + "its certificate does not verify (" + X509_verify_cert_error_string(verifyResult) + ")";
    message += settings_.caFile.empty() ? "; no CA of the system signed it (--mqtt-ca names the CA that did)"
                                        : "; did the CA of --mqtt-ca " + settings_.caFile + " sign it?";
    return {message, true};
  }
  // These are OpenSSL's complaints when the bytes received are not TLS records, as when a plain
  // listener answers.
  if (reason.find("wrong version number") != std::string::npos ||
      reason.find("packet length too long") != std::string::npos ||
      reason.find("record layer failure") != std::string::npos) {
    BrokerUrl plain = settings_.broker;
    plain.tls = false;
    return {head + reason + " (that port does not speak TLS; is it " + BrokerText(plain) + "?)", true};
  }
  if (reason.find("alert") != std::string::npos) {
    return {head + "the broker refused the handshake (" + reason + ")", true};
  }
  return {head + (reason.empty() ? "the handshake was cut off" : reason), false};
}

void MqttPublisher::subscribe(std::string topic, std::function<void(const std::string&)> handler) {
  // The list is read without a lock by the callbacks. That holds only because it is complete
  // before start() creates the thread.
  subscriptions_.push_back(Subscription{std::move(topic), std::move(handler)});
}

// Runs inside the library's loop with mutex_ free, so a handler may publish. A slow handler holds
// up all network traffic, the acknowledgements included.
void MqttPublisher::OnMessage(mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property*) {
  auto* publisher = static_cast<MqttPublisher*>(self);
  // Built from the length, because an MQTT payload has no terminator and may contain zero bytes.
  const std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
  for (const Subscription& s : publisher->subscriptions_) {
    bool matches = false;
    if (mosquitto_topic_matches_sub(s.topic.c_str(), message->topic, &matches) == MOSQ_ERR_SUCCESS && matches) {
      // No stop at the first match: a message that fits two filters reaches both handlers.
      s.handler(payload);
    }
  }
}

void MqttPublisher::publish(std::uint8_t address, std::string payload) {
  queue(QueuedMessage{ReadingTopic(settings_.topicPrefix, address), std::move(payload), settings_.retainReadings, true});
}

void MqttPublisher::publishTo(std::string topic, std::string payload, bool retain) {
  queue(QueuedMessage{std::move(topic), std::move(payload), retain, false});
}

// Pushing and feeding happen under one lock, so messages from several threads leave in the order
// they were queued.
void MqttPublisher::queue(QueuedMessage message) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Failed || phase_ == Phase::Stopped) {
    // After the end nothing is stored, but the message is still counted, so the summary can report
    // it.
    ++(message.reading ? lostReadings_ : lostOthers_);
    return;
  }
  // dropping_ limits the warning to one for each time the queue fills up; acknowledged() clears it
  // once there is room again.
  if (queue_.push(std::move(message)) && !dropping_) {
    dropping_ = true;
    say(LogPriority::Warning, std::to_string(queue_.capacity()) +
                               " readings wait for the broker, as many as --mqtt-queue allows; the oldest are dropped");
  }
  feed();
}

std::optional<MqttFailure> MqttPublisher::failure() const {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Failed) return failure_;
  // A thread that ended on request is no failure, hence the check of quit_.
  if (threadEnded_ && !quit_) return MqttFailure{"the MQTT client's thread ended", false};
  return std::nullopt;
}

MqttCounters MqttPublisher::counters() const {
  std::lock_guard lock(mutex_);
  return MqttCounters{delivered_, queue_.dropped(), queue_.waiting() + queue_.inFlight(), reconnects_, connected_};
}

MqttSummary MqttPublisher::stop(std::chrono::milliseconds drain) {
  MqttSummary summary;
  {
    std::unique_lock lock(mutex_);
    // Taken once, so that reconnecting and draining share the same allowance.
    const Clock::time_point deadline = Clock::now() + drain;
    if (phase_ == Phase::Running) phase_ = Phase::Stopping;
    if (phase_ == Phase::Stopping && !connected_) {
      // Away: the next attempt now, and the following ones close together.
      hurry_ = true;
      changed_.notify_all();
    }
    auto over = [&] { return phase_ == Phase::Failed || threadEnded_; };
    // An empty queue alone is not enough: the connection must be up, and the resent messages must
    // have had an acknowledgement. A failure or the thread's end cuts the wait short.
    changed_.wait_until(lock, deadline, [&] {
      return over() || (connected_ && !resending_ && queue_.waiting() == 0 && queue_.inFlight() == 0);
    });
    if (connected_ && !over()) {
      // Sent only now, so that "offline" follows the last reading that could be handed over.
      statusMid_ = publishStatus(kStatusOffline);
      noteOwed();
      // The later of the two limits counts. With a drain of 10 s used up entirely, the status
      // still gets 2 s; with the queue empty after 1 s, it may take the remaining 9 s.
      changed_.wait_until(lock, std::max(deadline, Clock::now() + kDisconnectWait),
                          [&] { return !connected_ || statusMid_ < 0 || over(); });
    }
    summary.delivered = delivered_;
    summary.dropped = queue_.dropped();
    // Adds readings still held, those the broker refused and those that came after the end.
    // Dropped ones are counted separately.
    summary.undelivered = queue_.heldReadings() + refused_ + lostReadings_;
    // The queue counts all held messages and the held readings, so the difference is the rest: 3
    // waiting and 2 in flight with 4 readings among them leave 1 other message.
    summary.othersLost = queue_.droppedOthers() + (queue_.waiting() + queue_.inFlight() - queue_.heldReadings()) +
                         refusedOthers_ + lostOthers_;
    summary.reconnects = reconnects_;
    if (phase_ == Phase::Failed) summary.failure = failure_;
    // From here queue() only counts, and lost() neither warns nor plans an attempt. A failure
    // keeps its phase so that failure() still reports it.
    if (phase_ != Phase::Failed) phase_ = Phase::Stopped;
  }
  shutDown();
  return summary;
}

void MqttPublisher::shutDown() {
  // Makes a repeated call harmless, which the destructor relies on.
  if (mosq_ == nullptr) return;
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      changed_.notify_all();
    }
    // The thread uses mosq_ until it ends, so the join must come before the client is destroyed.
    // The lock is released first because run() needs it to see quit_.
    thread_.join();
  }
  mosquitto_destroy(mosq_);
  mosq_ = nullptr;
}

// The library passes back the pointer given to mosquitto_new(), which leads from the C callback to
// the object.
void MqttPublisher::OnConnect(mosquitto*, void* self, int rc, int, const mosquitto_property*) {
  static_cast<MqttPublisher*>(self)->connected(rc);
}

void MqttPublisher::OnDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
  static_cast<MqttPublisher*>(self)->disconnected(rc);
}

void MqttPublisher::OnPublish(mosquitto*, void* self, int mid, int reasonCode, const mosquitto_property*) {
  static_cast<MqttPublisher*>(self)->acknowledged(mid, reasonCode);
}

void MqttPublisher::OnLog(mosquitto* mosq, void* self, int level, const char* text) {
  auto* publisher = static_cast<MqttPublisher*>(self);
  // Stores the text and releases logMutex_ before it is taken again below.
  publisher->logged(level, text);
  // OpenSSL's verdict on the certificate is gone with the connection;
  // it is taken while the library reports the failure.
  if (level == MOSQ_LOG_ERR && text != nullptr && std::string_view(text).find("certificate verify failed") != std::string_view::npos) {
    if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(mosq))) {
      // The library checks the host name in a verify callback of its own,
      // which leaves no reason of OpenSSL's: the certificate says.
      std::optional<bool> nameMatches;
      if (STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl); chain != nullptr && sk_X509_num(chain) > 0) {
        X509* leaf = sk_X509_value(chain, 0);
        const std::string& host = publisher->settings_.broker.host;
        // The configured host may be a name or an IP address, which certificates list separately,
        // so either match counts.
        nameMatches = X509_check_host(leaf, host.c_str(), host.size(), 0, nullptr) == 1 ||
                      X509_check_ip_asc(leaf, host.c_str(), 0) == 1;
      }
      std::lock_guard lock(publisher->logMutex_);
      publisher->verifyFailed_ = true;
      publisher->verifyResult_ = SSL_get_verify_result(ssl);
      publisher->nameMatches_ = nameMatches;
    }
  }
}

void MqttPublisher::connected(int rc) {
  std::lock_guard lock(mutex_);
  const std::string broker = BrokerText(settings_.broker);
  if (rc != 0) {
    std::string message = "the broker at " + broker + " refused the connection: " + ConnackText(rc, settings_.protocol);
    if (IsRefusal(rc)) {
      // The hint about the password is left out for a rejected client id and a ban, where other
      // credentials would not be the cure.
      if (rc != 2 && rc != MQTT_RC_CLIENTID_NOT_VALID && rc != MQTT_RC_BANNED) {
        message += " (check the user name and password of --mqtt-credentials, or of " +
                   std::string("KV6240_MQTT_USERNAME and KV6240_MQTT_PASSWORD)");
      }
      fail(message, true);
    } else if (phase_ == Phase::Connecting) {
      fail(message, false);
    } else {
      say(LogPriority::Warning, message);  // the broker closes; the loop tries again
    }
    return;
  }
  connected_ = true;
  sessionUp_ = true;
  failures_ = 0;
  if (everConnected_) {
    ++reconnects_;
    say(LogPriority::Info, "connected again to " + broker + "; " + std::to_string(queue_.waiting() + queue_.inFlight()) +
                            " readings to deliver");
  }
  everConnected_ = true;
  // Time owed on the old connection does not count against the new one; noteOwed() below starts
  // the clock again.
  owedSince_ = Clock::time_point{};
  // The client asks for a clean session, so the broker does not keep subscriptions and each
  // connection has to make them again.
  for (const Subscription& s : subscriptions_) mosquitto_subscribe(mosq_, nullptr, s.topic.c_str(), 1);
  // Besides announcing the monitor, this guarantees that an acknowledgement is due even with an
  // empty queue. start() waits for it, and it can also end resending_.
  statusMid_ = publishStatus(kStatusOnline);
  noteOwed();
  // The library sends what it held again once this callback returns; a
  // newer message handed over now would go out before those.
  resending_ = queue_.inFlight() > 0;
  feed();
  changed_.notify_all();
}

void MqttPublisher::disconnected(int rc) {
  std::lock_guard lock(mutex_);
  connected_ = false;
  // Kept for lost(), since the loop itself may afterwards report only that there is no connection.
  lastRc_ = rc;
  changed_.notify_all();
}

void MqttPublisher::acknowledged(int mid, int reasonCode) {
  std::lock_guard lock(mutex_);
  // MQTT 5 reason codes from 0x80 up are failures: 0x87, not authorised, is a refusal, while 0x10,
  // no matching subscribers, still means the message was accepted.
  const bool refused = reasonCode >= 0x80;
  if (mid == statusMid_) {
    statusMid_ = -1;
    if (refused) {
      fail("the broker refused the status on " + StatusTopic(settings_.topicPrefix) + ": " +
               mosquitto_reason_string(reasonCode) + " (does its ACL let this user publish there?)",
           true);
    } else if (phase_ == Phase::Connecting) {
      // The first accepted status completes the start and releases start(). After a reconnect the
      // phase is already past this and stays as it is.
      phase_ = Phase::Running;
    }
  } else if (const std::optional<std::pair<std::string, bool>> sent = queue_.acknowledged(mid)) {
    const std::string& topic = sent->first;
    const bool reading = sent->second;
    if (refused) {
      ++(reading ? refused_ : refusedOthers_);
      fail(std::string("the broker refused the ") + (reading ? "reading" : "message") + " on " + topic + ": " + mosquitto_reason_string(reasonCode) +
               " (does its ACL let this user publish there?)",
           true);
    } else if (reading) {
      ++delivered_;
    }
  }
  // Any acknowledgement shows that the broker is working, so the wait starts over. With a limit of
  // 30 s, an answer after 29 s gives the remaining messages another 30 s.
  owedSince_ = Clock::time_point{};
  noteOwed();
  // Whatever the library held from before is sent again by now.
  resending_ = false;
  if (dropping_ && queue_.waiting() < queue_.capacity()) dropping_ = false;
  // The acknowledgement may have freed a place in flight, so the next waiting message can go.
  feed();
  changed_.notify_all();
}

void MqttPublisher::logged(int level, const char* text) {
  // Called also from inside the library's calls made under mutex_: this
  // takes only its own lock.
  if (level != MOSQ_LOG_ERR || text == nullptr) return;
  std::lock_guard lock(logMutex_);
  lastError_ = text;
}

// The one place where queued messages reach the library. It is called whenever something may have
// changed: a new message, a new connection or an acknowledgement.
void MqttPublisher::feed() {
  if (!connected_ || resending_ || phase_ == Phase::Failed || phase_ == Phase::Stopped) return;
  while (queue_.waiting() > 0 && queue_.inFlight() < kInFlight) {
    const QueuedMessage& m = queue_.next();
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, m.topic.c_str(), static_cast<int>(m.payload.size()),
                                     m.payload.data(), 1, m.retain);
    // Without a connection the library keeps a QoS 1 message and sends it
    // after the reconnect, as it does with those already sent.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
      fail("cannot publish to " + m.topic + ": " + mosquitto_strerror(rc), false);
      return;
    }
    // mutex_ is held from the publish to this point. An acknowledgement arriving in between has to
    // wait in acknowledged(), and so finds its id already recorded.
    queue_.handedOver(mid);
    noteOwed();
  }
}

void MqttPublisher::noteOwed() {
  // An unset clock is started but a running one is left alone, so a steady flow of new messages
  // cannot keep postponing the moment a silent broker is noticed.
  const bool outstanding = queue_.inFlight() > 0 || statusMid_ >= 0;
  if (!outstanding) {
    owedSince_ = Clock::time_point{};
  } else if (owedSince_ == Clock::time_point{}) {
    owedSince_ = Clock::now();
  }
}

std::chrono::milliseconds MqttPublisher::answerWait() const {
  return settings_.answerWait > std::chrono::milliseconds::zero() ? settings_.answerWait
                                                                   : std::chrono::seconds(settings_.keepAliveSeconds);
}

int MqttPublisher::publishStatus(std::string_view status) {
  int mid = 0;
  const std::string topic = StatusTopic(settings_.topicPrefix);
  const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(status.size()), status.data(), 1, true);
  // As in feed(), a missing connection is no error here, because the library keeps the message.
  // The -1 returned on a real error is also the value for "no status outstanding", so nobody waits
  // for it.
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
    fail("cannot publish to " + topic + ": " + mosquitto_strerror(rc), false);
    return -1;
  }
  return mid;
}

void MqttPublisher::fail(std::string message, bool refused) {
  // The first failure is kept, as later ones are often only its consequence. Waking the waiters
  // lets start() or stop() return without using up its time.
  if (!failure_) failure_ = MqttFailure{std::move(message), refused};
  phase_ = Phase::Failed;
  changed_.notify_all();
}

}  // namespace kv6240::cli

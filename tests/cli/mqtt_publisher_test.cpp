// SPDX-License-Identifier: MIT
// The MQTT publisher against a broker of the test's own on 127.0.0.1 that
// speaks just enough MQTT 5 (CONNACK, PUBACK, PINGRESP) and misbehaves on
// its first connections as a table row says: it drops the connection with
// readings unacknowledged, resets it part way through a packet, stalls
// (reads, acknowledges nothing) and then resets, or closes a reconnect
// before its CONNACK. Whatever those connections did, every reading reaches the
// broker, the first arrivals in the order they were taken, each one again
// only as a resend after the reconnect, and the summary counts them all.
//
// A bounded test with a scripted TCP peer rather than a libFuzzer target:
// the publisher's network thread, its reconnect delay (1 s) and the real
// sockets make an input take a second or more, which a fuzzer cannot drive
// at any useful rate; the rows are the faults that matter.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/mqtt_publisher.h"

namespace kv6240::cli {
namespace {

using namespace std::chrono_literals;

// What a connection does after the status of the first has been taken.
enum class Fault : std::uint8_t {
  None,
  CloseBeforeConnack,
  DropWithReadingsUnacknowledged,
  ResetInsideAPacket,
  StallThenReset,
};

struct Publish {
  int connection;
  std::string topic;
  std::string payload;
  bool dup;
};

class ScriptedBroker {
 public:
  static constexpr int kReadingsBeforeTheFault = 3;

  // The faults of the first connections, in turn; the later ones behave.
  explicit ScriptedBroker(std::vector<Fault> faults) : faults_(std::move(faults)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedBroker() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  ScriptedBroker(const ScriptedBroker&) = delete;
  ScriptedBroker& operator=(const ScriptedBroker&) = delete;

  int port() const { return port_; }

  // Waits until `done` holds for what the broker has acknowledged.
  bool waitFor(const std::function<bool(const std::vector<Publish>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return done(acknowledged_); });
  }
  std::vector<Publish> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  int sessions() {
    std::lock_guard lock(mutex_);
    return sessions_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int connection = 0;
      {
        std::lock_guard lock(mutex_);
        connection = ++connections_;
      }
      talk(fd, connection);
    }
  }

  // Reads exactly n bytes, or false once the peer is gone or the test ends.
  bool readExactly(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n && !stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t r = ::read(fd, out + got, n - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return got == n;
  }

  static void Reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
  }

  static void Send(int fd, std::vector<std::uint8_t> bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void talk(int fd, int connection) {
    const Fault fault =
        static_cast<std::size_t>(connection) <= faults_.size() ? faults_[static_cast<std::size_t>(connection) - 1] : Fault::None;
    const bool faulty = fault != Fault::None;
    int readings = 0;
    while (!stop_) {
      std::uint8_t header = 0;
      if (!readExactly(fd, &header, 1)) break;
      std::size_t length = 0;
      int shift = 0;
      std::uint8_t byte = 0;
      do {
        if (!readExactly(fd, &byte, 1)) break;
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        shift += 7;
      } while ((byte & 0x80) != 0 && shift < 28);
      const bool nextIsTheCutReading = fault == Fault::ResetInsideAPacket &&
                                       (header & 0xF0) == 0x30 && readings == kReadingsBeforeTheFault;
      std::vector<std::uint8_t> body(length);
      if (nextIsTheCutReading) {
        // Part of the packet, then the connection is reset under it.
        readExactly(fd, body.data(), std::min<std::size_t>(length, 3));
        Reset(fd);
        return;
      }
      if (!readExactly(fd, body.data(), length)) break;
      switch (header & 0xF0) {
        case 0x10:  // CONNECT
          if (fault == Fault::CloseBeforeConnack) {
            ::close(fd);
            return;
          }
          Send(fd, {0x20, 0x03, 0x00, 0x00, 0x00});
          {
            std::lock_guard lock(mutex_);
            ++sessions_;
          }
          break;
        case 0x30: {  // PUBLISH, QoS 1
          const std::size_t topicLength = static_cast<std::size_t>(body[0] << 8 | body[1]);
          const std::string topic(body.begin() + 2, body.begin() + 2 + static_cast<std::ptrdiff_t>(topicLength));
          std::size_t at = 2 + topicLength;
          const std::uint8_t idHigh = body[at];
          const std::uint8_t idLow = body[at + 1];
          at += 2;
          std::size_t properties = 0;
          shift = 0;
          do {
            byte = body[at++];
            properties |= static_cast<std::size_t>(byte & 0x7F) << shift;
            shift += 7;
          } while ((byte & 0x80) != 0);
          at += properties;
          const Publish publish{connection, topic, std::string(body.begin() + static_cast<std::ptrdiff_t>(at), body.end()),
                                (header & 0x08) != 0};
          const bool reading = topic.ends_with("/reading");
          {
            std::lock_guard lock(mutex_);
            received_.push_back(publish);
          }
          if (reading) ++readings;
          if (faulty && reading && readings > kReadingsBeforeTheFault - 1) {
            if (fault == Fault::DropWithReadingsUnacknowledged) {
              ::close(fd);
              return;
            }
            if (fault == Fault::StallThenReset) {
              // Nothing acknowledged from here; the reset comes after two more.
              if (readings == kReadingsBeforeTheFault + 2) {
                Reset(fd);
                return;
              }
              break;
            }
          }
          Send(fd, {0x40, 0x02, idHigh, idLow});
          {
            std::lock_guard lock(mutex_);
            acknowledged_.push_back(publish);
          }
          changed_.notify_all();
          break;
        }
        case 0xC0: Send(fd, {0xD0, 0x00}); break;  // PINGREQ
        case 0xE0: ::close(fd); return;             // DISCONNECT
        default: break;
      }
    }
    ::close(fd);
  }

  const std::vector<Fault> faults_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int connections_ = 0;
  int sessions_ = 0;  // connections that got their CONNACK
  std::vector<Publish> received_;
  std::vector<Publish> acknowledged_;
};

struct FaultRow {
  const char* name;
  std::vector<Fault> faults;
};

class PublisherAgainstAFaultyBroker : public ::testing::TestWithParam<FaultRow> {};

TEST_P(PublisherAgainstAFaultyBroker, DeliversEveryReadingInOrder) {
  ScriptedBroker broker(GetParam().faults);
  ASSERT_GT(broker.port(), 0);
  MqttSettings settings;
  settings.broker = BrokerUrl{false, "127.0.0.1", broker.port()};
  settings.topicPrefix = "line";
  MqttPublisher publisher(settings, [](auto, const std::string&) {});
  const std::optional<MqttFailure> failed = publisher.start(30s);
  ASSERT_FALSE(failed) << failed->message;

  constexpr int kReadings = 10;
  for (int n = 1; n <= kReadings; ++n) publisher.publish(1, "r" + std::to_string(n));
  // Every reading acknowledged on a connection that behaves.
  ASSERT_TRUE(broker.waitFor([&](const std::vector<Publish>& acked) {
    std::set<std::string> readings;
    for (const Publish& p : acked) {
      if (p.topic == "line/1/reading") readings.insert(p.payload);
    }
    return readings.size() == kReadings;
  }));
  const MqttSummary summary = publisher.stop(10s);
  EXPECT_EQ(summary.delivered, static_cast<std::uint64_t>(kReadings));
  EXPECT_EQ(summary.dropped, 0u);
  EXPECT_EQ(summary.undelivered, 0u);
  EXPECT_FALSE(summary.failure) << summary.failure->message;
  // A reconnect is a connection the broker took; one closed before its
  // CONNACK is an attempt.
  EXPECT_EQ(summary.reconnects, broker.sessions() - 1);
  EXPECT_GE(broker.sessions(), 2);
  EXPECT_EQ(broker.connections(), static_cast<int>(GetParam().faults.size()) + 1);

  // The first arrival of each reading comes in the order taken; a reading
  // that comes again is a resend on a later connection.
  std::vector<std::string> first;
  std::vector<int> firstConnection(kReadings + 1, 0);
  for (const Publish& p : broker.received()) {
    if (p.topic != "line/1/reading") continue;
    const int n = std::stoi(p.payload.substr(1));
    if (firstConnection[static_cast<std::size_t>(n)] == 0) {
      firstConnection[static_cast<std::size_t>(n)] = p.connection;
      first.push_back(p.payload);
    } else {
      EXPECT_GT(p.connection, firstConnection[static_cast<std::size_t>(n)]) << p.payload << " twice on one connection";
    }
  }
  std::vector<std::string> taken;
  for (int n = 1; n <= kReadings; ++n) taken.push_back("r" + std::to_string(n));
  EXPECT_EQ(first, taken);
  // The last word on the last connection is the status "offline".
  const std::vector<Publish> all = broker.received();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().topic, "line/status");
  EXPECT_EQ(all.back().payload, "offline");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PublisherAgainstAFaultyBroker,
    ::testing::Values(FaultRow{"drops_with_readings_unacknowledged", {Fault::DropWithReadingsUnacknowledged}},
                      FaultRow{"resets_inside_a_packet", {Fault::ResetInsideAPacket}},
                      FaultRow{"stalls_then_resets", {Fault::StallThenReset}},
                      FaultRow{"drops_then_closes_the_reconnect_before_its_connack",
                               {Fault::DropWithReadingsUnacknowledged, Fault::CloseBeforeConnack}}),
    [](const ::testing::TestParamInfo<FaultRow>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kv6240::cli

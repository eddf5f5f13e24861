// SPDX-License-Identifier: MIT
// kv6240-sim --listen: the line served on a TCP port, as a serial device
// server serves it. Its option, and the built program with masters that
// connect over loopback: the replies carried byte for byte, one master at a
// time (a second one waits), the next one served when one leaves, and the
// line closed after --fault-close-after.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/options.h"
#include "sim/sensor_line.h"
#include "tests/sim/sim_child.h"
#include "tests/sim/sim_test_util.h"

extern char** environ;

namespace kv6240::sim::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every wait for something that must happen; a loaded machine only makes
// the test slower.
constexpr auto kWait = 10s;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// --- The option -------------------------------------------------------------

struct ListenRow {
  const char* name;
  std::vector<std::string> args;
  const char* host;
  int port;
};

class ListenOptionTest : public ::testing::TestWithParam<ListenRow> {};

TEST_P(ListenOptionTest, GivesHostAndPort) {
  const auto result = ParseOptions(GetParam().args);
  const auto* options = std::get_if<Options>(&result);
  ASSERT_NE(options, nullptr) << std::get<OptionError>(result).message;
  ASSERT_TRUE(options->listen);
  EXPECT_EQ(options->listen->host, GetParam().host);
  EXPECT_EQ(options->listen->port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, ListenOptionTest,
    ::testing::Values(ListenRow{"PortAloneListensOnLoopback", {"--listen", "5020"}, "127.0.0.1", 5020},
                      ListenRow{"ZeroPicksAFreePort", {"--listen", "0"}, "127.0.0.1", 0},
                      ListenRow{"AllInterfaces", {"--listen=0.0.0.0:5020"}, "0.0.0.0", 5020},
                      ListenRow{"AName", {"--listen", "localhost:65535"}, "localhost", 65535},
                      ListenRow{"Ipv6InBrackets", {"--listen", "[::1]:0"}, "::1", 0}),
    [](const auto& row) { return std::string(row.param.name); });

struct BadListenRow {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // a part of the message
};

class BadListenOptionTest : public ::testing::TestWithParam<BadListenRow> {};

TEST_P(BadListenOptionTest, IsRefusedWithAMessage) {
  const auto result = ParseOptions(GetParam().args);
  const auto* error = std::get_if<OptionError>(&result);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->message.find(GetParam().message), std::string::npos) << error->message;
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BadListenOptionTest,
    ::testing::Values(
        BadListenRow{"Missing", {"--listen"}, "--listen needs [HOST:]PORT"},
        BadListenRow{"PortTooHigh", {"--listen", "65536"}, "PORT from 0 to 65535"},
        BadListenRow{"NotANumber", {"--listen", "modbus"}, "not \"modbus\""},
        BadListenRow{"HostWithoutPort", {"--listen", "localhost:"}, "not \"localhost:\""},
        BadListenRow{"PortWithoutHost", {"--listen", ":5020"}, "not \":5020\""},
        BadListenRow{"Ipv6WithoutBrackets", {"--listen", "::1:5020"}, "in brackets"},
        BadListenRow{"WithDevice", {"--listen", "0", "--device", "/dev/ttyUSB0"}, "cannot go with --device"},
        BadListenRow{"WithLink", {"--link", "x", "--listen", "0"}, "cannot go with --device or --link"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- The program --------------------------------------------------------------

using Sim = SimChild;

// The port from "ready tcp://127.0.0.1:PORT"; 0 when the line is not that.
int ReadyPort(const std::string& line) {
  static const std::regex kReady(R"(^ready tcp://127\.0\.0\.1:([0-9]+)$)");
  std::smatch m;
  return std::regex_match(line, m, kReady) ? std::stoi(m[1]) : 0;
}

// A master's connection to the simulator.
class Master {
 public:
  explicit Master(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Master() { close(fd_); }
  Master(const Master&) = delete;
  Master& operator=(const Master&) = delete;

  bool connected() const { return connected_; }
  void send(const Bytes& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Reads n bytes, or what came before the connection closed or kWait passed.
  Bytes receive(std::size_t n) {
    Bytes out;
    const auto deadline = Clock::now() + kWait;
    while (out.size() < n && MsLeft(deadline) > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, MsLeft(deadline)) <= 0) break;
      std::uint8_t buffer[64];
      const ssize_t got = read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }
  bool hasBytesWaiting() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
  // Whether the simulator closed the connection, nothing else coming first.
  bool closedByTheServer() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(Clock::now() + kWait)) <= 0) return false;
    std::uint8_t byte = 0;
    return read(fd_, &byte, 1) <= 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(SimListen, ServesTheLineOnThePortItNames) {
  Sim sim({"--listen", "0", "--address", "7", "--seed", "11"});
  const std::string ready = sim.firstLine();
  const int port = ReadyPort(ready);
  ASSERT_GT(port, 0) << ready;

  // The sensor of the same seed answers the same requests with the same
  // bytes: nothing is added, dropped or framed on the way.
  SensorLine expected({7}, 11);
  Master master(port);
  ASSERT_TRUE(master.connected());
  for (const Bytes& request : {Request(7, 3, 0, 8), Request(250, 3, 0, 1), Request(7, 6, 2, 8000),
                               Request(7, 3, 0, 8)}) {
    const Bytes reply = *expected.handle(request);
    master.send(request);
    EXPECT_EQ(ToHex(master.receive(reply.size())), ToHex(reply));
  }
}

// A second master waits, unanswered, while the first is served, and is
// served once the first leaves, the request it sent meanwhile included.
TEST(SimListen, ServesOneMasterAtATime) {
  Sim sim({"--listen", "0"});
  const int port = ReadyPort(sim.firstLine());
  ASSERT_GT(port, 0);
  auto first = std::make_unique<Master>(port);
  first->send(Request(1, 3, 0, 1));
  ASSERT_EQ(first->receive(7).size(), 7u);

  Master second(port);
  ASSERT_TRUE(second.connected());  // the system takes it into its queue
  second.send(Request(250, 3, 0, 1));
  // The first is still served; the second's request, sent before this
  // marker, has had no answer when the marker's reply is in.
  first->send(Request(1, 3, 0, 8));
  EXPECT_EQ(first->receive(21).size(), 21u);
  EXPECT_FALSE(second.hasBytesWaiting());

  first.reset();
  EXPECT_EQ(ToHex(second.receive(7)), ToHex(WithCrc("01 03 02 00 01")));
}

// The first master changes the sensor's address, sends a request whose reply
// is late and the start of another, and goes. The next master is served,
// gets nothing of what was due to the first, and finds the new address.
TEST(SimListen, ServesTheNextMasterWhenOneLeaves) {
  Sim sim({"--listen", "0", "--fault-delay-ms", "300", "--fault-every", "2"});
  const int port = ReadyPort(sim.firstLine());
  ASSERT_GT(port, 0);
  {
    Master first(port);
    first.send(Request(1, 6, 0x0B00, 9));
    ASSERT_EQ(first.receive(8).size(), 8u);
    first.send(Request(9, 3, 0, 8));  // its reply is the late one
    Bytes half = Request(9, 3, 0, 8);
    half.resize(4);
    first.send(half);
  }
  Master next(port);
  ASSERT_TRUE(next.connected());
  next.send(Request(250, 3, 0, 1));
  const Bytes reply = next.receive(7);
  ASSERT_EQ(reply.size(), 7u) << ToHex(reply);
  EXPECT_EQ(reply[0], 9);
  EXPECT_EQ(ToHex(reply), ToHex(WithCrc("09 03 02 00 09")));
}

TEST(SimListen, FaultCloseAfterDeliversTheReplyThenClosesAndExits) {
  Sim sim({"--listen", "0", "--fault-close-after", "1"});
  const int port = ReadyPort(sim.firstLine());
  ASSERT_GT(port, 0);
  Master master(port);
  master.send(Request(1, 3, 0, 8));
  EXPECT_EQ(master.receive(21).size(), 21u);
  EXPECT_TRUE(master.closedByTheServer());
  EXPECT_EQ(sim.exitStatus(), 0);
}

// A master that sends garbage as fast as the connection takes it, from a
// thread of its own, until it is destroyed. It never reads.
class Flood {
 public:
  explicit Flood(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    thread_ = std::thread([this] {
      std::mt19937 random(5);
      std::vector<std::uint8_t> chunk(64 * 1024);
      for (auto& byte : chunk) byte = static_cast<std::uint8_t>(random());
      while (!stop_) {
        if (::send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      }
    });
  }
  ~Flood() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);  // a send that blocks returns
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  bool flooding() const { return thread_.joinable(); }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether `path` grows to hold a line with `word` within kWait.
bool LogHolds(const std::filesystem::path& path, const std::string& word) {
  const auto deadline = Clock::now() + kWait;
  while (MsLeft(deadline) > 0) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.find(word) != std::string::npos) return true;
    }
    poll(nullptr, 0, 10);
  }
  return false;
}

std::string LastLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  return last;
}

// The line is kept busy by the flood, so that the simulator never has to
// wait for it: the stop signal must still be taken, and the connection
// still closed, although its input never runs dry.
TEST(SimListen, EndsOnSigtermWhileAMasterFloodsIt) {
  TempDir dir;
  const auto log = dir / "frames.log";
  Sim sim({"--listen", "0", "--log", log.string()});
  const int port = ReadyPort(sim.firstLine());
  ASSERT_GT(port, 0);
  Flood flood(port);
  ASSERT_TRUE(flood.flooding());
  ASSERT_TRUE(LogHolds(log, " drop ")) << "the flood never reached the simulator";
  EXPECT_EQ(sim.stop(SIGTERM), 0) << "still running under the flood";
  EXPECT_NE(sim.errorText().find("kv6240-sim: summary requests="), std::string::npos);
}

// Under a flood every chunk of garbage is a "drop" line: the log stops at
// its bound, and says so there and on standard error; nothing follows.
TEST(SimListen, TheLogStopsAtItsBoundAndSaysSo) {
  TempDir dir;
  const auto log = dir / "frames.log";
  constexpr std::uintmax_t kBound = 65536;
  Sim sim({"--listen", "0", "--log", log.string(), "--log-max", std::to_string(kBound)});
  const int port = ReadyPort(sim.firstLine());
  ASSERT_GT(port, 0);
  Flood flood(port);
  ASSERT_TRUE(flood.flooding());
  const std::string notice = sim.errorLine();
  EXPECT_EQ(notice, "kv6240-sim: the log " + log.string() + " reached its bound of 65536 bytes (--log-max); "
                    "nothing more is logged");
  EXPECT_LE(std::filesystem::file_size(log), kBound);
  EXPECT_TRUE(LastLine(log).ends_with(" stopped: the log reached its bound of 65536 bytes (--log-max)"))
      << LastLine(log);
  // The flood went on until the stop; the notice is still the last line.
  EXPECT_EQ(sim.stop(SIGTERM), 0);
  EXPECT_LE(std::filesystem::file_size(log), kBound);
  EXPECT_TRUE(LastLine(log).ends_with(" stopped: the log reached its bound of 65536 bytes (--log-max)"));
}

TEST(SimListen, APortInUseIsALineFailure) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  Sim sim({"--listen", "127.0.0.1:" + port});
  const std::string error = sim.errorLine();
  EXPECT_EQ(sim.exitStatus(), 1);
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + port + ": Address already in use"), std::string::npos)
      << error;
  close(taken);
}

}  // namespace
}  // namespace kv6240::sim::test

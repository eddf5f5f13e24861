// SPDX-License-Identifier: MIT
// The built kv6240-sim as a process: its ready line, its terminal, its link,
// its log, a pulled-out adapter, and the summary it prints on exit.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/crc16.h"
#include "protocol/reply_decoder.h"
#include "tests/sim/sim_child.h"
#include "tests/sim/sim_test_util.h"

extern char** environ;

namespace kv6240::sim::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

using SimProcess = SimChild;

// The tool's side of the terminal.
class Terminal {
 public:
  explicit Terminal(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~Terminal() {
    if (fd_ >= 0) close(fd_);
  }
  bool isOpen() const { return fd_ >= 0; }

  void send(const Bytes& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

  // Reads n bytes, waiting up to `wait`.
  Bytes receive(std::size_t n, std::chrono::milliseconds wait = 5s) {
    Bytes out;
    const auto deadline = Clock::now() + wait;
    while (out.size() < n && MsLeft(deadline) > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, MsLeft(deadline)) <= 0 || !(p.revents & POLLIN)) break;
      std::uint8_t buffer[64];
      const ssize_t got = read(fd_, buffer, std::min(sizeof buffer, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }

  // Whether the line was hung up within 5 s.
  bool hungUp() {
    const auto deadline = Clock::now() + 5s;
    while (MsLeft(deadline) > 0) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
      if (p.revents & POLLHUP) return true;
      std::uint8_t buffer[64];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EIO) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

const Bytes kBlockRead = HexBytes("01 03 00 00 00 08 44 0C");

void ExpectParameters(const Bytes& reply) {
  ASSERT_EQ(reply.size(), 21u) << ToHex(reply);
  EXPECT_TRUE(Crc16Matches(reply)) << ToHex(reply);
  EXPECT_EQ(ToHex(Bytes(reply.begin(), reply.begin() + 3)), "01 03 10");
  std::vector<std::string> texts;
  for (const auto& reg : DecodeBlockRead(reply, 0)) texts.push_back(*reg.text);
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(texts.begin() + 2, texts.end()),
            (std::vector<std::string>{"5000", "1.0000", "0", "4", "4095", "400"}));
}

TEST(SimProcess, AnswersABlockReadOnItsTerminal) {
  SimProcess sim({"--seed", "1"});
  const std::string path = sim.readyPath();
  ASSERT_TRUE(path.starts_with("/dev/pts/")) << sim.errorText();
  Terminal terminal(path);
  ASSERT_TRUE(terminal.isOpen());
  terminal.send(kBlockRead);
  ExpectParameters(terminal.receive(21));
  EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProcess, KeepsAnsweringWhenTheToolReopensTheTerminal) {
  SimProcess sim({"--pace"});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  for (int round = 0; round < 3; ++round) {
    Terminal terminal(path);
    ASSERT_TRUE(terminal.isOpen());
    // Byte by byte, as a real line delivers them.
    for (const std::uint8_t byte : kBlockRead) terminal.send({byte});
    ExpectParameters(terminal.receive(21));
  }
  EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProcess, ServesASerialDevice) {
  // The terminal side of a pair stands in for the sensor's USB adapter; the
  // test plays the tool on the other side.
  kv6240::test::PtyPair line;
  SimProcess sim({"--device", line.path(), "--address", "3"});
  ASSERT_EQ(sim.readyPath(), line.path()) << sim.errorText();
  line.write(HexBytes("FA 03 00 00 00 01 91 81"));
  EXPECT_EQ(ToHex(line.readExactly(7)), ToHex(WithCrc("03 03 02 00 03")));
  EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProcess, ServesSeveralSensorsOnOneLine) {
  SimProcess sim({"--address", "3", "--address", "9", "--seed", "1"});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  Terminal terminal(path);
  ASSERT_TRUE(terminal.isOpen());
  // Each answers at its own address; the address query to 250 only the first.
  terminal.send(Request(9, 3, 0, 1));
  EXPECT_EQ(ToHex(terminal.receive(7)).substr(0, 8), "09 03 02");
  terminal.send(Request(3, 3, 0, 1));
  EXPECT_EQ(ToHex(terminal.receive(7)).substr(0, 8), "03 03 02");
  terminal.send(HexBytes("FA 03 00 00 00 01 91 81"));
  EXPECT_EQ(ToHex(terminal.receive(7)), ToHex(WithCrc("03 03 02 00 03")));
  EXPECT_TRUE(terminal.receive(1, 300ms).empty());
  terminal.send(Request(5, 3, 0, 1));
  EXPECT_TRUE(terminal.receive(1, 300ms).empty());
  EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProcess, LinkPointsAtTheTerminalAndGoesAwayOnExit) {
  TempDir dir;
  const auto link = dir / "COM1";
  SimProcess sim({"--link", link.string()});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), path);
  {
    Terminal terminal(link.string());
    terminal.send(kBlockRead);
    EXPECT_EQ(terminal.receive(21).size(), 21u);
  }
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST(SimProcess, LinkReplacesAStaleLinkToAPseudoTerminal) {
  TempDir dir;
  const auto link = dir / "COM1";
  std::filesystem::create_symlink("/dev/pts/9999", link);
  SimProcess sim({"--link", link.string()});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  EXPECT_EQ(std::filesystem::read_symlink(link), path);
  EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProcess, LinkNeverReplacesAFileThatIsNotItsOwn) {
  TempDir dir;
  const auto file = dir / "COM1";
  std::ofstream(file) << "keep me\n";
  const auto other = dir / "other";
  std::filesystem::create_symlink(file, other);
  // Begins like a terminal's name but leads back out of /dev/pts.
  const auto disguised = dir / "disguised";
  std::filesystem::create_symlink("/dev/pts/../.." + file.string(), disguised);

  for (const auto& target : {file, other, disguised}) {
    SimProcess sim({"--link", target.string()});
    EXPECT_EQ(sim.firstLine(), "") << "no ready line";
    EXPECT_EQ(sim.exitStatus(), 2);
    EXPECT_NE(sim.errorText().find(target.string()), std::string::npos);
  }
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(other));
  EXPECT_EQ(std::filesystem::read_symlink(other), file);
}

TEST(SimProcess, CloseAfterHangsTheLineUp) {
  SimProcess sim({"--fault-close-after", "2"});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  Terminal terminal(path);
  terminal.send(kBlockRead);
  EXPECT_EQ(terminal.receive(21).size(), 21u);
  terminal.send(kBlockRead);
  EXPECT_EQ(terminal.receive(21).size(), 21u);
  EXPECT_TRUE(terminal.hungUp());
  EXPECT_EQ(sim.exitStatus(), 0);
}

TEST(SimProcess, FaultEveryHitsOnlyEveryKthFrame) {
  SimProcess sim({"--fault-no-reply", "--fault-every", "2"});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  Terminal terminal(path);
  terminal.send(kBlockRead);
  EXPECT_EQ(terminal.receive(21).size(), 21u) << "frame 1";
  terminal.send(kBlockRead);
  terminal.send(kBlockRead);
  // Frame 2 goes unanswered, so the only reply is frame 3's.
  EXPECT_EQ(terminal.receive(21).size(), 21u) << "frames 2 and 3";
  EXPECT_TRUE(terminal.receive(1, 300ms).empty()) << "a second reply";
  EXPECT_EQ(sim.stop(), 0);
}

TEST(SimProcess, LogHasOneLineForEachFrame) {
  TempDir dir;
  const auto log = dir / "frames.log";
  SimProcess sim({"--log", log.string(), "--seed", "3"});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  Terminal terminal(path);
  terminal.send(HexBytes("FA 03 00 00 00 01 91 81"));
  EXPECT_EQ(ToHex(terminal.receive(7)), ToHex(WithCrc("01 03 02 00 01")));
  EXPECT_EQ(sim.stop(), 0);

  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )");
  EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" rx FA 03 00 00 00 01 91 81")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" tx " + ToHex(WithCrc("01 03 02 00 01")))) << lines[1];
}

// The summary line among what the simulator wrote on stderr, once it has
// exited.
std::string SummaryOf(const std::string& errorText) {
  std::istringstream in(errorText);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("kv6240-sim: summary")) return line;
  }
  return "no summary in \"" + errorText + "\"";
}

std::vector<std::string> LogWords(const std::filesystem::path& log) {
  std::ifstream in(log);
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string stamp;
    std::string word;
    fields >> stamp >> word;
    words.push_back(word);
  }
  return words;
}

// On a paced line at 600 baud (16.7 ms a character, so that a reply stays on
// the wire long after its first byte is seen) a master sends two requests
// at once, then talks over a reply, and the simulator counts what that cost.
TEST(SimProcess, CountsRepliesCollisionsAndDroppedRequestsInItsSummary) {
  TempDir dir;
  const auto log = dir / "frames.log";
  SimProcess sim({"--pace", "--baud", "600", "--turnaround-ms", "0", "--seed", "1", "--log", log.string()});
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  Terminal terminal(path);
  ASSERT_TRUE(terminal.isOpen());
  const Bytes query = HexBytes("FA 03 00 00 00 01 91 81");
  const Bytes queryReply = WithCrc("01 03 02 00 01");

  terminal.send(query);
  EXPECT_EQ(ToHex(terminal.receive(7)), ToHex(queryReply)) << "one request, one reply";

  // The second follows the first on the wire before the sensor has seen
  // the first: the first is replaced, the second answered.
  Bytes twice = query;
  twice.insert(twice.end(), query.begin(), query.end());
  terminal.send(twice);
  EXPECT_EQ(ToHex(terminal.receive(7)), ToHex(queryReply)) << "two at once";

  // A request while the block read's reply is on the wire: the reply comes
  // whole in length but garbled, the request is lost.
  terminal.send(kBlockRead);
  Bytes reply = terminal.receive(1);
  ASSERT_EQ(reply.size(), 1u);
  terminal.send(query);
  const Bytes rest = terminal.receive(20);
  reply.insert(reply.end(), rest.begin(), rest.end());
  EXPECT_EQ(reply.size(), 21u);
  EXPECT_FALSE(Crc16Matches(reply)) << ToHex(reply);

  // The next thing on the line is the answer to a marker, not to the lost
  // request.
  const Bytes marker = Request(1, 6, 0x0A06, 8);
  terminal.send(marker);
  EXPECT_EQ(ToHex(terminal.receive(8)), ToHex(marker)) << "the marker's echo";

  EXPECT_EQ(sim.stop(SIGTERM), 0);
  EXPECT_EQ(SummaryOf(sim.errorText()), "kv6240-sim: summary requests=4 replies=3 collisions=1 dropped=2");
  EXPECT_EQ(LogWords(log), (std::vector<std::string>{"rx", "tx", "replaced", "rx", "tx", "rx", "collision",
                                                     "collided", "rx", "tx"}));
}

struct StopCase {
  const char* name;
  std::vector<std::string> args;
  int signal;  // 0: it ends by itself
};

class SummaryOnExitTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(SummaryOnExitTest, IsPrintedHoweverItEnds) {
  SimProcess sim(GetParam().args);
  const std::string path = sim.readyPath();
  ASSERT_FALSE(path.empty()) << sim.errorText();
  Terminal terminal(path);
  terminal.send(kBlockRead);
  EXPECT_EQ(terminal.receive(21).size(), 21u);
  EXPECT_EQ(GetParam().signal == 0 ? sim.exitStatus() : sim.stop(GetParam().signal), 0);
  EXPECT_EQ(SummaryOf(sim.errorText()), "kv6240-sim: summary requests=1 replies=1 collisions=0 dropped=0");
}

INSTANTIATE_TEST_SUITE_P(Sim, SummaryOnExitTest,
                         ::testing::Values(StopCase{"Sigterm", {"--seed", "1"}, SIGTERM},
                                           StopCase{"Sigint", {"--seed", "1"}, SIGINT},
                                           StopCase{"CloseAfter", {"--fault-close-after", "1"}, 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SimProcess, BadCommandLineIsRefused) {
  SimProcess sim({"--address", "300"});
  EXPECT_EQ(sim.exitStatus(), 2);
  EXPECT_NE(sim.errorText().find("--address takes a whole number from 1 to 250"), std::string::npos);
}

}  // namespace
}  // namespace kv6240::sim::test

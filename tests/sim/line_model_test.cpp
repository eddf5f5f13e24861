// SPDX-License-Identifier: MIT
// The half-duplex line over a scripted clock: when the sensor sees a
// request, when each reply byte goes out, and what a master that talks over
// the sensor, or sends again before it has answered, costs.

#include "sim/line_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "tests/sim/sim_test_util.h"

namespace kv6240::sim::test {
namespace {

using namespace std::chrono_literals;
using Clock = LineModel::Clock;

// At 10000 baud a character is 1 ms and the gap 3.5 ms, so every time below
// reads in characters.
constexpr int kBaud = 10000;

const std::string kAsk = "01 03 00 00 00 01 84 0A";    // one register from address 1
const std::string kReply = "01 03 02 00 05 78 47";     // what address 1 answers
const std::string kGarbledTail = "FF FA 87 B8";        // its last four bytes, inverted
const std::string kOther = ToHex(Request(2, 3, 0, 1));  // nobody on the line answers it

struct Send {
  double atMs;
  std::string hex;
};

struct LineCase {
  const char* name;
  bool pace;
  std::chrono::microseconds turnaround;
  std::vector<Send> sends;
  // "<ms> <log word> <hex>"; a run of writes as "<first>-<last> write <hex>".
  std::vector<std::string> events;
  LineCounts counts;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

Clock::time_point Start() { return Clock::time_point{} + 1h; }

std::string Ms(Clock::time_point at) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double, std::milli>(at - Start()).count());
  std::string ms = text;
  ms.erase(ms.find_last_not_of('0') + 1);
  if (ms.back() == '.') ms.pop_back();
  return ms;
}

std::string Rendered(const std::vector<LineEvent>& events, std::size_t& i) {
  const LineEvent& event = events[i];
  if (event.kind != LineEvent::Kind::Write) {
    return Ms(event.at) + " " + std::string(LogWord(event.kind)) + " " + ToHex(event.bytes);
  }
  Bytes written = event.bytes;
  Clock::time_point last = event.at;
  while (i + 1 < events.size() && events[i + 1].kind == LineEvent::Kind::Write) {
    ++i;
    written.insert(written.end(), events[i].bytes.begin(), events[i].bytes.end());
    last = events[i].at;
  }
  const std::string when = last == event.at ? Ms(last) : Ms(event.at) + "-" + Ms(last);
  return when + " write " + ToHex(written);
}

// Runs the line from one due moment to the next, as the simulator's loop
// does, until `until`.
void RunUntil(LineModel& line, Clock::time_point until) {
  while (const auto next = line.nextDue()) {
    if (*next > until) break;
    line.advance(*next);
  }
  line.advance(until);
}

// The sensor at address 1 answers every request to it with kReply.
LineModel::Responder AnswerFromAddressOne(const LineTiming& timing) {
  return [timing](const Bytes& request) {
    std::mt19937 rng(1);
    if (request[0] != 1) return std::vector<TimedChunk>{};
    return PlanReply(HexBytes(kReply), timing, Faults{}, false, rng);
  };
}

std::vector<std::string> Played(LineModel& line, const std::vector<Send>& sends) {
  std::vector<LineEvent> events;
  for (const Send& send : sends) {
    const auto at = Start() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double, std::milli>(send.atMs));
    RunUntil(line, at);
    line.receive(HexBytes(send.hex), at);
    for (auto& e : line.takeEvents()) events.push_back(std::move(e));
  }
  RunUntil(line, Start() + 10s);
  for (auto& e : line.takeEvents()) events.push_back(std::move(e));

  std::vector<std::string> out;
  for (std::size_t i = 0; i < events.size(); ++i) out.push_back(Rendered(events, i));
  return out;
}

auto Counted(const LineCounts& c) { return std::make_tuple(c.requests, c.replies, c.collisions, c.dropped); }

class LineModelTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineModelTest, PlaysTheLine) {
  const LineCase& c = GetParam();
  const LineTiming timing{c.pace, kBaud, c.turnaround};
  LineModel line(timing, AnswerFromAddressOne(timing));
  EXPECT_EQ(Played(line, c.sends), c.events);
  EXPECT_EQ(Counted(line.counts()), Counted(c.counts)) << "requests, replies, collisions, dropped";
  EXPECT_TRUE(line.idle());
}

INSTANTIATE_TEST_SUITE_P(
    Sim, LineModelTest,
    ::testing::Values(
        // 8 characters of request, 3.5 of gap, 5 ms of turnaround, then 7
        // characters of reply, each byte out when its last bit is.
        LineCase{"SeenAfterWireTimeAndGapAnsweredAfterTurnaround", true, 5ms,
                 {{0, kAsk}},
                 {"11.5 rx " + kAsk, "17.5-23.5 write " + kReply, "23.5 tx " + kReply},
                 {1, 1, 0, 0}},
        LineCase{"NoTurnaround", true, 0ms,
                 {{0, kAsk}},
                 {"11.5 rx " + kAsk, "12.5-18.5 write " + kReply, "18.5 tx " + kReply},
                 {1, 1, 0, 0}},
        LineCase{"ByteByByteAsALineDeliversThem", true, 5ms,
                 {{0, "01"}, {1, "03"}, {2, "00"}, {3, "00"}, {4, "00"}, {5, "01"}, {6, "84"}, {7, "0A"}},
                 {"11.5 rx " + kAsk, "17.5-23.5 write " + kReply, "23.5 tx " + kReply},
                 {1, 1, 0, 0}},
        LineCase{"NextRequestOnceTheReplyIsWhole", true, 5ms,
                 {{0, kAsk}, {23.5, kAsk}},
                 {"11.5 rx " + kAsk, "17.5-23.5 write " + kReply, "23.5 tx " + kReply,
                  "35 rx " + kAsk, "41-47 write " + kReply, "47 tx " + kReply},
                 {2, 2, 0, 0}},
        // The master's 8 characters from 20 ms cover the rest of the reply.
        LineCase{"RequestDuringTheReplyCollides", true, 5ms,
                 {{0, kAsk}, {20, kAsk}},
                 {"11.5 rx " + kAsk, "17.5-19.5 write 01 03 02", "20 collision " + kAsk,
                  "20.5-23.5 write " + kGarbledTail, "23.5 collided 01 03 02 " + kGarbledTail},
                 {1, 0, 1, 1}},
        LineCase{"RequestDuringTheLastByteCollides", true, 5ms,
                 {{0, kAsk}, {23, kAsk}},
                 {"11.5 rx " + kAsk, "17.5-22.5 write 01 03 02 00 05 78", "23 collision " + kAsk,
                  "23.5 write B8", "23.5 collided 01 03 02 00 05 78 B8"},
                 {1, 0, 1, 1}},
        // One character from 18.2 ms shares the wire with reply bytes 1 and
        // 2 only; the line is free again once the reply is out.
        LineCase{"ShortBurstGarblesTheBytesItOverlaps", true, 5ms,
                 {{0, kAsk}, {18.2, "FF"}, {30, kAsk}},
                 {"11.5 rx " + kAsk, "17.5 write 01", "18.2 collision FF",
                  "18.5-23.5 write FC FD 00 05 78 47", "23.5 collided 01 FC FD 00 05 78 47",
                  "41.5 rx " + kAsk, "47.5-53.5 write " + kReply, "53.5 tx " + kReply},
                 {2, 1, 1, 1}},
        LineCase{"RequestInTheTurnaroundReplacesThePendingOne", true, 5ms,
                 {{0, kAsk}, {14, kAsk}},
                 {"11.5 rx " + kAsk, "14 replaced " + kAsk, "25.5 rx " + kAsk,
                  "31.5-37.5 write " + kReply, "37.5 tx " + kReply},
                 {2, 1, 0, 1}},
        LineCase{"RequestBeforeTheGapEndsReplacesTheOneNotYetSeen", true, 5ms,
                 {{0, kAsk}, {10, kAsk}},
                 {"10 replaced " + kAsk, "21.5 rx " + kAsk, "27.5-33.5 write " + kReply,
                  "33.5 tx " + kReply},
                 {1, 1, 0, 1}},
        // Written at once, the second follows the first on the wire.
        LineCase{"TwoRequestsInOneWrite", true, 5ms,
                 {{0, kAsk + " " + kAsk}},
                 {"0 replaced " + kAsk, "19.5 rx " + kAsk, "25.5-31.5 write " + kReply,
                  "31.5 tx " + kReply},
                 {1, 1, 0, 1}},
        // The sensor hears the line busy; the byte makes no frame and is
        // dropped when the line has been silent long enough.
        LineCase{"NoiseInTheTurnaroundCostsTheRequest", true, 5ms,
                 {{0, kAsk}, {13, "FF"}},
                 {"11.5 rx " + kAsk, "13 replaced " + kAsk, "34 drop FF"},
                 {1, 0, 0, 1}},
        LineCase{"ARequestNobodyAnswersHoldsNothing", true, 5ms,
                 {{0, kOther}, {14, kAsk}},
                 {"11.5 rx " + kOther, "25.5 rx " + kAsk, "31.5-37.5 write " + kReply,
                  "37.5 tx " + kReply},
                 {2, 1, 0, 0}},
        // Without --pace the line is ideal: bytes take no time, and a
        // request in another's turnaround is answered as well.
        LineCase{"IdealLineAnswersEveryRequest", false, 5ms,
                 {{0, kAsk}, {2, kAsk}},
                 {"0 rx " + kAsk, "2 rx " + kAsk, "5 write " + kReply, "5 tx " + kReply,
                  "7 write " + kReply, "7 tx " + kReply},
                 {2, 2, 0, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

// The round trip of a block read of eight registers on a 9600-baud line:
// 8.33 ms of request, 3.65 ms of gap, the turnaround and 21.88 ms of reply.
TEST(SimLineModel, AtNineThousandSixHundredBaudARoundTripTakesItsWireTime) {
  const LineTiming timing{true, 9600, 15ms};
  const Bytes reply = WithCrc("01 03 10 00 50 01 90 13 88 27 10 00 00 00 04 0F FF 01 90");
  LineModel line(timing, [&](const Bytes&) {
    std::mt19937 rng(1);
    return PlanReply(reply, timing, Faults{}, false, rng);
  });
  line.receive(HexBytes("01 03 00 00 00 08 44 0C"), Start());
  RunUntil(line, Start() + 1s);

  std::vector<double> at;
  for (const auto& event : line.takeEvents()) {
    if (event.kind != LineEvent::Kind::Write) {
      at.push_back(std::chrono::duration<double, std::milli>(event.at - Start()).count());
    }
  }
  ASSERT_EQ(at.size(), 2u) << "rx and tx";
  EXPECT_NEAR(at[0], 8.333 + 3.646, 0.001);
  EXPECT_NEAR(at[1], 8.333 + 3.646 + 15 + 21.875, 0.001);
}

// However the master's bytes fall on the reply, it never gets a reply that
// passes its checksum: here every moment of a 9600-baud reply.
TEST(SimLineModel, ACollidedReplyNeverPassesItsChecksum) {
  const LineTiming timing{true, 9600, 0ms};
  LineModel line(timing, AnswerFromAddressOne(timing));
  auto now = Start();
  for (int step = 0; step < 73; ++step) {
    line.receive(HexBytes(kAsk), now);
    RunUntil(line, now + 12ms);  // seen, first byte going out
    // 0 to 7.2 ms into the 7.29 ms of reply, in steps of 0.1 ms.
    const auto into = now + 12ms + std::chrono::microseconds(100 * step);
    RunUntil(line, into);
    line.receive(HexBytes("FF"), into);
    RunUntil(line, into + 100ms);
    now = into + 100ms;
    for (const auto& event : line.takeEvents()) {
      if (event.kind == LineEvent::Kind::CollidedReply) {
        EXPECT_EQ(event.bytes.size(), 7u);
        EXPECT_FALSE(Crc16Matches(event.bytes)) << "at step " << step << ": " << ToHex(event.bytes);
      }
    }
  }
  EXPECT_EQ(line.counts().collisions, line.counts().requests) << "every reply was hit";
  EXPECT_EQ(line.counts().replies, 0u);
}

}  // namespace
}  // namespace kv6240::sim::test

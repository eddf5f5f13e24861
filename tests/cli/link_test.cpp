// SPDX-License-Identifier: MIT
// kv6240ctl's link over the line master, in process: a scripted line whose
// replies arrive at set times after each write, and a clock the event loop
// moves by a millisecond at each pass while the link waits. Each row is one
// transact() and how it must end.

#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/link.h"
#include "protocol/crc16.h"
#include "protocol/reply_check.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_port.h"
#include "tests/support/table_rows.h"

namespace kv6240::cli {
namespace {

const RequestFrame kReadEight{0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0x44, 0x0C};

QByteArray Bytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The reply to kReadEight from address 1, its checksum right.
QByteArray WholeReply() {
  std::vector<std::uint8_t> reply = test::HexBytes("01 03 10 00 7B 01 DC 13 88 27 10 FF FF 00 04 0F FF 01 90 00 00");
  SealCrc16(reply);
  return Bytes(reply);
}

QByteArray BadCrcReply() {
  QByteArray reply = WholeReply();
  reply[reply.size() - 1] = static_cast<char>(reply.back() ^ 0x01);
  return reply;
}

QByteArray ExceptionReply() {
  std::vector<std::uint8_t> reply = test::HexBytes("01 83 02 00 00");
  SealCrc16(reply);
  return Bytes(reply);
}

// Bytes that arrive `atMs` after the request was written.
struct Arrival {
  qint64 atMs;
  QByteArray bytes;
};
using Answer = std::vector<Arrival>;  // one attempt's reply; empty for silence

// The line: each write gets the next answer; the clock goes on by 1 ms at
// every pass of the event loop, and what is due by then arrives.
class TimedLine {
 public:
  explicit TimedLine(std::vector<Answer> answers) : answers_(std::move(answers)) {
    port.device = [this](const QByteArray&) {
      current_ = next_ < answers_.size() ? answers_[next_] : Answer{};
      ++next_;
      writtenAtMs_ = clock.now;
      return QByteArray();
    };
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      clock.advance(1);
      while (!current_.empty() && clock.now - writtenAtMs_ >= current_.front().atMs) {
        const QByteArray bytes = current_.front().bytes;
        current_.erase(current_.begin());
        port.arrive(bytes);
      }
    });
    ticker_.start(0);
  }

  test::ScriptedPort port;
  test::ManualLineClock clock;

 private:
  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  Answer current_;
  qint64 writtenAtMs_ = 0;
  QTimer ticker_;
};

struct LinkRow {
  std::string label;
  std::vector<Answer> answers;
  bool deviceServer = false;
  int timeoutMs = 200;
  int retries = 0;
  Cause cause;
  int attempts;
  // The link's clock at the end, from the first write: it ended on the
  // reply, the silence after it, or the timeout, not later.
  qint64 endedAtMs;
  int pauseMs = 0;  // --pause
};

void PrintTo(const LinkRow& row, std::ostream* out) { *out << row.label; }

class LinkTest : public ::testing::TestWithParam<LinkRow> {};

TEST_P(LinkTest, EndsEachExchangeByTheLinesRules) {
  const LinkRow& row = GetParam();
  TimedLine line(row.answers);
  line.port.deviceServer = row.deviceServer;
  Link link(line.port, line.clock, {});
  link.setPauseMs(row.pauseMs);
  std::string message;
  ASSERT_EQ(link.open("COM1", message), Cause::Ok) << message;
  const qint64 start = line.clock.now;

  const Exchange result = link.transact(ExpectRegisters(kReadEight), row.timeoutMs, row.retries);

  EXPECT_EQ(CauseName(result.verdict.cause), CauseName(row.cause)) << result.verdict.detail;
  EXPECT_EQ(result.attempts, row.attempts);
  EXPECT_TRUE(result.sent);
  EXPECT_EQ(line.port.written.size(), static_cast<std::size_t>(row.attempts));
  for (const QByteArray& frame : line.port.written) EXPECT_EQ(frame, Bytes({kReadEight.begin(), kReadEight.end()}));
  EXPECT_EQ(line.clock.now - start, row.endedAtMs);
  if (row.cause == Cause::Ok) {
    EXPECT_EQ(Bytes(result.reply), WholeReply());
  }
  if (row.cause == Cause::Timeout) {
    EXPECT_EQ(result.verdict.detail, "no reply within " + std::to_string(row.timeoutMs) + " ms on COM1");
  }
}

const QByteArray kWhole = WholeReply();

INSTANTIATE_TEST_SUITE_P(
    Rows, LinkTest,
    ::testing::Values(
        // Whole at once: it ends on the last byte, not at the timeout.
        LinkRow{"whole reply", {{{3, kWhole}}}, false, 200, 0, Cause::Ok, 1, 3},
        LinkRow{"whole reply with a gap shorter than the silence",
                {{{3, kWhole.left(9)}, {13, kWhole.mid(9)}}}, false, 200, 0, Cause::Ok, 1, 13},
        // Part of a reply, then quiet. The link first looks at the line when
        // a whole reply could have come and been silent for a while (33 ms of
        // both frames and 20 ms), sees the part, and after 20 ms more (3.5
        // characters and the adapter's latency) of no change it is over,
        // long before the timeout.
        LinkRow{"cut short ends on silence", {{{3, kWhole.left(9)}}}, false, 5000, 0, Cause::ShortFrame, 1, 73},
        LinkRow{"a gap of 100 ms cuts the reply on a local line",
                {{{3, kWhole.left(9)}, {103, kWhole.mid(9)}}}, false, 5000, 0, Cause::ShortFrame, 1, 73},
        // Over a device server the network may hold bytes back: 104 ms of
        // quiet before a reply is taken for cut.
        LinkRow{"a gap of 100 ms behind a device server is one reply",
                {{{3, kWhole.left(9)}, {103, kWhole.mid(9)}}}, true, 5000, 0, Cause::Ok, 1, 103},
        LinkRow{"cut short behind a device server ends on its longer silence",
                {{{3, kWhole.left(9)}}}, true, 5000, 0, Cause::ShortFrame, 1, 241},
        // An exception reply is shorter than the reply asked for: it ends on
        // the silence after the look that sees it.
        LinkRow{"exception reply", {{{3, ExceptionReply()}}}, false, 200, 0, Cause::Exception, 1, 73},
        LinkRow{"nothing comes: the timeout", {}, false, 200, 0, Cause::Timeout, 1, 200},
        LinkRow{"a lost reply is sent again", {{}, {{3, kWhole}}}, false, 200, 2, Cause::Ok, 2, 203},
        LinkRow{"a garbled reply is sent again until the retries are spent",
                {{{3, BadCrcReply()}}, {{3, BadCrcReply()}}}, false, 200, 1, Cause::BadCrc, 2, 6},
        // A device that chose its answer is not asked again.
        LinkRow{"an exception is not retried", {{{3, ExceptionReply()}}}, false, 200, 2, Cause::Exception, 1, 73},
        // The pause comes between the end of one exchange and the next
        // request, not before the first.
        LinkRow{"a pause before the retry of a lost reply", {{}, {{3, kWhole}}}, false, 200, 2, Cause::Ok, 2, 253,
                50},
        LinkRow{"a pause before each retry of a garbled reply",
                {{{3, BadCrcReply()}}, {{3, BadCrcReply()}}}, false, 200, 1, Cause::BadCrc, 2, 56, 50}),
    [](const auto& row) { return test::RowName(row.param.label); });

// --trace: each reply as it came, with the checksum's verdict on the frame
// the line master took and, for a fault, its message.
struct TraceRow {
  std::string label;
  QByteArray reply;  // arrives 3 ms after the request; empty for silence
  std::string line;  // the "<-" line, after its time
};

void PrintTo(const TraceRow& row, std::ostream* out) { *out << row.label; }

class LinkTrace : public ::testing::TestWithParam<TraceRow> {};

TEST_P(LinkTrace, ShowsEachReplyWithTheChecksumsVerdict) {
  const TraceRow& row = GetParam();
  TimedLine line({row.reply.isEmpty() ? Answer{} : Answer{{3, row.reply}}});
  std::vector<std::string> trace;
  Link link(line.port, line.clock, [&](const std::string& text) { trace.push_back(text); });
  std::string message;
  ASSERT_EQ(link.open("COM1", message), Cause::Ok) << message;
  (void)link.transact(ExpectRegisters(kReadEight), 200, 0);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_NE(trace[0].find(" -> 01 03 00 00 00 08 44 0C"), std::string::npos) << trace[0];
  const std::size_t at = trace[1].find(" <-");
  ASSERT_NE(at, std::string::npos) << trace[1];
  EXPECT_EQ(trace[1].substr(at + 1), row.line);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LinkTrace,
    ::testing::Values(
        TraceRow{"whole reply", WholeReply(), "<- 01 03 10 00 7B 01 DC 13 88 27 10 FF FF 00 04 0F FF 01 90 49 DC  CRC ok"},
        TraceRow{"bad checksum", BadCrcReply(),
                 "<- 01 03 10 00 7B 01 DC 13 88 27 10 FF FF 00 04 0F FF 01 90 49 DD  CRC bad  [bad CRC: 01 03 10 00 7B "
                 "01 DC 13 88 27 10 FF FF 00 04 0F FF 01 90 49 DD]"},
        TraceRow{"bytes after the frame", WholeReply() + QByteArray(1, '\xAA'),
                 "<- 01 03 10 00 7B 01 DC 13 88 27 10 FF FF 00 04 0F FF 01 90 49 DC AA  CRC ok, 1 trailing bytes "
                 "ignored"},
        TraceRow{"cut short", WholeReply().left(9),
                 "<- 01 03 10 00 7B 01 DC 13 88  CRC not checked (9 of 21 bytes)  [short frame: 9 of 21 bytes]"},
        TraceRow{"silence", QByteArray(), "<- nothing within 200 ms"}),
    [](const auto& row) { return test::RowName(row.param.label); });

// A reply that comes whole before the link's first look at the line costs
// no look at all: the port's threshold, the reply's length, wakes the link
// once, for the whole reply.
TEST(Link, AWholeReplyWakesTheLinkOnceAndNoTimer) {
  TimedLine line({{{40, kWhole}}});
  Link link(line.port, line.clock, {});
  std::string message;
  ASSERT_EQ(link.open("COM1", message), Cause::Ok) << message;
  const Exchange result = link.transact(ExpectRegisters(kReadEight), 1000, 0);
  EXPECT_EQ(result.verdict.cause, Cause::Ok);
  EXPECT_EQ(line.clock.wakes, 0);
  EXPECT_EQ(line.port.RThreshold(), 21);
}

// Bytes that come between exchanges are counted and dropped; they never
// count towards the next reply.
TEST(Link, CountsAndDropsBytesBetweenExchanges) {
  TimedLine line({{{3, kWhole}}, {{3, kWhole}}});
  std::vector<std::string> trace;
  Link link(line.port, line.clock, [&](const std::string& text) { trace.push_back(text); });
  std::string message;
  ASSERT_EQ(link.open("COM1", message), Cause::Ok) << message;
  ASSERT_EQ(link.transact(ExpectRegisters(kReadEight), 200, 0).verdict.cause, Cause::Ok);

  line.port.arrive(kWhole.left(7));  // a late tail, or another master
  line.port.arrive(QByteArray(3, '\x55'));
  const Exchange second = link.transact(ExpectRegisters(kReadEight), 200, 0);

  EXPECT_EQ(second.verdict.cause, Cause::Ok);
  EXPECT_EQ(Bytes(second.reply), kWhole);
  EXPECT_EQ(link.strayBytes(), 10u);
  bool traced = false;
  for (const std::string& text : trace) traced = traced || text.find(" -- 10 bytes came while no reply") != std::string::npos;
  EXPECT_TRUE(traced);
}

// What arrives during the pause answers nothing: it is stray, and the
// request goes out once the pause is over.
TEST(Link, BytesDuringThePauseAreStray) {
  TimedLine line({{{3, kWhole}}, {{3, kWhole}}});
  Link link(line.port, line.clock, {});
  link.setPauseMs(100);
  std::string message;
  ASSERT_EQ(link.open("COM1", message), Cause::Ok) << message;
  ASSERT_EQ(link.transact(ExpectRegisters(kReadEight), 200, 0).verdict.cause, Cause::Ok);
  const qint64 firstEnded = line.clock.now;

  QTimer::singleShot(0, &line.port, [&] { line.port.arrive(kWhole.left(5)); });
  const Exchange second = link.transact(ExpectRegisters(kReadEight), 200, 0);

  EXPECT_EQ(second.verdict.cause, Cause::Ok);
  EXPECT_EQ(Bytes(second.reply), kWhole);
  EXPECT_EQ(link.strayBytes(), 5u);
  EXPECT_EQ(line.clock.now - firstEnded, 103);
}

// The port's device goes away while a reply is awaited: the exchange ends
// at once as a failure of the port, and the next finds the port closed.
TEST(Link, APortLostMidExchangeEndsItAtOnce) {
  TimedLine line({});
  Link link(line.port, line.clock, {});
  std::string message;
  ASSERT_EQ(link.open("COM1", message), Cause::Ok) << message;
  const qint64 start = line.clock.now;
  QTimer::singleShot(0, &line.port, [&] {
    line.port.setPortOpen(false);
    emit line.port.deviceLost(QStringLiteral("COM1: unplugged"));
  });
  const Exchange lost = link.transact(ExpectRegisters(kReadEight), 5000, 2);
  EXPECT_EQ(lost.verdict.cause, Cause::Serial);
  EXPECT_NE(lost.verdict.detail.find("COM1: unplugged"), std::string::npos) << lost.verdict.detail;
  EXPECT_LT(line.clock.now - start, 100);
  EXPECT_EQ(line.port.written.size(), 1u);
  EXPECT_EQ(link.transact(ExpectRegisters(kReadEight), 200, 0).verdict.cause, Cause::Serial);
  EXPECT_EQ(line.port.written.size(), 1u);
}

}  // namespace
}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
// The commands' decision trees in-process: kv6240ctl's commands on a
// scripted line whose sensors are the simulator's own model, and a clock the
// event loop moves by a millisecond at each pass, so that a reply that never
// comes is over at once. Each row is one command line, what goes wrong with
// which frame, and what the command must then send, print and return. The
// process tests over a pseudo-terminal keep exit codes, files, signals and
// the streams.

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands/commands.h"
#include "cli/commands/session.h"
#include "cli/link.h"
#include "cli/parameters.h"
#include "protocol/crc16.h"
#include "protocol/request_frame.h"
#include "sim/sensor_line.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_port.h"
#include "tests/support/table_rows.h"

namespace kv6240::cli {
namespace {

// What happens to one frame on its way to the sensors and back.
enum class Fault {
  Lost,         // the sensor acts on it; its reply is lost
  Ignored,      // the sensor never hears it: nothing comes
  Refused,      // the sensor answers with exception 04 and does nothing
  Garbled,      // the sensor acts on it; its reply's checksum is wrong
  EchoOnly,     // the sensor answers as if it had acted, and did not
  FromOther,    // the reply comes from address 99
  Interrupted,  // the operator presses Ctrl-C as the frame goes out
};

QByteArray Bytes(const std::vector<std::uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// "read@4", "change@1", "write@250": whom a frame asks and for what.
std::string FrameName(const QByteArray& frame) {
  if (frame.size() < 4) return "short frame";
  const auto address = static_cast<std::uint8_t>(frame[0]);
  const auto function = static_cast<std::uint8_t>(frame[1]);
  const auto reg = static_cast<std::uint16_t>((static_cast<std::uint8_t>(frame[2]) << 8) |
                                              static_cast<std::uint8_t>(frame[3]));
  std::string kind = "function " + std::to_string(function);
  if (function == 3) kind = "read";
  if (function == 6) kind = reg == kAddressRegister ? "change" : "write";
  return kind + "@" + std::to_string(address);
}

// Sensors on a scripted line. Frames are numbered from 1 in the order the
// command writes them; a fault names the frame it strikes.
class Line {
 public:
  Line(const std::vector<std::uint8_t>& addresses, std::map<int, Fault> faults)
      : sensors(addresses, 7), faults_(std::move(faults)) {
    port.device = [this](const QByteArray& request) { return answer(request); };
    QObject::connect(&ticker_, &QTimer::timeout, [this] { clock.advance(1); });
    ticker_.start(0);
  }

  std::vector<std::string> frames() const {
    std::vector<std::string> names;
    for (const QByteArray& frame : port.written) names.push_back(FrameName(frame));
    return names;
  }

  test::ScriptedPort port;
  test::ManualLineClock clock;
  sim::SensorLine sensors;

 private:
  QByteArray answer(const QByteArray& request) {
    const std::vector<std::uint8_t> frame(request.begin(), request.end());
    const auto fault = faults_.find(static_cast<int>(port.written.size()));
    if (fault == faults_.end()) return Bytes(sensors.handle(frame).value_or(sim::Bytes{}));
    switch (fault->second) {
      case Fault::Lost: sensors.handle(frame); return {};
      case Fault::Ignored: return {};
      case Fault::Refused: return Bytes(sim::ExceptionReply(frame[0], frame[1], 4));
      case Fault::Garbled: {
        sim::Bytes reply = sensors.handle(frame).value_or(sim::Bytes{});
        if (!reply.empty()) reply.back() ^= 0x01;
        return Bytes(reply);
      }
      case Fault::EchoOnly: {
        sim::SensorLine untouched = sensors;
        return Bytes(untouched.handle(frame).value_or(sim::Bytes{}));
      }
      case Fault::FromOther: {
        sim::Bytes reply = sensors.handle(frame).value_or(sim::Bytes{});
        if (reply.size() < 3) return {};
        reply[0] = 99;
        reply.resize(reply.size() - 2);
        reply.resize(reply.size() + 2);
        SealCrc16(reply);
        return Bytes(reply);
      }
      case Fault::Interrupted: gInterrupted = true; return Bytes(sensors.handle(frame).value_or(sim::Bytes{}));
    }
    return {};
  }

  std::map<int, Fault> faults_;
  QTimer ticker_;
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::vector<std::string> frames;
};

// Runs the command line on the line, as kv6240ctl would on a port.
Outcome RunOn(Line& line, const std::string& commandLine) {
  const ParseResult parsed = ParseArguments(Words(commandLine));
  EXPECT_TRUE(parsed.options) << parsed.error;
  if (!parsed.options) return {};
  gInterrupted = false;
  Link link(line.port, line.clock, {});
  Session session(*parsed.options, link);
  OutputCapture capture;
  Outcome outcome;
  switch (parsed.options->command) {
    case Command::SetAddress: outcome.exitCode = RunSetAddress(session); break;
    case Command::Scan: outcome.exitCode = RunScan(session); break;
    case Command::Monitor: outcome.exitCode = RunMonitor(session); break;
    case Command::Restore: outcome.exitCode = RunRestore(session); break;
    default: ADD_FAILURE() << "no such row: " << commandLine; break;
  }
  gInterrupted = false;
  outcome.out = capture.out;
  outcome.err = capture.err;
  outcome.frames = line.frames();
  return outcome;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

struct Row {
  std::string label;
  std::vector<std::uint8_t> sensors;
  std::string commandLine;
  std::map<int, Fault> faults;
  int exitCode;
  std::string frames;  // the frames sent, in order; "*" for any
  std::string out;     // all of standard output, or a part of it when `outPart`
  std::string err;     // a part of standard error; "" for none expected
  bool outPart = false;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

void ExpectOutcome(const Row& row, const Outcome& outcome) {
  EXPECT_EQ(outcome.exitCode, row.exitCode) << outcome.err;
  if (row.frames != "*") {
    EXPECT_EQ(Joined(outcome.frames), row.frames);
  }
  if (row.outPart) {
    EXPECT_NE(outcome.out.find(row.out), std::string::npos) << outcome.out;
  } else {
    EXPECT_EQ(outcome.out, row.out);
  }
  if (row.err.empty()) {
    EXPECT_EQ(outcome.err, "");
  } else {
    EXPECT_NE(outcome.err.find(row.err), std::string::npos) << outcome.err;
  }
}

// --- set-address: free, moved, confirmed, and where the sensor is -----------

class SetAddressTest : public ::testing::TestWithParam<Row> {};

// Frame 1 looks at the new address, frame 2 is the change, frame 3 the
// confirmation at the new address; then, when it is not confirmed, the old.
TEST_P(SetAddressTest, FollowsTheSensorToWhereItAnswers) {
  const Row& row = GetParam();
  Line line(row.sensors, row.faults);
  ExpectOutcome(row, RunOn(line, row.commandLine));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetAddressTest,
    ::testing::Values(
        Row{"moved and confirmed", {1}, "set-address 4", {}, 0, "read@4 change@1 read@4",
            "address 1 -> 4, confirmed\n", ""},
        Row{"the new address answers already", {1, 4}, "set-address 4", {}, 2, "read@4", "",
            "address change 1 -> 4: address 4 already answers; nothing changed"},
        Row{"something garbled answers at the new address", {1, 4}, "set-address 4", {{1, Fault::Garbled}}, 2,
            "read@4", "", "address 4 already answers"},
        Row{"forced onto an address that answers", {1, 4}, "set-address 4 --force", {}, 0, "change@1 read@4",
            "address 1 -> 4, confirmed\n", ""},
        Row{"onto 250 unforced", {1}, "set-address 250", {}, 2, "", "", "every sensor answers 250"},
        Row{"to the address it has", {1}, "set-address 1", {}, 2, "", "", "has that address already"},
        Row{"refused by the sensor", {1}, "set-address 4", {{2, Fault::Refused}}, 1, "read@4 change@1", "",
            "address change 1 -> 4: exception: exception 04"},
        Row{"no sensor at the old address", {1}, "set-address 4 --address 2", {}, 1,
            "read@4 change@2 read@4 read@2", "", "neither 2 nor 4 answers, so where the sensor is is unknown"},
        Row{"echo lost, sensor moved", {1}, "set-address 4", {{2, Fault::Lost}}, 0, "read@4 change@1 read@4",
            "address 1 -> 4, confirmed\n", "the echo was lost (timeout"},
        Row{"echo garbled, sensor moved", {1}, "set-address 4", {{2, Fault::Garbled}}, 0, "read@4 change@1 read@4",
            "address 1 -> 4, confirmed\n", "the echo was lost (crc"},
        Row{"echo lost, sensor stayed", {1}, "set-address 4", {{2, Fault::Ignored}}, 1,
            "read@4 change@1 read@4 read@1", "", "address change 1 -> 4: timeout: "},
        Row{"echo lost, sensor stayed, said so", {1}, "set-address 4", {{2, Fault::Ignored}}, 1,
            "read@4 change@1 read@4 read@1", "", "; the sensor still answers at 1\n"},
        Row{"echoed but not moved", {1}, "set-address 4", {{2, Fault::EchoOnly}}, 1,
            "read@4 change@1 read@4 read@1", "",
            "address change 1 -> 4 not confirmed: read at address 4: timeout: no reply within 200 ms on COM1; "
            "the sensor still answers at 1\n"},
        Row{"moved, confirmation lost", {1}, "set-address 4", {{3, Fault::Lost}}, 1, "read@4 change@1 read@4 read@1",
            "", "not confirmed: read at address 4: timeout: no reply within 200 ms on COM1; neither 1 nor 4 answers"},
        Row{"moved, confirmation lost, sent again", {1}, "set-address 4 --retries 1", {{4, Fault::Lost}}, 0,
            "read@4 read@4 change@1 read@4 read@4", "address 1 -> 4, confirmed\n", ""},
        Row{"confirmed as JSON", {1}, "set-address 4 --json", {}, 0, "read@4 change@1 read@4",
            "{\"old\":1,\"address\":4,\"confirmed\":true}\n", ""},
        Row{"a failure as JSON", {1}, "set-address 4 --json", {{2, Fault::Refused}}, 1, "read@4 change@1",
            "{\"error\":\"exception\",\"message\":\"address change 1 -> 4: exception: ", "exception 04", true}),
    [](const auto& row) { return test::RowName(row.param.label); });

// --- restore: each parameter confirmed before the next ---------------------

constexpr const char* kParameterFile =
    R"({"parameters":{"range_max":7000,"scale":0.5,"offset":-1,"ad_gain":2,"da_max":3500,"da_min":500}})";

class RestoreTest : public ::testing::TestWithParam<Row> {};

// Frames go in pairs, each write then its read-back: frame 5 is the
// offset's write, frame 6 its read-back.
TEST_P(RestoreTest, StopsAtTheFirstParameterNotConfirmed) {
  const Row& row = GetParam();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kParameterFile);
  }
  Line line(row.sensors, row.faults);
  const Outcome outcome = RunOn(line, "restore " + file.toStdString() + " " + row.commandLine);
  ExpectOutcome(row, outcome);
}

const std::string kSixPairs = "write@1 read@1 write@1 read@1 write@1 read@1 write@1 read@1 write@1 read@1 write@1 read@1";

INSTANTIATE_TEST_SUITE_P(
    Rows, RestoreTest,
    ::testing::Values(
        Row{"all confirmed", {1}, "--format csv", {}, 0, kSixPairs,
            "parameter,value,state\nrange_max,7000,confirmed\nscale,0.5000,confirmed\noffset,-1,confirmed\n"
            "ad_gain,2,confirmed\nda_max,3500,confirmed\nda_min,500,confirmed\n",
            ""},
        Row{"the offset's echo lost", {1}, "--json", {{5, Fault::Lost}}, 1,
            "write@1 read@1 write@1 read@1 write@1",
            R"("states":{"range_max":"confirmed","scale":"confirmed","offset":"unknown","ad_gain":"not-written",)"
            R"("da_max":"not-written","da_min":"not-written"},"verified":false,"error":"timeout")",
            "restore stopped at offset: write offset at address 1: timeout", true},
        Row{"the offset's read-back lost", {1}, "--json", {{6, Fault::Lost}}, 1,
            "write@1 read@1 write@1 read@1 write@1 read@1", R"("offset":"unknown","ad_gain":"not-written")",
            "read-back of offset at address 1: timeout", true},
        Row{"the offset's read-back lost, sent again", {1}, "--retries 1", {{6, Fault::Lost}}, 0,
            "write@1 read@1 write@1 read@1 write@1 read@1 read@1 write@1 read@1 write@1 read@1 write@1 read@1",
            "offset = -1: written and confirmed\n", "", true},
        Row{"refused at once", {1}, "", {{1, Fault::Refused}}, 1, "write@1",
            "range_max = 7000: not written\nscale = 0.5000: not written\noffset = -1: not written\n"
            "ad_gain = 2: not written\nda_max = 3500: not written\nda_min = 500: not written\n",
            "0 confirmed, 0 state unknown, 6 not written"},
        Row{"echoed, not taken", {1}, "", {{3, Fault::EchoOnly}}, 1, "write@1 read@1 write@1 read@1",
            "scale = 0.5000: sent, not confirmed (state unknown)\n",
            "restore stopped at scale: write scale at address 1: mismatch: wrote 0.5000, read back 1.0000", true},
        Row{"an echo from another address", {1}, "", {{1, Fault::FromOther}}, 1, "write@1",
            "range_max = 7000: sent, not confirmed (state unknown)\n", "wrong-address", true},
        Row{"through the all-sensors address", {3}, "--address 3 --write-address 250", {}, 0,
            "write@250 read@3 write@250 read@3 write@250 read@3 write@250 read@3 write@250 read@3 write@250 read@3",
            "da_min = 500: written and confirmed\n", "", true}),
    [](const auto& row) { return test::RowName(row.param.label); });

// What the sensor holds after a restore that stopped: the values before
// the stop, and the one whose echo was lost, but nothing after it.
TEST(Restore, LeavesTheSensorWithWhatWasConfirmedAndWhatWasTaken) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kParameterFile);
  }
  Line line({1}, {{5, Fault::Lost}});
  ASSERT_EQ(RunOn(line, "restore " + file.toStdString()).exitCode, 1);
  const sim::Sensor& sensor = line.sensors.sensor(0);
  EXPECT_EQ(sensor.parameter("range_max"), 7000);
  EXPECT_EQ(sensor.parameter("scale"), 5000);
  EXPECT_EQ(sensor.parameter("offset"), 65535);  // -1, taken though its echo was lost
  EXPECT_EQ(sensor.parameter("ad_gain"), sim::FactoryRegisterValue(*FindSettable("ad_gain")));
}

// --- scan: who answers where -------------------------------------------------

class ScanTest : public ::testing::TestWithParam<Row> {};

TEST_P(ScanTest, ListsOnlySensorsAtTheAddressesAsked) {
  const Row& row = GetParam();
  Line line(row.sensors, row.faults);
  ExpectOutcome(row, RunOn(line, row.commandLine));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanTest,
    ::testing::Values(
        Row{"the all-sensors address is who answers it", {7}, "scan --from 249 --to 250 --json", {}, 1,
            "read@249 read@250", "{\"sensors\":[],\"answered_250_as\":7}\n",
            "a sensor answers the all-sensors address 250 as 7"},
        Row{"the default range leaves 250 out", {}, "scan --timeout 1", {}, 1, "*", "",
            "no sensor answered at addresses 1 to 249"},
        // Something answered, though not as a sensor should: no sensor found.
        Row{"a garbled answer is something there", {3}, "scan --from 3 --to 3", {{1, Fault::Garbled}}, 1, "read@3",
            "3 ? (crc: ", "no sensor answered", true},
        Row{"a reply from another address is no sensor here", {5}, "scan --from 5 --to 5", {{1, Fault::FromOther}},
            1, "read@5", "", "no sensor answered at addresses 5 to 5"}),

    [](const auto& row) { return test::RowName(row.param.label); });

TEST(Scan, FindsExactlyTheSensorsOnTheLine) {
  Line line({1, 7}, {});
  const Outcome outcome = RunOn(line, "scan --from 1 --to 250 --timeout 5 --json");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(outcome.out)).object();
  ASSERT_EQ(o.value("sensors").toArray().size(), 2) << outcome.out;
  EXPECT_EQ(o.value("sensors").toArray()[0].toObject().value("address").toInt(), 1);
  EXPECT_EQ(o.value("sensors").toArray()[1].toObject().value("address").toInt(), 7);
  EXPECT_EQ(o.value("answered_250_as").toInt(), 1) << outcome.out;  // the first on the line takes 250
}

// Ctrl-C as the request to 3 goes out: that one is answered, no other is
// sent, and both sensors found are reported.
TEST(Scan, AnInterruptedScanReportsWhatItFound) {
  Line line({2, 3}, {{3, Fault::Interrupted}});
  const Outcome outcome = RunOn(line, "scan --from 1 --to 9 --json");
  EXPECT_EQ(Joined(outcome.frames), "read@1 read@2 read@3");
  EXPECT_NE(outcome.err.find("scan interrupted before address 4"), std::string::npos) << outcome.err;
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(outcome.out)).object();
  EXPECT_EQ(o.value("sensors").toArray().size(), 2) << outcome.out;
  EXPECT_TRUE(o.value("interrupted").toBool()) << outcome.out;
}

// --- monitor: each address in turn, each poll counted ------------------------

class MonitorTest : public ::testing::TestWithParam<Row> {};

TEST_P(MonitorTest, PollsEachAddressAndSumsUp) {
  const Row& row = GetParam();
  Line line(row.sensors, row.faults);
  ExpectOutcome(row, RunOn(line, row.commandLine));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MonitorTest,
    ::testing::Values(
        Row{"two sensors in turn", {1, 2}, "monitor -a 1 -a 2 -c 2 -i 50 -f csv", {}, 0, "read@1 read@2 read@1 read@2",
            "time,address,", "polls 4, replies 4, errors 0\n", true},
        Row{"a silent sensor is counted by its cause", {1}, "monitor -a 1 -a 2 -c 2 -i 50 -f csv", {}, 1,
            "read@1 read@2 read@1 read@2", ",2,,,,,,,,,timeout\n", "polls 4, replies 2, errors 2: timeout 2\n", true},
        Row{"each cause its own count", {1}, "monitor -c 3 -i 50 -f json", {{1, Fault::Garbled}, {2, Fault::Refused}},
            1, "read@1 read@1 read@1", R"("error":"exception","message":"exception 04)",
            "polls 3, replies 1, errors 2: crc 1, exception 1\n", true},
        Row{"an interrupt ends it with the summary", {1}, "monitor -c 100 -i 50 -f csv", {{2, Fault::Interrupted}}, 0,
            "read@1 read@1", "time,address,", "polls 2, replies 2, errors 0 (interrupted)\n", true}),
    [](const auto& row) { return test::RowName(row.param.label); });

// A reading's time is the local time with the zone's offset (looked up once
// a minute), naming the instant it was taken.
TEST(IsoNow, GivesTheLocalTimeWithTheZonesOffset) {
  const QByteArray zoneBefore = qgetenv("TZ");
  qputenv("TZ", "CST-8");  // a zone eight hours east, with no zone file needed
  const QDateTime before = QDateTime::currentDateTimeUtc();
  const std::string text = IsoNow();
  const QDateTime after = QDateTime::currentDateTimeUtc();
  if (zoneBefore.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", zoneBefore);
  }

  ASSERT_EQ(text.size(), std::string("2026-01-01T08:00:00.000+08:00").size()) << text;
  EXPECT_EQ(text.substr(text.size() - 6), "+08:00") << text;
  const QDateTime read = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
  ASSERT_TRUE(read.isValid()) << text;
  EXPECT_GE(read.toMSecsSinceEpoch(), before.toMSecsSinceEpoch()) << text;
  EXPECT_LE(read.toMSecsSinceEpoch(), after.toMSecsSinceEpoch()) << text;
}

}  // namespace
}  // namespace kv6240::cli

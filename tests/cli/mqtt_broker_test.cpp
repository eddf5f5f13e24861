// SPDX-License-Identifier: MIT
// kv6240ctl monitor --mqtt against a real broker: Debian's mosquitto,
// started by each test on its own loopback ports (tests/cli/mqtt_test_broker.h),
// and kv6240-sim with two sensors on one line. What the broker delivers is
// compared with what the monitor printed for the same polls.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/mqtt_publisher.h"
#include "tests/cli/json_schema_check.h"
#include "tests/cli/mqtt_fault_proxy.h"
#include "tests/cli/mqtt_test_broker.h"
#include "tests/support/sim_process.h"

namespace kv6240::cli::test {
namespace {

using kv6240::test::SimProcess;

// kv6240ctl's exit code when the broker could not be reached, or readings
// could not be delivered.
constexpr int kBrokerExit = 4;
// ... and when it refused us: a retry cannot mend that.
constexpr int kRefusedExit = 5;

// kv6240ctl running; its output is read as it comes, so that its pipes
// never fill and stall the polling.
class Monitor {
 public:
  // A program that did not start is not reported here. The wait loops below run only while the
  // process is Running, so they end at once and the test fails at its first wait.
  Monitor(const QStringList& args, const QProcessEnvironment& environment) {
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral(KV6240CTL_PATH), args);
    process_.waitForStarted(kMqttWaitMs);
  }
  // A failed ASSERT leaves the test body early, with the monitor still polling. It is killed and
  // waited for here, before the fixture takes down the simulator and the broker it uses.
  ~Monitor() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(kMqttWaitMs);
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Waits at most 10 ms for output, then takes whatever both pipes hold. No event loop runs while
  // a test waits, so these calls also let QProcess notice that the process has ended. Tests hand
  // this to subscriber.waitFor() so that the monitor's pipes are emptied during that wait too.
  void pump() {
    process_.waitForReadyRead(10);
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
  }

  // The lines of standard output so far.
  std::vector<std::string> lines() const {
    // The split is done anew from the whole output at each call. The empty piece after the last
    // newline is left out, so the size is the count of lines printed.
    std::vector<std::string> out;
    for (const QByteArray& line : out_.split('\n')) {
      if (!line.isEmpty()) out.push_back(line.toStdString());
    }
    return out;
  }
  std::string err() const { return err_.toStdString(); }

  // `count` is the total since the start, not the number of new lines: to wait for ten more, pass
  // lines().size() + 10. The size is compared once more after the loop, so lines read by the last
  // pump() still count when the process ended or the time ran out.
  bool waitForLines(std::size_t count) {
    QElapsedTimer clock;
    clock.start();
    while (lines().size() < count && process_.state() == QProcess::Running && clock.elapsed() < kMqttWaitMs) pump();
    return lines().size() >= count;
  }

  // Searches everything written since the start, so a text that came earlier satisfies it at once.
  // To wait for a second occurrence of the same text a test needs its own loop with a start
  // position, as CountsByCauseComeEveryStatsInterval has.
  bool waitForErr(const std::string& text) {
    QElapsedTimer clock;
    clock.start();
    while (err().find(text) == std::string::npos && process_.state() == QProcess::Running &&
           clock.elapsed() < kMqttWaitMs) {
      pump();
    }
    return err().find(text) != std::string::npos;
  }

  // Call this only while the process runs: processId() is 0 afterwards, and kill() with pid 0
  // signals the caller's whole process group, the test included.
  void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }

  // The exit code once it has ended by itself; -1 for a crash or a hang.
  int finish() {
    QElapsedTimer clock;
    clock.start();
    while (process_.state() != QProcess::NotRunning && clock.elapsed() < kMqttWaitMs) pump();
    // The loop ends as soon as the process has, so its last lines, the summary among them, may
    // still be unread.
    pump();
    out_ += process_.readAllStandardOutput();
    err_ += process_.readAllStandardError();
    // Qt reports death by a signal as CrashExit, which is why the SIGKILL test expects -1. A
    // SIGTERM that the monitor handles is a normal exit with a code of its own.
    if (process_.state() != QProcess::NotRunning || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }

 private:
  QProcess process_;
  // Both buffers only grow. A line therefore keeps its index in lines(), and a test can remember a
  // count now and ask for the line at that index later.
  QByteArray out_;
  QByteArray err_;
};

// Goes by the end of the topic, so it works for whatever prefix a test gives the monitor.
bool IsReading(const ReceivedMessage& m) { return m.topic.ends_with("/reading"); }

// The readings, each once in the order it first came: QoS 1 may repeat a
// reading after a reconnect.
std::vector<std::string> FirstArrivals(const std::vector<ReceivedMessage>& messages) {
  // Readings are told apart by their whole payload, which holds the sensor's address and the time.
  // Payloads A, B, A, C come out as A, B, C: the repeat is dropped and the order of first arrival
  // stays.
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const ReceivedMessage& m : messages) {
    if (IsReading(m) && seen.insert(m.payload).second) out.push_back(m.payload);
  }
  return out;
}

// Repeats count as well, so after a reconnect this can exceed the number of readings polled. The
// tests use it for lower bounds, or where nothing or one single reading is expected.
std::size_t ReadingCount(const std::vector<ReceivedMessage>& messages) {
  return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), IsReading));
}

// Compares the whole payload. It works with a line of the monitor's output because --format json
// prints the same text as is published.
bool Contains(const std::vector<ReceivedMessage>& messages, const std::string& payload) {
  return std::any_of(messages.begin(), messages.end(), [&](const ReceivedMessage& m) { return m.payload == payload; });
}

// Looks from the back, so the last message on the status topic decides: online, offline, online
// gives false, and readings after the status do not matter. With no status at all the answer is
// false, so it can be waited on from the start.
bool EndsOffline(const std::vector<ReceivedMessage>& messages, const std::string& statusTopic) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->topic == statusTopic) return it->payload == "offline";
  }
  return false;
}

// The number after `label` in the monitor's summary ("dropped 12").
long SummaryNumber(const std::string& err, const std::string& label) {
  // For "mqtt: delivered 6, dropped 2, not delivered 1" the label "dropped" gives 2 and "not
  // delivered" gives 1. The label "delivered" would also give 1, since the pattern wants the label
  // after the first "delivered"; RunEnd reads that first number with a pattern of its own. Without
  // a summary the result is -1, which no real count can be.
  const QRegularExpression pattern(QString::fromStdString("mqtt: delivered .*" + label + " (\\d+)"));
  const QRegularExpressionMatch match = pattern.match(QString::fromStdString(err));
  return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// Each test has its own directory, broker and simulated line, so retained messages and sensor
// settings do not pass from one test to the next. A test body starts its monitors and subscribers
// as local objects, which are gone before the fixture's members are.
class MqttMonitor : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use broker_ without
  // checking it. The simulator was already started when the fixture was constructed; this only
  // checks that it came up.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    broker_ = std::make_unique<TestBroker>(dir_.path());
    ASSERT_TRUE(broker_->running()) << broker_->error().toStdString();
    ASSERT_TRUE(sim_.ready()) << sim_.error().toStdString();
  }

  // A credentials file only its owner may read.
  QString credentials(const char* password = TestBroker::kPassword, const char* name = "line1.credentials") {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    QFile f(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot be used in a function that returns the path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("username=") + TestBroker::kUser + "\npassword=" + password + "\n");
    f.close();
    // Set outright, not left to the umask: the monitor refuses a credentials file that others may
    // read, as a Refusal row shows. Tests that want that refusal widen the permissions after this
    // call.
    EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    return path;
  }

  QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(broker_->port()); }
  QString tlsUrl() const { return QStringLiteral("mqtts://127.0.0.1:%1").arg(broker_->tlsPort()); }

  // monitor of both sensors on the simulated line, printing JSON.
  QStringList monitorArgs(const QStringList& extra) const {
    // Without --count in `extra` the monitor runs until it is signalled, and with --mqtt it prints
    // readings only if `extra` brings --format. A further --address in `extra` adds a sensor to
    // the two given here.
    return QStringList{QStringLiteral("--port"), sim_.path(),   QStringLiteral("monitor"),   QStringLiteral("--address"),
                       QStringLiteral("1"),      QStringLiteral("--address"), QStringLiteral("2"),
                       QStringLiteral("--interval"), QStringLiteral("50"), QStringLiteral("--timeout"),
                       QStringLiteral("3000")} +
           extra;
  }

  // An MQTT broker disconnects a client when another connects with the same id, so two subscribers
  // of one test need different roles. The process id keeps test programs running side by side
  // apart.
  std::string clientId(const char* role) const {
    return std::string(role) + "-" + std::to_string(QCoreApplication::applicationPid());
  }

  // Publishes a marker on `topic` as the sensor's user; what the monitor
  // sent before has come by the time the marker comes.
  void sendMarker(const QString& topic) {
    QString error;
    // At QoS 1 the tool waits for the broker's acknowledgement, so the marker is with the broker
    // when this returns. It is sent without -r and is therefore not retained: a subscriber that
    // comes later does not see it.
    EXPECT_TRUE(RunTool(QStringLiteral("mosquitto_pub"),
                        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(broker_->port()), QStringLiteral("-u"), TestBroker::kUser,
                         QStringLiteral("-P"), TestBroker::kPassword, QStringLiteral("-q"), QStringLiteral("1"),
                         QStringLiteral("-t"), topic, QStringLiteral("-m"), QStringLiteral("marker")},
                        error))
        << error.toStdString();
  }

  // Declared first and so destroyed last: the broker keeps its files in this directory and has to
  // be gone before the directory is removed.
  QTemporaryDir dir_;
  // Made in SetUp, not here, since it needs a directory already known to be valid. Tests stop,
  // kill and start this one object, and their subscribers and URLs go on using its ports.
  std::unique_ptr<TestBroker> broker_;
  // Sensors at addresses 1 and 2 and nowhere else. Tests that need polls to fail add address 3,
  // which times out.
  SimProcess sim_{{QStringLiteral("--seed"), QStringLiteral("7"), QStringLiteral("--address"), QStringLiteral("1"),
                   QStringLiteral("--address"), QStringLiteral("2")}};
};

// --- Delivery -----------------------------------------------------------------

// The transport, the protocol version and whether readings are retained.
struct DeliveryRow {
  // Becomes part of the test's name through the lambda at INSTANTIATE_TEST_SUITE_P, so gtest
  // allows only letters, digits and underscores in it, and no name twice. The same holds for the
  // names in the other rows.
  const char* name;
  bool tls;
  bool v311;
  bool retain;
};

// The fixture gives the broker and the line, WithParamInterface the row; the test body runs once
// for each row, each time with a new broker.
class Delivery : public MqttMonitor, public ::testing::WithParamInterface<DeliveryRow> {};

TEST_P(Delivery, EveryPollOfBothSensorsArrivesAsPrintedBetweenOnlineAndOffline) {
  const bool tls = GetParam().tls;
  // Subscribed before the monitor starts: readings that are not retained are not delivered to
  // someone who subscribes after they were published.
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  QStringList extra{QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--format"), QStringLiteral("json"),
                    QStringLiteral("--mqtt"), tls ? tlsUrl() : url(), QStringLiteral("--topic-prefix"),
                    QStringLiteral("line"), QStringLiteral("--mqtt-credentials"), credentials()};
  if (tls) extra << QStringLiteral("--mqtt-ca") << broker_->caFile();
  if (GetParam().v311) extra << QStringLiteral("--mqtt-version") << QStringLiteral("3.1.1");
  if (GetParam().retain) extra << QStringLiteral("--mqtt-retain");
  // A negative offset on sensor 2: the readings carry the real, signed value.
  QString error;
  // A separate run of kv6240ctl, over before the monitor opens the same line. The simulator keeps
  // the offset, and the check of `offset` below finds -20 at address 2 and still 0 at address 1.
  ASSERT_TRUE(RunTool(QStringLiteral(KV6240CTL_PATH),
                      {QStringLiteral("--port"), sim_.path(), QStringLiteral("--address"), QStringLiteral("2"),
                       QStringLiteral("write"), QStringLiteral("offset"), QStringLiteral("-20")},
                      error))
      << error.toStdString();
  Monitor monitor(monitorArgs(extra), QProcessEnvironment::systemEnvironment());
  // Because of --count the monitor ends by itself, so its output is complete before it is compared
  // with anything.
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  const std::vector<std::string> printed = monitor.lines();
  // Three rounds of two sensors.
  ASSERT_EQ(printed.size(), 6u) << monitor.err();
  EXPECT_NE(monitor.err().find("mqtt: delivered 6, dropped 0, not delivered 0, reconnects 0"), std::string::npos)
      << monitor.err();

  // The monitor has ended, but its messages may still be on their way from the broker to the
  // subscriber. The offline status is the last one published, so once it is here the copy taken
  // below is complete.
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return EndsOffline(m, "line/status"); }));
  const std::vector<ReceivedMessage> got = subscriber.messages();
  // This broker is new and holds no retained status, so the first message can only come from this
  // run: online has to go out before the first reading.
  EXPECT_EQ(got.front().topic, "line/status");
  EXPECT_EQ(got.front().payload, "online");
  EXPECT_EQ(got.back().topic, "line/status");
  EXPECT_EQ(got.back().payload, "offline");
  std::vector<ReceivedMessage> readings;
  // Takes the status messages out and keeps the order, so that readings[i] pairs with printed[i].
  std::copy_if(got.begin(), got.end(), std::back_inserter(readings), IsReading);
  ASSERT_EQ(readings.size(), printed.size());
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const ReceivedMessage& m = readings[i];
    const int address = i % 2 == 0 ? 1 : 2;  // each round polls 1, then 2
    EXPECT_EQ(m.topic, "line/" + std::to_string(address) + "/reading");
    // The whole text has to match, so whoever reads the topic and whoever reads the terminal see
    // the same reading down to the digit.
    EXPECT_EQ(m.payload, printed[i]);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
    EXPECT_EQ(o.value("version").toInt(), 1) << m.payload;
    EXPECT_EQ(o.value("address").toInt(), address) << m.payload;
    const QString time = o.value("time").toString();
    EXPECT_TRUE(QDateTime::fromString(time, Qt::ISODateWithMs).isValid()) << m.payload;
    // A time without a zone would parse as well and be taken as local time, so the zone is asked
    // for separately: a final Z or an offset such as +02:00.
    EXPECT_TRUE(time.endsWith(QLatin1Char('Z')) || time.contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d$"))))
        << m.payload;
    // The default of -1 makes a missing or non-numeric value fail; with toInt()'s usual 0 it would
    // pass as a reading of no smoke. The offset below uses -1 for the same reason, as 0 is what
    // sensor 1 must really show.
    EXPECT_GE(o.value("smoke").toInt(-1), 0) << m.payload;
    EXPECT_EQ(o.value("range_max").toInt(), 5000) << m.payload;
    EXPECT_DOUBLE_EQ(o.value("scale").toDouble(), 1.0) << m.payload;
    EXPECT_EQ(o.value("offset").toInt(-1), address == 2 ? -20 : 0) << m.payload;
    EXPECT_EQ(o.value("ad_gain").toInt(), 4) << m.payload;
    EXPECT_EQ(o.value("da_max").toInt(), 4095) << m.payload;
    EXPECT_EQ(o.value("da_min").toInt(), 400) << m.payload;
    EXPECT_FALSE(o.contains("error")) << m.payload;
  }

  // The status stays with the broker for whoever subscribes later.
  TestSubscriber late(broker_->port(), "line/status", clientId("late"));
  // Anything that reaches this subscriber was kept by the broker, as the monitor is long gone. The
  // retained flag confirms it: a broker sets it on what it delivers from its store at a
  // subscription.
  ASSERT_TRUE(late.waitFor([](const auto& m) { return !m.empty(); }));
  EXPECT_EQ(late.messages().front().payload, "offline");
  EXPECT_TRUE(late.messages().front().retained);
  // So does each sensor's last reading, when asked; the marker comes after
  // whatever is retained.
  TestSubscriber lateReadings(broker_->port(), "line/#", clientId("late-readings"));
  ASSERT_TRUE(lateReadings.waitSubscribed());
  sendMarker(QStringLiteral("line/marker"));
  // Without the marker, "no retained reading came" could not be told from "none has come yet".
  ASSERT_TRUE(lateReadings.waitFor([](const auto& m) { return !m.empty() && m.back().topic == "line/marker"; }));
  const std::vector<ReceivedMessage> kept = lateReadings.messages();
  // A broker keeps one retained message for each topic, so the six readings on two topics leave
  // two, the last of each sensor.
  const auto retainedReadings = std::count_if(kept.begin(), kept.end(), [](const ReceivedMessage& m) {
    return IsReading(m) && m.retained;
  });
  EXPECT_EQ(retainedReadings, GetParam().retain ? 2 : 0);
  // The last printed line is sensor 2's third poll. It must be the one kept, not an earlier one,
  // and must be absent when --mqtt-retain was not given.
  EXPECT_TRUE(Contains(kept, printed[printed.size() - 1]) == GetParam().retain);
  // The protocol the broker saw, and the fixed client id of the line.
  const std::string log = broker_->log().toStdString();
  // The id is kv6240-, the host's name and the port with its slash replaced, such as pts_4 for
  // /dev/pts/4. The search stops at "pts_" because the number differs from run to run.
  const std::size_t at = log.find("as kv6240-" + QSysInfo::machineHostName().toStdString() + "-pts_");
  ASSERT_NE(at, std::string::npos) << broker_->logTail();
  // mosquitto names 3.1.1 p2 and 5 p5.
  EXPECT_NE(log.substr(at, log.find('\n', at) - at).find(GetParam().v311 ? "(p2," : "(p5,"), std::string::npos)
      << broker_->logTail();
}

// Not each combination: TLS is run with the default protocol version and without retaining, and
// retaining is checked over 3.1.1 on a plain connection.
INSTANTIATE_TEST_SUITE_P(Cases, Delivery,
                         ::testing::Values(DeliveryRow{"plain", false, false, false},
                                           DeliveryRow{"tls", true, false, false},
                                           DeliveryRow{"mqtt_3_1_1_retained", false, true, true}),
                         [](const ::testing::TestParamInfo<DeliveryRow>& p) { return std::string(p.param.name); });

// Without --topic-prefix: from the unit (KV6240_LINE, its instance name)
// the line's name, else the host and the port; the client id likewise.
class DefaultNames : public MqttMonitor, public ::testing::WithParamInterface<bool> {};

TEST_P(DefaultNames, ComeFromTheUnitsInstanceOrTheHostAndPort) {
  const bool fromUnit = GetParam();
  // This filter covers both forms of the default prefix, so a monitor that chose the wrong one
  // still shows its topic in the failure message below.
  TestSubscriber subscriber(broker_->port(), "kv6240/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  // The credentials from the environment; no --format: nothing printed.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // No --mqtt-credentials is passed, so the broker lets the monitor in only if it takes the name
  // and password from these two variables.
  environment.insert(QStringLiteral("KV6240_MQTT_USERNAME"), TestBroker::kUser);
  environment.insert(QStringLiteral("KV6240_MQTT_PASSWORD"), TestBroker::kPassword);
  // Removed first, because the tests may themselves run where the variable is set, and the by_hand
  // case would then take its name from there.
  environment.remove(QStringLiteral("KV6240_LINE"));
  if (fromUnit) environment.insert(QStringLiteral("KV6240_LINE"), QStringLiteral("hall2-line7"));
  Monitor monitor({QStringLiteral("--port"), sim_.path(), QStringLiteral("monitor"), QStringLiteral("--address"),
                   QStringLiteral("2"), QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--mqtt"), url()},
                  environment);
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  EXPECT_TRUE(monitor.lines().empty());

  // The simulator's terminal is /dev/pts/N.
  const std::string host = QSysInfo::machineHostName().toStdString();
  // The last part of the path: /dev/pts/4 gives pts_4.
  const std::string tty = "pts_" + sim_.path().section(QLatin1Char('/'), -1).toStdString();
  const std::string prefix = fromUnit ? "kv6240/hall2-line7" : "kv6240/" + host + "/" + tty;
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return EndsOffline(m, prefix + "/status"); }))
      << (subscriber.messages().empty() ? std::string("nothing") : subscriber.messages().front().topic);
  const std::vector<ReceivedMessage> got = subscriber.messages();
  ASSERT_EQ(ReadingCount(got), 1u);
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const ReceivedMessage& m) { return m.topic == prefix + "/2/reading"; }));
  // The space at the end closes the id; without it pts_1 would also be found in a log that shows
  // pts_12.
  const std::string id = "as kv6240-" + host + "-" + (fromUnit ? std::string("hall2-line7") : tty) + " ";
  EXPECT_NE(broker_->log().toStdString().find(id), std::string::npos) << id << "\n" << broker_->logTail();
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultNames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "from_the_unit" : "by_hand"; });

// Killed, the monitor cannot say "offline" itself: the broker does, with
// the last will the monitor left at its connect, retained like the rest.
TEST_F(MqttMonitor, AMonitorThatDiesLeavesOfflineAsItsLastWill) {
  // Subscribed before the monitor starts, so the online status and then the will are seen live.
  // The second subscriber below checks that the will was also retained.
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  Monitor monitor(monitorArgs({QStringLiteral("--mqtt"), url(), QStringLiteral("--topic-prefix"), QStringLiteral("line"),
                               QStringLiteral("--mqtt-credentials"), credentials()}),
                  QProcessEnvironment::systemEnvironment());
  auto pump = [&] { monitor.pump(); };
  // Two readings show that the connection is up and the will is with the broker. The pump keeps
  // the monitor's output flowing during the wait.
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return ReadingCount(m) >= 2; }, pump)) << monitor.err();
  // Rules out an offline from before the kill, so that the one awaited below must be the will.
  ASSERT_FALSE(EndsOffline(subscriber.messages(), "line/status"));
  monitor.signal(SIGKILL);
  EXPECT_EQ(monitor.finish(), -1);
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return EndsOffline(m, "line/status"); })) << broker_->logTail();
  // The summary is written at an orderly end. Its absence shows that the monitor had no chance to
  // publish offline itself.
  EXPECT_EQ(monitor.err().find("mqtt: delivered"), std::string::npos) << monitor.err();

  TestSubscriber late(broker_->port(), "line/status", clientId("late"));
  ASSERT_TRUE(late.waitFor([](const auto& m) { return !m.empty(); }));
  EXPECT_EQ(late.messages().front().payload, "offline");
  EXPECT_TRUE(late.messages().front().retained);
}

// --- A silent sensor ----------------------------------------------------------------

// Address 3 has no sensor. It is polled in rounds 1, 2, 3, then 5, 9, 17
// and 33 (tests/cli/poll_pacer_test.cpp has the rule); the two that answer
// are polled in every round, and its status says why it is offline.
TEST_F(MqttMonitor, ASilentSensorIsPolledLessOftenAndTheOthersKeepTheirPace) {
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  // Not monitorArgs(), whose timeout of 3000 ms would make each poll of the silent address ten
  // times as long as here. Address 3 stands between the other two, so its timeouts fall inside a
  // round and not at its end.
  Monitor monitor({QStringLiteral("--port"), sim_.path(), QStringLiteral("monitor"), QStringLiteral("--address"),
                   QStringLiteral("1"), QStringLiteral("--address"), QStringLiteral("3"), QStringLiteral("--address"),
                   QStringLiteral("2"), QStringLiteral("--timeout"), QStringLiteral("300"), QStringLiteral("--interval"),
                   QStringLiteral("50"), QStringLiteral("--count"), QStringLiteral("40"), QStringLiteral("--format"),
                   QStringLiteral("json"), QStringLiteral("--mqtt"), url(), QStringLiteral("--topic-prefix"),
                   QStringLiteral("line"), QStringLiteral("--mqtt-credentials"), credentials()},
                  QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(monitor.finish(), 1) << monitor.err();  // a run of set length with failed polls
  // Counts the printed lines by address. A failed poll is printed too, with its address, so the
  // silent sensor can be counted in the same way.
  std::map<int, int> polls;
  for (const std::string& line : monitor.lines()) {
    ++polls[QJsonDocument::fromJson(QByteArray::fromStdString(line)).object().value("address").toInt()];
  }
  EXPECT_EQ(polls[1], 40);
  EXPECT_EQ(polls[2], 40);
  // Rounds 1, 2, 3, 5, 9, 17 and 33 are seven polls, and no other falls within the 40 rounds. A
  // change of the pacing rule or of --count changes this number.
  EXPECT_EQ(polls[3], 7);
  EXPECT_NE(monitor.err().find("address 3 did not answer 3 polls in a row; it is polled less often"), std::string::npos)
      << monitor.err();
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return EndsOffline(m, "line/status"); }));
  const std::vector<ReceivedMessage> got = subscriber.messages();
  // Both texts must be in one message on the sensor's own status topic. The second ends before the
  // number of milliseconds, so it does not depend on the timeout.
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const ReceivedMessage& m) {
    return m.topic == "line/3/status" && m.payload.find("\"reason\":\"timeout\"") != std::string::npos &&
           m.payload.find("\"message\":\"no reply within ") != std::string::npos;
  }));
}

// --- Store and forward ------------------------------------------------------------

// The monitor publishes to a local broker bridged to the central one. The
// central broker is killed mid-run, the local broker and the monitor are
// restarted while it is away, and when it is back every reading polled
// reaches its subscriber, in order per sensor (repeats only as QoS 1
// allows).
TEST_F(MqttMonitor, ABridgedLocalBrokerCarriesEveryReadingAcrossRestarts) {
  // Subscribed at the central broker, while the monitors below talk only to the local one:
  // whatever arrives here came over the bridge.
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("central-reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  // Its own folder within the test's directory keeps its files apart from the central broker's.
  BridgedBroker local(dir_.filePath(QStringLiteral("local")), *broker_);
  ASSERT_TRUE(local.running()) << local.error().toStdString();
  const QStringList args = monitorArgs({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"),
                                        QStringLiteral("mqtt://127.0.0.1:%1").arg(local.port()),
                                        QStringLiteral("--topic-prefix"), QStringLiteral("line")});
  // The readings of both monitors in the order they were polled; this is what the central
  // subscriber must end up with.
  std::vector<std::string> polled;
  {
    // The block ends the first monitor's life before the second starts, as both use the same
    // serial port and the same client id.
    Monitor first(args, QProcessEnvironment::systemEnvironment());
    auto pump = [&] { first.pump(); };
    // Six readings at the central broker show that the whole way works before anything is broken.
    ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return ReadingCount(m) >= 6; }, pump))
        << first.err() << local.logTail();
    // Paused first, it stops taking packets, so what the bridge has out stays unacknowledged when
    // the kill comes and has to be sent again.
    broker_->pause();
    broker_->kill();
    // At least twenty readings are now held by the local broker alone, which is then restarted
    // with them.
    ASSERT_TRUE(first.waitForLines(first.lines().size() + 20)) << first.err();
    local.stop();
    // Waited for before the restart, so that the monitor has noticed the loss and "connected
    // again" below really belongs to this restart.
    ASSERT_TRUE(first.waitForErr("mqtt: lost the broker")) << first.err();
    ASSERT_TRUE(local.start()) << local.error().toStdString();
    ASSERT_TRUE(first.waitForErr("mqtt: connected again")) << first.err();
    first.signal(SIGTERM);
    // Exit code 0 means that the local broker took everything; the central one is still down and
    // has no part in it.
    ASSERT_EQ(first.finish(), 0) << first.err();
    polled = first.lines();
  }
  Monitor second(args, QProcessEnvironment::systemEnvironment());
  // These readings are taken while the central broker is still away, so the local broker holds
  // polls from two monitors when it comes back.
  ASSERT_TRUE(second.waitForLines(10)) << second.err();
  ASSERT_TRUE(broker_->start()) << broker_->error().toStdString();
  // The count after the restart. If 12 lines are out by now, the wait is for 16 and the line taken
  // has index 15, a reading polled while the central broker was up. Its arrival shows that the
  // bridge is connected again.
  const std::size_t shown = second.lines().size();
  ASSERT_TRUE(second.waitForLines(shown + 4)) << second.err();
  const std::string late = second.lines()[shown + 3];
  auto pump = [&] { second.pump(); };
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return Contains(m, late); }, pump))
      << second.err() << local.logTail();
  second.signal(SIGTERM);
  ASSERT_EQ(second.finish(), 0) << second.err();
  for (const std::string& line : second.lines()) polled.push_back(line);
  // Compares distinct readings, so repeats cannot hide a missing one. Readings still queued may
  // arrive after `late`, hence a second wait.
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return FirstArrivals(m).size() >= polled.size(); }))
      << FirstArrivals(subscriber.messages()).size() << " of " << polled.size() << "\n" << local.logTail();

  // In order per sensor: each sensor's readings as they first came are its
  // polls in the order they were taken.
  for (const int address : {1, 2}) {
    // Filters readings by address. Order is asked for within one sensor; how the two sensors'
    // readings interleave after the restarts is left open.
    auto of = [&](const std::vector<std::string>& lines) {
      std::vector<std::string> out;
      for (const std::string& l : lines) {
        if (QJsonDocument::fromJson(QByteArray::fromStdString(l)).object().value("address").toInt() == address) {
          out.push_back(l);
        }
      }
      return out;
    };
    EXPECT_EQ(of(FirstArrivals(subscriber.messages())), of(polled)) << "sensor " << address;
  }
}

// --- The data contract ------------------------------------------------------------

// Every kind of message a run publishes, checked against its schema in
// docs/schemas, and Home Assistant's discovery configurations against the
// keys its MQTT sensor documents, republished when Home Assistant says it
// is online. Address 3 has no sensor: its status says why, and its polls
// are failed readings.
TEST_F(MqttMonitor, EveryMessageMatchesTheContract) {
  // Subscribed to everything, since the discovery configurations lie under homeassistant/ and not
  // under the prefix.
  TestSubscriber subscriber(broker_->port(), "#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  Monitor monitor({QStringLiteral("--port"), sim_.path(), QStringLiteral("monitor"), QStringLiteral("--address"),
                   QStringLiteral("1"), QStringLiteral("--address"), QStringLiteral("2"), QStringLiteral("--address"),
                   QStringLiteral("3"), QStringLiteral("--timeout"), QStringLiteral("100"), QStringLiteral("--interval"),
                   QStringLiteral("50"), QStringLiteral("--stats-interval"), QStringLiteral("1"),
                   QStringLiteral("--mqtt"), url(), QStringLiteral("--topic-prefix"), QStringLiteral("line"),
                   QStringLiteral("--mqtt-credentials"), credentials(), QStringLiteral("--ha-discovery")},
                  QProcessEnvironment::systemEnvironment());
  auto pump = [&] { monitor.pump(); };
  // Counts messages by the end of their topic, repeats included, which is how a second round of
  // configurations is noticed.
  auto count = [](const std::vector<ReceivedMessage>& m, const std::string& end) {
    return std::count_if(m.begin(), m.end(), [&](const ReceivedMessage& r) { return r.topic.ends_with(end); });
  };
  constexpr int kEntities = 3 * 8;  // three sensors, eight readings each
  // Three sensors with eight readings make 24 configurations. The first set has to be complete
  // before the status message is sent, or the second could not be told from it.
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return count(m, "/config") == kEntities && count(m, "/stats") > 0; },
                                 pump))
      << monitor.err();
  sendMarker(QStringLiteral("homeassistant/status"));  // not "online": nothing follows
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return !m.empty() && m.back().topic == "homeassistant/status"; }));
  QString error;
  // Home Assistant announces itself this way when it starts. The topic is the same as the marker's
  // above; only the payload differs.
  ASSERT_TRUE(RunTool(QStringLiteral("mosquitto_pub"),
                      {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(broker_->port()), QStringLiteral("-u"), TestBroker::kUser, QStringLiteral("-P"),
                       TestBroker::kPassword, QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                       QStringLiteral("homeassistant/status"), QStringLiteral("-m"), QStringLiteral("online")},
                      error))
      << error.toStdString();
  // The subscriber's count runs on from the first 24, so one full republication makes 48.
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return count(m, "/config") == 2 * kEntities; }, pump))
      << monitor.err();
  // Stopping also makes the sensors' statuses go offline, which the check of what is retained
  // further down relies on.
  monitor.signal(SIGTERM);
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return EndsOffline(m, "line/status"); }));

  const QString schemas = QStringLiteral(KV6240_SOURCE_DIR "/docs/schemas/");
  const QJsonObject reading = LoadSchema(schemas + QStringLiteral("reading.schema.json"));
  const QJsonObject sensorStatus = LoadSchema(schemas + QStringLiteral("sensor-status.schema.json"));
  const QJsonObject info = LoadSchema(schemas + QStringLiteral("info.schema.json"));
  const QJsonObject stats = LoadSchema(schemas + QStringLiteral("stats.schema.json"));
  // LoadSchema() gives an empty object for a file it cannot read, and an empty schema accepts
  // anything: without this line a renamed file would turn the checks below into ones that always
  // pass.
  ASSERT_FALSE(reading.isEmpty() || sensorStatus.isEmpty() || info.isEmpty() || stats.isEmpty());

  // Home Assistant's MQTT sensor: the keys it documents, and the values it
  // takes where it names them.
  const std::set<QString> haKeys{"availability", "availability_mode", "device", "entity_category", "name", "origin",
                                 "state_class", "state_topic", "suggested_display_precision", "unique_id",
                                 "unit_of_measurement", "value_template", "device_class", "expire_after", "icon",
                                 "qos", "enabled_by_default", "force_update", "json_attributes_topic"};
  const std::set<QString> haDeviceKeys{"identifiers", "name", "model", "manufacturer", "sw_version", "hw_version",
                                       "serial_number", "suggested_area", "via_device", "configuration_url"};
  const std::set<QString> haAvailabilityKeys{"topic", "payload_available", "payload_not_available", "value_template"};
  const std::set<QString> haOriginKeys{"name", "sw_version", "support_url"};
  // Returns the first key that is not allowed, or an empty string. Compared with "" below, a
  // failure then prints the offending key itself.
  auto keysWithin = [](const QJsonObject& o, const std::set<QString>& allowed) {
    for (const QString& k : o.keys()) {
      if (allowed.count(k) == 0) return k.toStdString();
    }
    return std::string();
  };

  // Filled over the whole first pass and used in the second, because a configuration may be
  // published before the topic it points at.
  std::set<std::string> topics;
  std::set<std::string> uniqueIds;
  // Counts the messages of each kind. The schema checks run only for messages that came, so a kind
  // never published would otherwise go unnoticed.
  std::map<std::string, int> kinds;
  for (const ReceivedMessage& m : subscriber.messages()) {
    topics.insert(m.topic);
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
    const std::string what = m.topic + " " + m.payload;
    if (m.topic.ends_with("/reading")) {
      EXPECT_EQ(SchemaProblem(o, reading), "") << what;
      // A failed poll goes out on the same topic as a good one and is told apart by its "error"
      // member; one schema covers both.
      ++kinds[o.contains("error") ? "failed reading" : "reading"];
    } else if (m.topic.starts_with("line/") && m.topic.ends_with("/status") && m.topic != "line/status") {
      EXPECT_EQ(SchemaProblem(o, sensorStatus), "") << what;
      ++kinds["sensor " + o.value("state").toString().toStdString()];
    } else if (m.topic == "line/info") {
      EXPECT_EQ(SchemaProblem(o, info), "") << what;
      // In the order in which the addresses stood on the command line.
      EXPECT_EQ(o.value("addresses").toArray(), QJsonArray({1, 2, 3})) << what;
      // The eight readings here are the same eight that kEntities multiplies by three; a new
      // reading changes both numbers.
      EXPECT_EQ(o.value("readings").toArray().size(), 8) << what;
      ++kinds["info"];
    } else if (m.topic == "line/stats") {
      EXPECT_EQ(SchemaProblem(o, stats), "") << what;
      ++kinds["stats"];
    } else if (m.topic.ends_with("/config")) {
      ++kinds["discovery"];
      EXPECT_TRUE(m.topic.starts_with("homeassistant/sensor/")) << what;
      EXPECT_EQ(keysWithin(o, haKeys), "") << what;
      EXPECT_EQ(keysWithin(o.value("device").toObject(), haDeviceKeys), "") << what;
      EXPECT_EQ(keysWithin(o.value("origin").toObject(), haOriginKeys), "") << what;
      EXPECT_FALSE(o.value("device").toObject().value("identifiers").toArray().isEmpty()) << what;
      EXPECT_EQ(o.value("state_class").toString(), "measurement") << what;
      EXPECT_EQ(o.value("availability_mode").toString(), "all") << what;
      // The key may be left out, in which case the default stands in for it and passes. If it is
      // there, it has to say "diagnostic".
      const QString category = o.value("entity_category").toString(QStringLiteral("diagnostic"));
      EXPECT_EQ(category, "diagnostic") << what;
      for (const QJsonValue& a : o.value("availability").toArray()) {
        EXPECT_EQ(keysWithin(a.toObject(), haAvailabilityKeys), "") << what;
      }
      // A set, so the republished configurations add nothing as long as their ids have not
      // changed.
      uniqueIds.insert(o.value("unique_id").toString().toStdString());
    }
  }
  // 48 configurations but 24 ids: each entity has its own, and it is the same in both
  // publications. Home Assistant recognises an entity by it.
  EXPECT_EQ(uniqueIds.size(), static_cast<std::size_t>(kEntities));
  // Asking the map for a kind that never came inserts it with 0, and the check fails with the
  // kind's name.
  for (const char* kind : {"reading", "failed reading", "sensor online", "sensor offline", "info", "stats", "discovery"}) {
    EXPECT_GT(kinds[kind], 0) << kind;
  }
  // What the configurations point at is published.
  for (const ReceivedMessage& m : subscriber.messages()) {
    if (!m.topic.ends_with("/config")) continue;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
    // A state topic on which nothing was published would leave the entity without a value for
    // good, though its configuration looks right.
    EXPECT_EQ(topics.count(o.value("state_topic").toString().toStdString()), 1u) << m.payload;
    for (const QJsonValue& a : o.value("availability").toArray()) {
      EXPECT_EQ(topics.count(a.toObject().value("topic").toString().toStdString()), 1u) << m.payload;
    }
    if (m.topic.find("/smoke/") != std::string::npos) {
      EXPECT_EQ(o.value("unit_of_measurement").toString(), "ppm") << m.payload;
    }
  }
  // Whoever comes later finds them with the broker: the configurations,
  // each sensor's status (stopped now), the info and the last counts.
  TestSubscriber late(broker_->port(), "#", clientId("late"));
  // The first 24 configurations were replaced by the republished ones on the same topics, and the
  // stats by the last ones, so this subscriber gets 24 and 1 and not all that were ever sent.
  ASSERT_TRUE(late.waitFor([&](const auto& m) { return count(m, "/config") == kEntities && count(m, "/stats") == 1; }));
  sendMarker(QStringLiteral("line/marker"));
  ASSERT_TRUE(late.waitFor([](const auto& m) { return !m.empty() && m.back().topic == "line/marker"; }));
  std::set<std::string> retained;
  // The marker has no retained flag and stays out; what is left is what the broker holds for
  // newcomers.
  for (const ReceivedMessage& m : late.messages()) {
    if (m.retained) retained.insert(m.topic);
  }
  // A sample of each kind: the line's topics, a sensor that answers and one that does not, and one
  // discovery topic in full, which fixes the form of its node name.
  for (const char* topic : {"line/status", "line/info", "line/stats", "line/1/status", "line/3/status",
                            "homeassistant/sensor/kv6240_line_2/da_min/config"}) {
    EXPECT_EQ(retained.count(topic), 1u) << topic;
  }
  EXPECT_EQ(retained.count("line/1/reading"), 0u);  // without --mqtt-retain
}

// --- The broker away ----------------------------------------------------------

TEST_F(MqttMonitor, ABrokerRestartLosesNoReadingAndKeepsTheirOrder) {
  // This subscriber stays for the whole test, over the broker's restart, so what it received can
  // be compared with the entire output.
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  Monitor monitor(monitorArgs({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"), url(),
                               QStringLiteral("--topic-prefix"), QStringLiteral("line"),
                               QStringLiteral("--mqtt-credentials"), credentials()}),
                  QProcessEnvironment::systemEnvironment());
  auto pump = [&] { monitor.pump(); };
  // Some readings are through before the broker goes, so the test covers those delivered before,
  // held during and polled after the outage.
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return ReadingCount(m) >= 6; }, pump)) << monitor.err();

  broker_->stop();
  // The line is polled on while the broker is away.
  ASSERT_TRUE(monitor.waitForLines(monitor.lines().size() + 30)) << monitor.err();
  ASSERT_TRUE(broker_->start()) << broker_->error().toStdString();
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected again")) << monitor.err();
  // The fourth line after the reconnect is waited for at the subscriber: with 40 lines out, the
  // wait is for 44 and the line is index 43. It shows that the readings flow again, and not just
  // that the connection stands.
  const std::size_t reconnected = monitor.lines().size();
  ASSERT_TRUE(monitor.waitForLines(reconnected + 4)) << monitor.err();
  const std::string afterReconnect = monitor.lines()[reconnected + 3];
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return Contains(m, afterReconnect); }, pump))
      << monitor.err() << broker_->logTail();

  // As a service manager stops it.
  monitor.signal(SIGTERM);
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return EndsOffline(m, "line/status"); }));
  // One list against the other, over both sensors: nothing is missing, nothing is extra, and the
  // order is that of the polls. Only repeats are forgiven, by FirstArrivals().
  EXPECT_EQ(FirstArrivals(subscriber.messages()), monitor.lines());
  EXPECT_NE(monitor.err().find("dropped 0, not delivered 0, reconnects 1"), std::string::npos) << monitor.err();
  // The summary tells a run that was stopped from one that reached its --count.
  EXPECT_NE(monitor.err().find("(interrupted)"), std::string::npos) << monitor.err();
}

// Killed, the broker saves nothing and its connections end without a word,
// over TLS mid-record. The monitor reconnects once it is back and delivers
// what it polled meanwhile.
class KilledBroker : public MqttMonitor, public ::testing::WithParamInterface<bool> {};

// The parameter chooses TLS. What was delivered before and during the outage is judged by the
// monitor's summary, since no subscriber is there to see it.
TEST_P(KilledBroker, IsReconnectedAndEveryReadingHeldIsDelivered) {
  const bool tls = GetParam();
  QStringList extra{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"), tls ? tlsUrl() : url(),
                    QStringLiteral("--topic-prefix"), QStringLiteral("line"), QStringLiteral("--mqtt-credentials"),
                    credentials()};
  if (tls) extra << QStringLiteral("--mqtt-ca") << broker_->caFile();
  Monitor monitor(monitorArgs(extra), QProcessEnvironment::systemEnvironment());
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected to")) << monitor.err();
  // Readings are on their way when the broker dies, and not only the connection.
  ASSERT_TRUE(monitor.waitForLines(6)) << monitor.err();
  broker_->kill();
  ASSERT_TRUE(monitor.waitForErr("mqtt: lost the broker")) << monitor.err();
  // Polled on while the broker is away, and through failed reconnects.
  ASSERT_TRUE(monitor.waitForLines(monitor.lines().size() + 40)) << monitor.err();
  ASSERT_TRUE(broker_->start()) << broker_->error().toStdString();
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected again")) << monitor.err() << broker_->logTail();

  // Made only now: the killed broker saved nothing, a subscription included.
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  auto pump = [&] { monitor.pump(); };
  const std::size_t subscribed = monitor.lines().size();
  ASSERT_TRUE(monitor.waitForLines(subscribed + 4)) << monitor.err();
  // A line polled after the subscription was in place, the fourth after `subscribed`. One polled
  // earlier might have gone out before there was anyone to receive it.
  const std::string afterSubscribe = monitor.lines()[subscribed + 3];
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return Contains(m, afterSubscribe); }, pump))
      << monitor.err() << broker_->logTail();
  monitor.signal(SIGTERM);
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  // "dropped 0" and "not delivered 0" together mean that each reading polled was acknowledged in
  // the end. Reconnects are 1 although attempts failed while the broker was away.
  EXPECT_NE(monitor.err().find("dropped 0, not delivered 0, reconnects 1"), std::string::npos) << monitor.err();
}

INSTANTIATE_TEST_SUITE_P(Transports, KilledBroker, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "tls" : "plain"; });

// The network between the monitor and the broker fails as plant networks
// do (tests/cli/mqtt_fault_proxy.h): connections dropped, reset, stalled,
// or cut mid-handshake while the broker restarts. The broker itself keeps
// running, so every reading printed reaches the subscriber, in order.
enum class NetworkFault : std::uint8_t { Drop, Reset, Stall, CutHandshakes };

struct NetworkFaultRow {
  // The test's name, then the transport, then what the proxy does to the connection once readings
  // flow.
  const char* name;
  bool tls;
  NetworkFault fault;
};

class NetworkFaults : public MqttMonitor, public ::testing::WithParamInterface<NetworkFaultRow> {};

TEST_P(NetworkFaults, AreRecoveredFromAndEveryReadingArrivesInOrder) {
  const NetworkFaultRow& row = GetParam();
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  // The monitor goes through the proxy while the subscriber is connected to the broker itself, so
  // a fault hits only the monitor and the subscriber misses nothing.
  FaultProxy proxy(row.tls ? broker_->tlsPort() : broker_->port());
  // Port 0 would mean that the proxy is not listening.
  ASSERT_NE(proxy.port(), 0);
  QStringList extra{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"),
                    QStringLiteral("%1://127.0.0.1:%2").arg(row.tls ? "mqtts" : "mqtt").arg(proxy.port()),
                    QStringLiteral("--topic-prefix"), QStringLiteral("line"), QStringLiteral("--mqtt-credentials"),
                    credentials()};
  if (row.tls) extra << QStringLiteral("--mqtt-ca") << broker_->caFile();
  // A stalled connection is found dead when the broker acknowledges
  // nothing for a while; the test shortens that while.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (row.fault == NetworkFault::Stall) {
    // This is the 1 s that the message about the lost broker has to name below; change the two
    // together.
    environment.insert(QStringLiteral("KV6240CTL_TEST_MQTT_ANSWER_WAIT_MS"), QStringLiteral("1000"));
  }
  Monitor monitor(monitorArgs(extra), environment);
  auto pump = [&] { monitor.pump(); };
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected to")) << monitor.err();
  // The fault comes once the connection is established and in use. A first connect that fails is
  // another case, which the Refusal tests have.
  ASSERT_TRUE(monitor.waitForLines(6)) << monitor.err();
  switch (row.fault) {
    case NetworkFault::Drop: proxy.apply(FaultProxy::Fault::Drop); break;
    case NetworkFault::Reset: proxy.apply(FaultProxy::Fault::Reset); break;
    case NetworkFault::Stall: proxy.apply(FaultProxy::Fault::Stall); break;
    case NetworkFault::CutHandshakes:
      // Set before the reset, because the monitor tries again after it and its first two attempts
      // are the ones to be cut.
      proxy.cutNext(2);
      proxy.apply(FaultProxy::Fault::Reset);
      break;
  }
  ASSERT_TRUE(monitor.waitForErr("mqtt: lost the broker")) << monitor.err();
  if (row.fault == NetworkFault::Stall) {
    // Shows that the stall was noticed by the missing acknowledgement, and not because something
    // closed the connection.
    EXPECT_NE(monitor.err().find("it acknowledged nothing within 1 s"), std::string::npos) << monitor.err();
  }
  if (row.fault == NetworkFault::CutHandshakes) {
    // Makes sure both handshakes really were cut, so the reconnect below is the third attempt and
    // not one that slipped through.
    ASSERT_TRUE(proxy.waitCut(2)) << monitor.err();
  }
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected again")) << monitor.err() << broker_->logTail();
  const std::size_t reconnected = monitor.lines().size();
  ASSERT_TRUE(monitor.waitForLines(reconnected + 4)) << monitor.err();
  const std::string afterReconnect = monitor.lines()[reconnected + 3];
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return Contains(m, afterReconnect); }, pump))
      << monitor.err() << broker_->logTail();
  monitor.signal(SIGTERM);
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return EndsOffline(m, "line/status"); }));
  // As the broker kept running, the subscriber saw the whole run, and the two lists must be the
  // same but for repeats.
  EXPECT_EQ(FirstArrivals(subscriber.messages()), monitor.lines());
  // Reconnects count connections that came back, not attempts: with two handshakes cut the number
  // is still 1.
  EXPECT_NE(monitor.err().find("dropped 0, not delivered 0, reconnects 1"), std::string::npos) << monitor.err();
}

// Each of the four faults over a plain connection and over TLS.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkFaults,
    ::testing::Values(NetworkFaultRow{"drop_plain", false, NetworkFault::Drop},
                      NetworkFaultRow{"drop_tls", true, NetworkFault::Drop},
                      NetworkFaultRow{"reset_plain", false, NetworkFault::Reset},
                      NetworkFaultRow{"reset_tls", true, NetworkFault::Reset},
                      NetworkFaultRow{"stall_plain", false, NetworkFault::Stall},
                      NetworkFaultRow{"stall_tls", true, NetworkFault::Stall},
                      NetworkFaultRow{"cut_handshakes_plain", false, NetworkFault::CutHandshakes},
                      NetworkFaultRow{"cut_handshakes_tls", true, NetworkFault::CutHandshakes}),
    [](const ::testing::TestParamInfo<NetworkFaultRow>& p) { return std::string(p.param.name); });

// --- The end of a run -----------------------------------------------------------

// How a run ends (--count, or SIGTERM as systemctl stop sends it) and where
// the broker is then: up, away and back while the monitor drains, or away
// for good. A sensor that never answers makes polls fail before the end.
enum class BrokerAtEnd : std::uint8_t { Up, BackDuringDrain, Away };

struct EndRow {
  const char* name;
  // True for a run that ends by --count, false for one stopped by SIGTERM.
  bool byCount;
  BrokerAtEnd broker;
  bool silentSensor;
  int exitCode;
};

class RunEnd : public MqttMonitor, public ::testing::WithParamInterface<EndRow> {};

// The broker goes away, if it does, while the line is being polled, so that readings are held when
// the polling ends. What the exit code has to say then depends on whether they got through and,
// for a run by count, on failed polls.
TEST_P(RunEnd, DrainsWhatIsHeldAndExitsAsTheStopDeserves) {
  const EndRow& row = GetParam();
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  // The drain timeout, in seconds, fits the case: 1 where the broker never returns, so the test
  // need not wait long for the monitor to give up, and 60 elsewhere, so that the monitor does not
  // give up before the broker is back.
  QStringList args{QStringLiteral("--port"), sim_.path(), QStringLiteral("monitor"), QStringLiteral("--address"),
                   QStringLiteral("1"), QStringLiteral("--address"), QStringLiteral("2"), QStringLiteral("--interval"),
                   QStringLiteral("50"), QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"),
                   url(), QStringLiteral("--topic-prefix"), QStringLiteral("line"),
                   QStringLiteral("--mqtt-credentials"), credentials(), QStringLiteral("--mqtt-drain-timeout"),
                   QString::fromLatin1(row.broker == BrokerAtEnd::Away ? "1" : "60")};
  // Address 3 has no sensor: its polls time out.
  if (row.silentSensor) {
    args << QStringLiteral("--address") << QStringLiteral("3") << QStringLiteral("--timeout") << QStringLiteral("100");
  }
  // 60 rounds of two sensors are 120 lines, and the broker is stopped after the first few, so many
  // readings are still to come when it goes.
  if (row.byCount) args << QStringLiteral("--count") << QStringLiteral("60");
  Monitor monitor(args, QProcessEnvironment::systemEnvironment());
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected to")) << monitor.err();
  ASSERT_TRUE(monitor.waitForLines(4)) << monitor.err();
  if (row.broker != BrokerAtEnd::Up) broker_->stop();
  // Ten more lines, printed with the broker away where the row says so, make certain that
  // something is held when the signal comes.
  if (!row.byCount) {
    ASSERT_TRUE(monitor.waitForLines(monitor.lines().size() + 10)) << monitor.err();
    monitor.signal(SIGTERM);
  }
  // The polling is over; what is held waits for the broker.
  ASSERT_TRUE(monitor.waitForErr("monitor: polls")) << monitor.err();
  // Started only after the monitor's summary of its polls, which it writes before it drains: the
  // broker's return therefore falls into the drain.
  if (row.broker == BrokerAtEnd::BackDuringDrain) {
    ASSERT_TRUE(broker_->start()) << broker_->error().toStdString();
  }
  ASSERT_EQ(monitor.finish(), row.exitCode) << monitor.err();

  const std::size_t printed = monitor.lines().size();
  // Holds for each row, also where the broker stays away: a reading left over at the end is "not
  // delivered", while "dropped" is kept for the queue's bound.
  EXPECT_NE(monitor.err().find("dropped 0,"), std::string::npos) << monitor.err();
  if (row.broker == BrokerAtEnd::Away) {
    // SummaryNumber() cannot read this one, as its pattern looks for the label after the first
    // "delivered".
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("mqtt: delivered (\\d+)")).match(QString::fromStdString(monitor.err()));
    const long delivered = match.hasMatch() ? match.captured(1).toLong() : -1;
    const long undelivered = SummaryNumber(monitor.err(), "not delivered");
    EXPECT_GT(undelivered, 0) << monitor.err();
    // Nothing may vanish from the account: if 14 readings were printed and 5 delivered, 9 must be
    // reported as not delivered.
    EXPECT_EQ(delivered + undelivered, static_cast<long>(printed)) << monitor.err();
    // The checks below need a running broker.
    return;
  }
  EXPECT_NE(monitor.err().find("not delivered 0,"), std::string::npos) << monitor.err();
  // The subscriber comes back on its own after the broker's restart.
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return FirstArrivals(m).size() >= printed; }))
      << monitor.err() << broker_->logTail();
  EXPECT_EQ(FirstArrivals(subscriber.messages()), monitor.lines());
}

// Failed polls alone make a run by count end with 1 and leave a stop at 0. A stop with the broker
// gone ends with kBrokerExit, because readings were left over.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunEnd,
    ::testing::Values(
        // A run of a set length reports failed polls, a stop does not.
        EndRow{"count_with_failed_polls", true, BrokerAtEnd::Up, true, 1},
        EndRow{"stop_with_failed_polls", false, BrokerAtEnd::Up, true, 0},
        EndRow{"count_ends_while_the_broker_is_away", true, BrokerAtEnd::BackDuringDrain, false, 0},
        EndRow{"stop_while_the_broker_is_away", false, BrokerAtEnd::BackDuringDrain, false, 0},
        EndRow{"stop_with_the_broker_gone", false, BrokerAtEnd::Away, false, kBrokerExit}),
    [](const ::testing::TestParamInfo<EndRow>& p) { return std::string(p.param.name); });

TEST_F(MqttMonitor, BeyondTheBoundTheOldestReadingsAreDroppedAndCounted) {
  // The number of readings the monitor may hold, for both sensors together. The amounts below are
  // derived from it.
  constexpr std::size_t kBound = 30;
  TestSubscriber subscriber(broker_->port(), "line/#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  Monitor monitor(monitorArgs({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"), url(),
                               QStringLiteral("--topic-prefix"), QStringLiteral("line"),
                               QStringLiteral("--mqtt-credentials"), credentials(), QStringLiteral("--mqtt-queue"),
                               QString::number(kBound)}),
                  QProcessEnvironment::systemEnvironment());
  auto pump = [&] { monitor.pump(); };
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return ReadingCount(m) >= 4; }, pump)) << monitor.err();

  broker_->stop();
  // Four times the bound, 120 lines, are polled with no broker to take them. With room for 30,
  // most of these must be dropped whatever the connection still had out.
  ASSERT_TRUE(monitor.waitForLines(monitor.lines().size() + 4 * kBound)) << monitor.err();
  ASSERT_TRUE(broker_->start()) << broker_->error().toStdString();
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected again")) << monitor.err();
  // Taken after the reconnect was reported, so this count includes each line printed before it;
  // the check against kBound below depends on that.
  const std::size_t reconnected = monitor.lines().size();
  ASSERT_TRUE(monitor.waitForLines(reconnected + 4)) << monitor.err();
  const std::string afterReconnect = monitor.lines()[reconnected + 3];
  ASSERT_TRUE(subscriber.waitFor([&](const auto& m) { return Contains(m, afterReconnect); }, pump))
      << monitor.err() << broker_->logTail();
  monitor.signal(SIGINT);
  // Readings were lost: the broker's exit code.
  ASSERT_EQ(monitor.finish(), kBrokerExit) << monitor.err();

  const std::vector<std::string> printed = monitor.lines();
  const std::vector<ReceivedMessage> got = subscriber.messages();
  const std::vector<std::string> arrived = FirstArrivals(got);
  const std::set<std::string> arrivedSet(arrived.begin(), arrived.end());
  // Indexes into `printed` of the readings that never arrived; `kept` has the others in the order
  // they were printed.
  std::vector<std::size_t> missing;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < printed.size(); ++i) {
    if (arrivedSet.count(printed[i]) == 0) {
      missing.push_back(i);
    } else {
      kept.push_back(printed[i]);
    }
  }
  const long dropped = SummaryNumber(monitor.err(), "dropped");
  ASSERT_GT(dropped, 0) << monitor.err();
  // The monitor's own count must agree with what is missing at the subscriber.
  EXPECT_EQ(static_cast<long>(missing.size()), dropped) << monitor.err();
  // Also checks the order: the arrivals are exactly the printed lines without the missing ones, in
  // the same sequence.
  EXPECT_EQ(arrived, kept);
  EXPECT_NE(monitor.err().find("not delivered 0"), std::string::npos) << monitor.err();

  // The oldest went: one run of readings taken while the broker was away,
  // then the last kBound before the reconnect, which were kept.
  ASSERT_FALSE(missing.empty());
  // True only if the indexes have no gap: 10 to 99 gives 99 - 10 + 1 = 90, the number missing. One
  // reading in between that got through would make the left side larger.
  EXPECT_EQ(missing.back() - missing.front() + 1, missing.size());
  // After the last one dropped, at least kBound readings were printed before the reconnect. With
  // index 99 the last to go, `reconnected` must be 130 or more, so the 30 held were the newest.
  EXPECT_GE(reconnected, missing.back() + 1 + kBound);
  // Older readings that came after the reconnect are only those the
  // connection held unacknowledged when the broker went, sent again.
  const auto online = std::find_if(got.rbegin(), got.rend(), [](const ReceivedMessage& m) {
    return m.topic == "line/status" && m.payload == "online";
  });
  // The readings printed before the first one dropped. Those that arrive after the reconnect were
  // already handed to the connection, which holds at most kInFlight of them unacknowledged.
  const std::set<std::string> early(printed.begin(), printed.begin() + static_cast<std::ptrdiff_t>(missing.front()));
  const auto resent = std::count_if(got.rbegin(), online, [&](const ReceivedMessage& m) { return early.count(m.payload) != 0; });
  EXPECT_LE(static_cast<std::size_t>(resent), MqttPublisher::kInFlight);
}

// A broker that hangs takes no more packets: what the monitor hands over
// then stays unacknowledged until the broker is killed and comes back.
// Those readings go out again first, then the newer ones that waited, as
// the broker's log of the packets it got shows by their message ids. (With
// fewer out than the connection's window, a newer reading handed over at
// the connect would overtake them.)
TEST_F(MqttMonitor, ReadingsAKilledBrokerLeftUnacknowledgedGoOutBeforeNewerOnes) {
  Monitor monitor(monitorArgs({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--mqtt"), url(),
                               QStringLiteral("--topic-prefix"), QStringLiteral("line"),
                               QStringLiteral("--mqtt-credentials"), credentials()}),
                  QProcessEnvironment::systemEnvironment());
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected to")) << monitor.err();
  ASSERT_TRUE(monitor.waitForLines(6)) << monitor.err();
  // Paused and not stopped: the connection stays open, so the monitor goes on handing readings
  // over and gets no acknowledgement for them.
  broker_->pause();
  // The line is polled on while the broker hangs.
  ASSERT_TRUE(monitor.waitForLines(monitor.lines().size() + 5)) << monitor.err();
  broker_->kill();
  ASSERT_TRUE(monitor.waitForErr("mqtt: lost the broker")) << monitor.err();
  // The log goes on in the same place after the restart. Its size now marks where the new broker's
  // lines begin.
  const qsizetype restartedAt = broker_->log().size();
  ASSERT_TRUE(broker_->start()) << broker_->error().toStdString();
  ASSERT_TRUE(monitor.waitForErr("mqtt: connected again")) << monitor.err();
  ASSERT_TRUE(monitor.waitForLines(monitor.lines().size() + 4)) << monitor.err();
  monitor.signal(SIGTERM);
  ASSERT_EQ(monitor.finish(), 0) << monitor.err();
  EXPECT_NE(monitor.err().find("dropped 0, not delivered 0, reconnects 1"), std::string::npos) << monitor.err();

  // One reading as the broker logged it: whether MQTT's duplicate flag was set, and its packet id,
  // which stays the same when it is sent again.
  struct Publish {
    bool resent;
    long mid;
  };
  auto readings = [](const QByteArray& log) {
    // The text of mosquitto's log for a reading at QoS 1 that is not retained. "(d1, q1, r0, m7,
    // 'line/1/reading'" gives resent true and id 7. Other log lines, status messages included, do
    // not match.
    static const QRegularExpression line(
        QStringLiteral(R"(Received PUBLISH from \S+ \(d([01]), q1, r0, m(\d+), '[^']*/reading')"));
    std::vector<Publish> out;
    for (auto it = line.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      out.push_back(Publish{m.captured(1) == QLatin1String("1"), m.captured(2).toLong()});
    }
    return out;
  };
  const std::vector<Publish> after = readings(broker_->log(restartedAt));
  ASSERT_FALSE(after.empty()) << broker_->logTail();
  // Those out unacknowledged went again, ahead of anything newer.
  std::size_t resent = 0;
  while (resent < after.size() && after[resent].resent) ++resent;
  // At least one reading must have been out when the broker was killed, or the test would show
  // nothing about the order.
  EXPECT_GE(resent, 1u) << broker_->logTail();
  // `resent` is the length of the run of duplicates at the start. If the number in the whole list
  // is the same, none came after a newer reading.
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const Publish& p) { return p.resent; }),
            static_cast<std::ptrdiff_t>(resent))
      << broker_->logTail();
  // Ids are given out in ascending order, so a rising sequence means the order of the polls, among
  // those sent again and between them and the newer ones. The run is far too short for the 16-bit
  // ids to start over.
  for (std::size_t i = 1; i < after.size(); ++i) {
    EXPECT_GT(after[i].mid, after[i - 1].mid) << "packet " << i << " after the restart\n" << broker_->logTail();
  }
  // Every reading printed reached the broker once or, sent again, twice.
  std::set<long> mids;
  // Over the whole log, from before the kill as well. A reading sent twice has one id and counts
  // once, so the number of ids must be the number of lines printed.
  for (const Publish& p : readings(broker_->log())) mids.insert(p.mid);
  EXPECT_EQ(mids.size(), monitor.lines().size());
}

// --- Under systemd ----------------------------------------------------------------

// monitor --check, as the unit runs it first: the configuration is judged,
// and neither the port (a path that does not exist) nor the broker (whose
// log shows every connection) is opened.
struct CheckRow {
  const char* name;
  // Gives others the right to read the credentials file, which the monitor has to refuse.
  bool credentialsForAll;
  const char* ca;  // "ca", "folder", "key": which file --mqtt-ca names
  int exitCode;
  // A piece of the expected message, looked for anywhere in standard error.
  const char* err;
};

class Check : public MqttMonitor, public ::testing::WithParamInterface<CheckRow> {};

// The port named here does not exist, so an attempt to open it would fail the row that expects 0.
// For the broker, which is running, the log is the witness.
TEST_P(Check, JudgesTheConfigurationWithoutOpeningPortOrBroker) {
  const CheckRow& row = GetParam();
  const QString file = credentials();
  if (row.credentialsForAll) {
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  }
  // Turns the row's word into a path. A word other than "ca" and "folder" stands for the key file,
  // which is PEM but has no certificate in it.
  const QString ca = QString::fromLatin1(row.ca) == QLatin1String("ca")       ? broker_->caFile()
                     : QString::fromLatin1(row.ca) == QLatin1String("folder") ? dir_.path()
                                                                              : broker_->caKeyFile();
  // Leaves out whatever was logged before this run, so the connections counted below are only
  // those made from here on.
  const qsizetype logBefore = broker_->log().size();
  Monitor monitor({QStringLiteral("--port"), dir_.filePath(QStringLiteral("no-such-tty")), QStringLiteral("monitor"),
                   QStringLiteral("--check"), QStringLiteral("--mqtt"), tlsUrl(), QStringLiteral("--mqtt-credentials"),
                   file, QStringLiteral("--mqtt-ca"), ca},
                  QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(monitor.finish(), row.exitCode) << monitor.err();
  EXPECT_NE(monitor.err().find(row.err), std::string::npos) << monitor.err();
  // The marker's connection is the one expected entry. It shows that connections do appear in the
  // log by now, so a count of 1 means that the monitor made none.
  sendMarker(QStringLiteral("line/marker"));
  const QByteArray log = broker_->log(logBefore);
  EXPECT_EQ(log.count("New client connected"), 1) << log.toStdString();  // the marker's
}

// A configuration that cannot be used ends with 2, apart from the codes 4 and 5 for a broker that
// is out of reach or refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, Check,
    ::testing::Values(CheckRow{"usable", false, "ca", 0, "monitor --check: the options, the credentials and the CA file"},
                      CheckRow{"credentials_others_may_read", true, "ca", 2, "others may read or change it"},
                      CheckRow{"ca_is_a_folder", false, "folder", 2, "is a folder"},
                      CheckRow{"ca_holds_no_certificate", false, "key", 2, "holds no certificate"}),
    [](const ::testing::TestParamInfo<CheckRow>& p) { return std::string(p.param.name); });

// Standard error as systemd's journal stream: each line carries its
// priority, but only when JOURNAL_STREAM names that very file.
struct JournalRow {
  const char* name;
  // Whether JOURNAL_STREAM names the file standard error goes to, or another one on the same
  // device.
  bool streamIsStderr;
  const char* expected;  // a line of standard error, whole
};

class Journal : public MqttMonitor, public ::testing::WithParamInterface<JournalRow> {};

TEST_P(Journal, PrefixesPrioritiesOnlyOnTheJournalsStream) {
  const JournalRow& row = GetParam();
  const QString errFile = dir_.filePath(QStringLiteral("stderr"));
  // The file has to exist before the monitor starts, because its device and inode go into the
  // environment. QProcess truncates it when it opens it, which leaves the inode as it is.
  QFile(errFile).open(QIODevice::WriteOnly);
  struct stat st {};
  ASSERT_EQ(::stat(errFile.toLocal8Bit().constData(), &st), 0);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // systemd writes the variable as device:inode. One more on the inode names a different file, as
  // when a service's output has been redirected after the variable was set.
  environment.insert(QStringLiteral("JOURNAL_STREAM"),
                     QStringLiteral("%1:%2").arg(st.st_dev).arg(row.streamIsStderr ? st.st_ino : st.st_ino + 1));
  // Not a Monitor: that one reads standard error through a pipe, and here it must be a file whose
  // inode is known.
  QProcess p;
  p.setProcessEnvironment(environment);
  p.setStandardErrorFile(errFile);
  // Address 3 has no sensor: its poll fails, and the summary is a warning.
  p.start(QStringLiteral(KV6240CTL_PATH),
          {QStringLiteral("--port"), sim_.path(), QStringLiteral("monitor"), QStringLiteral("--address"),
           QStringLiteral("3"), QStringLiteral("--timeout"), QStringLiteral("50"), QStringLiteral("--count"),
           QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json")});
  ASSERT_TRUE(p.waitForFinished(kMqttWaitMs));
  // A run of set length whose one poll failed.
  EXPECT_EQ(p.exitCode(), 1);
  QFile f(errFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray err = f.readAll();
  // The very start of the file is compared, so without the journal no prefix may stand before the
  // program's name.
  EXPECT_TRUE(err.startsWith(row.expected)) << err.toStdString();
}

// <4> is the syslog level for a warning, in the form systemd reads at the start of a line.
INSTANTIATE_TEST_SUITE_P(
    Cases, Journal,
    ::testing::Values(JournalRow{"journal", true, "<4>kv6240ctl: monitor: polls 1, replies 0, errors 1: timeout 1"},
                      JournalRow{"another_file", false, "kv6240ctl: monitor: polls 1, replies 0, errors 1: timeout 1"}),
    [](const ::testing::TestParamInfo<JournalRow>& p) { return std::string(p.param.name); });

TEST_F(MqttMonitor, CountsByCauseComeEveryStatsInterval) {
  // A third address is added to the two of monitorArgs(), and no --count: the lines awaited below
  // come while the run goes on, not from the summary at its end.
  Monitor monitor(monitorArgs({QStringLiteral("--address"), QStringLiteral("3"), QStringLiteral("--stats-interval"),
                               QStringLiteral("1"), QStringLiteral("--mqtt"), url(), QStringLiteral("--topic-prefix"),
                               QStringLiteral("line"), QStringLiteral("--mqtt-credentials"), credentials()}),
                  QProcessEnvironment::systemEnvironment());
  // Two of them, while the monitor runs on.
  ASSERT_TRUE(monitor.waitForErr("; mqtt: delivered")) << monitor.err();
  // The text after the semicolon stands on the same line as the poll counts. The position of the
  // first one is where the search for the second begins.
  const std::size_t first = monitor.err().find("; mqtt: delivered");
  QElapsedTimer clock;
  clock.start();
  // waitForErr() would find the first line again and return at once. Starting one character
  // further on skips it.
  while (monitor.err().find("; mqtt: delivered", first + 1) == std::string::npos && clock.elapsed() < kMqttWaitMs) {
    monitor.pump();
  }
  const std::string err = monitor.err();
  ASSERT_NE(err.find("; mqtt: delivered", first + 1), std::string::npos) << err;
  EXPECT_NE(err.find("kv6240ctl: monitor: polls "), std::string::npos) << err;
  monitor.signal(SIGTERM);
  EXPECT_EQ(monitor.finish(), 0) << monitor.err();
}

// --- Refusals -------------------------------------------------------------------

enum class Setting : std::uint8_t {
  Plain,
  Tls,
  // The CA file given is a valid one, but it did not sign the broker's certificate.
  TlsOtherCa,
  // No --mqtt-ca is passed at all, so the certificate is judged by the CAs the system knows, and
  // the test's own CA is not among them.
  TlsSystemCas,
  TlsOtherHost,  // the certificate names 127.0.0.1, the URL localhost
  // An mqtts URL with the port of the plain listener; the next one is the reverse.
  TlsToPlainPort,
  PlainToTlsPort,
  // --mqtt-ca names the CA's key file, which can be read but holds no certificate.
  TlsCaNoCertificate,
  TlsCaFolder,
  // A loopback port on which nothing listens.
  NoBroker
};

struct RefusalRow {
  const char* name;
  Setting setting;
  // Where it is empty, the test leaves out --mqtt-credentials altogether, and with it the user
  // name.
  const char* password;  // "": none given at all
  const char* prefix;
  // This and the two fields below have defaults, but the rows give each of them, since the message
  // and the exit code are what a row is about.
  bool credentialsForAll = false;  // the credentials file readable by everyone
  int exitCode = kBrokerExit;
  const char* err = "";
};

class Refusal : public MqttMonitor, public ::testing::WithParamInterface<RefusalRow> {};

// Each row breaks one thing in an otherwise working setup and names the exit code and the piece of
// the message that must point to it. The fixture's subscriber and marker use the right credentials
// and the plain port, so they work in each case.
TEST_P(Refusal, EndsWithAClearMessageAndSendsNoReading) {
  const RefusalRow& row = GetParam();
  // Subscribed to everything, because the rows use different prefixes and a reading must not
  // arrive under any of them.
  TestSubscriber subscriber(broker_->port(), "#", clientId("reader"));
  ASSERT_TRUE(subscriber.waitSubscribed());
  QString target;
  // Settings that differ only in their CA share the default, the TLS port by address.
  switch (row.setting) {
    case Setting::Plain: target = url(); break;
    case Setting::NoBroker: target = QStringLiteral("mqtt://127.0.0.1:%1").arg(FreeLoopbackPort()); break;
    case Setting::TlsToPlainPort: target = QStringLiteral("mqtts://127.0.0.1:%1").arg(broker_->port()); break;
    case Setting::PlainToTlsPort: target = QStringLiteral("mqtt://127.0.0.1:%1").arg(broker_->tlsPort()); break;
    case Setting::TlsOtherHost: target = QStringLiteral("mqtts://localhost:%1").arg(broker_->tlsPort()); break;
    default: target = tlsUrl(); break;
  }
  QStringList extra{QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--mqtt"), target,
                    QStringLiteral("--topic-prefix"), QString::fromLatin1(row.prefix)};
  // With no file given and both variables removed below, the monitor connects without a name or
  // password.
  if (*row.password != '\0') {
    const QString file = credentials(row.password);
    if (row.credentialsForAll) {
      // These permissions are the mode 0644 that the row expects to read in the message.
      QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
    }
    extra << QStringLiteral("--mqtt-credentials") << file;
  }
  // The right CA, also for a plain port and for the wrong host name, so that the CA is not what
  // fails there. TlsSystemCas is in none of these conditions and gets no file.
  if (row.setting == Setting::Tls || row.setting == Setting::TlsToPlainPort || row.setting == Setting::TlsOtherHost) {
    extra << QStringLiteral("--mqtt-ca") << broker_->caFile();
  }
  if (row.setting == Setting::TlsCaNoCertificate) extra << QStringLiteral("--mqtt-ca") << broker_->caKeyFile();
  if (row.setting == Setting::TlsCaFolder) extra << QStringLiteral("--mqtt-ca") << dir_.path();
  if (row.setting == Setting::TlsOtherCa) extra << QStringLiteral("--mqtt-ca") << broker_->otherCaFile();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Removed so that credentials set where the tests run cannot let the monitor in and turn an
  // expected refusal into a success.
  environment.remove(QStringLiteral("KV6240_MQTT_USERNAME"));
  environment.remove(QStringLiteral("KV6240_MQTT_PASSWORD"));
  Monitor monitor(monitorArgs(extra), environment);
  EXPECT_EQ(monitor.finish(), row.exitCode) << monitor.err();
  EXPECT_NE(monitor.err().find(row.err), std::string::npos) << monitor.err();

  // The monitor has ended, so a reading it had published would be with the broker before the
  // marker. Once the marker is here, a count of 0 is final.
  sendMarker(QStringLiteral("line/marker"));
  ASSERT_TRUE(subscriber.waitFor([](const auto& m) { return !m.empty() && m.back().topic == "line/marker"; }));
  EXPECT_EQ(ReadingCount(subscriber.messages()), 0u);
}

// The codes fall into three groups: 5 where a retry cannot help (credentials, access rights,
// certificates), 4 where no MQTT broker answered as expected, and 2 where the configuration is
// already found unusable. With the prefix "readings-denied" the refusal names the reading's topic;
// with "nowhere" it names the status topic.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalRow{"wrong_password", Setting::Plain, "not the password", "line", false, kRefusedExit,
                   "refused the connection: Not authorized (check the user name and password"},
        RefusalRow{"no_credentials", Setting::Plain, "", "line", false, kRefusedExit,
                   "refused the connection: Not authorized"},
        RefusalRow{"acl_denies_the_readings", Setting::Plain, TestBroker::kPassword, "readings-denied", false,
                   kRefusedExit, "the broker refused the reading on readings-denied/1/reading: Not authorized"},
        RefusalRow{"acl_denies_the_status", Setting::Plain, TestBroker::kPassword, "nowhere", false, kRefusedExit,
                   "the broker refused the status on nowhere/status: Not authorized"},
        RefusalRow{"no_broker", Setting::NoBroker, TestBroker::kPassword, "line", false, kBrokerExit,
                   "cannot reach the broker at mqtt://127.0.0.1:"},
        RefusalRow{"ca_that_did_not_sign", Setting::TlsOtherCa, TestBroker::kPassword, "line", false, kRefusedExit,
                   "its certificate does not verify (unable to get local issuer certificate); did the CA of --mqtt-ca"},
        RefusalRow{"system_cas_do_not_know_it", Setting::TlsSystemCas, TestBroker::kPassword, "line", false,
                   kRefusedExit, "no CA of the system signed it (--mqtt-ca names the CA that did)"},
        RefusalRow{"certificate_for_another_host", Setting::TlsOtherHost, TestBroker::kPassword, "line", false,
                   kRefusedExit, "failed: its certificate is not made out to localhost (give --mqtt the host name"},
        RefusalRow{"tls_to_a_plain_port", Setting::TlsToPlainPort, TestBroker::kPassword, "line", false, kBrokerExit,
                   "(is that port a TLS listener? mqtt://127.0.0.1:"},
        RefusalRow{"plain_to_a_tls_port", Setting::PlainToTlsPort, TestBroker::kPassword, "line", false, kBrokerExit,
                   "closed the connection before answering; if that is a TLS port, give mqtts://127.0.0.1:"},
        RefusalRow{"credentials_others_may_read", Setting::Plain, TestBroker::kPassword, "line", true, 2,
                   "others may read or change it (mode 0644)"},
        RefusalRow{"ca_file_is_no_certificate", Setting::TlsCaNoCertificate, TestBroker::kPassword, "line", false, 2,
                   "holds no certificate (a PEM file, -----BEGIN CERTIFICATE-----)"},
        RefusalRow{"ca_names_a_folder", Setting::TlsCaFolder, TestBroker::kPassword, "line", false, 2,
                   "is a folder; name the CA's certificate file (PEM) in it"}),
    [](const ::testing::TestParamInfo<RefusalRow>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kv6240::cli::test

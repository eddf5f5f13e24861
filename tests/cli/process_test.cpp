// SPDX-License-Identifier: MIT
// kv6240ctl as a script runs it: the program against a simulated sensor on a
// pseudo-terminal, judged by its exit code and what it prints.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "tests/support/pty_pair.h"
#include "tests/support/table_rows.h"

namespace {

using kv6240::test::RowName;

QStringList Words(const std::string& line) {
  return QString::fromStdString(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A running kv6240-sim; stopped when it goes out of scope.
class Sim {
 public:
  explicit Sim(const std::string& options) {
    process_.setProgram(QStringLiteral(KV6240_SIM_PATH));
    process_.setArguments(QStringList{QStringLiteral("--seed"), QStringLiteral("7")} + Words(options));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(5000)) return;
    // It says where it listens once it does.
    QByteArray out;
    while (!out.contains('\n') && process_.waitForReadyRead(10000)) out += process_.readAll();
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() == 2 && words[0] == "ready") path_ = words[1].toStdString();
  }
  ~Sim() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  const std::string& path() const { return path_; }

 private:
  QProcess process_;
  std::string path_;
};

struct CtlResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Files in place of the program's standard input and output, empty for
// pipes to the test, and its working directory, empty for the test's.
struct Redirect {
  QString in;
  QString out;
  QString workingDirectory;
};

// A reply that must come gets a wait no loaded machine exceeds; a test that
// expects a timeout gives its own --timeout.
CtlResult Ctl(const std::string& port, QStringList args,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
              const Redirect& redirect = {}) {
  if (!args.contains(QStringLiteral("--timeout"))) args << QStringLiteral("--timeout") << QStringLiteral("3000");
  QProcess p;
  p.setProcessEnvironment(environment);
  if (!redirect.in.isEmpty()) p.setStandardInputFile(redirect.in);
  if (!redirect.out.isEmpty()) p.setStandardOutputFile(redirect.out);
  if (!redirect.workingDirectory.isEmpty()) p.setWorkingDirectory(redirect.workingDirectory);
  p.start(QStringLiteral(KV6240CTL_PATH), QStringList{QStringLiteral("--port"), QString::fromStdString(port)} + args);
  p.waitForFinished(60000);
  CtlResult r;
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

CtlResult Ctl(const std::string& port, const std::string& args) { return Ctl(port, Words(args)); }

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

// What the tool sent on `pty` so far must be nothing: a query sent now is the
// first thing the device side sees.
void ExpectNothingSentBefore(kv6240::test::PtyPair& pty) {
  Ctl(pty.path(), "address --timeout 50");
  EXPECT_EQ(kv6240::test::ToHex(pty.readExactly(8)), "FA 03 00 00 00 01 91 81");
}

// --- Each command's main path --------------------------------------------

TEST(Commands, ReadGivesTheEightParametersByName) {
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult table = Ctl(sim.path(), "read");
  EXPECT_EQ(table.exitCode, 0) << table.err;
  for (const char* name : {"smoke", "da_output", "range_max", "scale", "offset", "ad_gain", "da_max", "da_min"}) {
    EXPECT_NE(table.out.find(name), std::string::npos) << name << "\n" << table.out;
  }
  EXPECT_NE(table.out.find("1.0000"), std::string::npos) << table.out;

  const CtlResult json = Ctl(sim.path(), "read --json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const QJsonObject o = Json(json.out);
  EXPECT_EQ(o.value("address").toInt(), 1);
  EXPECT_EQ(o.value("range_max").toInt(), 5000);
  EXPECT_DOUBLE_EQ(o.value("scale").toDouble(), 1.0);
  EXPECT_EQ(o.value("offset").toInt(), 0);
  EXPECT_EQ(o.value("ad_gain").toInt(), 4);
  EXPECT_EQ(o.value("da_max").toInt(), 4095);
  EXPECT_EQ(o.value("da_min").toInt(), 400);
}

struct WriteRow {
  const char* args;
  const char* key;
  double value;
};

class WriteTest : public ::testing::TestWithParam<WriteRow> {};

TEST_P(WriteTest, WritesReadsBackAndKeepsTheValue) {
  Sim sim("--address 3");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult written = Ctl(sim.path(), std::string(GetParam().args) + " --address 3");
  EXPECT_EQ(written.exitCode, 0) << written.err;
  const CtlResult reread = Ctl(sim.path(), "read --json --address 3");
  ASSERT_EQ(reread.exitCode, 0) << reread.err;
  EXPECT_DOUBLE_EQ(Json(reread.out).value(GetParam().key).toDouble(), GetParam().value) << reread.out;
}

INSTANTIATE_TEST_SUITE_P(Parameters, WriteTest,
                         ::testing::Values(WriteRow{"write range_max 8000", "range_max", 8000},
                                           WriteRow{"write scale 0.2001", "scale", 0.2001},
                                           WriteRow{"write offset -1000", "offset", -1000},
                                           WriteRow{"write ad_gain 8", "ad_gain", 8},
                                           WriteRow{"write da_max 3000", "da_max", 3000},
                                           WriteRow{"write da_min 2000", "da_min", 2000},
                                           // Where the window sends its writes.
                                           WriteRow{"write offset 250 --write-address 250", "offset", 250}),
                         [](const ::testing::TestParamInfo<WriteRow>& p) { return RowName(p.param.args); });

TEST(Commands, AddressQueryNamesTheAttachedSensor) {
  Sim sim("--address 42");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "address");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "42\n");
  EXPECT_EQ(Json(Ctl(sim.path(), "address --json").out).value("address").toInt(), 42);
}

TEST(Commands, SetAddressMovesTheSensorAndConfirmsIt) {
  Sim sim("--address 5");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "set-address 9 --address 5");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("confirmed"), std::string::npos) << r.out;
  EXPECT_EQ(Ctl(sim.path(), "address").out, "9\n");
  EXPECT_EQ(Ctl(sim.path(), "read --address 5 --timeout 200").exitCode, 1);
  EXPECT_EQ(Ctl(sim.path(), "read --address 9").exitCode, 0);
}

TEST(Commands, SetAddressFromAnAbsentSensorIsAnError) {
  Sim sim("--address 5");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "set-address 9 --address 6 --timeout 200");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("timeout"), std::string::npos) << r.err;
  EXPECT_EQ(Ctl(sim.path(), "address").out, "5\n");
}

// The frames a simulator with --log received, as hex, in order.
QStringList ReceivedFrames(const QString& log) {
  QFile f(log);
  QStringList frames;
  if (!f.open(QIODevice::ReadOnly)) return frames;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const qsizetype rx = line.indexOf(" rx ");
    if (rx >= 0) frames << QString::fromLatin1(line.mid(rx + 4));
  }
  return frames;
}

// The echo of the change is lost, but the sensor moved: it is found at its
// new address and the change reported as made.
TEST(Commands, SetAddressAfterALostEchoAsksTheNewAddress) {
  Sim sim("--fault-no-reply --fault-every 2");
  ASSERT_FALSE(sim.path().empty());
  ASSERT_EQ(Ctl(sim.path(), "read").exitCode, 0);  // frame 1; the change is frame 2
  const CtlResult r = Ctl(sim.path(), "set-address 4 --timeout 300");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "address 1 -> 4, confirmed\n");
  EXPECT_NE(r.err.find("the echo was lost (timeout"), std::string::npos) << r.err;
  EXPECT_EQ(Ctl(sim.path(), "address --retries 1").out, "4\n");  // frame 4 is lost again
}

// Two sensors on one address could no longer be told apart.
TEST(Commands, SetAddressOntoAnAddressThatAnswersIsRefused) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("frames.log"));
  Sim sim("--address 3 --address 9 --log " + log.toStdString());
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "set-address 9 --address 3");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("address change 3 -> 9: address 9 already answers; nothing changed"), std::string::npos)
      << r.err;
  // A read at 3 as the marker: after the look at 9 it is the next frame.
  ASSERT_EQ(Ctl(sim.path(), "read --address 3").exitCode, 0);
  EXPECT_EQ(ReceivedFrames(log), QStringList({"09 03 00 00 00 01 85 42", "03 03 00 00 00 08 45 EE"}));

  const CtlResult forced = Ctl(sim.path(), "set-address 9 --address 3 --force");
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_TRUE(ReceivedFrames(log).contains("03 06 0B 00 00 09 4A 0A")) << ReceivedFrames(log).join('\n').toStdString();
}

TEST(Refused, SetAddressToTheSameOrTheAnswerAllAddressSendsNothing) {
  kv6240::test::PtyPair pty;
  const CtlResult same = Ctl(pty.path(), "set-address 5 --address 5");
  EXPECT_EQ(same.exitCode, 2) << same.err;
  EXPECT_NE(same.err.find("has that address already"), std::string::npos) << same.err;
  const CtlResult all = Ctl(pty.path(), "set-address 250 --address 5");
  EXPECT_EQ(all.exitCode, 2) << all.err;
  EXPECT_NE(all.err.find("every sensor answers 250"), std::string::npos) << all.err;
  ExpectNothingSentBefore(pty);
}

// The ranges keep the wait short with a timeout long enough for any machine;
// the whole range is scanned below.
TEST(Commands, ScanListsTheSensorThatAnswers) {
  Sim sim("--address 37");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "scan --from 35 --to 39 --timeout 400");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.rfind("37 ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;

  const QJsonObject o = Json(Ctl(sim.path(), "scan --from 37 --to 38 --timeout 400 --json").out);
  ASSERT_EQ(o.value("sensors").toArray().size(), 1);
  EXPECT_EQ(o.value("sensors").toArray()[0].toObject().value("address").toInt(), 37);
}

TEST(Commands, ScanFindsEachSensorOnASharedLine) {
  Sim sim("--address 3 --address 9");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "scan --from 1 --to 12 --timeout 400");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const QStringList lines = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2) << r.out;
  for (int i = 0; i < 2; ++i) {
    const QStringList words = lines[i].split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 3) << r.out;
    EXPECT_EQ(words[0], i == 0 ? "3" : "9") << r.out;
    bool isNumber = false;
    EXPECT_GE(words[1].toInt(&isNumber), 0) << r.out;
    EXPECT_TRUE(isNumber) << r.out;
    EXPECT_EQ(words[2], "ppm") << r.out;
  }
}

// Each silent address costs the whole --timeout: the JSON scan is a test of
// its own, so that the two run side by side.
TEST(Commands, ScanFindsEachSensorOnASharedLineInJson) {
  Sim sim("--address 3 --address 9");
  ASSERT_FALSE(sim.path().empty());
  const QJsonArray sensors = Json(Ctl(sim.path(), "scan --from 1 --to 12 --timeout 400 --json").out)
                                 .value("sensors")
                                 .toArray();
  ASSERT_EQ(sensors.size(), 2);
  EXPECT_EQ(sensors[0].toObject().value("address").toInt(), 3);
  EXPECT_EQ(sensors[1].toObject().value("address").toInt(), 9);
  for (const QJsonValue& sensor : sensors) {
    EXPECT_TRUE(sensor.toObject().value("smoke").isDouble()) << QJsonDocument(sensor.toObject()).toJson().toStdString();
    EXPECT_FALSE(sensor.toObject().contains("error"));
  }
}

TEST(Commands, ScanWithNothingOnTheLineFails) {
  Sim sim("--fault-no-reply");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "scan --timeout 5");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no sensor answered at addresses 1 to 249 within 5 ms each; a slower sensor may need a "
                       "longer --timeout"),
            std::string::npos)
      << r.err;
}

// Every sensor answers 250 under its own address, as it answers the address
// query: a reply there is never a sensor at 250, only the sensor that gave
// it, said as that.
TEST(Commands, ScanNeverListsTheAllSensorsAddressAsASensor) {
  Sim sim("--address 1 --address 7");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult low = Ctl(sim.path(), "scan --from 1 --to 8 --timeout 400");
  EXPECT_EQ(low.exitCode, 0) << low.err;
  QStringList addresses;
  for (const QString& line : QString::fromStdString(low.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    addresses << line.section(QLatin1Char(' '), 0, 0);
  }
  EXPECT_EQ(addresses, QStringList({"1", "7"})) << low.out;
}

TEST(Commands, ScanSaysWhoAnsweredTheAllSensorsAddress) {
  Sim sim("--address 7");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult text = Ctl(sim.path(), "scan --from 249 --to 250 --timeout 400");
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find("scan: a sensor answers the all-sensors address 250 as 7\n"), std::string::npos) << text.err;
  EXPECT_EQ(text.exitCode, 1) << text.err;  // no sensor at 249 or 250
  const CtlResult json = Ctl(sim.path(), "scan --from 249 --to 250 --timeout 400 --json");
  const QJsonObject o = Json(json.out);
  EXPECT_EQ(o.value("sensors").toArray().size(), 0) << json.out;
  EXPECT_EQ(o.value("answered_250_as").toInt(), 7) << json.out;
}

// The line goes after the sensor at 3 has answered: it is listed all the
// same, in text and in JSON.
TEST(Commands, ScanKeepsWhatItFoundWhenTheLineFails) {
  for (const char* json : {"", " --json"}) {
    Sim sim("--address 3 --fault-close-after 1");
    ASSERT_FALSE(sim.path().empty());
    const CtlResult r = Ctl(sim.path(), std::string("scan --from 1 --to 20 --timeout 300") + json);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("serial"), std::string::npos) << r.err;
    if (*json == '\0') {
      EXPECT_EQ(r.out.rfind("3 ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(" ppm\n"), std::string::npos) << r.out;
    } else {
      const QJsonObject o = Json(r.out);
      ASSERT_EQ(o.value("sensors").toArray().size(), 1) << r.out;
      EXPECT_EQ(o.value("sensors").toArray()[0].toObject().value("address").toInt(), 3);
      EXPECT_EQ(o.value("error").toString(), "serial") << r.out;
    }
  }
}

TEST(Commands, ScanPrintsEachSensorAsFoundAndStopsOnInterrupt) {
  Sim sim("--address 2");
  ASSERT_FALSE(sim.path().empty());
  QProcess p;
  p.start(QStringLiteral(KV6240CTL_PATH),
          {"--port", QString::fromStdString(sim.path()), "scan", "--timeout", "300"});
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray out;
  while (!out.contains('\n') && p.waitForReadyRead(10000)) out += p.readAllStandardOutput();
  ASSERT_EQ(out.left(2), "2 ") << out.toStdString();
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  out += p.readAllStandardOutput();
  EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_NE(err.find("scan interrupted before address "), std::string::npos) << err;
}

TEST(Commands, MonitorCsvGivesOneParsedLinePerPoll) {
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "monitor --count 20 --interval 50 --format csv");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  QStringList lines = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 21) << r.out;
  EXPECT_EQ(lines.takeFirst(), "time,address,smoke,da_output,range_max,scale,offset,ad_gain,da_max,da_min,error");
  for (const QString& line : lines) {
    const QStringList cells = line.split(QLatin1Char(','));
    ASSERT_EQ(cells.size(), 11) << line.toStdString();
    EXPECT_TRUE(QDateTime::fromString(cells[0], Qt::ISODateWithMs).isValid()) << line.toStdString();
    EXPECT_EQ(cells[1], "1");
    for (int i = 2; i < 10; ++i) {
      bool ok = false;
      cells[i].toDouble(&ok);
      EXPECT_TRUE(ok) << line.toStdString();
    }
    EXPECT_EQ(cells[10], "") << line.toStdString();
  }
  EXPECT_NE(r.err.find("polls 20, replies 20, errors 0"), std::string::npos) << r.err;
}

TEST(Commands, MonitorCountsEveryFailedPollByCause) {
  Sim sim("--fault-no-reply --fault-every 2");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "monitor --count 6 --interval 50 --timeout 1000 --format json");
  EXPECT_EQ(r.exitCode, 1);
  const QStringList lines = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 6) << r.out;
  int timeouts = 0;
  for (const QString& line : lines) {
    const QJsonObject o = Json(line.toStdString());
    ASSERT_FALSE(o.isEmpty()) << line.toStdString();
    if (o.value("error").toString() == "timeout") ++timeouts;
  }
  EXPECT_EQ(timeouts, 3);
  EXPECT_NE(r.err.find("polls 6, replies 3, errors 3: timeout 3"), std::string::npos) << r.err;
}

// The interval is shorter than the sensor takes to answer: still every
// request waits for its reply, as the sensor's frame log shows.
TEST(Commands, MonitorSendsNoPollWhileThePreviousOneWaits) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("frames.log"));
  {
    Sim sim("--fault-delay-ms 150 --log " + log.toStdString());
    ASSERT_FALSE(sim.path().empty());
    const CtlResult r = Ctl(sim.path(), "monitor --count 5 --interval 50 --format csv");
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QStringList directions;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> words = line.split(' ');
    if (words.size() > 1) directions << QString::fromLatin1(words[1]);
  }
  EXPECT_EQ(directions.join(QLatin1Char(' ')), "rx tx rx tx rx tx rx tx rx tx");
}

// A stop ends the monitor at once, also while it waits a long interval for
// its next round (nothing wakes it meanwhile but the stop itself).
struct InterruptRow {
  const char* name;
  const char* interval;
  int signal;
  int linesFirst;  // the header and the polls seen before the stop
};

class MonitorInterrupt : public ::testing::TestWithParam<InterruptRow> {};

TEST_P(MonitorInterrupt, EndsWithItsSummary) {
  const InterruptRow& row = GetParam();
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  QProcess p;
  p.start(QStringLiteral(KV6240CTL_PATH), {"--port", QString::fromStdString(sim.path()), "monitor", "--interval",
                                           row.interval, "--timeout", "3000", "--format", "csv"});
  ASSERT_TRUE(p.waitForStarted(5000));
  QByteArray out;
  while (out.count('\n') < row.linesFirst && p.waitForReadyRead(5000)) out += p.readAllStandardOutput();
  ASSERT_GE(out.count('\n'), row.linesFirst) << out.toStdString();
  // In its wait between rounds the monitor has a second thread, which
  // sleeps until the stop comes: the stop is sent once it is there.
  const QDir threads(QStringLiteral("/proc/%1/task").arg(p.processId()));
  QDeadlineTimer patience(5000);
  while (threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() < 2 && !patience.hasExpired()) {
    QThread::yieldCurrentThread();
  }
  ASSERT_GE(threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
  ::kill(static_cast<pid_t>(p.processId()), row.signal);
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_NE(err.find("(interrupted)"), std::string::npos) << err;
  EXPECT_NE(err.find("errors 0"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Commands, MonitorInterrupt,
                         ::testing::Values(InterruptRow{"SIGINT_while_polling_every_50_ms", "50", SIGINT, 4},
                                           InterruptRow{"SIGTERM_in_a_wait_of_ten_minutes", "600000", SIGTERM, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

struct FormatRow {
  const char* name;
  const char* simOptions;
  const char* args;  // "<file>" stands for a parameter file the test writes
  const char* out;   // a pattern for the whole of standard output
};

class FormatTest : public ::testing::TestWithParam<FormatRow> {};

// Every command that prints data takes --format; a number has the form its
// parameter's decimals give (the scale as 1.0000) in each.
TEST_P(FormatTest, PrintsTheResultInThatFormat) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"parameters":{"range_max":7000,"scale":0.5,"offset":-1,"ad_gain":2,"da_max":3500,"da_min":500}})");
  }
  Sim sim(GetParam().simOptions);
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), QString::fromLatin1(GetParam().args).replace("<file>", file).split(' '));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString::fromLatin1(GetParam().out)));
  EXPECT_TRUE(pattern.match(QString::fromStdString(r.out)).hasMatch()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FormatTest,
    ::testing::Values(
        FormatRow{"read_csv", "", "read --format csv",
                  "address,smoke,da_output,range_max,scale,offset,ad_gain,da_max,da_min\n"
                  "1,\\d+,\\d+,5000,1\\.0000,0,4,4095,400\n"},
        FormatRow{"read_json", "", "read -f json",
                  R"(\{"address":1,"smoke":\d+,"da_output":\d+,"range_max":5000,"scale":1\.0000,"offset":0,)"
                  R"("ad_gain":4,"da_max":4095,"da_min":400\}\n)"},
        FormatRow{"write_csv", "", "write scale 2.5 --format csv", "address,parameter,value,verified\n1,scale,2\\.5000,true\n"},
        FormatRow{"address_csv", "--address 42", "address --format csv", "address\n42\n"},
        FormatRow{"set_address_json", "", "set-address 9 --format json",
                  R"(\{"old":1,"address":9,"confirmed":true\}\n)"},
        FormatRow{"scan_csv", "--address 2", "scan --from 1 --to 3 --timeout 400 --format csv",
                  "address,smoke,error\n2,\\d+,\n"},
        FormatRow{"restore_csv", "", "restore <file> --format csv",
                  "parameter,value,state\nrange_max,7000,confirmed\nscale,0\\.5000,confirmed\n"
                  "offset,-1,confirmed\nad_gain,2,confirmed\nda_max,3500,confirmed\nda_min,500,confirmed\n"},
        // Two sensors polled in turn: each row names its own.
        FormatRow{"monitor_table_of_two", "--address 3 --address 9",
                  "monitor -a 3 -a 9 -c 2 -i 50 --format table",
                  "time +address +smoke.*\n(\\S+ +3 +\\d+.*\n\\S+ +9 +\\d+.*\n){2}"}),
    [](const ::testing::TestParamInfo<FormatRow>& p) { return std::string(p.param.name); });

TEST(Commands, TraceShowsEachFrameWithItsChecksumVerdict) {
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "read --trace");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("-> 01 03 00 00 00 08 44 0C"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("<- 01 03 10 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("CRC ok"), std::string::npos) << r.err;
}

// --- Output that cannot be written ------------------------------------------

class OutputFaultTest : public ::testing::TestWithParam<const char*> {};

// Standard output on a full device: an error of its own, not success and
// not a fault of the sensor.
TEST_P(OutputFaultTest, IsAnErrorWithItsOwnExitCode) {
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r =
      Ctl(sim.path(), Words(GetParam()), QProcessEnvironment::systemEnvironment(), {{}, QStringLiteral("/dev/full"), {}});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("cannot write to standard output: "), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Commands, OutputFaultTest,
                         ::testing::Values("monitor --count 3 --interval 50 --format csv",
                                           "monitor --count 3 --interval 50 --format json", "read", "read --json",
                                           "address", "scan --from 1 --to 2", "write da_min 600"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return RowName(p.param); });

// --- Faults the simulator injects -------------------------------------------

struct FaultRow {
  const char* name;
  const char* simOptions;
  const char* args;
  int exitCode;
  const char* err;  // a part of standard error; "" for none expected
};

class FaultTest : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTest, GivesTheCauseAndExitCode) {
  Sim sim(GetParam().simOptions);
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), GetParam().args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
  if (r.exitCode != 0) {
    // One line naming the cause.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultRow{"no_reply", "--fault-no-reply", "read --timeout 200", 1,
                 "read at address 1: timeout: no reply within 200 ms"},
        FaultRow{"no_reply_on_write", "--fault-no-reply", "write offset 10 --timeout 200", 1,
                 "write offset at address 1: timeout"},
        FaultRow{"no_reply_to_query", "--fault-no-reply", "address --timeout 200", 1, "address query: timeout"},
        FaultRow{"no_reply_to_address_change", "--fault-no-reply", "set-address 4 --timeout 200", 1,
                 "address change 1 -> 4: timeout"},
        FaultRow{"bad_crc", "--fault-bad-crc", "read", 1, "read at address 1: crc: bad CRC"},
        FaultRow{"bad_crc_retried_still_bad", "--fault-bad-crc", "read --retries 2", 1, "(3 attempts)"},
        FaultRow{"exception_02", "--fault-exception 2", "read", 1,
                 "exception: exception 02 (illegal data address)"},
        FaultRow{"exception_03_on_write", "--fault-exception 3", "write da_max 3500", 1,
                 "write da_max at address 1: exception: exception 03 (illegal data value)"},
        FaultRow{"exception_04", "--fault-exception 4", "address", 1, "exception 04 (server device failure)"},
        FaultRow{"exception_01_on_address_change", "--fault-exception 1", "set-address 4", 1,
                 "exception 01 (illegal function)"},
        FaultRow{"late_beyond_timeout", "--fault-delay-ms 600", "read --timeout 200", 1, "timeout"},
        FaultRow{"late_within_timeout", "--fault-delay-ms 300", "read --timeout 3000", 0, ""},
        FaultRow{"split_byte_by_byte", "--fault-split", "read", 0, ""},
        FaultRow{"split_write", "--fault-split", "write scale 2.5", 0, ""},
        FaultRow{"trailing_garbage", "--fault-trailing-garbage 6", "write range_max 9000", 0, ""},
        FaultRow{"noise_before_the_reply", "--fault-noise", "read", 1, "crc"},
        // The read-back after the write is the second frame: lost, then sent again.
        FaultRow{"read_back_lost", "--fault-no-reply --fault-every 2", "write da_min 600 --timeout 200", 1,
                 "read-back of da_min at address 1: timeout"},
        FaultRow{"read_back_lost_and_retried", "--fault-no-reply --fault-every 2", "write da_min 600 --retries 1", 0,
                 ""},
        // The address change is answered, the confirmation at the new address is not.
        FaultRow{"confirmation_lost", "--fault-no-reply --fault-every 2", "set-address 4 --timeout 200", 1,
                 "address change 1 -> 4 not confirmed: read at address 4: timeout"},
        FaultRow{"line_closed", "--fault-close-after 1", "write da_min 600", 1, "serial"}),
    [](const ::testing::TestParamInfo<FaultRow>& p) { return std::string(p.param.name); });

// The change is answered, the confirmation at 4 is lost, and the sensor,
// gone from 1, is not found there either.
TEST(Faults, AnUnconfirmedAddressChangeSaysWhereTheSensorIs) {
  Sim sim("--fault-no-reply --fault-every 2");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "set-address 4 --timeout 200");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("; neither 1 nor 4 answers, so where the sensor is is unknown\n"), std::string::npos) << r.err;
}

TEST(Faults, AnExceptionIsNotRetried) {
  Sim sim("--fault-exception 2");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "read --retries 3 --trace");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '>'), 1) << r.err;  // one "->" line
}

TEST(Faults, TheTraceOfALostReplyNamesTheWait) {
  Sim sim("--fault-no-reply");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), "read --timeout 200 --trace");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(" <- nothing within 200 ms\n"), std::string::npos) << r.err;
}

TEST(Faults, ATimeoutNamesTheDeviceBehindCOMn) {
  Sim sim("--fault-no-reply");
  ASSERT_FALSE(sim.path().empty());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KV6240_COM1"), QString::fromStdString(sim.path()));
  const CtlResult com = Ctl("COM1", {"read", "--timeout", "200"}, environment);
  EXPECT_EQ(com.exitCode, 1);
  EXPECT_NE(com.err.find("timeout: no reply within 200 ms on COM1 (" + sim.path() + ")\n"), std::string::npos)
      << com.err;
  const CtlResult path = Ctl(sim.path(), "read --timeout 200");
  EXPECT_NE(path.err.find("no reply within 200 ms on " + sim.path() + "\n"), std::string::npos) << path.err;
}

// A monitor holds the sensor's terminal; a second kv6240ctl is told the
// port is in use, by whichever name it reaches the device.
TEST(Faults, APortInUseIsToldApartFromAMissingPermission) {
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("sensor"));
  Sim sim("--link " + link.toStdString());
  ASSERT_FALSE(sim.path().empty());
  QProcess monitor;
  monitor.start(QStringLiteral(KV6240CTL_PATH), {"--port", QString::fromStdString(sim.path()), "monitor",
                                                 "--interval", "50", "--format", "csv"});
  ASSERT_TRUE(monitor.waitForStarted(5000));
  QByteArray out;
  while (out.count('\n') < 2 && monitor.waitForReadyRead(10000)) out += monitor.readAllStandardOutput();
  ASSERT_GE(out.count('\n'), 2) << out.toStdString();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KV6240_COM1"), link);
  for (const std::string& port : {sim.path(), link.toStdString(), std::string("COM1")}) {
    const CtlResult r = Ctl(port, {"read"}, environment);
    EXPECT_EQ(r.exitCode, 1) << port << ": " << r.out;
    EXPECT_NE(r.err.find("cannot open " + port), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": in use: another program "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("dialout"), std::string::npos) << r.err;
  }
  EXPECT_NE(Ctl("COM1", {"read"}, environment).err.find("COM1 (" + sim.path() + ")"), std::string::npos);
  ::kill(static_cast<pid_t>(monitor.processId()), SIGINT);
  ASSERT_TRUE(monitor.waitForFinished(10000));
  EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAllStandardError().toStdString();
}

// Bytes that come between polls are dropped as they come, and counted.
TEST(Faults, BytesBetweenPollsAreDroppedAndCounted) {
  kv6240::test::PtyPair pty;
  QProcess p;
  p.start(QStringLiteral(KV6240CTL_PATH), {"--port", QString::fromStdString(pty.path()), "monitor", "--count", "2",
                                           "--interval", "2000", "--timeout", "5000", "--format", "csv"});
  ASSERT_TRUE(p.waitForStarted(5000));
  // address 1: range_max 5000, scale 1.0000, offset -1, the rest factory
  // values, and the checksum
  std::vector<std::uint8_t> reply =
      kv6240::test::Hex("01 03 10 00 7B 01 DC 13 88 27 10 FF FF 00 04 0F FF 01 90 00 00");
  kv6240::SealCrc16(reply);
  const std::string poll = "01 03 00 00 00 08 44 0C";
  ASSERT_EQ(kv6240::test::ToHex(pty.readExactly(8)), poll);
  pty.write(reply);
  QByteArray out;
  while (out.count('\n') < 2 && p.waitForReadyRead(10000)) out += p.readAllStandardOutput();
  ASSERT_EQ(out.count('\n'), 2) << out.toStdString();
  ASSERT_TRUE(out.endsWith(",\n")) << out.toStdString();  // the first poll was answered
  // The monitor waits for its next poll: a flood while nothing is awaited.
  pty.write(std::vector<std::uint8_t>(20000, 0x55));
  ASSERT_EQ(kv6240::test::ToHex(pty.readExactly(8)), poll);
  pty.write(reply);
  ASSERT_TRUE(p.waitForFinished(10000));
  const std::string err = p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitCode(), 0) << err;
  EXPECT_NE(err.find("polls 2, replies 2, errors 0"), std::string::npos) << err;
  EXPECT_NE(err.find("; 20000 stray bytes dropped"), std::string::npos) << err;
}

TEST(Faults, AComPortWithNoDeviceNamesItsVariable) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (int n = 1; n <= 25; ++n) environment.remove(QStringLiteral("KV6240_COM%1").arg(n));
  const CtlResult r = Ctl("COM25", {"read"}, environment);
  if (r.err.find("no serial device") == std::string::npos) GTEST_SKIP() << "this host maps COM25: " << r.err;
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open COM25: no serial device stands for it; set KV6240_COM25 to the device"),
            std::string::npos)
      << r.err;
}

// --rs485 on a port without RS-485 mode (a pseudo-terminal): refused with
// its reason, exit 1; the same port without the option answers.
TEST(Faults, Rs485OnAPortWithoutItIsRefused) {
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult refused = Ctl(sim.path(), "read --rs485");
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("cannot open " + sim.path()), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("RS-485"), std::string::npos) << refused.err;
  const CtlResult plain = Ctl(sim.path(), "read");
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
}

TEST(Faults, APortThatCannotBeOpenedIsNamed) {
  const CtlResult r = Ctl("/dev/kv6240-no-such-device", "read");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot open /dev/kv6240-no-such-device"), std::string::npos) << r.err;
}

// --- Which device --port opens -------------------------------------------

struct PortRow {
  const char* name;
  const char* port;          // "<a>" and "<b>" stand for the two sensors' terminals
  const char* variable;      // KV6240_COMn set to the terminal of sensor b, "" for none
  const char* answers;       // the address that answers the query
};

class PortTest : public ::testing::TestWithParam<PortRow> {};

// Sensor a is at address 11, sensor b at 22, each on its own terminal.
TEST_P(PortTest, ReachesTheSensorItNames) {
  Sim a("--address 11");
  Sim b("--address 22");
  ASSERT_FALSE(a.path().empty());
  ASSERT_FALSE(b.path().empty());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (int n = 1; n <= 25; ++n) environment.remove(QStringLiteral("KV6240_COM%1").arg(n));
  if (*GetParam().variable != '\0') environment.insert(GetParam().variable, QString::fromStdString(b.path()));
  std::string port = GetParam().port;
  if (port == "<a>") port = a.path();
  if (port == "<b>") port = b.path();
  const CtlResult r = Ctl(port, {"address"}, environment);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(GetParam().answers) + "\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortTest,
    ::testing::Values(PortRow{"path", "<a>", "", "11"},
                      PortRow{"path_while_COM1_names_another", "<a>", "KV6240_COM1", "11"},
                      PortRow{"COM1_as_its_variable_maps_it", "COM1", "KV6240_COM1", "22"},
                      PortRow{"com7_in_lower_case", "com7", "KV6240_COM7", "22"}),
    [](const ::testing::TestParamInfo<PortRow>& p) { return std::string(p.param.name); });

// --- Refused before anything is sent ---------------------------------------


struct RefusedRow {
  const char* name;
  const char* args;
  const char* file;  // content of FILE for restore, "" for none
  const char* err;
};

class RefusedTest : public ::testing::TestWithParam<RefusedRow> {};

TEST_P(RefusedTest, SendsNothing) {
  kv6240::test::PtyPair pty;
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  QStringList args = Words(GetParam().args);
  if (*GetParam().file != '\0') {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().file);
    f.close();
    args << file;
  }
  const CtlResult r = Ctl(pty.path(), args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
  ExpectNothingSentBefore(pty);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedTest,
    ::testing::Values(
        RefusedRow{"range_max_too_high", "write range_max 20000", "", "range_max 20000 is out of range 2000-10000"},
        RefusedRow{"scale_too_low", "write scale 0.1", "", "scale 0.1 is out of range"},
        RefusedRow{"gain_not_a_power_of_two", "write ad_gain 3", "", "ad_gain 3 is not one of 1, 2, 4 or 8"},
        RefusedRow{"not_a_number", "write offset ten", "", "is not a number"},
        RefusedRow{"unknown_parameter", "write smoke 5", "", "unknown parameter"},
        RefusedRow{"new_address_out_of_range", "set-address 251", "", "from 1 to 250"},
        RefusedRow{"restore_not_json", "restore",
                   R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":1})",
                   "not JSON"},
        RefusedRow{"restore_last_value_out_of_range", "restore",
                   R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":1}})",
                   "da_min 1 is out of range"},
        RefusedRow{"restore_missing_name", "restore",
                   R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095}})",
                   "\"da_min\" is missing"},
        RefusedRow{"restore_value_a_hair_off_a_whole_number", "restore",
                   R"({"parameters":{"range_max":5000.0000001,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})",
                   "range_max 5000.0000001 is not a whole number"}),
    [](const ::testing::TestParamInfo<RefusedRow>& p) { return std::string(p.param.name); });

// A port name that cannot stand in the default topic (here a C1 control in
// a link to the terminal) is refused before the port or the broker is
// opened, as bad input: a broker failure's exit status would have a
// service restarted for ever.
TEST(Refused, AMonitorWhosePortNameCannotBeATopicOpensNothing) {
  kv6240::test::PtyPair pty;
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("tty\u0085line"));
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty.path()), link));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("KV6240_MQTT_USERNAME"));
  environment.remove(QStringLiteral("KV6240_MQTT_PASSWORD"));
  const CtlResult r = Ctl(link.toStdString(), Words("monitor --count 1 --mqtt mqtt://127.0.0.1:1"), environment);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("the port name holds the control character U+0085"), std::string::npos) << r.err;
  ExpectNothingSentBefore(pty);
}

struct UsageRow {
  const char* name;
  const char* port;
  const char* args;
  const char* err;  // the whole of standard error
};

class UsageTest : public ::testing::TestWithParam<UsageRow> {};

// A wrong command line is refused with what is wrong in it, and where to look.
TEST_P(UsageTest, NamesTheFaultAndTheHelp) {
  const CtlResult r = Ctl(GetParam().port, GetParam().args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err, std::string("kv6240ctl: ") + GetParam().err + " (see kv6240ctl --help)\n");
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(UsageRow{"stray_operand", "COM1", "read extra",
                               "unexpected operand \"extra\"; usage: kv6240ctl read [options]"},
                      UsageRow{"unknown_option", "COM1", "read --adress 3", "unknown option --adress"},
                      UsageRow{"device_server_without_port", "tcp://127.0.0.1", "read",
                               "--port tcp://127.0.0.1 has no port number; the form is tcp://HOST:PORT"},
                      UsageRow{"device_server_port_beyond_65535", "tcp://127.0.0.1:70000", "read",
                               "--port tcp://127.0.0.1:70000: the port number must be from 1 to 65535, not "
                               "\"70000\""}),
    [](const ::testing::TestParamInfo<UsageRow>& p) { return std::string(p.param.name); });

struct ControlRow {
  const char* name;
  QStringList args;
  QByteArray file;  // restore's file, when not empty
  const char* err;  // a part of standard error, the controls escaped
};

class ControlCharacterTest : public ::testing::TestWithParam<ControlRow> {};

// An argument or a file may hold terminal escape sequences; the messages
// that quote them show them as text.
TEST_P(ControlCharacterTest, ReachesTheTerminalEscaped) {
  kv6240::test::PtyPair pty;
  QTemporaryDir dir;
  QStringList args = GetParam().args;
  if (!GetParam().file.isEmpty()) {
    const QString file = dir.filePath(QStringLiteral("params.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().file);
    f.close();
    args << file;
  }
  const CtlResult r = Ctl(pty.path(), args);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ControlCharacterTest,
    ::testing::Values(
        ControlRow{"parameter_name", {"write", "off\x1b]0;owned\x07set", "5"}, {},
                   "unknown parameter \"off\\x1b]0;owned\\x07set\""},
        ControlRow{"option", {"read", "--adress\x1b[2J"}, {}, "unknown option --adress\\x1b[2J"},
        ControlRow{"file_name", {"restore", "no\x1b[31mfile\n.json"}, {},
                   "cannot read no\\x1b[31mfile\\x0a.json"},
        ControlRow{"key_in_the_file",
                   {"restore"},
                   R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400,)"
                   R"("\u001b[2J":1}})",
                   "unknown parameter \"\\x1b[2J\""}),
    [](const ::testing::TestParamInfo<ControlRow>& p) { return std::string(p.param.name); });

TEST(Refused, RestoreOfAMissingFileSendsNothing) {
  kv6240::test::PtyPair pty;
  const CtlResult r = Ctl(pty.path(), "restore kv6240-no-such-file.json");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("cannot read kv6240-no-such-file.json"), std::string::npos) << r.err;
  ExpectNothingSentBefore(pty);
}

// What restore reads: a few kilobytes at most, from a regular file or
// standard input; a device or a FIFO might never end or never start.
struct UnreadableRow {
  const char* name;
  const char* file;  // "<fifo>", "<dir>", "<big>" for ones the test makes
  const char* in;    // standard input for "-", "" for none
  const char* err;
};

class UnreadableTest : public ::testing::TestWithParam<UnreadableRow> {};

TEST_P(UnreadableTest, IsRefusedAtOnceAndSendsNothing) {
  const UnreadableRow& row = GetParam();
  kv6240::test::PtyPair pty;
  QTemporaryDir dir;
  std::string file = row.file;
  if (file == "<fifo>") {
    file = dir.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  } else if (file == "<dir>") {
    file = dir.path().toStdString();
  } else if (file == "<big>") {
    // A good file but for the blanks that make it too long.
    file = dir.filePath(QStringLiteral("big.json")).toStdString();
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, ' ') +
            R"({"parameters":{"range_max":5000,"scale":1,"offset":0,"ad_gain":4,"da_max":4095,"da_min":400}})");
  }
  const CtlResult r = Ctl(pty.path(), {"restore", QString::fromStdString(file)},
                          QProcessEnvironment::systemEnvironment(), {QString::fromLatin1(row.in), {}, {}});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
  ExpectNothingSentBefore(pty);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableTest,
    ::testing::Values(UnreadableRow{"endless_device", "/dev/zero", "", "/dev/zero is not a regular file"},
                      UnreadableRow{"fifo_nobody_writes", "<fifo>", "", "is not a regular file"},
                      UnreadableRow{"directory", "<dir>", "", "is not a regular file"},
                      UnreadableRow{"too_large", "<big>", "", "holds more than 4096 bytes"},
                      UnreadableRow{"endless_standard_input", "-", "/dev/zero",
                                    "standard input holds more than 4096 bytes"}),
    [](const ::testing::TestParamInfo<UnreadableRow>& p) { return std::string(p.param.name); });


// --- Save on one sensor, restore on another ---------------------------------

TEST(SaveRestore, CopiesTheSixParametersToAnotherSensor) {
  QTemporaryDir dir;
  const std::string fileA = dir.filePath(QStringLiteral("a.json")).toStdString();
  const std::string fileB = dir.filePath(QStringLiteral("b.json")).toStdString();
  Sim a("--address 2");
  Sim b("--address 6");
  ASSERT_FALSE(a.path().empty());
  ASSERT_FALSE(b.path().empty());
  for (const char* write : {"write range_max 7500", "write scale 1.2345", "write offset -321", "write ad_gain 2",
                            "write da_max 3900", "write da_min 512"}) {
    ASSERT_EQ(Ctl(a.path(), std::string(write) + " --address 2").exitCode, 0) << write;
  }
  const CtlResult save = Ctl(a.path(), "save " + fileA + " --address 2");
  ASSERT_EQ(save.exitCode, 0) << save.err;

  const CtlResult restore = Ctl(b.path(), "restore " + fileA + " --address 6");
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  ASSERT_EQ(Ctl(b.path(), "save " + fileB + " --address 6").exitCode, 0);

  auto parameters = [](const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object().value("parameters").toObject();
  };
  const QJsonObject expected{{"range_max", 7500}, {"scale", 1.2345}, {"offset", -321},
                             {"ad_gain", 2},      {"da_max", 3900},  {"da_min", 512}};
  EXPECT_EQ(parameters(fileA), expected);
  EXPECT_EQ(parameters(fileB), expected);
}

// The registers of the six settable parameters, as hex, from the trace of a
// read at `address`.
std::string SettableRegisters(const std::string& port, int address) {
  const CtlResult r = Ctl(port, "read --trace --address " + std::to_string(address));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::size_t reply = r.err.find("<- ");
  const std::size_t end = r.err.find("  CRC ok", reply);
  if (reply == std::string::npos || end == std::string::npos) return "no reply in " + r.err;
  // Address, function, byte count and two registers of live values go first.
  const std::string hex = r.err.substr(reply + 3, end - reply - 3);
  return hex.size() < 3 * 7 + 6 * 6 ? hex : hex.substr(3 * 7, 6 * 6 - 1);
}

struct BoundaryRow {
  const char* key;
  const char* value;
};

class BoundaryTest : public ::testing::TestWithParam<BoundaryRow> {};

// What is shown, reported and saved is the value the register holds, so
// that a restore writes back exactly what was read.
TEST_P(BoundaryTest, SaveAndRestoreLeaveBothSensorsAlike) {
  const BoundaryRow& row = GetParam();
  QTemporaryDir dir;
  const std::string file = dir.filePath(QStringLiteral("a.json")).toStdString();
  Sim a("--address 2");
  Sim b("--address 6");
  ASSERT_FALSE(a.path().empty());
  ASSERT_FALSE(b.path().empty());
  ASSERT_EQ(Ctl(a.path(), std::string("write ") + row.key + " " + row.value + " --address 2").exitCode, 0);
  const double value = std::stod(row.value);
  EXPECT_DOUBLE_EQ(Json(Ctl(a.path(), "read --json --address 2").out).value(row.key).toDouble(), value);

  const CtlResult save = Ctl(a.path(), "save " + file + " --address 2");
  ASSERT_EQ(save.exitCode, 0) << save.err;
  QFile saved(QString::fromStdString(file));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_DOUBLE_EQ(QJsonDocument::fromJson(saved.readAll()).object().value("parameters").toObject().value(row.key).toDouble(),
                   value);
  const CtlResult restore = Ctl(b.path(), "restore " + file + " --address 6");
  ASSERT_EQ(restore.exitCode, 0) << restore.err;

  const std::string registersA = SettableRegisters(a.path(), 2);
  EXPECT_EQ(registersA.size(), 6u * 6 - 1) << registersA;
  EXPECT_EQ(SettableRegisters(b.path(), 6), registersA);
}

INSTANTIATE_TEST_SUITE_P(
    EachParametersBounds, BoundaryTest,
    ::testing::Values(BoundaryRow{"range_max", "2000"}, BoundaryRow{"range_max", "10000"},
                      BoundaryRow{"scale", "0.2"}, BoundaryRow{"scale", "5"}, BoundaryRow{"scale", "0.2001"},
                      BoundaryRow{"offset", "-1000"}, BoundaryRow{"offset", "-1"}, BoundaryRow{"offset", "0"},
                      BoundaryRow{"offset", "1"}, BoundaryRow{"offset", "1000"}, BoundaryRow{"ad_gain", "1"},
                      BoundaryRow{"ad_gain", "8"}, BoundaryRow{"da_max", "3000"}, BoundaryRow{"da_max", "4095"},
                      BoundaryRow{"da_min", "400"}, BoundaryRow{"da_min", "2000"}),
    [](const ::testing::TestParamInfo<BoundaryRow>& p) {
      return RowName(std::string(p.param.key) + " " + p.param.value);
    });

constexpr const char* kParameterFile =
    R"({"parameters":{"range_max":7000,"scale":0.5,"offset":-1,"ad_gain":2,"da_max":3500,"da_min":500}})";

struct StoppedRow {
  const char* name;
  const char* simOptions;
  const char* states;  // of the six parameters in order
  const char* err;
};

class StoppedRestoreTest : public ::testing::TestWithParam<StoppedRow> {};

// A restore that stops part way says of each parameter whether it was
// written and confirmed, sent without confirmation (its state unknown), or
// not written. The restore writes and reads back each parameter in turn,
// two frames each, so --fault-every picks the frame that goes wrong.
TEST_P(StoppedRestoreTest, ReportsEachParametersState) {
  const StoppedRow& row = GetParam();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kParameterFile);
  }
  Sim sim(row.simOptions);
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), {"restore", file, "--json", "--timeout", "300"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
  const QJsonObject o = Json(r.out);
  EXPECT_FALSE(o.value("verified").toBool(true)) << r.out;
  QStringList states;
  for (const char* key : {"range_max", "scale", "offset", "ad_gain", "da_max", "da_min"}) {
    states << o.value("states").toObject().value(key).toString();
  }
  EXPECT_EQ(states.join(' ').toStdString(), row.states) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StoppedRestoreTest,
    ::testing::Values(
        // The sensor takes the offset but its echo is lost.
        StoppedRow{"echo_lost", "--fault-no-reply --fault-every 5",
                   "confirmed confirmed unknown not-written not-written not-written",
                   "restore stopped at offset: write offset at address 1: timeout"},
        StoppedRow{"read_back_lost", "--fault-no-reply --fault-every 6",
                   "confirmed confirmed unknown not-written not-written not-written",
                   "restore stopped at offset: read-back of offset at address 1: timeout"},
        // The sensor refuses the range maximum: nothing is written.
        StoppedRow{"refused", "--fault-exception 3 --fault-every 1",
                   "not-written not-written not-written not-written not-written not-written",
                   "0 confirmed, 0 state unknown, 6 not written"},
        // The adapter goes after the echo of the scale, before its read-back.
        StoppedRow{"adapter_pulled", "--fault-close-after 3",
                   "confirmed unknown not-written not-written not-written not-written",
                   "1 confirmed, 1 state unknown, 4 not written"}),
    [](const ::testing::TestParamInfo<StoppedRow>& p) { return std::string(p.param.name); });

// The requests a simulator's --log holds so far, as hex.
QStringList LoggedRequests(const QString& log) {
  QFile f(log);
  QStringList requests;
  if (!f.open(QIODevice::ReadOnly)) return requests;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const qsizetype at = line.indexOf(" rx ");
    if (at >= 0) requests << QString::fromLatin1(line.mid(at + 4));
  }
  return requests;
}

struct RestoreSignalRow {
  const char* name;
  int signal;
  bool json;
  int exitCode;
};

class InterruptedRestoreTest : public ::testing::TestWithParam<RestoreSignalRow> {};

// Ctrl-C or SIGTERM while the scale's write waits for its late echo: the
// write in flight is seen through (its echo and read-back), nothing after
// it is sent, and every parameter is reported as for any other stop.
TEST_P(InterruptedRestoreTest, ReportsEachParameterAndSendsNoMore) {
  const RestoreSignalRow& row = GetParam();
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kParameterFile);
  }
  const QString log = dir.filePath(QStringLiteral("frames.log"));
  // The restore's third frame is the scale's write; its echo comes late.
  Sim sim("--fault-delay-ms 3000 --fault-every 3 --log " + log.toStdString());
  ASSERT_FALSE(sim.path().empty());
  QProcess p;
  QStringList args{QStringLiteral("--port"), QString::fromStdString(sim.path()), QStringLiteral("restore"), file,
                   QStringLiteral("--timeout"), QStringLiteral("20000")};
  if (row.json) args << QStringLiteral("--json");
  p.start(QStringLiteral(KV6240CTL_PATH), args);
  ASSERT_TRUE(p.waitForStarted(10000));
  // The signal once the scale's write has reached the sensor.
  QDeadlineTimer deadline(30000);
  while (LoggedRequests(log).size() < 3 && !deadline.hasExpired()) p.waitForFinished(10);
  ASSERT_EQ(LoggedRequests(log).size(), 3) << LoggedRequests(log).join(' ').toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), row.signal), 0);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), row.exitCode);
  const std::string out = p.readAllStandardOutput().toStdString();
  const std::string err = p.readAllStandardError().toStdString();
  const std::string signalName = row.signal == SIGTERM ? "SIGTERM" : "SIGINT";
  EXPECT_NE(err.find("restore interrupted before offset (" + signalName +
                     "); 2 confirmed, 0 state unknown, 4 not written"),
            std::string::npos)
      << err;
  if (row.json) {
    const QJsonObject o = Json(out);
    EXPECT_FALSE(o.value("verified").toBool(true)) << out;
    EXPECT_EQ(o.value("error").toString(), QStringLiteral("interrupted")) << out;
    QStringList states;
    for (const char* key : {"range_max", "scale", "offset", "ad_gain", "da_max", "da_min"}) {
      states << o.value("states").toObject().value(key).toString();
    }
    EXPECT_EQ(states.join(' ').toStdString(), "confirmed confirmed not-written not-written not-written not-written")
        << out;
  } else {
    EXPECT_EQ(out,
              "range_max = 7000: written and confirmed\n"
              "scale = 0.5000: written and confirmed\n"
              "offset = -1: not written\n"
              "ad_gain = 2: not written\n"
              "da_max = 3500: not written\n"
              "da_min = 500: not written\n");
  }
  // Nothing went out after the scale's read-back: a read sent now is the
  // next request the sensor has.
  const CtlResult read = Ctl(sim.path(), "read --json");
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const QStringList requests = LoggedRequests(log);
  ASSERT_EQ(requests.size(), 5) << requests.join(" | ").toStdString();
  EXPECT_EQ(requests[4], QStringLiteral("01 03 00 00 00 08 44 0C"));
  EXPECT_EQ(Json(read.out).value("offset").toInt(), 0) << read.out;
  EXPECT_DOUBLE_EQ(Json(read.out).value("scale").toDouble(), 0.5) << read.out;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRestoreTest,
                         ::testing::Values(RestoreSignalRow{"ctrl_c", SIGINT, false, 130},
                                           RestoreSignalRow{"sigterm_with_json", SIGTERM, true, 143}),
                         [](const ::testing::TestParamInfo<RestoreSignalRow>& p) { return std::string(p.param.name); });

TEST(SaveRestore, AStoppedRestoreListsEachParameter) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("params.json"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kParameterFile);
  }
  Sim sim("--fault-no-reply --fault-every 5");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), {"restore", file, "--timeout", "300"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out,
            "range_max = 7000: written and confirmed\n"
            "scale = 0.5000: written and confirmed\n"
            "offset = -1: sent, not confirmed (state unknown)\n"
            "ad_gain = 2: not written\n"
            "da_max = 3500: not written\n"
            "da_min = 500: not written\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // The offset went in although its echo was lost.
  EXPECT_EQ(Json(Ctl(sim.path(), "read --json").out).value("offset").toInt(), -1);
}

// "-" is standard output for save and standard input for restore.
TEST(SaveRestore, TheDashIsStandardOutputAndInput) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("piped.json"));
  Sim a("--address 2");
  Sim b("--address 6");
  ASSERT_FALSE(a.path().empty());
  ASSERT_FALSE(b.path().empty());
  ASSERT_EQ(Ctl(a.path(), "write offset -1 --address 2").exitCode, 0);
  const CtlResult save = Ctl(a.path(), {"save", "-", "--address", "2"}, QProcessEnvironment::systemEnvironment(),
                             {{}, file, dir.path()});
  ASSERT_EQ(save.exitCode, 0) << save.err;
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonObject o = QJsonDocument::fromJson(saved.readAll()).object();
  EXPECT_EQ(o.value("parameters").toObject().value("offset").toInt(), -1) << o.size();
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("-"))));

  const CtlResult restore = Ctl(b.path(), {"restore", "-", "--address", "6"},
                                QProcessEnvironment::systemEnvironment(), {file, {}, {}});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(SettableRegisters(b.path(), 6), SettableRegisters(a.path(), 2));
}

struct TargetRow {
  const char* name;
  const char* kind;  // "fifo", "dir", "null-device", "link-to-fifo"
};

class SaveTargetTest : public ::testing::TestWithParam<TargetRow> {};

// Saving renames a new file over the old one, which would turn a device node
// or a FIFO into a regular file: such a target is refused before the sensor
// is read.
TEST_P(SaveTargetTest, ThatIsNotARegularFileIsLeftAsItIs) {
  const std::string kind = GetParam().kind;
  QTemporaryDir dir;
  const std::string special = dir.filePath(QStringLiteral("special")).toStdString();
  std::string target = special;
  if (kind == "fifo" || kind == "link-to-fifo") {
    ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
  } else if (kind == "dir") {
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(special)));
  } else if (kind == "null-device") {
    if (::mknod(special.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
      GTEST_SKIP() << "making a device node needs root";
    }
  }
  if (kind == "link-to-fifo") {
    target = dir.filePath(QStringLiteral("link")).toStdString();
    ASSERT_EQ(::symlink(special.c_str(), target.c_str()), 0);
  }
  struct stat before {};
  ASSERT_EQ(::lstat(special.c_str(), &before), 0);

  kv6240::test::PtyPair pty;
  const CtlResult r = Ctl(pty.path(), {"save", QString::fromStdString(target)});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << r.err;
  struct stat after {};
  ASSERT_EQ(::lstat(special.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ExpectNothingSentBefore(pty);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargetTest,
                         ::testing::Values(TargetRow{"fifo", "fifo"}, TargetRow{"directory", "dir"},
                                           TargetRow{"device_node", "null-device"},
                                           TargetRow{"symbolic_link_to_a_fifo", "link-to-fifo"}),
                         [](const ::testing::TestParamInfo<TargetRow>& p) { return std::string(p.param.name); });

struct PlantedLinkRow {
  const char* name;
  bool stickyFolder;       // the link's folder is world-writable and sticky (as /tmp)
  bool linkOwnedByOther;   // the link belongs to another user than the caller
  bool folderOwnedByOther; // the folder belongs to another user than the caller
  bool refused;
};

class PlantedLinkTest : public ::testing::TestWithParam<PlantedLinkRow> {};

// Someone plants a link under the name save is given, pointing at a file of
// the caller's. The save renames its own temporary file over the link's
// target, so the system's protection of links in sticky folders does not
// apply: save itself refuses a link that is not the caller's, or one in a
// sticky world-writable folder whose owner is not the folder's, and the
// file stays as it was.
TEST_P(PlantedLinkTest, IsRefusedOrFollowed) {
  const PlantedLinkRow& row = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t kOther = 65534;  // the user nobody
  QTemporaryDir top;
  const QString folder = top.filePath(QStringLiteral("shared"));
  ASSERT_TRUE(QDir().mkdir(folder));
  ASSERT_EQ(::chmod(top.path().toLocal8Bit().constData(), 0755), 0);
  ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), row.stickyFolder ? 01777 : 0777), 0);
  if (row.folderOwnedByOther) {
    ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), kOther, kOther), 0);
  }
  const QString precious = top.filePath(QStringLiteral("precious"));
  {
    QFile f(precious);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the caller's own file\n");
  }
  const QString link = folder + QStringLiteral("/params.json");
  ASSERT_EQ(::symlink(precious.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  if (row.linkOwnedByOther) {
    ASSERT_EQ(::lchown(link.toLocal8Bit().constData(), kOther, kOther), 0);
  }

  Sim sim("--address 1");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), {"save", link});
  QFile f(precious);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray content = f.readAll();
  QFileInfo linkInfo(link);
  EXPECT_TRUE(linkInfo.isSymLink());
  if (row.refused) {
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("is a symbolic link"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing read or saved"), std::string::npos) << r.err;
    EXPECT_EQ(content, QByteArray("the caller's own file\n"));
  } else {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(content.contains("\"parameters\"")) << content.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedLinkTest,
    ::testing::Values(PlantedLinkRow{"another_users_link_in_a_sticky_folder", true, true, false, true},
                      PlantedLinkRow{"another_users_link_in_a_plain_folder", false, true, false, true},
                      PlantedLinkRow{"own_link_in_a_sticky_folder_of_another_user", true, false, true, true},
                      PlantedLinkRow{"own_link_in_an_own_sticky_folder", true, false, false, false},
                      PlantedLinkRow{"own_link_in_a_plain_folder", false, false, false, false}),
    [](const ::testing::TestParamInfo<PlantedLinkRow>& p) { return std::string(p.param.name); });

// A filesystem of 16 KiB of its own, mounted over a temporary directory for
// the test and unmounted after it. Mounting needs root; without it, or where
// the system refuses, the test is skipped with the reason.
class TinyFilesystem {
 public:
  TinyFilesystem() {
    if (::geteuid() != 0) {
      unavailable_ = "mounting a small tmpfs needs root";
      return;
    }
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=16k", "kv6240-test", dir_.path()});
    if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
      unavailable_ = "mount -t tmpfs failed: " + mount.readAllStandardError().trimmed().toStdString();
      return;
    }
    mounted_ = true;
  }
  ~TinyFilesystem() {
    if (!mounted_) return;
    QProcess umount;
    umount.start(QStringLiteral("umount"), {dir_.path()});
    umount.waitForFinished(30000);
  }
  TinyFilesystem(const TinyFilesystem&) = delete;
  TinyFilesystem& operator=(const TinyFilesystem&) = delete;

  const std::string& unavailable() const { return unavailable_; }
  QString filePath(const QString& name) const { return dir_.filePath(name); }
  QStringList entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

  // Takes the space that is left.
  bool fill() {
    QFile filler(dir_.filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly)) return false;
    const QByteArray block(512, 'x');
    for (int i = 0; i < 1000; ++i) {
      if (filler.write(block) != block.size() || !filler.flush()) return true;
    }
    return false;
  }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  std::string unavailable_;
};

TEST(SaveRestore, OnAFullDiskKeepsTheOldFileAndFails) {
  TinyFilesystem disk;
  if (!disk.unavailable().empty()) GTEST_SKIP() << disk.unavailable();
  const QString file = disk.filePath(QStringLiteral("sensor.json"));
  const QByteArray old = "the file saved before\n";
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(old), old.size());
  }
  ASSERT_TRUE(disk.fill());
  Sim sim("");
  ASSERT_FALSE(sim.path().empty());
  const CtlResult r = Ctl(sim.path(), {"save", file});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("the file is unchanged"), std::string::npos) << r.err;
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), old);
  EXPECT_EQ(disk.entries(), QStringList({"filler", "sensor.json"}));
}

TEST(SaveRestore, AFailedReadWritesNoFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.json"));
  Sim sim("--fault-no-reply");
  ASSERT_FALSE(sim.path().empty());
  EXPECT_EQ(Ctl(sim.path(), {"save", file, "--timeout", "200"}).exitCode, 1);
  // Nor the new file it was to be written to before the rename.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

}  // namespace

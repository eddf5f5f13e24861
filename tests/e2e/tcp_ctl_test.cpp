// SPDX-License-Identifier: MIT
// kv6240ctl --port tcp://HOST:PORT: every command over a serial device
// server (the simulated sensor's own TCP port, or Debian's ser2net in front
// of its pseudo-terminal) with the exit codes and messages of a local port,
// and a server that cannot be reached, goes mid-monitor or never answers.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "tests/e2e/tcp_fixture.h"
#include "tests/support/sim_process.h"

namespace {

using kv6240::test::Ser2net;
using kv6240::test::SimProcess;

enum class Server { OwnPort, Ser2net };

// The simulated sensor behind a device server.
class SensorBehindServer {
 public:
  SensorBehindServer(Server server, QStringList args)
      : sim_(server == Server::OwnPort ? args << QStringLiteral("--listen") << QStringLiteral("0") : args) {
    if (server == Server::Ser2net && sim_.ready()) ser2net_ = std::make_unique<Ser2net>(sim_.path());
  }
  bool ready() const { return sim_.ready() && (!ser2net_ || ser2net_->ready()); }
  std::string error() const {
    return (!sim_.ready() ? sim_.error() : ser2net_ ? ser2net_->error() : QString()).toStdString();
  }
  QString device() const { return ser2net_ ? ser2net_->device() : sim_.path(); }
  void killServer() { ser2net_ ? ser2net_->kill() : sim_.kill(); }

 private:
  SimProcess sim_;
  std::unique_ptr<Ser2net> ser2net_;
};

struct CtlResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A reply that must come gets a wait no loaded machine exceeds; a test that
// expects a timeout gives its own --timeout.
CtlResult Ctl(const QString& port, QStringList args,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  if (!args.contains(QStringLiteral("--timeout"))) args << QStringLiteral("--timeout") << QStringLiteral("3000");
  QProcess p;
  p.setProcessEnvironment(environment);
  p.start(QStringLiteral(KV6240CTL_PATH), QStringList{QStringLiteral("--port"), port} + args);
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
          p.readAllStandardError().toStdString()};
}

CtlResult Ctl(const QString& port, const char* args) {
  return Ctl(port, QString::fromLatin1(args).split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

QJsonObject Json(const std::string& text) { return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object(); }

class OverServer : public ::testing::TestWithParam<Server> {
 protected:
  void SetUp() override {
    if (GetParam() == Server::Ser2net && Ser2net::Program().isEmpty()) {
      GTEST_SKIP() << "ser2net is not installed (scripts/install-deps installs it)";
    }
  }
};

#define START_BEHIND_SERVER(name, ...)                         \
  SensorBehindServer name(GetParam(), QStringList{__VA_ARGS__}); \
  ASSERT_TRUE(name.ready()) << name.error()

TEST_P(OverServer, ReadWriteAndChangeTheAddress) {
  START_BEHIND_SERVER(line);
  const CtlResult read = Ctl(line.device(), "read --json");
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(Json(read.out).value("range_max").toInt(), 5000) << read.out;

  const CtlResult written = Ctl(line.device(), "write range_max 8000");
  EXPECT_EQ(written.exitCode, 0) << written.err;
  EXPECT_EQ(Json(Ctl(line.device(), "read --json").out).value("range_max").toInt(), 8000);

  const CtlResult moved = Ctl(line.device(), "set-address 9");
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_NE(moved.out.find("confirmed"), std::string::npos) << moved.out;
  EXPECT_EQ(Ctl(line.device(), "address").out, "9\n");
}

// Two sensors share the line behind the server: the scan finds both, and
// a sensor's settings saved, changed and restored come back as they were.
TEST_P(OverServer, ScanSaveAndRestore) {
  START_BEHIND_SERVER(line, QStringLiteral("--address"), QStringLiteral("3"), QStringLiteral("--address"),
                      QStringLiteral("5"));
  const CtlResult scan = Ctl(line.device(), "scan --from 2 --to 6 --timeout 400 --json");
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  const QJsonArray sensors = Json(scan.out).value("sensors").toArray();
  ASSERT_EQ(sensors.size(), 2) << scan.out;
  EXPECT_EQ(sensors[0].toObject().value("address").toInt(), 3);
  EXPECT_EQ(sensors[1].toObject().value("address").toInt(), 5);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("sensor5.json"));
  const CtlResult saved = Ctl(line.device(), {"save", file, "--address", "5"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  ASSERT_EQ(Ctl(line.device(), "write range_max 8000 --address 5").exitCode, 0);
  ASSERT_EQ(Json(Ctl(line.device(), "read --json --address 5").out).value("range_max").toInt(), 8000);
  const CtlResult restored = Ctl(line.device(), {"restore", file, "--address", "5"});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(Json(Ctl(line.device(), "read --json --address 5").out).value("range_max").toInt(), 5000);
  // The other sensor was never written.
  EXPECT_EQ(Json(Ctl(line.device(), "read --json --address 3").out).value("range_max").toInt(), 5000);
}

TEST_P(OverServer, MonitorHasEveryPollAnswered) {
  START_BEHIND_SERVER(line);
  const CtlResult r = Ctl(line.device(), "monitor --count 10 --interval 50 --format csv");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 11) << r.out;
  EXPECT_NE(r.err.find("polls 10, replies 10, errors 0"), std::string::npos) << r.err;
}

TEST_P(OverServer, AServerThatNeverAnswersIsATimeout) {
  START_BEHIND_SERVER(line, QStringLiteral("--fault-no-reply"));
  const CtlResult r = Ctl(line.device(), "read --timeout 200");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("read at address 1: timeout: no reply within 200 ms"), std::string::npos) << r.err;
}

// The server goes while a monitor runs: that poll fails as the port's
// failure and the monitor ends with its summary, as when an adapter is
// pulled out.
TEST_P(OverServer, AServerThatGoesMidMonitorEndsItWithAPortFailure) {
  START_BEHIND_SERVER(line);
  QProcess monitor;
  monitor.start(QStringLiteral(KV6240CTL_PATH), {"--port", line.device(), "monitor", "--interval", "50", "--timeout",
                                                 "3000", "--format", "csv"});
  ASSERT_TRUE(monitor.waitForStarted(10000));
  QByteArray out;
  while (out.count('\n') < 4 && monitor.waitForReadyRead(10000)) out += monitor.readAllStandardOutput();
  ASSERT_GE(out.count('\n'), 4) << out.toStdString();

  line.killServer();
  ASSERT_TRUE(monitor.waitForFinished(30000));
  out += monitor.readAllStandardOutput();
  const std::string err = monitor.readAllStandardError().toStdString();
  EXPECT_EQ(monitor.exitCode(), 1) << err;
  EXPECT_TRUE(out.trimmed().endsWith(",serial")) << out.toStdString();
  EXPECT_NE(err.find("errors 1"), std::string::npos) << err;
  EXPECT_NE(err.find("serial 1"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Tcp, OverServer, ::testing::Values(Server::OwnPort, Server::Ser2net),
                         [](const ::testing::TestParamInfo<Server>& p) {
                           return std::string(p.param == Server::OwnPort ? "SimListen" : "Ser2net");
                         });

// KV6240_COMn=tcp://... makes --port COMn a device server, as in the window.
TEST(Tcp, AComPortMappedToADeviceServer) {
  SimProcess sim({QStringLiteral("--listen"), QStringLiteral("0"), QStringLiteral("--address"), QStringLiteral("42")});
  ASSERT_TRUE(sim.ready()) << sim.error().toStdString();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("KV6240_COM4"), sim.path());
  const CtlResult r = Ctl(QStringLiteral("COM4"), {QStringLiteral("address")}, environment);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "42\n");
}

struct UnreachableRow {
  const char* name;
  const char* port;  // "<refused>": a loopback port nothing listens on
  const char* err;
};

class Unreachable : public ::testing::TestWithParam<UnreachableRow> {};

// A port error (exit 1) that names the device server and the reason, one
// line, nothing sent.
TEST_P(Unreachable, IsAPortThatCannotBeOpened) {
  QTcpSocket reserved;  // bound, never listening: connections are refused
  QString port = QString::fromLatin1(GetParam().port);
  if (port == QLatin1String("<refused>")) {
    ASSERT_TRUE(reserved.bind(QHostAddress::LocalHost, 0));
    port = QStringLiteral("tcp://127.0.0.1:%1").arg(reserved.localPort());
  }
  const CtlResult r = Ctl(port, "read --json");
  EXPECT_EQ(r.exitCode, 1);
  const std::string expected = "kv6240ctl: cannot open " + port.toStdString() + ": " + GetParam().err + "\n";
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(Json(r.out).value("error").toString(), "port") << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Tcp, Unreachable,
    ::testing::Values(UnreachableRow{"Refused", "<refused>", "Connection refused"},
                      UnreachableRow{"UnknownHost", "tcp://kv6240-no-such-host.invalid:502",
                                     "host kv6240-no-such-host.invalid not found (a name under .invalid never "
                                     "resolves)"},
                      // A missing or impossible port number is refused as a
                      // usage error before this; the rest of the form here.
                      UnreachableRow{"WithAPath", "tcp://127.0.0.1:4001/line1",
                                     "not a device server's address; the form is tcp://HOST:PORT"}),
    [](const ::testing::TestParamInfo<UnreachableRow>& p) { return std::string(p.param.name); });

}  // namespace

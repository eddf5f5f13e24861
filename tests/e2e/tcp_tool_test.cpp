// SPDX-License-Identifier: MIT
// The whole tool (controller, window offscreen, serial component, poll
// timer, clock) with COM1 on a serial device server, KV6240_COM1=tcp://...:
// the simulated sensor serving its own TCP port, or on its pseudo-terminal
// behind Debian's ser2net. The operator reads, writes, changes the address
// and polls as over a local port, one request on the line at a time; a
// server that cannot be reached, one that goes while polling and one that
// never answers behave as a missing port, a pulled-out adapter and a silent
// sensor do.

#include <QComboBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/tcp_fixture.h"
#include "tests/support/event_loop_wake_ups.h"
#include "tests/support/operator_messages.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::e2e;
using kv6240::test::kButtonOpenFailedMessage;
using kv6240::test::kPortMessage;

namespace {

enum class Server { OwnPort, Ser2net };

// The simulated sensor behind a device server: its own TCP port, or its
// pseudo-terminal behind ser2net.
class SensorBehindServer {
 public:
  SensorBehindServer(Server server, QStringList args)
      : sim_(server == Server::OwnPort ? args << QStringLiteral("--listen") << QStringLiteral("0") : args) {
    if (server == Server::Ser2net && sim_.ready()) serveAgain();
  }

  bool ready() const { return sim_.ready() && (!ser2net_ || ser2net_->ready()); }
  QString error() const {
    if (!sim_.ready()) return sim_.error();
    return ser2net_ ? ser2net_->error() : QString();
  }
  QString device() const { return ser2net_ ? ser2net_->device() : sim_.path(); }
  test::SimProcess& sim() { return sim_; }

  // The device server goes without a word, as when its power is cut.
  void killServer() { ser2net_ ? ser2net_->kill() : sim_.kill(); }
  // ser2net again, on a new port, in front of the same sensor.
  void serveAgain() { ser2net_ = std::make_unique<test::Ser2net>(sim_.path()); }

 private:
  test::SimProcess sim_;
  std::unique_ptr<test::Ser2net> ser2net_;
};

// The tool on its real timer and clock with COM1 on a device server.
struct NetworkTool : test::ToolRig<test::DeviceLine, PrecisePollTimer, SteadyLineClock> {
  explicit NetworkTool(const QString& device)
      : test::ToolRig<test::DeviceLine, PrecisePollTimer, SteadyLineClock>(device) {}

  void start() {
    load();
    window.show();
  }
  std::int32_t replies() const { return controller->state().RecvCount; }
  int polls() const { return window.lblCounter->text().toInt() - 1; }
  QString value(int slot) const { return window.txtValue[slot]->text(); }
  QString received() const { return window.txtState->toPlainText(); }
  QString sent() const { return window.txtCommand->toPlainText(); }
};

void AddServerRows() {
  QTest::addColumn<Server>("server");
  QTest::newRow("kv6240-sim --listen") << Server::OwnPort;
  QTest::newRow("ser2net in front of kv6240-sim") << Server::Ser2net;
}

#define START_BEHIND_SERVER(name, server, ...)                             \
  if ((server) == Server::Ser2net && test::Ser2net::Program().isEmpty())  \
    QSKIP("ser2net is not installed (scripts/install-deps installs it)"); \
  SensorBehindServer name((server), QStringList{__VA_ARGS__});            \
  QVERIFY2(name.ready(), qPrintable(name.error()))

// Each request the sensor received came after its reply to the one before
// had gone out: the tool never had two on the line. The log's times are in
// milliseconds, so a reply and the next request may share one.
QString OverlapIn(const test::SimProcess& sim) {
  const QList<test::LoggedFrame> requests = sim.logged(QStringLiteral("rx"));
  const QList<test::LoggedFrame> replies = sim.logged(QStringLiteral("tx"));
  for (qsizetype i = 1; i < requests.size() && i - 1 < replies.size(); ++i) {
    if (requests[i].atMs < replies[i - 1].atMs) {
      return QStringLiteral("request %1 came %2 ms before the reply to request %3")
          .arg(i + 1)
          .arg(replies[i - 1].atMs - requests[i].atMs)
          .arg(i);
    }
  }
  return {};
}

}  // namespace

Q_DECLARE_METATYPE(Server)

class TcpToolTest : public QObject {
  Q_OBJECT

 private slots:
  void readWriteChangeTheAddressAndPoll_data() { AddServerRows(); }
  void readWriteChangeTheAddressAndPoll();
  void aServerThatCannotBeReachedIsAPortThatCannotBeOpened_data();
  void aServerThatCannotBeReachedIsAPortThatCannotBeOpened();
  void aServerThatGoesWhilePollingIsOneFailure_data() { AddServerRows(); }
  void aServerThatGoesWhilePollingIsOneFailure();
  void aServerThatNeverAnswersLeavesThePortOpen_data() { AddServerRows(); }
  void aServerThatNeverAnswersLeavesThePortOpen();
};

void TcpToolTest::readWriteChangeTheAddressAndPoll() {
  QFETCH(Server, server);
  // Paced as a 9600-baud line, so that each reply takes its time on the
  // wire behind the network's.
  START_BEHIND_SERVER(line, server, QStringLiteral("--seed"), QStringLiteral("5"), QStringLiteral("--pace"));
  NetworkTool tool(line.device());
  tool.start();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));
  kv6240::test::HoverPortList(tool.window);
  const QString tip = tool.window.Combo1->itemData(0, Qt::ToolTipRole).toString();
  QVERIFY2(tip.startsWith(QStringLiteral("COM1：") + line.device()) && tip.contains(QStringLiteral("线路参数由服务器设定")),
           qPrintable(tip));
  test::SimProcess& sensor = line.sim();

  // A single read. The sensor logs a reply just after sending it.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 1, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 1, kWaitMs);
  QCOMPARE(sensor.frames(QStringLiteral("rx")), QList<QByteArray>{QByteArray::fromHex("010300000008440C")});
  QCOMPARE(tool.received(), ReceivedTextOf(sensor.frames(QStringLiteral("tx")).front()));
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Connected);

  // A parameter write, echoed, and a read that brings the new value.
  tool.window.txtValue[2]->setText(QStringLiteral("8000"));
  tool.window.cmdSet[0]->click();
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 2, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.received(), ReceivedTextOf(sensor.frames(QStringLiteral("tx")).value(1)), kWaitMs);
  QVERIFY(tool.endOutstanding());
  tool.window.txtValue[2]->clear();
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 3, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.value(2), QStringLiteral("8000"), kWaitMs);
  QVERIFY(tool.endOutstanding());

  // The address change, and polls at the new address.
  tool.window.txtSetID[0]->setText(QStringLiteral("1"));
  tool.window.txtSetID[1]->setText(QStringLiteral("9"));
  tool.window.cmdChangeID->click();
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 4, kWaitMs);
  QCOMPARE(sensor.frames(QStringLiteral("rx")).value(3), QByteArray::fromHex("01060B0000094BE8"));
  QTRY_COMPARE_WITH_TIMEOUT(tool.window.txtStationID->text(), QStringLiteral("9"), kWaitMs);
  QVERIFY(tool.endOutstanding());
  QCOMPARE(tool.replies(), 4);

  tool.window.txtTimerSet->setText(QStringLiteral("50"));
  tool.window.cmdOneM->click();
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 20, 20 * kWaitMs);
  tool.window.cmdStopOnce->click();
  QVERIFY(tool.endOutstanding());
  const int polls = tool.polls();
  // Every poll reached the sensor whole and drew its reply, and each reply
  // was taken as verified (the loop's start counts 1).
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("rx")), 4 + polls, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 4 + polls, kWaitMs);
  QCOMPARE(tool.replies() - 1, polls);
  for (const QByteArray& request : sensor.frames(QStringLiteral("rx")).mid(4)) {
    QCOMPARE(request, QByteArray::fromHex("0903000000084544"));
  }
  const QString overlap = OverlapIn(sensor);
  QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
  QCOMPARE(tool.received(), ReceivedTextOf(sensor.frames(QStringLiteral("tx")).last()));
  QCOMPARE(tool.value(2), QStringLiteral("8000"));
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Connected);
  QVERIFY2(tool.boxes.shown.empty(), qPrintable(tool.boxes.texts().join(QLatin1Char('\n'))));

  // The sensor's own account: nothing sent over a reply, none given up.
  sensor.stop();
  const std::optional<test::SimSummary> summary = sensor.summary();
  QVERIFY2(summary.has_value(), qPrintable(sensor.standardError()));
  QCOMPARE(summary->requests, 4 + polls);
  QCOMPARE(summary->replies, 4 + polls);
  QCOMPARE(summary->collisions, 0);
  QCOMPARE(summary->dropped, 0);
}

// As a missing serial port: start-up passes over it, the single read says
// the port failed and the open button that it is taken or missing.
// "<refused>" stands for a loopback port that nothing listens on. A name
// under .invalid is answered without asking any name server.
void TcpToolTest::aServerThatCannotBeReachedIsAPortThatCannotBeOpened_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<QString>("reason");
  QTest::newRow("connection refused") << "<refused>" << "Connection refused";
  QTest::newRow("an unknown host") << "tcp://kv6240-no-such-host.invalid:502" << "not found";
}

void TcpToolTest::aServerThatCannotBeReachedIsAPortThatCannotBeOpened() {
  QFETCH(QString, device);
  QFETCH(QString, reason);
  // Bound, never listening: the port stays ours, and a connection to it is
  // refused.
  QTcpSocket reserved;
  if (device == QLatin1String("<refused>")) {
    QVERIFY(reserved.bind(QHostAddress::LocalHost, 0));
    device = QStringLiteral("tcp://127.0.0.1:%1").arg(reserved.localPort());
  }
  NetworkTool tool(device);
  // The reason goes to the log once, however often the port is tried.
  const QRegularExpression logged(QStringLiteral("^cannot open the port: ") +
                                  QRegularExpression::escape(device) + QStringLiteral(": .*") + reason);
  QTest::ignoreMessage(QtWarningMsg, logged);
  QTest::failOnWarning(logged);
  tool.start();
  QVERIFY(!tool.comm.PortOpen());
  QVERIFY2(tool.comm.errorString().startsWith(device) && tool.comm.errorString().contains(reason),
           qPrintable(tool.comm.errorString()));
  QVERIFY(tool.boxes.shown.empty());

  tool.window.comDoOnce->click();
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);

  tool.window.cmdCom->click();
  QCOMPARE(tool.boxes.texts(), (QStringList{kPortMessage, kButtonOpenFailedMessage}));
  QCOMPARE(tool.window.cmdCom->text(), QStringLiteral("打开串口"));
  QVERIFY(!tool.comm.PortOpen());
}

// The device server goes while the tool polls: the port closes, the next
// poll says so once, and nothing runs meanwhile (the event loop sleeps
// between the timer's ticks, which find the port closed); choosing COM1
// again, with a server back, connects again and the polls are answered once
// more.
void TcpToolTest::aServerThatGoesWhilePollingIsOneFailure() {
  QFETCH(Server, server);
  START_BEHIND_SERVER(line, server);
  NetworkTool tool(line.device());
  tool.start();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));
  QSignalSpy lost(&tool.comm, &SerialComm::deviceLost);
  // Slow ticks, so that idle wake-ups stand out against a spinning loop's.
  tool.window.txtTimerSet->setText(QStringLiteral("1000"));
  tool.window.cmdOneM->click();
  QTRY_VERIFY_WITH_TIMEOUT(tool.replies() - 1 >= 2, 20 * kWaitMs);

  const QRegularExpression logged(QStringLiteral("^port lost: ") + QRegularExpression::escape(line.device()));
  QTest::ignoreMessage(QtWarningMsg, logged);
  QTest::failOnWarning(logged);
  line.killServer();
  QTRY_VERIFY_WITH_TIMEOUT(!tool.comm.PortOpen(), kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.boxes.texts(), QStringList{kPortMessage}, 3 * kWaitMs);
  QCOMPARE(lost.size(), 1);
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);
  const int polls = tool.polls();
  const std::int32_t replies = tool.replies();
  const int wakeUps =
      test::WakeUpsWhileAProcessRuns(QStringLiteral(KV6240_SIM_PATH), {QStringLiteral("--version")});
  QVERIFY2(wakeUps >= 0 && wakeUps <= test::kIdleWakeUpsAtMost, qPrintable(QString::number(wakeUps)));
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});
  QCOMPARE(tool.polls(), polls);
  QCOMPARE(tool.replies(), replies);
  QCOMPARE(lost.size(), 1);

  std::unique_ptr<SensorBehindServer> replacement;
  if (server == Server::Ser2net) {
    line.serveAgain();
    QVERIFY2(line.ready(), qPrintable(line.error()));
    tool.env.map(1, line.device());
  } else {
    replacement = std::make_unique<SensorBehindServer>(Server::OwnPort, QStringList{});
    QVERIFY2(replacement->ready(), qPrintable(replacement->error()));
    tool.env.map(1, replacement->device());
  }
  test::ChoosePort(tool.window, 0);
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));
  QTRY_VERIFY_WITH_TIMEOUT(tool.replies() >= replies + 2, 20 * kWaitMs);
  QVERIFY(tool.polls() > polls);
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  tool.window.cmdStopOnce->click();
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});
}

// A server that takes the connection and never answers is a silent sensor:
// every request goes out, one at a time, no reply comes, no message, the
// port stays open.
void TcpToolTest::aServerThatNeverAnswersLeavesThePortOpen() {
  QFETCH(Server, server);
  START_BEHIND_SERVER(line, server, QStringLiteral("--fault-no-reply"));
  NetworkTool tool(line.device());
  tool.start();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));

  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(line.sim().count(QStringLiteral("rx")), 1, kWaitMs);
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Yellow);
  QVERIFY(tool.endOutstanding());

  tool.window.txtTimerSet->setText(QStringLiteral("50"));
  tool.window.cmdOneM->click();
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 5, 20 * kWaitMs);
  tool.window.cmdStopOnce->click();
  QVERIFY(tool.endOutstanding());
  QTRY_COMPARE_WITH_TIMEOUT(line.sim().count(QStringLiteral("rx")), 1 + tool.polls(), kWaitMs);
  QCOMPARE(line.sim().count(QStringLiteral("tx")), 0);
  QCOMPARE(tool.replies(), 1);  // as the loop's start set it: no verified reply since
  QCOMPARE(tool.received(), QString());
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(tool.boxes.shown.empty());
}

QTEST_MAIN(TcpToolTest)
#include "tcp_tool_test.moc"

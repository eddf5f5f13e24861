// SPDX-License-Identifier: MIT
// The whole tool (controller, window offscreen, serial component, poll
// timer) with COM1 on a serial device server, KV6240_COM1=tcp://...: the
// simulated sensor serving its own TCP port, or on its pseudo-terminal
// behind Debian's ser2net. The operator reads, writes, changes the address
// and polls as over a local port; a server that cannot be reached, one that
// goes while polling and one that never answers behave as a missing port, a
// pulled-out adapter and a silent sensor do.

#include <QComboBox>
#include <QtTest>

#include <memory>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/tcp_fixture.h"
#include "tests/support/event_loop_wake_ups.h"

using namespace kv6240;
using namespace kv6240::e2e;

namespace {

enum class Server { OwnPort, Ser2net };

// The simulated sensor behind a device server: its own TCP port, or its
// pseudo-terminal behind ser2net.
class SensorBehindServer {
 public:
  SensorBehindServer(Server server, QStringList args)
      : sensor_(server == Server::OwnPort ? args << QStringLiteral("--listen") << QStringLiteral("0") : args) {
    if (server == Server::Ser2net && sensor_.ready()) serveAgain();
  }

  bool ready() const { return sensor_.ready() && (!ser2net_ || ser2net_->ready()); }
  QString error() const {
    if (!sensor_.ready()) return sensor_.error();
    return ser2net_ ? ser2net_->error() : QString();
  }
  QString device() const { return ser2net_ ? ser2net_->device() : sensor_.path(); }
  const SimulatedSensor& sensor() const { return sensor_; }

  // The device server goes without a word, as when its power is cut.
  void killServer() { ser2net_ ? ser2net_->kill() : sensor_.kill(); }
  // ser2net again, on a new port, in front of the same sensor.
  void serveAgain() { ser2net_ = std::make_unique<test::Ser2net>(sensor_.path()); }

 private:
  SimulatedSensor sensor_;
  std::unique_ptr<test::Ser2net> ser2net_;
};

void AddServerRows() {
  QTest::addColumn<Server>("server");
  QTest::newRow("kv6240-sim --listen") << Server::OwnPort;
  QTest::newRow("ser2net in front of kv6240-sim") << Server::Ser2net;
}

#define START_BEHIND_SERVER(name, server, ...)                                          \
  if ((server) == Server::Ser2net && test::Ser2net::Program().isEmpty())               \
    QSKIP("ser2net is not installed (scripts/install-deps installs it)");              \
  SensorBehindServer name((server), QStringList{__VA_ARGS__});                         \
  QVERIFY2(name.ready(), qPrintable(name.error()))

const QString kPortFailure = QStringLiteral("打开串口出错，请确定串口是否已被占用");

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
  START_BEHIND_SERVER(line, server, QStringLiteral("--seed"), QStringLiteral("5"));
  Tool tool(line.device());
  tool.start();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));
  const QString tip = tool.window.Combo1->itemData(0, Qt::ToolTipRole).toString();
  QVERIFY2(tip.startsWith(QStringLiteral("COM1：") + line.device()) && tip.contains(QStringLiteral("线路参数由服务器设定")),
           qPrintable(tip));
  const SimulatedSensor& sensor = line.sensor();

  // A single read. The sensor logs a reply just after sending it.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.events(), 1, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 1, kWaitMs);
  QCOMPARE(sensor.logged(QStringLiteral("rx")), QList<QByteArray>{QByteArray::fromHex("010300000008440C")});
  QCOMPARE(tool.received(), ReceivedTextOf(sensor.logged(QStringLiteral("tx")).front()));
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QCOMPARE(tool.window.frontImage(), tool.window.imgConnected);

  // A parameter write, echoed, and a read at 250 that brings the new value.
  tool.window.txtValue[2]->setText(QStringLiteral("8000"));
  tool.window.cmdSet[0]->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.events(), 2, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 2, kWaitMs);
  QCOMPARE(tool.received(), ReceivedTextOf(sensor.logged(QStringLiteral("tx")).value(1)));
  QCOMPARE(tool.window.txtStationID->text(), QStringLiteral("250"));
  tool.window.txtValue[2]->clear();
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.events(), 3, kWaitMs);
  QCOMPARE(tool.value(2), QStringLiteral("8000"));

  // The address change, and reads at the new address.
  tool.window.txtSetID[0]->setText(QStringLiteral("1"));
  tool.window.txtSetID[1]->setText(QStringLiteral("9"));
  tool.window.cmdChangeID->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.events(), 4, kWaitMs);
  QCOMPARE(tool.sent(), QStringLiteral("01 06 0B 00 00 09 4B E8 "));
  QCOMPARE(tool.window.txtStationID->text(), QStringLiteral("9"));

  tool.window.txtTimerSet->setText(QStringLiteral("200"));
  tool.window.cmdOneM->click();
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 10, 20 * kWaitMs);
  tool.window.cmdStopOnce->click();
  const int polls = tool.polls();
  // Every poll reached the sensor whole and drew its reply; the reply to
  // the last one may come in after the stop.
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("rx")), 4 + polls, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 4 + polls, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.events() - 1, polls, kWaitMs);
  for (const QByteArray& request : sensor.logged(QStringLiteral("rx")).mid(4)) {
    QCOMPARE(request.toHex(' '), QByteArray("09 03 00 00 00 08 45 44"));
  }
  QCOMPARE(tool.received(), ReceivedTextOf(sensor.logged(QStringLiteral("tx")).last()));
  QCOMPARE(tool.value(2), QStringLiteral("8000"));
  QCOMPARE(tool.window.frontImage(), tool.window.imgConnected);
  QVERIFY2(tool.boxes.shown.empty(), qPrintable(tool.boxes.texts().join(QLatin1Char('\n'))));
}

// As a missing serial port: start-up passes over it, the single read says
// the port failed and the open button that it is taken or missing.
// "<refused>" stands for a loopback port that nothing listens on.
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
  Tool tool(device);
  tool.start();
  QVERIFY(!tool.comm.PortOpen());
  QVERIFY2(tool.comm.errorString().contains(reason), qPrintable(tool.comm.errorString()));
  QVERIFY(tool.boxes.shown.empty());

  tool.window.comDoOnce->click();
  QCOMPARE(tool.boxes.texts(), QStringList{kPortFailure});
  QCOMPARE(tool.window.frontImage(), tool.window.imgNotConnected);

  tool.window.cmdCom->click();
  QCOMPARE(tool.boxes.texts(), (QStringList{kPortFailure, QStringLiteral("串口已打开或被占用！")}));
  QCOMPARE(tool.window.cmdCom->text(), QStringLiteral("打开串口"));
  QVERIFY(!tool.comm.PortOpen());
}

// The device server goes while the tool polls: the port closes, the next
// poll says so once, and nothing runs meanwhile; choosing COM1 again, with
// a server back, connects again and the polls are answered once more.
void TcpToolTest::aServerThatGoesWhilePollingIsOneFailure() {
  QFETCH(Server, server);
  START_BEHIND_SERVER(line, server);
  Tool tool(line.device());
  tool.start();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));
  tool.window.txtTimerSet->setText(QStringLiteral("200"));
  tool.window.cmdOneM->click();
  QTRY_VERIFY_WITH_TIMEOUT(tool.events() - 1 >= 3, 20 * kWaitMs);

  line.killServer();
  QTRY_VERIFY_WITH_TIMEOUT(!tool.comm.PortOpen(), kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.boxes.texts(), QStringList{kPortFailure}, kWaitMs);
  QCOMPARE(tool.window.frontImage(), tool.window.imgNotConnected);
  const int polls = tool.polls();
  const std::int32_t events = tool.events();
  const int wakeUps = test::WakeUpsWhileAProcessRuns(QStringLiteral(KV6240_SIM_PATH), {QStringLiteral("--version")});
  QVERIFY2(wakeUps >= 0 && wakeUps <= test::kIdleWakeUpsAtMost, qPrintable(QString::number(wakeUps)));
  QCOMPARE(tool.boxes.texts(), QStringList{kPortFailure});
  QCOMPARE(tool.polls(), polls);
  QCOMPARE(tool.events(), events);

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
  tool.controller->Combo1_Click();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));
  QTRY_VERIFY_WITH_TIMEOUT(tool.events() >= events + 3, 20 * kWaitMs);
  QVERIFY(tool.polls() > polls);
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QCOMPARE(tool.boxes.texts(), QStringList{kPortFailure});
}

// A server that takes the connection and never answers is a silent sensor:
// every request goes out, no reply comes, no message, the port stays open.
void TcpToolTest::aServerThatNeverAnswersLeavesThePortOpen() {
  QFETCH(Server, server);
  START_BEHIND_SERVER(line, server, QStringLiteral("--fault-no-reply"));
  Tool tool(line.device());
  tool.start();
  QVERIFY2(tool.comm.PortOpen(), qPrintable(tool.comm.errorString()));

  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(line.sensor().count(QStringLiteral("rx")), 1, kWaitMs);
  QCOMPARE(tool.window.frontImage(), tool.window.ImgYellow);

  tool.window.txtTimerSet->setText(QStringLiteral("100"));
  tool.window.cmdOneM->click();
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 5, 20 * kWaitMs);
  tool.window.cmdStopOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(line.sensor().count(QStringLiteral("rx")), 1 + tool.polls(), kWaitMs);
  QCOMPARE(line.sensor().count(QStringLiteral("tx")), 0);
  QCOMPARE(tool.events(), 1);  // as the loop's start set it: no event since
  QCOMPARE(tool.received(), QString());
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(tool.boxes.shown.empty());
}

QTEST_MAIN(TcpToolTest)
#include "tcp_tool_test.moc"

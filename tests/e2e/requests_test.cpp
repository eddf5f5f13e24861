// SPDX-License-Identifier: MIT
// The operator's four requests, from the click to the boxes, against the
// simulated sensor over its pseudo-terminal.

#include <QtTest>
#include <array>

#include "tests/e2e/e2e_fixture.h"

using namespace kv6240;
using namespace kv6240::e2e;

namespace {

// The sensor's factory settings as the window shows them in slots 2 to 7:
// range maximum, scaling, offset, AD gain, DA maximum, DA minimum.
const std::array<QString, 6> kFactoryTexts{
    QStringLiteral("5000"), QStringLiteral("1.0000"), QStringLiteral("0"),
    QStringLiteral("4"),    QStringLiteral("4095"),   QStringLiteral("400")};

const QString kReadEightFrom1 = QStringLiteral("01 03 00 00 00 08 44 0C ");

}  // namespace

class RequestsTest : public QObject {
  Q_OBJECT

 private slots:
  void singleReadShowsTheSensorsValues();
  void writeChangesTheSensorsParameter_data();
  void writeChangesTheSensorsParameter();
  void refusedWriteIsShownAndChangesNothing();
  void addressQueryFindsTheSensor();
  void addressChangeMovesTheSensor();
};

void RequestsTest::singleReadShowsTheSensorsValues() {
  START_TOOL(tool, QStringLiteral("--seed"), QStringLiteral("20240611"));
  QVERIFY(tool.comm.PortOpen());

  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 1, kWaitMs);

  QCOMPARE(tool.sent(), kReadEightFrom1);
  WAIT_FOR_LOG(tool, "tx", 1);
  QCOMPARE(tool.sim.frames(QStringLiteral("rx")),
           QList<QByteArray>{QByteArray::fromHex("010300000008440C")});
  const QList<QByteArray> replies = tool.sim.frames(QStringLiteral("tx"));
  QCOMPARE(replies.size(), 1);
  const QByteArray& reply = replies.front();
  QCOMPARE(reply.size(), 21);
  QCOMPARE(tool.received(), ReceivedTextOf(reply));

  // The live reading and the DA output, as the sensor sent them and within
  // what a sensor with a 5000 ppm range and a 400 to 4095 output can give.
  const int smoke = RegisterOf(reply, 0);
  const int da = RegisterOf(reply, 1);
  QCOMPARE(tool.value(0), QString::number(smoke));
  QCOMPARE(tool.value(1), QString::number(da));
  QVERIFY2(smoke >= 0 && smoke <= 5000, qPrintable(tool.value(0)));
  QVERIFY2(da >= 400 && da <= 4095, qPrintable(tool.value(1)));
  for (int slot = 2; slot < 8; ++slot) {
    QCOMPARE(tool.value(slot), kFactoryTexts[static_cast<std::size_t>(slot - 2)]);
  }
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Connected);
  QCOMPARE(tool.window.lblErrCounter->text(), QStringLiteral("1"));
  QVERIFY(tool.boxes.shown.empty());

  // A second read draws a new reply, and the boxes follow it.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 2, kWaitMs);
  WAIT_FOR_LOG(tool, "tx", 2);
  const QByteArray second = tool.sim.frames(QStringLiteral("tx")).value(1);
  QCOMPARE(tool.received(), ReceivedTextOf(second));
  QCOMPARE(tool.value(0), QString::number(RegisterOf(second, 0)));
  QCOMPARE(tool.value(1), QString::number(RegisterOf(second, 1)));
}

void RequestsTest::writeChangesTheSensorsParameter_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("input");
  QTest::addColumn<QByteArray>("frame");
  QTest::addColumn<QString>("shown");

  QTest::newRow("range maximum 8000") << 0 << "8000" << QByteArray::fromHex("FA060A001F40") << "8000";
  QTest::newRow("scaling 2.5") << 1 << "2.5" << QByteArray::fromHex("FA060A0261A8") << "2.5000";
  QTest::newRow("offset -500") << 2 << "-500" << QByteArray::fromHex("FA060A04FE0C") << "-500";
  QTest::newRow("AD gain 8") << 3 << "8" << QByteArray::fromHex("FA060A060008") << "8";
  QTest::newRow("DA maximum 3500") << 4 << "3500" << QByteArray::fromHex("FA060A080DAC") << "3500";
  QTest::newRow("DA minimum 1000") << 5 << "1000" << QByteArray::fromHex("FA060A0A03E8") << "1000";
}

void RequestsTest::writeChangesTheSensorsParameter() {
  QFETCH(int, index);
  QFETCH(QString, input);
  QFETCH(QByteArray, frame);
  QFETCH(QString, shown);
  const int slot = index + 2;

  START_TOOL(tool);

  tool.window.txtValue[slot]->setText(input);
  tool.window.cmdSet[index]->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 1, kWaitMs);

  // The sensor took the write (sent to 250) and echoed it; the tool takes
  // the echo's first byte for the device address.
  WAIT_FOR_LOG(tool, "tx", 1);
  const QList<QByteArray> received = tool.sim.frames(QStringLiteral("rx"));
  QCOMPARE(received.size(), 1);
  QCOMPARE(received.front().left(6), frame);
  QCOMPARE(tool.sim.frames(QStringLiteral("tx")), received);
  QCOMPARE(tool.sent(), SentTextOf(received.front()));
  QCOMPARE(tool.received(), ReceivedTextOf(received.front()));
  QCOMPARE(tool.window.txtSetID[0]->text(), QStringLiteral("250"));
  QCOMPARE(tool.window.txtStationID->text(), QStringLiteral("250"));

  // So the next read goes to 250, which the sensor answers as well, and it
  // brings back the new value, and only that one changed.
  tool.window.txtValue[slot]->clear();
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 2, kWaitMs);
  QVERIFY2(tool.sent().startsWith(QStringLiteral("FA 03 00 00 00 08 ")), qPrintable(tool.sent()));
  WAIT_FOR_LOG(tool, "tx", 2);
  QCOMPARE(tool.received(), ReceivedTextOf(tool.sim.frames(QStringLiteral("tx")).value(1)));
  for (int other = 2; other < 8; ++other) {
    const QString expected = other == slot ? shown : kFactoryTexts[static_cast<std::size_t>(other - 2)];
    QCOMPARE(tool.value(other), expected);
  }
  QVERIFY(tool.boxes.shown.empty());
}

void RequestsTest::refusedWriteIsShownAndChangesNothing() {
  START_TOOL(tool);
  const QString addressBefore = tool.window.txtSetID[0]->text();

  // A range maximum of 1000 is below what the sensor accepts (2000).
  tool.window.txtValue[2]->setText(QStringLiteral("1000"));
  tool.window.cmdSet[0]->click();
  QCOMPARE(tool.sent(), QStringLiteral("FA 06 0A 00 03 E8 9F 27 "));

  // The sensor answers from its own address with the five bytes of an
  // exception reply (illegal data value): fewer than the six bytes the
  // write's threshold waits for. Once the line has been silent the request
  // is over and the reply is shown; nothing else changes.
  QTRY_COMPARE_WITH_TIMEOUT(tool.sim.count(QStringLiteral("tx")), 1, kWaitMs);
  const QByteArray exception = tool.sim.frames(QStringLiteral("tx")).front();
  QCOMPARE(exception.left(3), QByteArray::fromHex("018603"));
  QCOMPARE(exception.size(), 5);
  QTRY_VERIFY_WITH_TIMEOUT(!tool.controller->lineBusy(), kWaitMs);
  QCOMPARE(tool.received(), ReceivedTextOf(exception));
  QCOMPARE(tool.replies(), 0);
  QCOMPARE(tool.window.lblErrCounter->text(), QStringLiteral("0"));
  QCOMPARE(tool.window.txtStationID->text(), QStringLiteral("1"));
  QCOMPARE(tool.window.txtSetID[0]->text(), addressBefore);

  // The next read shows the range maximum unchanged.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 1, kWaitMs);
  QCOMPARE(tool.sent(), kReadEightFrom1);
  WAIT_FOR_LOG(tool, "tx", 2);
  QCOMPARE(tool.received(), ReceivedTextOf(tool.sim.frames(QStringLiteral("tx")).value(1)));
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QVERIFY(tool.boxes.shown.empty());
}

void RequestsTest::addressQueryFindsTheSensor() {
  START_TOOL(tool, QStringLiteral("--address"), QStringLiteral("7"));

  tool.window.cmdReadAdd->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 1, kWaitMs);
  QCOMPARE(tool.sent(), QStringLiteral("FA 03 00 00 00 01 91 81 "));
  WAIT_FOR_LOG(tool, "tx", 1);
  QCOMPARE(tool.received(), ReceivedTextOf(tool.sim.frames(QStringLiteral("tx")).value(0)));
  QCOMPARE(tool.window.txtSetID[0]->text(), QStringLiteral("7"));
  QCOMPARE(tool.window.txtStationID->text(), QStringLiteral("7"));

  // The address found is the one the sensor answers reads at.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 2, kWaitMs);
  QVERIFY2(tool.sent().startsWith(QStringLiteral("07 03 00 00 00 08 ")), qPrintable(tool.sent()));
  QVERIFY2(tool.received().startsWith(QStringLiteral(" 07 03 10 ")), qPrintable(tool.received()));
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QVERIFY(tool.boxes.shown.empty());
}

void RequestsTest::addressChangeMovesTheSensor() {
  START_TOOL(tool);

  tool.window.txtSetID[0]->setText(QStringLiteral("1"));
  tool.window.txtSetID[1]->setText(QStringLiteral("9"));
  tool.window.cmdChangeID->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 1, kWaitMs);
  QCOMPARE(tool.sent(), QStringLiteral("01 06 0B 00 00 09 4B E8 "));
  // The reply carries the new address in its fourth byte.
  WAIT_FOR_LOG(tool, "tx", 1);
  QCOMPARE(tool.received(), ReceivedTextOf(tool.sim.frames(QStringLiteral("tx")).value(0)));
  QCOMPARE(tool.window.txtSetID[0]->text(), QStringLiteral("9"));
  QCOMPARE(tool.window.txtStationID->text(), QStringLiteral("9"));

  // The next read goes to the new address, where the sensor now answers.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(tool.replies(), 2, kWaitMs);
  QVERIFY2(tool.sent().startsWith(QStringLiteral("09 03 00 00 00 08 ")), qPrintable(tool.sent()));
  QVERIFY2(tool.received().startsWith(QStringLiteral(" 09 03 10 ")), qPrintable(tool.received()));
  for (int slot = 2; slot < 8; ++slot) {
    QCOMPARE(tool.value(slot), kFactoryTexts[static_cast<std::size_t>(slot - 2)]);
  }
  QVERIFY(tool.boxes.shown.empty());
}

QTEST_MAIN(RequestsTest)
#include "requests_test.moc"

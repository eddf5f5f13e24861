// SPDX-License-Identifier: MIT
// The polling loop on the real poll timer against the simulated sensor: at
// the shortest interval every request draws its reply, with the reply sent
// in one piece and paced at the line's real speed.

#include <QtTest>

#include "tests/e2e/e2e_fixture.h"

using namespace kv6240;
using namespace kv6240::e2e;

class PollingTest : public QObject {
  Q_OBJECT

 private slots:
  void everyPollIsAnswered_data();
  void everyPollIsAnswered();
};

void PollingTest::everyPollIsAnswered_data() {
  QTest::addColumn<QStringList>("options");
  // At most this many replies may be missed: a reply paced at 9600 baud
  // takes about 27 ms of the 50, so one that a late sensor sends while the
  // next tick empties the buffer is lost.
  QTest::addColumn<int>("missedAllowed");

  QTest::newRow("replies in one piece") << QStringList{} << 0;
  QTest::newRow("replies paced at 9600 baud") << QStringList{QStringLiteral("--pace")} << 1;
}

void PollingTest::everyPollIsAnswered() {
  QFETCH(QStringList, options);
  QFETCH(int, missedAllowed);

  SimulatedSensor sensor(options);
  QVERIFY2(sensor.ready(), qPrintable(sensor.error()));
  Tool tool(sensor.path());
  tool.start();

  tool.window.txtTimerSet->setText(QStringLiteral("50"));
  tool.window.cmdOneM->click();
  QVERIFY(tool.timer.running());
  QCOMPARE(tool.timer.Interval(), 50);

  // The waits count polls and replies; they never time them.
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 20, 20 * kWaitMs);
  tool.window.cmdStopOnce->click();
  QVERIFY(!tool.timer.running());
  const int polls = tool.polls();

  // Every poll reached the sensor, which answered each; the reply to the
  // last poll still comes in after the stop.
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("rx")), polls, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), polls, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(tool.events() - 1 >= polls - missedAllowed, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.received(),
                            ReceivedTextOf(sensor.logged(QStringLiteral("tx")).value(polls - 1)),
                            kWaitMs);
  QVERIFY2(tool.events() - 1 <= polls, qPrintable(QString::number(tool.events())));
  QCOMPARE(tool.window.lblErrCounter->text(), QString::number(tool.events()));
  QCOMPARE(tool.polls(), polls);  // stopped: no tick after the stop

  for (const QByteArray& request : sensor.logged(QStringLiteral("rx"))) {
    QCOMPARE(request, QByteArray::fromHex("010300000008440C"));
  }
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QCOMPARE(tool.value(7), QStringLiteral("400"));
  QCOMPARE(tool.window.frontImage(), tool.window.imgConnected);
  QVERIFY2(tool.boxes.shown.empty(), qPrintable(tool.boxes.texts().join(QLatin1Char('\n'))));
}

QTEST_MAIN(PollingTest)
#include "polling_test.moc"

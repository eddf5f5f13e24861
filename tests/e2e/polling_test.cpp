// SPDX-License-Identifier: MIT
// The polling loop on the real poll timer against the simulated sensor: at
// the shortest interval every request draws its reply, with the reply sent
// in one piece or paced at the line's real speed, and every reply is whole
// and verified: one request at a time, none lost.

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
  QTest::newRow("replies in one piece") << QStringList{};
  QTest::newRow("replies paced at 9600 baud") << QStringList{QStringLiteral("--pace")};
}

void PollingTest::everyPollIsAnswered() {
  QFETCH(QStringList, options);

  Tool tool(options);
  QVERIFY2(tool.simReady(), qPrintable(tool.simError()));
  tool.start();

  tool.window.txtTimerSet->setText(QStringLiteral("50"));
  tool.window.cmdOneM->click();
  QVERIFY(tool.timer.running());
  QCOMPARE(tool.timer.Interval(), 50);

  // The waits count polls and replies; they never time them.
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 20, 20 * kWaitMs);
  tool.window.cmdStopOnce->click();
  QVERIFY(!tool.timer.running());
  // The reply to the last poll still comes in after the stop.
  QVERIFY(tool.endOutstanding());
  const int polls = tool.polls();

  // Every poll reached the sensor, which answered each, and the tool took
  // every answer as a verified reply (the start counts 1).
  QTRY_COMPARE_WITH_TIMEOUT(tool.sim.count(QStringLiteral("rx")), polls, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.sim.count(QStringLiteral("tx")), polls, kWaitMs);
  QCOMPARE(tool.replies() - 1, polls);
  QCOMPARE(tool.received(), ReceivedTextOf(tool.sim.frames(QStringLiteral("tx")).value(polls - 1)));
  QCOMPARE(tool.window.lblErrCounter->text(), QString::number(tool.replies()));
  QCOMPARE(tool.polls(), polls);  // stopped: no poll after the stop

  for (const QByteArray& request : tool.sim.frames(QStringLiteral("rx"))) {
    QCOMPARE(request, QByteArray::fromHex("010300000008440C"));
  }
  QCOMPARE(tool.value(2), QStringLiteral("5000"));
  QCOMPARE(tool.value(7), QStringLiteral("400"));
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Connected);
  QVERIFY2(tool.boxes.shown.empty(), qPrintable(tool.boxes.texts().join(QLatin1Char('\n'))));
}

QTEST_MAIN(PollingTest)
#include "polling_test.moc"

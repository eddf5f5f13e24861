// SPDX-License-Identifier: MIT
// The real poll timer: dormant with interval 0 (never a zero-interval
// QTimer, which would spin), ticking once enabled with an interval, silent
// once disabled.
//
// "No tick came" is shown by a marker: a second timer started after the
// one under test with the same or a longer interval. Timers fire in the
// order they fall due, so once the marker has fired, a tick of the timer
// under test would have come before it.

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "controller/poll_timer.h"

using namespace kv6240;

namespace {

constexpr int kWaitMs = 10000;

// Fires once, `ms` from now; true once it has (the event loop runs meanwhile).
bool MarkerFiredAfter(int ms) {
  QTimer marker;
  marker.setSingleShot(true);
  marker.setTimerType(Qt::PreciseTimer);
  QSignalSpy fired(&marker, &QTimer::timeout);
  marker.start(ms);
  return fired.wait(kWaitMs);
}

}  // namespace

class TimerTest : public QObject {
  Q_OBJECT

 private slots:
  void createdDormantNeverTicks();
  void intervalZeroWhileEnabledStops();
  void ticksWhileEnabledAndStopsWhenDisabled();
  void settingsKeptWhileDisabled_data();
  void settingsKeptWhileDisabled();
  void usesAPreciseTimer();
};

void TimerTest::createdDormantNeverTicks() {
  PrecisePollTimer timer;
  QSignalSpy ticks(&timer, &PollTimer::Timer);
  QCOMPARE(timer.Interval(), 0);
  QVERIFY(timer.Enabled());
  QVERIFY(!timer.running());
  QVERIFY(MarkerFiredAfter(50));  // a zero-interval timer would have fired on every pass
  QCOMPARE(ticks.count(), 0);
}

void TimerTest::intervalZeroWhileEnabledStops() {
  PrecisePollTimer timer;
  timer.setInterval(50);
  QVERIFY(timer.running());
  timer.setInterval(0);
  QVERIFY(!timer.running());
  QVERIFY(timer.Enabled());
  QSignalSpy ticks(&timer, &PollTimer::Timer);
  QVERIFY(MarkerFiredAfter(50));
  QCOMPARE(ticks.count(), 0);

  timer.setInterval(-5);
  QVERIFY(!timer.running());
}

void TimerTest::ticksWhileEnabledAndStopsWhenDisabled() {
  PrecisePollTimer timer;
  QSignalSpy ticks(&timer, &PollTimer::Timer);
  timer.setInterval(50);
  QCOMPARE(timer.Interval(), 50);
  QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, kWaitMs);

  timer.setEnabled(false);
  QVERIFY(!timer.running());
  QCOMPARE(timer.Interval(), 50);  // kept for the next start
  const auto seen = ticks.count();
  QVERIFY(MarkerFiredAfter(50));
  QCOMPARE(ticks.count(), seen);

  timer.setEnabled(true);
  QVERIFY(timer.running());
  QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= seen + 2, kWaitMs);
}

void TimerTest::settingsKeptWhileDisabled_data() {
  QTest::addColumn<int>("interval");
  QTest::addColumn<bool>("runsOnceEnabled");
  QTest::newRow("interval 1000") << 1000 << true;
  QTest::newRow("interval 0") << 0 << false;
}

void TimerTest::settingsKeptWhileDisabled() {
  QFETCH(int, interval);
  QFETCH(bool, runsOnceEnabled);
  PrecisePollTimer timer;
  timer.setEnabled(false);
  timer.setInterval(interval);
  QVERIFY(!timer.running());
  QCOMPARE(timer.Interval(), interval);
  QVERIFY(!timer.Enabled());
  timer.setEnabled(true);
  QCOMPARE(timer.running(), runsOnceEnabled);
}

void TimerTest::usesAPreciseTimer() {
  PrecisePollTimer timer;
  const auto timers = timer.findChildren<QTimer*>();
  QCOMPARE(timers.size(), 1);
  QCOMPARE(timers[0]->timerType(), Qt::PreciseTimer);
  timer.setInterval(60001);
  QCOMPARE(timers[0]->interval(), 60001);
  QVERIFY(timers[0]->isActive());
}

QTEST_GUILESS_MAIN(TimerTest)
#include "timer_test.moc"

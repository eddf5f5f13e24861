// SPDX-License-Identifier: MIT
// The monitor in the tool as the program assembles it, against the
// simulated sensor on a pseudo-terminal: F2 in the main window opens it, a
// read shows up in it as two rows and one trend point, both windows are
// announced as windows to assistive technology, it sends nothing of
// its own, and once closed it lets go of the line. Run on the offscreen
// platform and, by a second test, on a real X server (Xvfb).

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/tool_assembly.h"
#include "monitor/monitor_window.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/monitor/monitor_support.h"
#include "tests/support/recording_seams.h"
#include "tests/support/sim_process.h"

using kv6240::FrameDirection;
using kv6240::FrameVerdict;
using kv6240::LineEvents;
using kv6240::MonitorWindow;
using kv6240::e2e::kWaitMs;
using kv6240::e2e::RegisterOf;
using kv6240::test::ObservesTheLine;
using SimulatedSensor = kv6240::test::SimProcess;

namespace {

// The tool with COM1 on the simulator and its boxes recorded.
struct ToolOnSensor {
  explicit ToolOnSensor(const QString& com1) : tool(boxes) {
    env.mapOnlyCom1(com1);
    tool.start();
  }
  kv6240::test::PortEnvironment env;
  kv6240::test::RecordingMessageBoxes boxes;
  kv6240::Tool tool;
};

}  // namespace

class ToolTest : public QObject {
  Q_OBJECT

 private slots:
  void f2OpensTheMonitorAndAReadShowsInIt();
  void closedMonitorLetsGoOfTheLine();
};

void ToolTest::f2OpensTheMonitorAndAReadShowsInIt() {
  SimulatedSensor sensor(QStringList{QStringLiteral("--seed"), QStringLiteral("7")});
  QVERIFY2(sensor.ready(), qPrintable(sensor.error()));
  ToolOnSensor on(sensor.path());
  kv6240::Tool& tool = on.tool;
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(!tool.monitor());
  QVERIFY(!ObservesTheLine(tool.controller->lineEvents()));  // nothing listens until it opens

  tool.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&tool.window));
  QTest::keyClick(&tool.window, Qt::Key_F2);
  MonitorWindow* monitor = tool.monitor();
  QVERIFY(monitor);
  QVERIFY(QTest::qWaitForWindowExposed(monitor));
  QVERIFY(monitor->isWindow());
  QVERIFY(monitor->windowTitle() == QStringLiteral("报文监视与趋势"));
  // Assistive technology is told both are windows, named by their titles,
  // with their controls inside.
  for (QWidget* window : {static_cast<QWidget*>(&tool.window), static_cast<QWidget*>(monitor)}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), window->windowTitle());
    QVERIFY(accessible->childCount() > 0);
  }
  // F2 again brings the same monitor forward.
  tool.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&tool.window));
  QTest::keyClick(&tool.window, Qt::Key_F2);
  QCOMPARE(tool.monitor(), monitor);

  tool.window.comDoOnce->click();
  kv6240::FrameLogModel& log = monitor->monitor().log();
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 2, kWaitMs);
  const QList<QByteArray> received = sensor.frames(QStringLiteral("rx"));
  const QList<QByteArray> sent = sensor.frames(QStringLiteral("tx"));
  QCOMPARE(received.size(), 1);
  QCOMPARE(sent.size(), 1);
  QCOMPARE(log.recordAt(0).direction, FrameDirection::Sent);
  QCOMPARE(log.recordAt(0).bytes, received.front());
  QCOMPARE(log.recordAt(1).direction, FrameDirection::Received);
  QCOMPARE(log.recordAt(1).bytes, sent.front());
  QCOMPARE(log.recordAt(1).verdict, FrameVerdict::Ok);
  QVERIFY(log.recordAt(1).sinceRequestMs >= 0);

  const auto& trend = monitor->monitor().trend().points();
  QCOMPARE(trend.size(), std::size_t{1});
  QCOMPARE(trend.front().smoke, static_cast<double>(RegisterOf(sent.front(), 0)));
  QCOMPARE(trend.front().daOutput, static_cast<double>(RegisterOf(sent.front(), 1)));
  QTRY_VERIFY_WITH_TIMEOUT(!monitor->trendChart->smokePoints().empty(), kWaitMs);
  QCOMPARE(monitor->countLabels[static_cast<std::size_t>(FrameVerdict::Request)]->text(), QStringLiteral("1"));
  QCOMPARE(monitor->countLabels[static_cast<std::size_t>(FrameVerdict::Ok)]->text(), QStringLiteral("1"));
  const QString replyTime = QDateTime::fromMSecsSinceEpoch(log.recordAt(1).atMs).toString(QStringLiteral("HH:mm:ss.zzz"));
  QVERIFY2(monitor->asOfLabel->text().contains(replyTime), qPrintable(monitor->asOfLabel->text()));
  // The main window shows the reply as it does without the monitor.
  QCOMPARE(tool.window.txtValue[0]->text(), QString::number(RegisterOf(sent.front(), 0)));
  QVERIFY(on.boxes.shown.empty());

  // The monitor sent nothing of its own: the next frame the sensor gets is
  // the next read.
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 4, kWaitMs);
  QCOMPARE(sensor.frames(QStringLiteral("rx")), (QList<QByteArray>{received.front(), received.front()}));
}

void ToolTest::closedMonitorLetsGoOfTheLine() {
  SimulatedSensor sensor(QStringList{QStringLiteral("--seed"), QStringLiteral("8")});
  QVERIFY2(sensor.ready(), qPrintable(sensor.error()));
  ToolOnSensor on(sensor.path());
  kv6240::Tool& tool = on.tool;
  LineEvents& events = tool.controller->lineEvents();

  tool.openMonitor();
  QPointer<MonitorWindow> first = tool.monitor();
  QVERIFY(first);
  QVERIFY(ObservesTheLine(events));
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(first->monitor().log().rowCount(), 2, kWaitMs);

  QVERIFY(first->close());
  QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
  QVERIFY(!tool.monitor());
  QVERIFY(!ObservesTheLine(events));
  // Closing the monitor ends nothing else: the tool goes on reading.
  QVERIFY(tool.window.isVisible());
  tool.window.comDoOnce->click();
  QTRY_COMPARE_WITH_TIMEOUT(sensor.count(QStringLiteral("tx")), 2, kWaitMs);

  // Opened again, it starts afresh.
  tool.openMonitor();
  QVERIFY(tool.monitor());
  QCOMPARE(tool.monitor()->monitor().log().rowCount(), 0);
  QVERIFY(ObservesTheLine(events));
}

QTEST_MAIN(ToolTest)
#include "tool_test.moc"

// SPDX-License-Identifier: MIT
// The monitor window's controls over a log that the line's events fill:
// autoscroll follows the newest row until the operator scrolls up, and
// again once back at the end; "errors only" and "copy selected rows" act
// on the table; a paused trend keeps its picture while readings go on
// coming, and catches up when continued; the chart is saved as PNG, and a
// place it cannot be saved is said.

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "monitor/monitor_window.h"
#include "protocol/reply_check.h"
#include "tests/monitor/monitor_support.h"

using kv6240::FrameLogModel;
using kv6240::LineEvents;
using kv6240::MonitorWindow;
using kv6240::test::Sealed;

namespace {

constexpr int kWaitMs = 10000;

// A read of eight registers and its reply carrying `smoke`, its checksum
// spoiled when `spoiled`, as the controller reports them.
void Poll(LineEvents& events, qint64 atMs, int smoke, bool spoiled = false) {
  const kv6240::Request read = kv6240::BuildBlockRead(1, 3, 0, 8);
  const QByteArray registers = QByteArray::number(smoke, 16).rightJustified(4, '0');
  QByteArray reply = Sealed(("01 03 10 " + registers + " 0800 1388 2710 FC18 0004 0FFF 0190").constData());
  if (spoiled) reply[reply.size() - 1] = static_cast<char>(reply.at(reply.size() - 1) ^ 1);
  const auto bytes = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(reply.constData()),
                                                   static_cast<std::size_t>(reply.size()));
  emit events.requestSent(read, atMs);
  emit events.requestEnded(read, reply, kv6240::VerifyReply(kv6240::ExpectReplyTo(read), bytes), atMs + 28);
}

// The window shown, and polls fed at 50 ms from a start a minute ago.
struct Shown {
  Shown() : window(new MonitorWindow(events, 1000)) {
    window->resize(1000, 700);
    window->show();
  }
  ~Shown() { delete window; }
  void poll(int n, int smoke = 100, int spoilEvery = 0) {
    for (int i = 0; i < n; ++i, ++polls) {
      Poll(events, startMs + 50 * polls, smoke, spoilEvery > 0 && polls % spoilEvery == spoilEvery - 1);
    }
  }
  LineEvents events;
  MonitorWindow* window;
  const qint64 startMs = QDateTime::currentMSecsSinceEpoch() - 60000;
  int polls = 0;
};

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void autoscrollPausesWhenScrolledUp();
  void errorsOnlyAndCopyActOnTheTable();
  void pausedTrendKeepsItsPictureAndSavesAsPng();
};

void WindowTest::autoscrollPausesWhenScrolledUp() {
  Shown shown;
  MonitorWindow& window = *shown.window;
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const FrameLogModel& log = window.monitor().log();
  QScrollBar* scroll = window.frameTable->verticalScrollBar();

  shown.poll(200);
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 400, kWaitMs);
  QVERIFY(scroll->maximum() > 10);
  QTRY_COMPARE_WITH_TIMEOUT(scroll->value(), scroll->maximum(), kWaitMs);
  QVERIFY(window.followBox->isChecked());

  // Scrolled up: the rows read stay where they are as new ones come.
  scroll->setValue(10);
  QVERIFY(!window.followBox->isChecked());
  shown.poll(20);
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 440, kWaitMs);
  QCOMPARE(scroll->value(), 10);
  QVERIFY(!window.followBox->isChecked());

  // Back at the end: it follows again.
  scroll->setValue(scroll->maximum());
  QVERIFY(window.followBox->isChecked());
  shown.poll(20);
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 480, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(scroll->value(), scroll->maximum(), kWaitMs);

  // Paused by the box, and resumed by it at the end.
  window.followBox->setChecked(false);
  scroll->setValue(0);
  window.followBox->setChecked(true);
  QCOMPARE(scroll->value(), scroll->maximum());
}

void WindowTest::errorsOnlyAndCopyActOnTheTable() {
  Shown shown;
  MonitorWindow& window = *shown.window;
  const FrameLogModel& log = window.monitor().log();
  shown.poll(10, 100, 5);  // polls 4 and 9 spoiled
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 20, kWaitMs);

  window.faultsOnlyBox->click();
  QCOMPARE(window.frameTable->model()->rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    QCOMPARE(window.frameTable->model()->index(row, FrameLogModel::VerdictColumn).data().toString(),
             QStringLiteral("校验错误"));
  }

  // The selected rows, in the table's order, as the log writes them.
  window.frameTable->selectRow(1);
  window.frameTable->selectionModel()->select(window.frameTable->model()->index(0, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QGuiApplication::clipboard()->clear();
  window.copyButton->click();
  const QString copied = QGuiApplication::clipboard()->text();
  QCOMPARE(copied, log.rowsAsText({0, 1}));
  QCOMPARE(copied.count(QStringLiteral("校验错误")), 2);

  window.faultsOnlyBox->click();
  QCOMPARE(window.frameTable->model()->rowCount(), 20);
}

void WindowTest::pausedTrendKeepsItsPictureAndSavesAsPng() {
  Shown shown;
  MonitorWindow& window = *shown.window;
  const FrameLogModel& log = window.monitor().log();
  shown.poll(5, 100);
  const kv6240::TrendChart& chart = *window.trendChart;
  QTRY_VERIFY_WITH_TIMEOUT(chart.smokePoints().size() >= 1, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 10, kWaitMs);

  window.pauseButton->click();
  QCOMPARE(window.pauseButton->text(), QStringLiteral("继续"));
  const std::vector<QPointF> frozen = chart.smokePoints();
  const QImage picture = window.trendChart->grab().toImage();
  shown.poll(5, 900);
  QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 20, kWaitMs);  // the window took them
  QCOMPARE(window.monitor().trend().points().size(), std::size_t{10});
  QCOMPARE(chart.smokePoints(), frozen);
  QCOMPARE(window.trendChart->grab().toImage(), picture);

  window.pauseButton->click();
  QCOMPARE(window.pauseButton->text(), QStringLiteral("暂停"));
  double top = 0;
  for (const QPointF& p : chart.smokePoints()) top = std::max(top, p.y());
  QCOMPARE(top, 900.0);

  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString png = folder.filePath(QStringLiteral("trend.png"));
  QVERIFY(window.saveTrend(png));
  QVERIFY(window.trendStatus->text().startsWith(QStringLiteral("已保存：")));
  const QImage saved(png, "PNG");
  QVERIFY(!saved.isNull());
  QCOMPARE(saved, window.trendChart->grab().toImage().convertToFormat(saved.format()));

  const QString nowhere = folder.filePath(QStringLiteral("no such folder/trend.png"));
  QVERIFY(!window.saveTrend(nowhere));
  QCOMPARE(window.trendStatus->text(), QStringLiteral("无法保存：") + QDir::toNativeSeparators(nowhere));
  QVERIFY(!QFile::exists(nowhere));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"

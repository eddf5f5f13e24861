// SPDX-License-Identifier: MIT
// The frame log: bounded to its capacity, its "faults only" filter, the
// table's cells and colours, and the rows copied as text. A model tester
// watches every change, so that the view is never told a wrong story.

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QDateTime>
#include <QSet>
#include <QtTest>
#include <memory>

#include "monitor/frame_log_model.h"
#include "tests/monitor/monitor_support.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

// Frame i of a feed is stamped i, so a row tells which frame it shows; every
// `faultEvery`-th frame (the last of each group) is a checksum fault.
FrameRecord FeedFrame(int i, int faultEvery) {
  FrameRecord record;
  record.atMs = i;
  record.direction = FrameDirection::Received;
  record.verdict = faultEvery > 0 && i % faultEvery == faultEvery - 1 ? FrameVerdict::BadCrc : FrameVerdict::Ok;
  record.bytes = Hex("01 03 02 00 05 78 47");
  return record;
}

// Frames taken before the log publishes them itself, in these tests.
constexpr std::size_t kMaxPending = 5;

QList<qint64> Range(qint64 first, qint64 last) {
  QList<qint64> range;
  for (qint64 i = first; i <= last; ++i) range << i;
  return range;
}

QString Cell(const FrameLogModel& log, int row, int column, int role = Qt::DisplayRole) {
  return log.data(log.index(row, column), role).toString();
}

}  // namespace

class LogTest : public QObject {
  Q_OBJECT

 private slots:
  void rowsAfterFrames_data();
  void rowsAfterFrames();
  void filterComesAndGoesOverTheSameFrames();
  void cellsShowEachFrame();
  void copiedRowsAreTheTablesText();
};

void LogTest::rowsAfterFrames_data() {
  QTest::addColumn<int>("capacity");
  QTest::addColumn<int>("frames");
  QTest::addColumn<int>("faultEvery");
  QTest::addColumn<bool>("faultsOnly");
  // Published after every so many frames and at the end; 0: never, so that
  // only the log's own publishing at kMaxPending frames makes rows.
  QTest::addColumn<int>("publishEvery");
  QTest::addColumn<QList<qint64>>("rows");  // the frames the rows show, in order

  QTest::newRow("fewer than it holds") << 10 << 4 << 0 << false << 1 << QList<qint64>{0, 1, 2, 3};
  QTest::newRow("as many as it holds") << 4 << 4 << 0 << false << 1 << QList<qint64>{0, 1, 2, 3};
  QTest::newRow("more: the oldest go") << 4 << 11 << 0 << false << 1 << QList<qint64>{7, 8, 9, 10};
  QTest::newRow("more, published three at a time") << 4 << 11 << 0 << false << 3 << QList<qint64>{7, 8, 9, 10};
  QTest::newRow("more, published once") << 4 << 11 << 0 << false << 100 << QList<qint64>{7, 8, 9, 10};
  QTest::newRow("it holds at least one") << 0 << 5 << 0 << false << 1 << QList<qint64>{4};
  QTest::newRow("a large log lets the oldest go a hundredth at a time")
      << 300 << 310 << 0 << false << 1 << Range(9, 309);
  QTest::newRow("never published: it publishes itself at the limit")
      << 20 << 12 << 0 << false << 0 << QList<qint64>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  QTest::newRow("faults only") << 10 << 9 << 3 << true << 1 << QList<qint64>{2, 5, 8};
  QTest::newRow("faults only: faults that left the log leave the filter")
      << 10 << 25 << 3 << true << 1 << QList<qint64>{17, 20, 23};
  QTest::newRow("faults only, published four at a time")
      << 10 << 25 << 3 << true << 4 << QList<qint64>{17, 20, 23};
  QTest::newRow("faults only, every frame a fault, past the capacity")
      << 3 << 8 << 1 << true << 2 << QList<qint64>{5, 6, 7};
  QTest::newRow("faults only without faults") << 5 << 12 << 0 << true << 1 << QList<qint64>{};
}

void LogTest::rowsAfterFrames() {
  QFETCH(int, capacity);
  QFETCH(int, frames);
  QFETCH(int, faultEvery);
  QFETCH(bool, faultsOnly);
  QFETCH(int, publishEvery);
  QFETCH(QList<qint64>, rows);

  // The filter set before the feed and set after it show the same rows.
  FrameLogModel before(static_cast<std::size_t>(capacity), nullptr, kMaxPending);
  FrameLogModel after(static_cast<std::size_t>(capacity), nullptr, kMaxPending);
  QAbstractItemModelTester beforeTester(&before, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QAbstractItemModelTester afterTester(&after, QAbstractItemModelTester::FailureReportingMode::QtTest);
  before.setFaultsOnly(faultsOnly);
  for (int i = 0; i < frames; ++i) {
    for (FrameLogModel* log : {&before, &after}) {
      log->append(FeedFrame(i, faultEvery));
      if (publishEvery > 0 && (i + 1) % publishEvery == 0) log->publish();
    }
  }
  for (FrameLogModel* log : {&before, &after}) {
    if (publishEvery > 0) log->publish();
  }
  after.setFaultsOnly(faultsOnly);

  for (const FrameLogModel* log : {&before, &after}) {
    QList<qint64> shown;
    for (int row = 0; row < log->rowCount(); ++row) shown << log->recordAt(row).atMs;
    QCOMPARE(shown, rows);
    // Bounded: the capacity and a hundredth of it once published, and the
    // frames not yet published.
    const auto held = std::max<std::size_t>(static_cast<std::size_t>(capacity), 1);
    QVERIFY(log->held() < held + std::max<std::size_t>(held / 100, 1) + log->pending());
    QVERIFY(log->pending() < kMaxPending);
  }
}

void LogTest::filterComesAndGoesOverTheSameFrames() {
  FrameLogModel log(6);
  QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
  for (int i = 0; i < 9; ++i) log.append(FeedFrame(i, 2));  // holds 3 to 8; faults 3, 5, 7
  log.publish();
  log.setFaultsOnly(true);
  QCOMPARE(log.rowCount(), 3);
  log.append(FeedFrame(9, 2));   // a fault comes, 3 goes
  log.append(FeedFrame(10, 2));  // an ok frame comes, 4 goes
  QCOMPARE(log.rowCount(), 3);   // nothing changes until they are published
  QCOMPARE(log.recordAt(0).atMs, qint64{3});
  log.publish();
  QCOMPARE(log.rowCount(), 3);
  QCOMPARE(log.recordAt(0).atMs, qint64{5});
  QCOMPARE(log.recordAt(2).atMs, qint64{9});
  log.setFaultsOnly(false);
  QCOMPARE(log.rowCount(), 6);
  QCOMPARE(log.recordAt(0).atMs, qint64{5});
  QCOMPARE(log.recordAt(5).atMs, qint64{10});
}

void LogTest::cellsShowEachFrame() {
  const qint64 sentAt = QDateTime(QDate(2026, 5, 1), QTime(12, 34, 56, 789)).toMSecsSinceEpoch();
  FrameLogModel log;
  log.append(SentRecord(BuildBlockRead(1, 3, 0, 8), sentAt));
  const ReplyVerdict ok{ReplyFault::None, 0, {}, 7};
  for (const FrameRecord& r : EndedRecords(Hex("01 03 02 00 05 78 47 AA"), ok, sentAt + 31, sentAt)) log.append(r);
  log.append(EndedRecords(QByteArray(), ReplyVerdict{ReplyFault::NoReply, 0, {}, 0}, sentAt + 1200, sentAt).front());
  log.publish();

  using C = FrameLogModel;
  const QStringList header{QStringLiteral("时间"), QStringLiteral("方向"), QStringLiteral("报文（十六进制）"),
                           QStringLiteral("长度"), QStringLiteral("判定"), QStringLiteral("距请求（毫秒）")};
  for (int column = 0; column < C::ColumnCount; ++column) {
    QCOMPARE(log.headerData(column, Qt::Horizontal).toString(), header[column]);
  }
  const QList<QStringList> rows{
      {QStringLiteral("12:34:56.789"), QStringLiteral("发送"), QStringLiteral("01 03 00 00 00 08 44 0C"),
       QStringLiteral("8"), QString(), QString()},
      {QStringLiteral("12:34:56.820"), QStringLiteral("接收"), QStringLiteral("01 03 02 00 05 78 47"),
       QStringLiteral("7"), QStringLiteral("正常"), QStringLiteral("31")},
      {QStringLiteral("12:34:56.820"), QStringLiteral("接收"), QStringLiteral("AA"), QStringLiteral("1"),
       QStringLiteral("无请求时收到的字节"), QString()},
      {QStringLiteral("12:34:57.989"), QStringLiteral("接收"), QString(), QStringLiteral("0"),
       QStringLiteral("无应答（超时）"), QStringLiteral("1200")},
  };
  QCOMPARE(log.rowCount(), rows.size());
  for (int row = 0; row < rows.size(); ++row) {
    for (int column = 0; column < C::ColumnCount; ++column) {
      QCOMPARE(Cell(log, row, column), rows[row][column]);
    }
  }

  // The request keeps the table's own colours; each verdict has its own.
  const auto background = [&](int row) { return log.data(log.index(row, C::VerdictColumn), Qt::BackgroundRole); };
  QVERIFY(!background(0).isValid());
  QSet<QRgb> colours;
  for (int row = 1; row < 4; ++row) {
    QVERIFY(background(row).isValid());
    colours << background(row).value<QBrush>().color().rgb();
  }
  QCOMPARE(colours.size(), 3);
}

void LogTest::copiedRowsAreTheTablesText() {
  FrameLogModel log;
  for (int i = 0; i < 4; ++i) log.append(FeedFrame(i, 2));
  log.publish();
  const auto line = [&](int row) {
    QStringList cells;
    for (int column = 0; column < FrameLogModel::ColumnCount; ++column) cells << Cell(log, row, column);
    return cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
  };
  // In row order, each row once, whatever order the selection gives.
  QCOMPARE(log.rowsAsText({3, 1, 3}), line(1) + line(3));
  QVERIFY(line(3).contains(QStringLiteral("\t01 03 02 00 05 78 47\t7\t校验错误\t")));
  QCOMPARE(log.rowsAsText({}), QString());
}

QTEST_GUILESS_MAIN(LogTest)
#include "log_test.moc"

// SPDX-License-Identifier: MIT
// The trend: its points bounded to the span that ends at the newest one (and
// to a count), and what the chart draws of a window of them.

#include <QtTest>
#include <cmath>
#include <limits>

#include "monitor/trend_series.h"

using namespace kv6240;

namespace {

constexpr qint64 kStart = 1'800'000'000'000;  // ms since the epoch
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

// A smoke reading that rises and falls, and a DA output that follows it.
TrendPoint PointAt(qint64 atMs) {
  const double smoke = 500 + 400 * std::sin(static_cast<double>(atMs - kStart) / 20000.0);
  return TrendPoint{atMs, smoke, 400 + smoke / 2};
}

}  // namespace

class TrendTest : public QObject {
  Q_OBJECT

 private slots:
  void seriesKeepsItsSpanAndItsCount_data();
  void seriesKeepsItsSpanAndItsCount();
  void clockSetBackDropsWhatWouldDrawOverIt();
  void envelopeIsBoundedAndKeepsEveryPeak_data();
  void envelopeIsBoundedAndKeepsEveryPeak();
};

void TrendTest::seriesKeepsItsSpanAndItsCount_data() {
  QTest::addColumn<qint64>("span");
  QTest::addColumn<int>("maxPoints");
  QTest::addColumn<qint64>("fed");  // ms of polling at 50 ms
  QTest::addColumn<int>("held");

  QTest::newRow("less than the span: everything") << kMinute << 100000 << 30 * qint64{1000} << 601;
  QTest::newRow("three spans: the last span, both ends in") << kMinute << 100000 << 3 * kMinute << 1201;
  QTest::newRow("an hour of 50 ms polls in the hour's span") << kHour << 100000 << 2 * kHour << 72001;
  QTest::newRow("the count bounds it before the span") << kHour << 1000 << 10 * kMinute << 1000;
}

void TrendTest::seriesKeepsItsSpanAndItsCount() {
  QFETCH(qint64, span);
  QFETCH(int, maxPoints);
  QFETCH(qint64, fed);
  QFETCH(int, held);

  TrendSeries series(span, static_cast<std::size_t>(maxPoints));
  for (qint64 t = kStart; t <= kStart + fed; t += 50) series.add(PointAt(t));

  const auto& points = series.points();
  QCOMPARE(static_cast<int>(points.size()), held);
  QCOMPARE(points.back().atMs, kStart + fed);
  QVERIFY(points.front().atMs >= points.back().atMs - span);
  for (std::size_t i = 1; i < points.size(); ++i) QVERIFY(points[i - 1].atMs < points[i].atMs);
}

void TrendTest::clockSetBackDropsWhatWouldDrawOverIt() {
  TrendSeries series(kMinute, 100);
  for (const qint64 t : {1000, 2000, 3000, 1500, 2500}) series.add(PointAt(kStart + t));
  QList<qint64> times;
  for (const TrendPoint& p : series.points()) times << p.atMs - kStart;
  QCOMPARE(times, (QList<qint64>{1000, 1500, 2500}));
}

void TrendTest::envelopeIsBoundedAndKeepsEveryPeak_data() {
  QTest::addColumn<qint64>("span");
  QTest::addColumn<int>("buckets");
  QTest::newRow("1 min") << kMinute << 600;
  QTest::newRow("10 min") << 10 * kMinute << 600;
  QTest::newRow("1 h") << kHour << 600;
  QTest::newRow("1 h, few buckets") << kHour << 7;
}

void TrendTest::envelopeIsBoundedAndKeepsEveryPeak() {
  QFETCH(qint64, span);
  QFETCH(int, buckets);

  // Two hours of 50 ms polls, with one short spike and a stretch where the
  // reply carried no smoke reading.
  TrendSeries series(kHour, 200000);
  const qint64 end = kStart + 2 * kHour;
  const qint64 spike = end - span / 3;
  for (qint64 t = kStart; t <= end; t += 50) {
    TrendPoint p = PointAt(t);
    if (t == spike) p.smoke = 9999;
    if (t > end - span / 2 && t < end - span / 2 + 2000) p.smoke = std::numeric_limits<double>::quiet_NaN();
    series.add(p);
  }

  const qint64 from = end - span;
  const std::vector<QPointF> smoke = Envelope(series.points(), &TrendPoint::smoke, from, end, buckets);
  QVERIFY(!smoke.empty());
  QVERIFY(smoke.size() <= static_cast<std::size_t>(2 * (buckets + 1) + 1));
  double low = 1e9;
  double high = -1e9;
  for (std::size_t i = 0; i < smoke.size(); ++i) {
    QVERIFY(smoke[i].x() >= static_cast<double>(from) && smoke[i].x() <= static_cast<double>(end));
    QVERIFY(!std::isnan(smoke[i].y()));
    if (i > 0) QVERIFY(smoke[i - 1].x() < smoke[i].x());
    low = std::min(low, smoke[i].y());
    high = std::max(high, smoke[i].y());
  }
  // The spike and the lowest reading of the window are both drawn.
  QCOMPARE(high, 9999.0);
  double lowest = 1e9;
  for (const TrendPoint& p : series.points()) {
    if (p.atMs >= from && !std::isnan(p.smoke)) lowest = std::min(lowest, p.smoke);
  }
  QCOMPARE(low, lowest);

  // The DA output, with no gap, reaches the window's newest point.
  const std::vector<QPointF> da = Envelope(series.points(), &TrendPoint::daOutput, from, end, buckets);
  QVERIFY(da.size() <= static_cast<std::size_t>(2 * (buckets + 1) + 1));
  QCOMPARE(da.back().x(), static_cast<double>(end));
}

QTEST_GUILESS_MAIN(TrendTest)
#include "trend_test.moc"

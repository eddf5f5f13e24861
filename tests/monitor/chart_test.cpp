// SPDX-License-Identifier: MIT
// The trend's picture: each value drawn where its axis puts it, a peak
// shorter than a pixel column still drawn to its height, sparse points
// joined, the lines held to a few points per pixel column at any span, and
// the axes' tick texts with the decimals their steps need, the same on
// every tick of an axis.

#include <QImage>
#include <QtTest>
#include <cmath>

#include "monitor/trend_chart.h"
#include "monitor/trend_series.h"

using kv6240::TrendChart;
using kv6240::TrendPoint;
using kv6240::TrendSeries;

namespace {

constexpr qint64 kStart = 1'800'000'000'000;  // ms since the epoch
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

constexpr double kSmoke = 3;
constexpr double kPeak = 9;
constexpr double kDa = 2048;

// Whether a pixel of `colour` lies within `radius` of (x, y).
bool ColourNear(const QImage& image, int x, int y, const QColor& colour, int radius = 1) {
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const QPoint at(x + dx, y + dy);
      if (image.rect().contains(at) && image.pixelColor(at).rgb() == colour.rgb()) return true;
    }
  }
  return false;
}

// The highest row of the plot in the column `x` (give or take one) in
// `colour`, or -1.
int TopmostOf(const QImage& image, const QRect& plot, int x, const QColor& colour) {
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (image.pixelColor(x + dx, y).rgb() == colour.rgb()) return y;
    }
  }
  return -1;
}

}  // namespace

class ChartTest : public QObject {
  Q_OBJECT

 private slots:
  void tickTextsKeepTheirDecimals_data();
  void tickTextsKeepTheirDecimals();
  void valuesAreDrawnWhereTheirAxesPutThem_data();
  void valuesAreDrawnWhereTheirAxesPutThem();
};

void ChartTest::tickTextsKeepTheirDecimals_data() {
  QTest::addColumn<double>("top");
  QTest::addColumn<int>("intervals");
  QTest::addColumn<QStringList>("texts");
  QTest::newRow("0-10 ppm in quarters") << 10.0 << 4 << QStringList{"0.0", "2.5", "5.0", "7.5", "10.0"};
  QTest::newRow("0-50 in quarters") << 50.0 << 4 << QStringList{"0.0", "12.5", "25.0", "37.5", "50.0"};
  QTest::newRow("0-1 in quarters") << 1.0 << 4 << QStringList{"0.00", "0.25", "0.50", "0.75", "1.00"};
  QTest::newRow("0-20: whole steps, no decimals") << 20.0 << 4 << QStringList{"0", "5", "10", "15", "20"};
  QTest::newRow("the DA axis") << 4096.0 << 4 << QStringList{"0", "1024", "2048", "3072", "4096"};
  QTest::newRow("thirds: three decimals at most") << 1.0 << 3 << QStringList{"0.000", "0.333", "0.667", "1.000"};
}

void ChartTest::tickTextsKeepTheirDecimals() {
  QFETCH(double, top);
  QFETCH(int, intervals);
  QFETCH(QStringList, texts);
  QCOMPARE(kv6240::TickTexts(top, intervals), texts);
}

void ChartTest::valuesAreDrawnWhereTheirAxesPutThem_data() {
  QTest::addColumn<qint64>("span");
  QTest::addColumn<qint64>("intervalMs");
  QTest::newRow("an hour at 20 Hz") << kHour << qint64{50};
  QTest::newRow("ten minutes at 20 Hz") << 10 * kMinute << qint64{50};
  QTest::newRow("a minute at 1 Hz: points wider apart than a pixel") << kMinute << qint64{1000};
}

void ChartTest::valuesAreDrawnWhereTheirAxesPutThem() {
  QFETCH(qint64, span);
  QFETCH(qint64, intervalMs);

  // Smoke steady at 3 ppm but for one reading of 9 at three quarters of the
  // span; the DA output steady at half its axis.
  const qint64 end = kStart + span;
  const qint64 peakAt = kStart + span * 3 / 4 / intervalMs * intervalMs;
  TrendSeries series(kHour, 100000);
  for (qint64 t = kStart; t <= end; t += intervalMs) series.add(TrendPoint{t, t == peakAt ? kPeak : kSmoke, kDa});

  TrendChart chart;
  chart.resize(640, 300);
  chart.draw(series.points(), kStart, end);
  const QImage image = chart.grab().toImage();
  const QRect plot = chart.plotArea();
  QVERIFY(plot.width() > 400 && plot.height() > 150);
  QCOMPARE(chart.smokeTop(), 10.0);
  const auto xAt = [&](qint64 t) {
    return plot.left() + static_cast<int>(std::lround(static_cast<double>(t - kStart) * (plot.width() - 1) /
                                                      static_cast<double>(span)));
  };
  const auto yAt = [&](double value, double top) {
    return plot.bottom() - static_cast<int>(std::lround(value * (plot.height() - 1) / top));
  };

  // Between the readings too, where the points are sparse: the line joins them.
  for (const qint64 t : {span / 4 + intervalMs / 2, span / 2 + intervalMs / 2}) {
    const int x = xAt(kStart + t);
    QVERIFY2(ColourNear(image, x, yAt(kSmoke, 10), TrendChart::kSmokeColour), qPrintable(QString::number(x)));
    QVERIFY2(ColourNear(image, x, yAt(kDa, TrendChart::kDaTop), TrendChart::kDaColour), qPrintable(QString::number(x)));
    QVERIFY(!ColourNear(image, x, yAt(7.5, 10), TrendChart::kSmokeColour));
    QVERIFY(std::abs(TopmostOf(image, plot, x, TrendChart::kSmokeColour) - yAt(kSmoke, 10)) <= 1);
  }
  // One reading in 72000 still reaches its height, and nothing goes higher.
  const int peakTop = TopmostOf(image, plot, xAt(peakAt), TrendChart::kSmokeColour);
  QVERIFY2(std::abs(peakTop - yAt(kPeak, 10)) <= 1, qPrintable(QString::number(peakTop)));
  for (int x = plot.left(); x <= plot.right(); ++x) {
    const int top = TopmostOf(image, plot, x, TrendChart::kSmokeColour);
    QVERIFY(top == -1 || top >= yAt(kPeak, 10) - 1);
  }

  // A few points per pixel column, whatever the span holds; a narrower
  // chart takes fewer.
  const auto mostPoints = [&] { return static_cast<std::size_t>(2 * (chart.plotArea().width() + 1) + 1); };
  QVERIFY(chart.smokePoints().size() <= mostPoints());
  QVERIFY(chart.daPoints().size() <= mostPoints());
  chart.resize(360, 300);
  const QImage narrower = chart.grab().toImage();
  QCOMPARE(narrower.width(), 360);
  QVERIFY(chart.smokePoints().size() <= mostPoints());
  double highest = 0;
  for (const QPointF& p : chart.smokePoints()) highest = std::max(highest, p.y());
  QCOMPARE(highest, kPeak);
}

QTEST_MAIN(ChartTest)
#include "chart_test.moc"

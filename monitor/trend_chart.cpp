// SPDX-License-Identifier: MIT
#include "monitor/trend_chart.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace kv6240 {

// Turns two series of timed points into a two-axis line chart. draw() stores the window and a
// pointer to the points, and takePoints() reduces them to one envelope per line and picks the
// smoke axis top. paintEvent() works from those cached envelopes and never reads the points
// itself, so a repaint costs the same however many there are. A resize recomputes the envelopes,
// because their column count follows the plot's width. plotArea() is the one source of geometry
// for reducing, grid and lines, which keeps the three aligned.
const QColor TrendChart::kSmokeColour(0x20, 0x60, 0xC0);
const QColor TrendChart::kDaColour(0xE0, 0x70, 0x00);

namespace {

constexpr int kMargin = 6;
constexpr int kTick = 4;
// One pixel: a wider pen is stroked into an outline and filled, and the
// lines of an hour of readings, a tall zigzag in every pixel column, then
// take twenty times as long to paint.
constexpr int kLineWidth = 1;
// The smoke axis never reaches below this, so that a quiet sensor's noise
// does not fill the chart.
constexpr double kLowestSmokeTop = 10;
// The axes' labels are given the room of the widest they can be, so that the
// plot keeps its place as the values change.
const QLatin1String kWidestValue("000000");
// plotArea() measures "00:00:00" for these labels; a longer format needs that sample changed as
// well.
const QLatin1String kTimeFormat("HH:mm:ss");

// 1, 2 or 5 times a power of ten, at least `value`.
double NiceCeiling(double value) {
  // log10 has no finite result here, and an axis top must stay above zero because drawLine()
  // divides by it.
  if (value <= 0) return 1;
  // For 230 the power is 100; steps 1 and 2 give 100 and 200, both too low, so 500 is returned.
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    if (step * power >= value) return step * power;
  }
  // Catches a value that rounding in log10 or pow leaves just above the last step.
  return 10 * power;
}

// Gives 0 for an empty line, and values below zero do not lower it.
double Top(const std::vector<QPointF>& points) {
  double top = 0;
  for (const QPointF& p : points) top = std::max(top, p.y());
  return top;
}

}  // namespace

QStringList TickTexts(double top, int intervals) {
  QStringList texts;
  // Also keeps the divisions by `intervals` below from dividing by zero.
  if (intervals < 1) return texts;
  constexpr int kMostDecimals = 3;
  int decimals = 0;
  for (; decimals < kMostDecimals; ++decimals) {
    const double scale = std::pow(10.0, decimals);
    bool whole = true;
    for (int i = 0; i <= intervals && whole; ++i) {
      const double scaled = top * i / intervals * scale;
      // Scaled fractions are seldom exact in binary, so whole means within a millionth, relative
      // to the size once that passes 1. With top 10 and 4 intervals, 2.5 fails at no decimals and
      // 25 passes at one.
      whole = std::abs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::abs(scaled));
    }
    if (whole) break;
  }
  for (int i = 0; i <= intervals; ++i) texts << QString::number(top * i / intervals, 'f', decimals);
  return texts;
}

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted by paintEvent: nothing beneath needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::setTexts(const QString& smokeName, const QString& daName, const QString& smokeUnit,
                          const QString& daUnit) {
  smokeName_ = smokeName;
  daName_ = daName;
  smokeUnit_ = smokeUnit;
  daUnit_ = daUnit;
  update();
}

void TrendChart::draw(const SlidingBuffer<TrendPoint>& points, qint64 fromMs, qint64 toMs) {
  points_ = &points;
  fromMs_ = fromMs;
  // The window is at least 1 ms wide, since drawLine() divides by its length.
  toMs_ = std::max(toMs, fromMs + 1);
  takePoints();
  update();
}

// Does nothing until draw() has supplied points, as a resize can come first.
void TrendChart::takePoints() {
  if (!points_) return;
  const int columns = std::max(1, plotArea().width());
  smoke_ = Envelope(*points_, &TrendPoint::smoke, fromMs_, toMs_, columns);
  da_ = Envelope(*points_, &TrendPoint::daOutput, fromMs_, toMs_, columns);
  // Leaves 5% of headroom before rounding up: a peak of 95 gives 99.75 and a top of 100, a peak of
  // 96 gives 100.8 and a top of 200.
  smokeTop_ = NiceCeiling(std::max(Top(smoke_) * 1.05, kLowestSmokeTop));
}

// No update() is needed, as Qt repaints a resized widget itself.
void TrendChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  takePoints();
}

QRect TrendChart::plotArea() const {
  const QFontMetrics metrics = fontMetrics();
  const int valueWidth = metrics.horizontalAdvance(kWidestValue);
  const int halfTime = metrics.horizontalAdvance(QStringLiteral("00:00:00")) / 2;
  // The first and last time labels are centred on the plot's edges, so each side also needs room
  // for half of one.
  const int left = kMargin + std::max(valueWidth + kTick + 2, halfTime);
  const int right = kMargin + std::max(valueWidth + kTick + 2, halfTime);
  const int top = kMargin + metrics.height() + kMargin;
  const int bottom = kMargin + metrics.height() + kTick;
  // At least one pixel each way, so a widget smaller than its margins still yields a valid plot.
  return QRect(left, top, std::max(1, width() - left - right), std::max(1, height() - top - bottom));
}

void TrendChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Base));
  const QRect plot = plotArea();
  const QFontMetrics metrics = fontMetrics();
  const QColor text = colours.color(QPalette::Text);
  const QColor grid = colours.color(QPalette::Mid);

  // The legend, with the units above their axes.
  const int legendY = kMargin;
  const int swatch = metrics.height() * 3 / 2;
  const int gap = metrics.averageCharWidth() * 2;
  // Must add up the same advances as the loop below, or the legend is no longer centred.
  const int legendWidth = 2 * (swatch + metrics.averageCharWidth()) + metrics.horizontalAdvance(smokeName_) +
                          gap + metrics.horizontalAdvance(daName_);
  int x = plot.center().x() - legendWidth / 2;
  for (const auto& [name, colour] : {std::pair{smokeName_, kSmokeColour}, std::pair{daName_, kDaColour}}) {
    painter.fillRect(x, legendY + metrics.height() / 2 - kLineWidth / 2, swatch, kLineWidth, colour);
    x += swatch + metrics.averageCharWidth();
    painter.setPen(text);
    painter.drawText(QRect(x, legendY, metrics.horizontalAdvance(name) + 1, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, name);
    x += metrics.horizontalAdvance(name) + gap;
  }
  // Both units use the text pen left set by the legend loop.
  painter.drawText(QRect(kMargin, legendY, plot.left() - kMargin, metrics.height()),
                   Qt::AlignRight | Qt::AlignVCenter, smokeUnit_);
  painter.drawText(QRect(plot.right() + 1, legendY, width() - plot.right() - 1 - kMargin, metrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, daUnit_);

  // Value ticks: the same steps on both axes, so that one grid serves both.
  const QStringList smokeTicks = TickTexts(smokeTop_, kValueIntervals);
  const QStringList daTicks = TickTexts(kDaTop, kValueIntervals);
  for (int i = 0; i <= kValueIntervals; ++i) {
    // QRect::bottom() is the last row inside the plot, hence height - 1: in a plot 201 high the
    // grid lines lie 50 pixels apart, the last one on the top row. drawLine() scales the same way,
    // so values meet their grid lines.
    const int y = plot.bottom() - (plot.height() - 1) * i / kValueIntervals;
    painter.setPen(grid);
    painter.drawLine(plot.left(), y, plot.right(), y);
    painter.drawLine(plot.left() - kTick, y, plot.left(), y);
    painter.drawLine(plot.right(), y, plot.right() + kTick, y);
    painter.setPen(text);
    const QRect leftLabel(kMargin, y - metrics.height() / 2, plot.left() - kTick - 2 - kMargin, metrics.height());
    painter.drawText(leftLabel, Qt::AlignRight | Qt::AlignVCenter, smokeTicks.at(i));
    const QRect rightLabel(plot.right() + kTick + 2, y - metrics.height() / 2,
                           width() - plot.right() - kTick - 2, metrics.height());
    painter.drawText(rightLabel, Qt::AlignLeft | Qt::AlignVCenter, daTicks.at(i));
  }
  // Time ticks, local time as the log shows it.
  for (int i = 0; i <= kTimeIntervals; ++i) {
    const int tickX = plot.left() + (plot.width() - 1) * i / kTimeIntervals;
    painter.setPen(grid);
    painter.drawLine(tickX, plot.top(), tickX, plot.bottom() + kTick);
    // Multiplying before dividing keeps the milliseconds: a 10 minute window puts its ticks 100
    // seconds apart.
    const qint64 at = fromMs_ + (toMs_ - fromMs_) * i / kTimeIntervals;
    const QString label = QDateTime::fromMSecsSinceEpoch(at).toString(kTimeFormat);
    const int labelWidth = metrics.horizontalAdvance(label) + 2;
    painter.setPen(text);
    painter.drawText(QRect(tickX - labelWidth / 2, plot.bottom() + kTick + 1, labelWidth, metrics.height()),
                     Qt::AlignCenter, label);
  }

  // Set only now, because the labels and ticks lie outside the plot. It cuts off whatever exceeds
  // an axis, such as a DA value above kDaTop. The smoke line is drawn last and covers the DA line
  // where they cross.
  painter.setClipRect(plot);
  drawLine(painter, da_, kDaTop, kDaColour);
  drawLine(painter, smoke_, smokeTop_, kSmokeColour);
}

void TrendChart::drawLine(QPainter& painter, const std::vector<QPointF>& line, double top,
                          const QColor& colour) const {
  if (line.empty()) return;
  const QRect plot = plotArea();
  // A 60000 ms window on a plot 601 wide gives 0.01 pixel per ms, so a point 30 s in lands 300
  // pixels from the left edge.
  const double xScale = (plot.width() - 1) / static_cast<double>(toMs_ - fromMs_);
  const double yScale = (plot.height() - 1) / top;
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(line.size()));
  for (const QPointF& p : line) {
    // Screen y grows downwards, so the value is subtracted from the bottom row.
    polygon << QPointF(plot.left() + (p.x() - static_cast<double>(fromMs_)) * xScale,
                       plot.bottom() - p.y() * yScale);
  }
  painter.setPen(QPen(colour, kLineWidth));
  // A polyline of one point has no segment to draw, so a lone reading is drawn as a dot.
  if (polygon.size() == 1) {
    painter.drawPoint(polygon.front());
  } else {
    painter.drawPolyline(polygon);
  }
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// The trend's picture: the smoke reading on the left axis and the DA output
// on the right one over a window of time, drawn from the trend's points as
// the lowest and the highest of each pixel column, so that an hour of fast
// polling costs no more to draw than a minute and a short peak still shows.
// It draws what it was last given and nothing more: a paused trend is one
// that is not given new points.

#include <QColor>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "monitor/sliding_buffer.h"
#include "monitor/trend_series.h"

namespace kv6240 {

// The texts of an axis's ticks from 0 to `top` in `intervals` equal steps,
// all with as many decimals as the steps need (0.0 2.5 5.0 7.5 10.0; none
// for whole steps; three at most).
QStringList TickTexts(double top, int intervals);

class TrendChart : public QWidget {
  Q_OBJECT

 public:
  // The ticks of both value axes: 0, a quarter, a half, ... of the top.
  static constexpr int kValueIntervals = 4;
  static constexpr int kTimeIntervals = 6;
  // The DA output's axis: its top as the window labels it.
  static constexpr double kDaTop = 4096;

  explicit TrendChart(QWidget* parent = nullptr);

  // The legend and the axes' titles, in the window's language.
  void setTexts(const QString& smokeName, const QString& daName, const QString& smokeUnit,
                const QString& daUnit);

  // Draws the points from `fromMs` to `toMs` (milliseconds since the
  // epoch). The points are read again, over the same window, when the
  // chart's width changes; they must outlive the chart.
  void draw(const SlidingBuffer<TrendPoint>& points, qint64 fromMs, qint64 toMs);

  // What is drawn now: the points of each line in time (ms since the epoch)
  // and value, the top of the smoke axis, and where the values are plotted.
  const std::vector<QPointF>& smokePoints() const { return smoke_; }
  const std::vector<QPointF>& daPoints() const { return da_; }
  double smokeTop() const { return smokeTop_; }
  QRect plotArea() const;

  static const QColor kSmokeColour;
  static const QColor kDaColour;

  QSize sizeHint() const override { return {640, 260}; }
  QSize minimumSizeHint() const override { return {320, 160}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void takePoints();
  void drawLine(class QPainter& painter, const std::vector<QPointF>& line, double top,
                const QColor& colour) const;

  const SlidingBuffer<TrendPoint>* points_ = nullptr;
  qint64 fromMs_ = 0;
  qint64 toMs_ = 1;
  std::vector<QPointF> smoke_;
  std::vector<QPointF> da_;
  double smokeTop_ = 10;
  QString smokeName_;
  QString daName_;
  QString smokeUnit_;
  QString daUnit_;
};

}  // namespace kv6240

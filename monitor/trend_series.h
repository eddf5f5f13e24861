// SPDX-License-Identifier: MIT
#pragma once
// The trend's data: the smoke reading and the DA output of each verified
// block read, over a span of time that ends at the newest point, and the
// points a chart draws for a window of it.

#include <QPointF>
#include <QtGlobal>
#include <cstddef>
#include <vector>

#include "monitor/sliding_buffer.h"

namespace kv6240 {

struct TrendPoint {
  qint64 atMs = 0;  // milliseconds since the epoch
  // NaN for a value the reply did not carry (a read that began past its slot).
  double smoke = 0;
  double daOutput = 0;
};

class TrendSeries {
 public:
  // Points older than `spanMs` before the newest are dropped, and never more
  // than `maxPoints` are held (the oldest go first).
  TrendSeries(qint64 spanMs, std::size_t maxPoints);

  // A point earlier than the newest means that the clock was set back: the
  // points after it in time would be drawn over it, so they are dropped.
  void add(const TrendPoint& point);

  qint64 spanMs() const { return spanMs_; }
  std::size_t maxPoints() const { return maxPoints_; }
  // Oldest first.
  const SlidingBuffer<TrendPoint>& points() const { return points_; }

 private:
  qint64 spanMs_;
  std::size_t maxPoints_;
  SlidingBuffer<TrendPoint> points_;
};

// What a chart draws of one value from `fromMs` to `toMs`: the time is cut
// into pieces of 1/`buckets` of the window each, fixed to the clock so that
// they do not shift as the window moves (the window's ends may cut into a
// piece: at most buckets + 1 of them), and each piece gives its lowest and
// its highest point in the order they came, so that a short peak survives
// at any span; the newest point comes last, so that the line reaches it.
// NaN values are left out. x is the time in milliseconds since
// the epoch.
std::vector<QPointF> Envelope(const SlidingBuffer<TrendPoint>& points, double TrendPoint::*value,
                              qint64 fromMs, qint64 toMs, int buckets);

}  // namespace kv6240

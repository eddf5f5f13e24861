// SPDX-License-Identifier: MIT
#include "monitor/trend_series.h"

#include <algorithm>
#include <cmath>

namespace kv6240 {

// Keeps readings in time order and reduces a window of them to the points a chart draws. The times
// in the buffer never decrease from front to back, because add removes later points first; the
// binary search in Envelope relies on this. The buffer is sized for one point beyond the limit,
// since add pushes the new point before it drops old ones.
TrendSeries::TrendSeries(qint64 spanMs, std::size_t maxPoints)
    : spanMs_(std::max<qint64>(spanMs, 1)),
      maxPoints_(std::max<std::size_t>(maxPoints, 1)),
      points_(maxPoints_ + 1) {}

void TrendSeries::add(const TrendPoint& point) {
  while (!points_.empty() && points_.back().atMs > point.atMs) points_.pop_back();
  points_.push_back(point);
  // The scan stops at the new point at the latest, as the span is at least 1 ms. Whichever limit
  // drops more points wins.
  std::size_t old = 0;
  while (points_[old].atMs < point.atMs - spanMs_) ++old;
  old = std::max(old, points_.size() > maxPoints_ ? points_.size() - maxPoints_ : 0);
  if (old > 0) points_.drop_front(old);
}

std::vector<QPointF> Envelope(const SlidingBuffer<TrendPoint>& points, double TrendPoint::*value,
                              qint64 fromMs, qint64 toMs, int buckets) {
  std::vector<QPointF> out;
  if (toMs <= fromMs || buckets < 1) return out;
  // Rounded up, so that 1000 ms in 300 buckets gives 4 ms each.
  const qint64 bucketMs = std::max<qint64>(1, (toMs - fromMs + buckets - 1) / buckets);
  auto it = std::lower_bound(points.begin(), points.end(), fromMs,
                             [](const TrendPoint& p, qint64 t) { return p.atMs < t; });
  // The first bucket may start before fromMs; it is cut at fromMs.
  qint64 bucket = 0;
  const TrendPoint* low = nullptr;
  const TrendPoint* high = nullptr;
  const auto flush = [&] {
    if (!low) return;
    const TrendPoint* first = low->atMs <= high->atMs ? low : high;
    const TrendPoint* second = first == low ? high : low;
    out.emplace_back(static_cast<double>(first->atMs), first->*value);
    if (second != first) out.emplace_back(static_cast<double>(second->atMs), second->*value);
    low = high = nullptr;
  };
  const TrendPoint* newest = nullptr;
  for (; it != points.end() && it->atMs <= toMs; ++it) {
    const double v = (*it).*value;
    if (std::isnan(v)) continue;
    newest = &*it;
    const qint64 b = it->atMs / bucketMs;
    if (low && b != bucket) flush();
    bucket = b;
    if (!low || v < low->*value) low = &*it;
    if (!high || v > high->*value) high = &*it;
  }
  flush();
  // A newest point that is not NaN has made flush emit something, so out is not empty here.
  if (newest && out.back().x() != static_cast<double>(newest->atMs)) {
    out.emplace_back(static_cast<double>(newest->atMs), newest->*value);
  }
  return out;
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "monitor/line_counters.h"

namespace kv6240 {

void LineCounters::count(const FrameRecord& record) {
  ++counts_[static_cast<std::size_t>(record.verdict)];
  if (record.verdict != FrameVerdict::Request) return;
  // The time just added is newer than the cutoff, so the loop stops there at the latest and
  // front() never meets an empty deque.
  recentSends_.push_back(record.atMs);
  while (recentSends_.front() <= record.atMs - kRateWindowMs) recentSends_.pop_front();
}

double LineCounters::pollRate(qint64 nowMs) const {
  auto first = recentSends_.begin();
  while (first != recentSends_.end() && *first <= nowMs - kRateWindowMs) ++first;
  const auto sends = recentSends_.end() - first;
  if (sends < 2) return 0;
  const qint64 spanMs = recentSends_.back() - *first;
  if (spanMs <= 0) return 0;
  // Intervals are counted, not sends: six sends 200 ms apart span 1000 ms and give 5 a second.
  return static_cast<double>(sends - 1) * 1000.0 / static_cast<double>(spanMs);
}

}  // namespace kv6240

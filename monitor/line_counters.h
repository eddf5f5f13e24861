// SPDX-License-Identifier: MIT
#pragma once
// The line's counters by cause: requests sent, and the frames received by
// their verdict; and the poll rate the line achieves.

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <deque>

#include "monitor/frame_record.h"

namespace kv6240 {

class LineCounters {
 public:
  // The rate is taken over the requests sent in the last five seconds.
  static constexpr qint64 kRateWindowMs = 5000;

  void count(const FrameRecord& record);

  // Frames with this verdict; Request counts the requests sent.
  std::uint64_t of(FrameVerdict verdict) const { return counts_[static_cast<std::size_t>(verdict)]; }

  // Requests a second, over those sent within the window before `nowMs`:
  // 0 until two of them fall within it.
  double pollRate(qint64 nowMs) const;

 private:
  std::array<std::uint64_t, kFrameVerdictCount> counts_{};
  std::deque<qint64> recentSends_;
};

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// A line clock the test moves by hand: time stands still until advance(),
// which delivers every wake-up that falls due on the way, each at its time.

#include <algorithm>
#include <optional>

#include "line/line_clock.h"

namespace kv6240::test {

class ManualLineClock : public LineClock {
 public:
  qint64 nowMs() const override { return now; }
  void wakeIn(qint64 ms) override { wakeAt = now + std::max<qint64>(ms, 0); }
  void cancelWake() override { wakeAt.reset(); }

  void advance(qint64 ms) {
    const qint64 end = now + ms;
    while (wakeAt && *wakeAt <= end) {
      now = *wakeAt;
      wakeAt.reset();
      ++wakes;
      emit wake();
    }
    now = end;
  }

  qint64 now = 1'700'000'000'000;  // some day in 2023, in ms since the epoch
  std::optional<qint64> wakeAt;
  int wakes = 0;  // wake-ups delivered
};

}  // namespace kv6240::test

// SPDX-License-Identifier: MIT
#pragma once
// A poll timer that only records its settings; tests tick it by hand.

#include "controller/poll_timer.h"

namespace kv6240::test {

class ManualPollTimer : public PollTimer {
 public:
  std::int32_t Interval() const override { return interval; }
  void setInterval(std::int32_t ms) override { interval = ms; }
  bool Enabled() const override { return enabled; }
  void setEnabled(bool on) override { enabled = on; }
  void tick() { emit Timer(); }
  std::int32_t interval = 0;
  bool enabled = true;  // as the window creates it: enabled, interval 0
};

}  // namespace kv6240::test

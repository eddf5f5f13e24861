// SPDX-License-Identifier: MIT
#include "controller/poll_timer.h"

namespace kv6240 {

PrecisePollTimer::PrecisePollTimer(QObject* parent) : PollTimer(parent), timer_(this) {
  // A coarse timer may drift by 5 % of the interval; the operator sets
  // intervals down to 50 ms and expects the poll counter to follow them.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, &PollTimer::Timer);
}

void PrecisePollTimer::setInterval(std::int32_t ms) {
  interval_ = ms;
  apply();
}

void PrecisePollTimer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;  // enabling a running timer does not restart it
  enabled_ = enabled;
  apply();
}

void PrecisePollTimer::apply() {
  if (enabled_ && interval_ > 0) {
    timer_.start(interval_);  // (re)starts: the next tick comes one full interval from now
  } else {
    timer_.stop();
  }
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "line/line_clock.h"

#include <QDateTime>
#include <algorithm>

namespace kv6240 {

SteadyLineClock::SteadyLineClock(QObject* parent)
    : LineClock(parent), epochAtStartMs_(QDateTime::currentMSecsSinceEpoch()), timer_(this) {
  sinceStart_.start();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &LineClock::wake);
}

// The system's clock is read once, in the constructor, and only the monotonic count is added after
// that.
qint64 SteadyLineClock::nowMs() const { return epochAtStartMs_ + sinceStart_.elapsed(); }

void SteadyLineClock::wakeIn(qint64 ms) {
  // An overdue wait of -5 becomes 0, and the upper end, 86,400,000 ms, still fits the timer's int.
  timer_.start(static_cast<int>(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
}

void SteadyLineClock::cancelWake() { timer_.stop(); }

}  // namespace kv6240

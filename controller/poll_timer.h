// SPDX-License-Identifier: MIT
#pragma once
// The poll timer: an interval in milliseconds (0: it never ticks) and an
// enabled flag, whose ticks are window events. The seam lets tests tick it by
// hand.

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace kv6240 {

class PollTimer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::int32_t Interval() const = 0;
  virtual void setInterval(std::int32_t ms) = 0;
  virtual bool Enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;

 signals:
  void Timer();
};

// The real timer: a precise QTimer (millisecond ticks), running only while
// enabled with an interval above 0. A QTimer with interval 0 would fire on
// every pass of the event loop and spin a core, so it is never started so.
class PrecisePollTimer : public PollTimer {
  Q_OBJECT
 public:
  explicit PrecisePollTimer(QObject* parent = nullptr);
  std::int32_t Interval() const override { return interval_; }
  void setInterval(std::int32_t ms) override;
  bool Enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  // Whether ticks are coming: enabled with an interval above 0.
  bool running() const { return timer_.isActive(); }

 private:
  void apply();
  QTimer timer_;
  std::int32_t interval_ = 0;
  bool enabled_ = true;  // the window creates the timer enabled, interval 0
};

}  // namespace kv6240

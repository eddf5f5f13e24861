// SPDX-License-Identifier: MIT
#pragma once
// The controller's sense of time on the line: when a request went out and
// when its reply time is up. The seam lets tests move time by hand, so that
// a reply that never comes is over at once instead of after its reply time.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace kv6240 {

class LineClock : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Milliseconds since the epoch; it never goes back, whatever the system's
  // clock does meanwhile.
  virtual qint64 nowMs() const = 0;
  // One wake() `ms` from now (0 or less: at the next pass of the event
  // loop). A new call replaces the one waiting.
  virtual void wakeIn(qint64 ms) = 0;
  virtual void cancelWake() = 0;

 signals:
  void wake();
};

// The real clock: the system's time at start, carried on by a monotonic
// timer, and a precise single-shot timer for the wake-ups (a coarse one may
// be late by 5 %, which at a reply time of 130 ms would be a poll's worth).
class SteadyLineClock : public LineClock {
  Q_OBJECT

 public:
  explicit SteadyLineClock(QObject* parent = nullptr);
  qint64 nowMs() const override;
  void wakeIn(qint64 ms) override;
  void cancelWake() override;

 private:
  qint64 epochAtStartMs_;
  QElapsedTimer sinceStart_;
  QTimer timer_;
};

}  // namespace kv6240

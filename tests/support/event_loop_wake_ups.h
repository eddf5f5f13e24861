// SPDX-License-Identifier: MIT
#pragma once
// Whether the thread's event loop sits idle: it is made to wait for a marker
// that takes real time to come (a child process that starts and ends) and
// its wake-ups are counted meanwhile. A loop that waits for its events
// wakes a few times for each run of the child; one that spins (a notifier
// on a closed connection that stays ready, a timer re-armed at 0) wakes
// thousands of times. Counting wake-ups rather than CPU time keeps the
// check sound on a machine under full load, where a spinning loop gets
// little CPU but still wakes far more often than an idle one.
//
// Header-only, for the Qt tests; the program run is given by the caller.

#include <QAbstractEventDispatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

namespace kv6240::test {

// Far above what three runs of a child cost an idle loop (about ten
// wake-ups), far below what a spinning loop makes of them.
inline constexpr int kIdleWakeUpsAtMost = 100;

// The wake-ups of this thread's event loop while `program` runs to its end
// three times; -1 when it could not be run.
inline int WakeUpsWhileAProcessRuns(const QString& program, const QStringList& args) {
  int wakeUps = 0;
  const QMetaObject::Connection counting = QObject::connect(
      QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
  bool ran = true;
  for (int run = 0; run < 3 && ran; ++run) {
    QProcess child;
    QSignalSpy finished(&child, &QProcess::finished);
    child.start(program, args);
    ran = finished.wait(30000);
  }
  QObject::disconnect(counting);
  return ran ? wakeUps : -1;
}

}  // namespace kv6240::test

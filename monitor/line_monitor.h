// SPDX-License-Identifier: MIT
#pragma once
// The line monitor's state, without widgets: it takes what the controller
// reports of the line (LineEvents) into the frame log, the counters by
// cause, the trend and, while one runs, the recording. It only listens: it
// never sends and never changes what the controller does, and it is
// connected to the events only between attach() and detach() (or its end).

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <optional>

#include "line/line_events.h"
#include "monitor/frame_log_model.h"
#include "monitor/frame_record.h"
#include "monitor/frame_recorder.h"
#include "monitor/line_counters.h"
#include "monitor/trend_series.h"

namespace kv6240 {

class LineMonitor : public QObject {
  Q_OBJECT

 public:
  // The trend keeps the longest span the window offers, so that a longer
  // span shows history at once; at the shortest poll interval (50 ms) that
  // is 72,000 points, and the cap keeps faster feeds bounded as well.
  static constexpr qint64 kTrendSpanMs = 60 * 60 * 1000;
  static constexpr std::size_t kTrendMaxPoints = 100000;

  explicit LineMonitor(std::size_t logCapacity = FrameLogModel::kDefaultCapacity,
                       QObject* parent = nullptr);
  ~LineMonitor() override;

  void attach(LineEvents& events);
  void detach();
  bool attached() const { return events_ != nullptr; }

  FrameLogModel& log() { return log_; }
  const LineCounters& counters() const { return counters_; }
  const TrendSeries& trend() const { return trend_; }
  // The readings of the newest verified read, if any came.
  const std::optional<Readings>& latest() const { return latest_; }

  // The recording; a start that fails or a write that fails is reported by
  // recordingStopped() with the reason.
  bool startRecording(const QString& path);
  void stopRecording();
  const FrameRecorder& recorder() const { return recorder_; }

  // What the controller reports, as the connections deliver it.
  void takeSent(const Request& request, qint64 atMs);
  void takeEnded(const Request& request, const QByteArray& received, const ReplyVerdict& verdict,
                 qint64 atMs);
  void takeStray(const QByteArray& bytes, qint64 atMs);

 signals:
  // Frames were logged and counted.
  void framesTaken();
  // A verified read brought new readings (and a trend point).
  void readingsTaken();
  // The recording ended by itself: `reason` says why.
  void recordingFailed(const QString& reason);

 private:
  void take(const FrameRecord& record, const Readings* readings = nullptr);

  FrameLogModel log_;
  LineCounters counters_;
  TrendSeries trend_;
  FrameRecorder recorder_;
  std::optional<Readings> latest_;
  // The request written last and when: a reply's time is measured from it.
  std::optional<RequestFrame> lastSentFrame_;
  qint64 lastSentAtMs_ = 0;

  QPointer<LineEvents> events_;
  QMetaObject::Connection sent_;
  QMetaObject::Connection ended_;
  QMetaObject::Connection stray_;
};

}  // namespace kv6240

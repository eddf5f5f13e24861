// SPDX-License-Identifier: MIT
#include "monitor/line_monitor.h"

#include <limits>

namespace kv6240 {

LineMonitor::LineMonitor(std::size_t logCapacity, QObject* parent)
    : QObject(parent), log_(logCapacity), trend_(kTrendSpanMs, kTrendMaxPoints) {}

LineMonitor::~LineMonitor() {
  detach();
  recorder_.stop();
}

void LineMonitor::attach(LineEvents& events) {
  // Earlier connections go first, or attaching again would deliver each event twice.
  detach();
  events_ = &events;
  // Direct: each event is taken while the controller reports it, before the
  // next one can come.
  sent_ = connect(&events, &LineEvents::requestSent, this, &LineMonitor::takeSent, Qt::DirectConnection);
  ended_ = connect(&events, &LineEvents::requestEnded, this, &LineMonitor::takeEnded, Qt::DirectConnection);
  stray_ = connect(&events, &LineEvents::strayBytes, this, &LineMonitor::takeStray, Qt::DirectConnection);
}

void LineMonitor::detach() {
  // Disconnecting a handle that holds no connection does nothing, so this can run before any
  // attach and more than once.
  disconnect(sent_);
  disconnect(ended_);
  disconnect(stray_);
  events_ = nullptr;
}

bool LineMonitor::startRecording(const QString& path) {
  // The recorder closes a running recording before it opens the new path, so a failed start leaves
  // none running.
  if (recorder_.start(path)) return true;
  emit recordingFailed(recorder_.error());
  return false;
}

void LineMonitor::stopRecording() { recorder_.stop(); }

void LineMonitor::takeSent(const Request& request, qint64 atMs) {
  lastSentFrame_ = request.frame;
  lastSentAtMs_ = atMs;
  take(SentRecord(request, atMs));
  emit framesTaken();
}

void LineMonitor::takeEnded(const Request& request, const QByteArray& received,
                            const ReplyVerdict& verdict, qint64 atMs) {
  std::optional<qint64> sentAt;
  // Timed only when the frame that ended is the one written last; the reset below keeps that time
  // from serving a second end.
  if (lastSentFrame_ && *lastSentFrame_ == request.frame) sentAt = lastSentAtMs_;
  lastSentFrame_.reset();

  const std::optional<Readings> readings = ReadingsOf(request, received, verdict, atMs);
  const std::vector<FrameRecord> records = EndedRecords(received, verdict, atMs, sentAt);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Only the first row, the judged reply, carries the readings; stray bytes after it are
    // recorded with empty parameter columns.
    take(records[i], i == 0 && readings ? &*readings : nullptr);
  }
  if (readings) {
    latest_ = readings;
    const auto valueOf = [&](std::size_t slot) {
      return readings->values[slot].value_or(std::numeric_limits<double>::quiet_NaN());
    };
    // A read that brought one of the two slots still adds a point, with NaN for the other; a read
    // of neither adds none.
    if (readings->values[0] || readings->values[1]) trend_.add(TrendPoint{atMs, valueOf(0), valueOf(1)});
  }
  emit framesTaken();
  if (readings) emit readingsTaken();
}

void LineMonitor::takeStray(const QByteArray& bytes, qint64 atMs) {
  take(StrayRecord(bytes, atMs));
  emit framesTaken();
}

void LineMonitor::take(const FrameRecord& record, const Readings* readings) {
  log_.append(record);
  counters_.count(record);
  // A failed write closes the recorder, so its reason is emitted once and later frames are still
  // logged and counted.
  if (recorder_.recording() && !recorder_.write(record, readings)) {
    emit recordingFailed(recorder_.error());
  }
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// The recording: every frame, and the readings of every verified read, as
// CSV lines in a file (the columns are in docs/monitor.md). Each line goes
// to the operating system as it is written, so a crash loses at most the
// line being written. A line that cannot be written (it is then taken back,
// so that the file ends on a whole line), or a path that no longer names the
// file being written, ends the recording with the reason.

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <optional>

#include "monitor/file_identity.h"
#include "monitor/frame_record.h"

namespace kv6240 {

class FrameRecorder {
  Q_DECLARE_TR_FUNCTIONS(kv6240::FrameRecorder)

 public:
  // The first line of every recording, without its line end.
  static QString header();
  // The line of one frame, without its line end. `readings` are those of a
  // verified read's reply, or null. The time is given with the offset of
  // local time from UTC at that moment.
  static QString line(const FrameRecord& record, const Readings* readings);
  // "2026-05-01T12:34:56.789+08:00": ISO 8601 with milliseconds and the
  // offset, never "Z".
  static QString isoTime(qint64 msSinceEpoch, int offsetSeconds);

  // Creates or empties the file and writes the header. False, with error(),
  // when either fails; nothing is recorded then.
  bool start(const QString& path);
  // False, with error(), when the line could not be written or the path no
  // longer names the file (removed, moved, or replaced by another): the
  // recording has then stopped.
  bool write(const FrameRecord& record, const Readings* readings = nullptr);
  void stop();

  bool recording() const { return file_.isOpen(); }
  QString path() const { return path_; }
  // Why the last start or write failed; empty after a good start.
  QString error() const { return error_; }

 private:
  bool writeLine(const QString& text);
  // Why the path no longer names the file being written; empty when it does.
  QString pathProblem() const;

  QFile file_;
  std::optional<FileIdentity> identity_;
  QString path_;
  QString error_;
};

}  // namespace kv6240

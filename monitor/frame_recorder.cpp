// SPDX-License-Identifier: MIT
#include "monitor/frame_recorder.h"

#include <QDateTime>
#include <QFileDevice>
#include <QFileInfo>
#include <QStringList>
#include <cmath>
#include <cstdlib>

#include "protocol/modbus.h"
#include "protocol/parameters.h"

namespace kv6240 {

QString FrameRecorder::header() {
  QStringList columns{QStringLiteral("time"),           QStringLiteral("direction"),
                      QStringLiteral("bytes"),          QStringLiteral("length"),
                      QStringLiteral("verdict"),        QStringLiteral("exception_code"),
                      QStringLiteral("exception"),      QStringLiteral("since_request_ms")};
  for (const Parameter& parameter : kParameters) columns << QString::fromLatin1(parameter.key);
  return columns.join(QLatin1Char(','));
}

QString FrameRecorder::isoTime(qint64 msSinceEpoch, int offsetSeconds) {
  // Formatted as UTC shifted by the offset, so that the text does not
  // depend on how the toolkit spells an offset of zero.
  const QDateTime shifted =
      QDateTime::fromMSecsSinceEpoch(msSinceEpoch + qint64{offsetSeconds} * 1000, Qt::UTC);
  const int minutes = std::abs(offsetSeconds) / 60;
  return shifted.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         (offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
         QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString FrameRecorder::line(const FrameRecord& record, const Readings* readings) {
  const int offset = QDateTime::fromMSecsSinceEpoch(record.atMs).offsetFromUtc();
  const bool exception = record.verdict == FrameVerdict::Exception;
  // No field holds a comma or a quote, so none is quoted.
  QStringList fields{
      isoTime(record.atMs, offset),
      record.direction == FrameDirection::Sent ? QStringLiteral("tx") : QStringLiteral("rx"),
      QString::fromLatin1(record.bytes.toHex(' ').toUpper()),
      QString::number(record.bytes.size()),
      QString::fromLatin1(VerdictKey(record.verdict)),
      exception ? QString::number(record.exceptionCode) : QString(),
      exception ? QString::fromLatin1(ExceptionName(record.exceptionCode).data(),
                                      static_cast<qsizetype>(ExceptionName(record.exceptionCode).size()))
                : QString(),
      record.sinceRequestMs < 0 ? QString() : QString::number(record.sinceRequestMs)};
  for (const Parameter& parameter : kParameters) {
    const auto& value = readings ? readings->values[static_cast<std::size_t>(parameter.slot)] : std::nullopt;
    fields << (value ? QString::number(*value, 'f', parameter.decimals) : QString());
  }
  return fields.join(QLatin1Char(','));
}

bool FrameRecorder::start(const QString& path) {
  stop();
  error_.clear();
  path_ = path;
  file_.setFileName(path);
  // Unbuffered: each line reaches the operating system in one write, and a
  // failing write is seen at once.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
    error_ = tr("无法创建记录文件：%1").arg(file_.errorString());
    return false;
  }
  identity_ = IdentityOfHandle(file_.handle());
  return writeLine(header());
}

bool FrameRecorder::write(const FrameRecord& record, const Readings* readings) {
  if (!recording()) return false;
  return writeLine(line(record, readings));
}

QString FrameRecorder::pathProblem() const {
  // A file removed, moved or replaced while open takes writes without
  // complaint, and they would all be lost to the operator.
  if (identity_) {
    // The path is looked at once: a file gone between two looks would be
    // told as replaced.
    const std::optional<FileIdentity> now = IdentityOfPath(path_);
    if (!now) return tr("记录文件已被删除或移走");
    if (*now != *identity_) return tr("记录文件已被另一个文件替换");
    return {};
  }
  if (!QFileInfo::exists(path_)) return tr("记录文件已被删除或移走");
  return {};
}

bool FrameRecorder::writeLine(const QString& text) {
  if (const QString problem = pathProblem(); !problem.isEmpty()) {
    error_ = problem;
    stop();
    return false;
  }
  const QByteArray bytes = text.toUtf8() + '\n';
  const qint64 lineStart = file_.pos();
  // A disk that fills takes part of a line without an error; the rest is
  // written again to learn why it does not go.
  for (qint64 done = 0; done < bytes.size();) {
    const qint64 written = file_.write(bytes.constData() + done, bytes.size() - done);
    if (written <= 0) {
      // The resource error is the one a write gives for a full disk.
      error_ = tr("写入记录文件失败：%1")
                   .arg(file_.error() == QFileDevice::ResourceError ? tr("磁盘已满（没有剩余空间）")
                                                                    : file_.errorString());
      // What went of the line is taken back: the file ends on a whole line.
      if (done > 0) file_.resize(lineStart);
      stop();
      return false;
    }
    done += written;
  }
  return true;
}

void FrameRecorder::stop() {
  if (file_.isOpen()) file_.close();
}

}  // namespace kv6240

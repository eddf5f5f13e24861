// SPDX-License-Identifier: MIT
#include "tests/support/sim_process.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <exception>
#include <string>
#include <vector>

namespace kv6240::test {

// Runs the simulator through SimChild, with its frame log and standard error in files under dir_.
// The constructor blocks until the first output line; a failed start or an unexpected line is put
// in error_ rather than thrown, and path_ is then left unset. summary() and logged() read the
// files afresh on each call, so their results grow with what the simulator has written.
SimProcess::SimProcess(const QStringList& args)
    : logPath_(dir_.filePath(QStringLiteral("frames.log"))), errorPath_(dir_.filePath(QStringLiteral("stderr"))) {
  std::vector<std::string> all{"--log", logPath_.toStdString()};
  for (const QString& a : args) all.push_back(a.toStdString());
  try {
    // Its standard error in a file: read at any time, and never a full pipe.
    child_ = std::make_unique<SimChild>(KV6240_SIM_PATH, all, SimChild::Errors::ToFile(errorPath_.toStdString()));
  } catch (const std::exception& e) {
    error_ = QStringLiteral("kv6240-sim did not start: ") + QString::fromUtf8(e.what());
    return;
  }
  const QString line = QString::fromStdString(child_->firstLine());
  if (!line.startsWith(QStringLiteral("ready /")) && !line.startsWith(QStringLiteral("ready tcp://"))) {
    error_ = QStringLiteral("no ready line from kv6240-sim (\"%1\", stderr \"%2\")").arg(line, standardError());
    return;
  }
  path_ = line.mid(6);
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::kill() {
  if (child_) child_->stop(SIGKILL);
}

void SimProcess::stop() {
  if (!child_ || !child_->running()) return;
  // An empty result means the process outlived the wait after SIGTERM. An exit status of 0 still
  // counts as a value, so a normal end does not lead to SIGKILL.
  if (!child_->stop(SIGTERM)) child_->stop(SIGKILL);
}

QString SimProcess::standardError() {
  QFile file(errorPath_);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

std::optional<SimSummary> SimProcess::summary() {
  static const QRegularExpression line(QStringLiteral(
      R"(kv6240-sim: summary requests=(\d+) replies=(\d+) collisions=(\d+) dropped=(\d+))"));
  const QRegularExpressionMatch m = line.match(standardError());
  if (!m.hasMatch()) return std::nullopt;
  return SimSummary{m.captured(1).toLong(), m.captured(2).toLong(), m.captured(3).toLong(),
                    m.captured(4).toLong()};
}

QList<LoggedFrame> SimProcess::logged(const QString& kind) const {
  static const QRegularExpression hexByte(QStringLiteral("^[0-9A-Fa-f]{2}$"));
  QList<LoggedFrame> frames;
  QFile file(logPath_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return frames;
  while (!file.atEnd()) {
    const QStringList fields = QString::fromUtf8(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A line is a time, a kind and then the frame's fields. The kind is trimmed because it carries
    // the newline when nothing follows it.
    if (fields.size() < 2 || fields[1].trimmed() != kind) continue;
    LoggedFrame frame;
    frame.atMs = QDateTime::fromString(fields[0], Qt::ISODateWithMs).toMSecsSinceEpoch();
    for (qsizetype i = 2; i < fields.size(); ++i) {
      const QString field = fields[i].trimmed();
      if (field.isEmpty()) continue;
      // Once a mark is seen, the rest of the line is marks, even if it looks like hex: "01 03 late
      // 0A" gives bytes 01 03 and marks "late" and "0A".
      if (frame.marks.isEmpty() && hexByte.match(field).hasMatch()) {
        frame.bytes += static_cast<char>(field.toUInt(nullptr, 16));
      } else {
        frame.marks << field;
      }
    }
    frames << frame;
  }
  return frames;
}

QList<QByteArray> SimProcess::frames(const QString& kind) const {
  QList<QByteArray> out;
  for (const LoggedFrame& f : logged(kind)) out << f.bytes;
  return out;
}

}  // namespace kv6240::test

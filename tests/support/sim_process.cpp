// SPDX-License-Identifier: MIT
#include "tests/support/sim_process.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

namespace kv6240::test {

SimProcess::SimProcess(const QStringList& args) : logPath_(dir_.filePath(QStringLiteral("frames.log"))) {
  process_.setProgram(QStringLiteral(KV6240_SIM_PATH));
  process_.setArguments(QStringList{QStringLiteral("--log"), logPath_} + args);
  process_.start();
  if (!process_.waitForStarted(kWaitMs)) {
    error_ = QStringLiteral("kv6240-sim did not start: ") + process_.errorString();
    return;
  }
  QElapsedTimer clock;
  clock.start();
  while (!process_.canReadLine() && process_.state() == QProcess::Running && clock.elapsed() < kWaitMs) {
    process_.waitForReadyRead(100);
  }
  const QString line = QString::fromUtf8(process_.readLine()).trimmed();
  if (!line.startsWith(QStringLiteral("ready /")) && !line.startsWith(QStringLiteral("ready tcp://"))) {
    error_ = QStringLiteral("no ready line from kv6240-sim (\"%1\", stderr \"%2\")")
                 .arg(line, QString::fromUtf8(process_.readAllStandardError()));
    return;
  }
  path_ = line.mid(6);
}

SimProcess::~SimProcess() { stop(); }

void SimProcess::kill() {
  process_.kill();
  process_.waitForFinished(kWaitMs);
}

void SimProcess::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(kWaitMs)) {
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }
}

QString SimProcess::standardError() {
  stderr_ += process_.readAllStandardError();
  return QString::fromUtf8(stderr_);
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
    if (fields.size() < 2 || fields[1].trimmed() != kind) continue;
    LoggedFrame frame;
    frame.atMs = QDateTime::fromString(fields[0], Qt::ISODateWithMs).toMSecsSinceEpoch();
    for (qsizetype i = 2; i < fields.size(); ++i) {
      const QString field = fields[i].trimmed();
      if (field.isEmpty()) continue;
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

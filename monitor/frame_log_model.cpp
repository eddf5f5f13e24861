// SPDX-License-Identifier: MIT
#include "monitor/frame_log_model.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace kv6240 {

namespace {

// Light backgrounds, with black text on them whatever the style's colours.
QColor BackgroundOf(FrameVerdict verdict) {
  switch (verdict) {
    case FrameVerdict::Request: return QColor();
    case FrameVerdict::Ok: return QColor(0xE3, 0xF4, 0xE1);
    case FrameVerdict::NoReply:
    case FrameVerdict::CutShort: return QColor(0xFF, 0xEB, 0xC8);
    case FrameVerdict::Stray: return QColor(0xE6, 0xE6, 0xE6);
    case FrameVerdict::Exception: return QColor(0xEE, 0xDD, 0xF7);
    default: return QColor(0xFB, 0xD9, 0xD5);  // a damaged or foreign reply
  }
}

}  // namespace

FrameLogModel::FrameLogModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

const FrameRecord& FrameLogModel::bySequence(std::uint64_t sequence) const {
  return ring_[static_cast<std::size_t>(sequence % capacity_)];
}

std::uint64_t FrameLogModel::sequenceOfRow(int row) const {
  const auto r = static_cast<std::size_t>(row);
  return faultsOnly_ ? faults_[r] : firstSeq_ + r;
}

const FrameRecord& FrameLogModel::recordAt(int row) const { return bySequence(sequenceOfRow(row)); }

void FrameLogModel::append(const FrameRecord& record) {
  if (held() == capacity_) {
    const bool oldestIsFault = IsFault(bySequence(firstSeq_).verdict);
    const bool shown = !faultsOnly_ || oldestIsFault;
    if (shown) beginRemoveRows(QModelIndex(), 0, 0);
    ++firstSeq_;
    if (oldestIsFault) faults_.pop_front();
    if (shown) endRemoveRows();
  }

  const bool fault = IsFault(record.verdict);
  const bool shown = !faultsOnly_ || fault;
  if (shown) {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
  }
  const std::uint64_t sequence = nextSeq_++;
  if (ring_.size() < capacity_) {
    ring_.push_back(record);
  } else {
    ring_[static_cast<std::size_t>(sequence % capacity_)] = record;
  }
  if (fault) faults_.push_back(sequence);
  if (shown) endInsertRows();
}

void FrameLogModel::setFaultsOnly(bool faultsOnly) {
  if (faultsOnly == faultsOnly_) return;
  beginResetModel();
  faultsOnly_ = faultsOnly;
  endResetModel();
}

int FrameLogModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>(faultsOnly_ ? faults_.size() : held());
}

int FrameLogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString FrameLogModel::cellText(const FrameRecord& record, int column) const {
  switch (column) {
    case TimeColumn:
      return QDateTime::fromMSecsSinceEpoch(record.atMs).toString(QStringLiteral("HH:mm:ss.zzz"));
    case DirectionColumn: return FrameTexts::direction(record.direction);
    case BytesColumn: return QString::fromLatin1(record.bytes.toHex(' ').toUpper());
    case LengthColumn: return QString::number(record.bytes.size());
    case VerdictColumn: return FrameTexts::verdict(record.verdict, record.exceptionCode);
    case SinceRequestColumn:
      return record.sinceRequestMs < 0 ? QString() : QString::number(record.sinceRequestMs);
    default: return QString();
  }
}

QVariant FrameLogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
  const FrameRecord& record = recordAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return cellText(record, index.column());
    case Qt::BackgroundRole: {
      const QColor colour = BackgroundOf(record.verdict);
      return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    case Qt::ForegroundRole:
      return BackgroundOf(record.verdict).isValid() ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::TextAlignmentRole:
      if (index.column() == LengthColumn || index.column() == SinceRequestColumn) {
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      }
      return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant FrameLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case TimeColumn: return tr("时间");
    case DirectionColumn: return tr("方向");
    case BytesColumn: return tr("报文（十六进制）");
    case LengthColumn: return tr("长度");
    case VerdictColumn: return tr("判定");
    case SinceRequestColumn: return tr("距请求（毫秒）");
    default: return {};
  }
}

QString FrameLogModel::rowsAsText(QList<int> rows) const {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QStringList lines;
  for (const int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    const FrameRecord& record = recordAt(row);
    QStringList cells;
    for (int column = 0; column < ColumnCount; ++column) cells << cellText(record, column);
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace kv6240

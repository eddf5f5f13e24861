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
    // An invalid colour stands for no background of its own; data() tests for it.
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

// Members are initialised in the order the header declares them, and the batch and the buffer are
// worked out from those before, so that order must stay. The defaults give a batch of 1000 and
// 102000 for the buffer; a capacity under 200 gives a batch of 1.
FrameLogModel::FrameLogModel(std::size_t capacity, QObject* parent, std::size_t maxPending)
    : QAbstractTableModel(parent),
      capacity_(std::max<std::size_t>(capacity, 1)),
      dropBatch_(std::max<std::size_t>(capacity_ / 100, 1)),
      maxPending_(std::max<std::size_t>(maxPending, 1)),
      frames_(capacity_ + dropBatch_ + maxPending_) {}

// Nothing is checked here: the number must lie from firstSeq_ up to, but not including, nextSeq_.
// With firstSeq_ at 1000, frame 1005 is frames_[5].
const FrameRecord& FrameLogModel::bySequence(std::uint64_t sequence) const {
  return frames_[static_cast<std::size_t>(sequence - firstSeq_)];
}

std::size_t FrameLogModel::faultsBefore(std::uint64_t sequence) const {
  // The binary search relies on append() adding fault numbers in rising order. With faults 3, 7
  // and 12 held, 7 gives 1 and 8 gives 2.
  return static_cast<std::size_t>(std::lower_bound(faults_.begin(), faults_.end(), sequence) - faults_.begin());
}

const FrameRecord& FrameLogModel::recordAt(int row) const {
  const auto r = static_cast<std::size_t>(row);
  return bySequence(faultsOnly_ ? faults_[r] : firstSeq_ + r);
}

void FrameLogModel::append(const FrameRecord& record) {
  // The number is noted before nextSeq_ moves on, so that it is this frame's own.
  if (IsFault(record.verdict)) faults_.push_back(nextSeq_);
  frames_.push_back(record);
  ++nextSeq_;
  if (pending() >= maxPending_) publish();
}

void FrameLogModel::publish() {
  // The new frames first: the rows at the end.
  if (publishedSeq_ < nextSeq_) {
    // Taken before the counters below move, as rowCount() is worked out from them.
    const int rows = rowCount();
    const auto added = static_cast<int>(faultsOnly_ ? faults_.size() - faultsBefore(publishedSeq_)
                                                    : nextSeq_ - publishedSeq_);
    // Views must hear of the insertion before rowCount() grows. Under the filter a batch may bring
    // no fault; the counters then still move, but no rows are announced, since an empty range is
    // not a valid one.
    if (added > 0) beginInsertRows(QModelIndex(), rows, rows + added - 1);
    publishedSeq_ = nextSeq_;
    shownFaults_ = faults_.size();
    if (added > 0) endInsertRows();
  }
  // Then the oldest beyond the capacity, in one piece.
  if (held() >= capacity_ + dropBatch_) {
    // Everything held is published by now. With a capacity of 100000 and firstSeq_ at 0, 100999
    // frames stay as they are, while 101000 make this 1000 and frames 0 to 999 go.
    const std::uint64_t keptFrom = firstSeq_ + (held() - capacity_);
    const auto gone = static_cast<int>(faultsOnly_ ? faultsBefore(keptFrom) : keptFrom - firstSeq_);
    if (gone > 0) beginRemoveRows(QModelIndex(), 0, gone - 1);
    // Counted whatever the filter shows, as the fault list must never name a frame that is gone.
    // All faults were published above, so shownFaults_ cannot fall below zero.
    const std::size_t goneFaults = faultsBefore(keptFrom);
    faults_.drop_front(goneFaults);
    shownFaults_ -= goneFaults;
    // firstSeq_ moves only after this, as the number of frames to drop is its distance from
    // keptFrom.
    frames_.drop_front(static_cast<std::size_t>(keptFrom - firstSeq_));
    firstSeq_ = keptFrom;
    if (gone > 0) endRemoveRows();
  }
}

void FrameLogModel::setFaultsOnly(bool faultsOnly) {
  if (faultsOnly == faultsOnly_) return;
  // The same row number stands for another frame under the other filter, so views are told to
  // start over rather than of single rows.
  beginResetModel();
  faultsOnly_ = faultsOnly;
  endResetModel();
}

int FrameLogModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a cell has no rows under it.
  if (parent.isValid()) return 0;
  return static_cast<int>(faultsOnly_ ? shownFaults_ : publishedSeq_ - firstSeq_);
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
  // recordAt() does not check its row, so an index beyond the present rows has to stop here.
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
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
      }
      return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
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
  // Only neighbouring duplicates are removed, hence the sort first: 3, 1, 3 becomes 1, 3.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QStringList lines;
  for (const int row : rows) {
    if (row < 0 || row >= rowCount()) continue;
    const FrameRecord& record = recordAt(row);
    QStringList cells;
    for (int column = 0; column < ColumnCount; ++column) cells << cellText(record, column);
    lines << cells.join(QLatin1Char('\t'));
  }
  // The last line ends with a newline too, but with no valid row the text is empty, not a lone
  // newline.
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace kv6240

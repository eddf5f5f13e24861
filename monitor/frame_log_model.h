// SPDX-License-Identifier: MIT
#pragma once
// The frame log: the last frames of the line, one row each, for a table
// view. Frames are taken as they come and become rows when the log is
// published, all that came since at once: a view that is told of every
// frame relays itself out and repaints for each, which at 50 ms polls costs
// more than the whole exchange. It holds the last `capacity` frames once
// published, the oldest going as new ones come, so that a day of polling
// keeps its memory flat. The oldest go a hundredth of the capacity at a
// time: a table view goes over all its rows for every removal, whatever its
// size. With "faults only" the rows are the held frames whose verdict tells
// of a fault, in order.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "monitor/frame_record.h"
#include "monitor/sliding_buffer.h"

namespace kv6240 {

class FrameLogModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    TimeColumn,
    DirectionColumn,
    BytesColumn,
    LengthColumn,
    VerdictColumn,
    SinceRequestColumn,
    ColumnCount
  };
  static constexpr std::size_t kDefaultCapacity = 100000;

  // A capacity of 0 is taken as 1. Frames taken and not yet published are
  // published by append() itself once there are `maxPending` of them, so
  // that the log stays bounded whether anyone publishes it or not.
  explicit FrameLogModel(std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr,
                         std::size_t maxPending = 1000);

  // Takes a frame; it becomes a row at the next publish().
  void append(const FrameRecord& record);
  // The frames taken since the last publish become rows at the end; once
  // a hundredth of the capacity is held beyond it, the oldest go down to the
  // capacity.
  void publish();
  std::size_t pending() const { return static_cast<std::size_t>(nextSeq_ - publishedSeq_); }

  bool faultsOnly() const { return faultsOnly_; }
  void setFaultsOnly(bool faultsOnly);

  std::size_t capacity() const { return capacity_; }
  // Frames held, published or not, whatever the filter shows.
  std::size_t held() const { return frames_.size(); }

  // The frame a row shows; the row must be one of rowCount().
  const FrameRecord& recordAt(int row) const;

  // The rows as text, in row order whatever order they are given in: one
  // line a row, its columns as the table shows them, separated by tabs.
  QString rowsAsText(QList<int> rows) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // Frames are numbered as they come; frame n is frames_[n - firstSeq_].
  const FrameRecord& bySequence(std::uint64_t sequence) const;
  // Held faults numbered below `sequence`.
  std::size_t faultsBefore(std::uint64_t sequence) const;
  QString cellText(const FrameRecord& record, int column) const;

  std::size_t capacity_;
  std::size_t dropBatch_;
  std::size_t maxPending_;
  SlidingBuffer<FrameRecord> frames_;
  std::uint64_t firstSeq_ = 0;      // the oldest frame held
  std::uint64_t publishedSeq_ = 0;  // frames below it are rows
  std::uint64_t nextSeq_ = 0;       // the next frame to come
  SlidingBuffer<std::uint64_t> faults_;  // the held frames that tell of a fault, oldest first
  std::size_t shownFaults_ = 0;       // those of them that are published
  bool faultsOnly_ = false;
};

}  // namespace kv6240

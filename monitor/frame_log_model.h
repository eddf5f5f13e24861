// SPDX-License-Identifier: MIT
#pragma once
// The frame log: the last frames of the line, one row each, for a table
// view. It holds at most `capacity` frames, the oldest going as a new one
// comes, so that a day of polling keeps its memory flat. With "faults only"
// the rows are the held frames whose verdict tells of a fault, in order.

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "monitor/frame_record.h"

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

  // A capacity of 0 is taken as 1.
  explicit FrameLogModel(std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr);

  void append(const FrameRecord& record);

  bool faultsOnly() const { return faultsOnly_; }
  void setFaultsOnly(bool faultsOnly);

  std::size_t capacity() const { return capacity_; }
  // Frames held, whatever the filter shows.
  std::size_t held() const { return static_cast<std::size_t>(nextSeq_ - firstSeq_); }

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
  // Frames are numbered as they come; frame n lives at n % capacity.
  const FrameRecord& bySequence(std::uint64_t sequence) const;
  std::uint64_t sequenceOfRow(int row) const;
  QString cellText(const FrameRecord& record, int column) const;

  std::size_t capacity_;
  std::vector<FrameRecord> ring_;
  std::uint64_t firstSeq_ = 0;  // the oldest frame held
  std::uint64_t nextSeq_ = 0;   // the next frame to come
  std::deque<std::uint64_t> faults_;  // the held frames that tell of a fault, oldest first
  bool faultsOnly_ = false;
};

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// The line monitor's window, beside the main one: the frame log with its
// filter, copy and autoscroll; the counters by cause, the poll rate and the
// age of the newest values; the trend of the smoke reading and the DA
// output; and the recording to a file. It builds the controls and shows what
// its LineMonitor holds; it observes the line from its making to its end,
// and closing it ends it (and any recording), so that a closed monitor
// costs nothing. Closing it never ends the program.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>

#include "monitor/frame_record.h"
#include "monitor/line_monitor.h"
#include "monitor/trend_chart.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace kv6240 {

class MonitorWindow : public QWidget {
  Q_OBJECT

 public:
  // The frames are taken as they come; the window shows them at most this
  // often, all that came since at once, so that fast polling does not pay
  // for a relayout and a repaint of the window at every frame. A frame that
  // comes after a quiet spell is shown at once.
  static constexpr int kRefreshMs = 500;
  // The trend redraws at most this often: its lines move on a pixel at a
  // time at the shortest span, and less often at the others.
  static constexpr int kTrendRedrawMs = 1000;
  // How often the age of the values and the poll rate move on while no
  // frames come.
  static constexpr int kAgeTickMs = 1000;

  explicit MonitorWindow(LineEvents& events,
                         std::size_t logCapacity = FrameLogModel::kDefaultCapacity,
                         QWidget* parent = nullptr);
  ~MonitorWindow() override;

  LineMonitor& monitor() { return monitor_; }

  // What the buttons do once a file is chosen.
  bool startRecording(const QString& path);
  void stopRecording();
  bool saveTrend(const QString& path);
  void copySelectedRows();

  // The span choices, in milliseconds, in the order of spanBox.
  static constexpr std::array<qint64, 3> kSpansMs{60 * 1000, 10 * 60 * 1000, 60 * 60 * 1000};
  qint64 spanMs() const;

  // Frame log
  QTableView* frameTable = nullptr;
  QCheckBox* faultsOnlyBox = nullptr;  // 仅显示错误
  QCheckBox* followBox = nullptr;      // 自动滚动
  QPushButton* copyButton = nullptr;   // 复制所选行

  // Counters, one for each verdict by its value (Request: the requests
  // sent), and the rate
  std::array<QLabel*, kFrameVerdictCount> countLabels{};
  QLabel* pollRateLabel = nullptr;
  QLabel* latestLabel = nullptr;  // the newest smoke reading and DA output
  QLabel* asOfLabel = nullptr;    // 数值时间 … （… 前）

  // Trend
  TrendChart* trendChart = nullptr;
  QComboBox* spanBox = nullptr;
  QPushButton* pauseButton = nullptr;  // 暂停 / 继续
  QPushButton* saveTrendButton = nullptr;
  QLabel* trendStatus = nullptr;

  // Recording
  QPushButton* recordButton = nullptr;  // 记录到文件 / 停止记录
  QLabel* recordStatus = nullptr;

 private:
  void buildLog(QWidget* panel);
  void buildCounters(QWidget* panel);
  void buildTrend(QWidget* panel);
  void buildRecording(QWidget* panel);

  void scheduleRefresh();
  void refresh();
  void showCounts();
  void showAge();
  void showLatest();
  void scheduleTrend();
  void redrawTrend();
  void chooseRecordingFile();
  void chooseTrendFile();
  void recordingFailed(const QString& reason);
  void showRecordingState();
  void setFollow(bool follow);

  LineMonitor monitor_;
  std::array<std::uint64_t, kFrameVerdictCount> shownCounts_{};
  bool countsShown_ = false;

  QTimer refreshTimer_;
  QElapsedTimer sinceRefresh_;
  QTimer trendTimer_;
  QElapsedTimer sinceTrendRedraw_;
  bool trendStale_ = false;

  QTimer ageTimer_;
  // While the log is reset (the filter changed) its scroll bar moves without
  // the operator: that says nothing about following.
  bool resetting_ = false;
};

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "monitor/monitor_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace kv6240 {

namespace {

constexpr int kLeastWidth = 960;
// Values count as stale after three poll intervals, and never before this.
constexpr qint64 kFreshestStaleMs = 2000;

QString ValueText(const std::optional<double>& value, int decimals) {
  return value ? QString::number(*value, 'f', decimals) : QStringLiteral("—");
}

// A label whose text changes all the time, at the size of its longest text:
// a label of fixed size asks for no new layout of the window when its text
// changes.
// It fills its own background, so that what lies beneath is not painted
// again with it.
void FixSize(QLabel* label, const QString& longest) {
  const QFontMetrics metrics = label->fontMetrics();
  label->setFixedSize(metrics.horizontalAdvance(longest) + metrics.averageCharWidth(), metrics.height());
  label->setAutoFillBackground(true);
}

// The character of `characters` that is widest in `metrics`'s face, by its
// exact advance: whole pixels tie characters that differ by a fraction, and
// a text of many of the narrower one falls short by the sum of those
// fractions.
QChar Widest(const QFontMetrics& metrics, QLatin1String characters) {
  const QFontMetricsF exact(metrics);
  QChar widest = QLatin1Char(characters.front());
  for (const QChar c : QString(characters)) {
    if (exact.horizontalAdvance(c) > exact.horizontalAdvance(widest)) widest = c;
  }
  return widest;
}

// The texts of a log column that may be its longest, in the window's
// language, one of each kind the column shows: the column is made as wide
// as the widest of them, so that no cell is cut. The longest frame is the
// reply to the read of every parameter.
QStringList LongestCellTexts(FrameLogModel::Column column, const QFontMetrics& metrics) {
  switch (column) {
    case FrameLogModel::TimeColumn: {
      const QChar digit = Widest(metrics, QLatin1String("0123456789"));
      return {QStringLiteral("%1%1:%1%1:%1%1.%1%1%1").arg(digit)};
    }
    case FrameLogModel::DirectionColumn:
      return {FrameTexts::direction(FrameDirection::Sent), FrameTexts::direction(FrameDirection::Received)};
    case FrameLogModel::BytesColumn: {
      const int bytes = BuildBlockRead(1, 3, 0, kParameterCount).threshold;
      const QChar hex = Widest(metrics, QLatin1String("0123456789ABCDEF"));
      return {(QString(2, hex) + QLatin1Char(' ')).repeated(bytes).chopped(1)};
    }
    case FrameLogModel::LengthColumn:
      return {QString(3, Widest(metrics, QLatin1String("0123456789")))};
    case FrameLogModel::VerdictColumn: {
      QStringList texts;
      for (std::size_t i = 0; i < kFrameVerdictCount; ++i) {
        const auto verdict = static_cast<FrameVerdict>(i);
        if (verdict != FrameVerdict::Exception) texts << FrameTexts::verdict(verdict, 0);
      }
      for (int code = 1; code <= 0xFF; ++code) {
        texts << FrameTexts::verdict(FrameVerdict::Exception, static_cast<std::uint8_t>(code));
      }
      return texts;
    }
    default: return {};
  }
}

// Draws a cell's text on its verdict's colour and nothing more. The style's
// own item drawing lays each cell's text out anew and asks the model for a
// dozen roles; the log repaints all its visible rows as new ones come, and
// that was most of what an open monitor cost.
class FrameCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QColor text = option.palette.color(QPalette::Text);
    if (option.state.testFlag(QStyle::State_Selected)) {
      painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
      text = option.palette.color(QPalette::HighlightedText);
    } else if (const QVariant background = index.data(Qt::BackgroundRole); background.isValid()) {
      painter->fillRect(option.rect, background.value<QBrush>());
      if (const QVariant foreground = index.data(Qt::ForegroundRole); foreground.isValid()) {
        text = foreground.value<QBrush>().color();
      }
    }
    const QVariant alignment = index.data(Qt::TextAlignmentRole);
    const int flags = (alignment.isValid() ? alignment.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter)) |
                      Qt::TextSingleLine;
    const int padding = option.fontMetrics.horizontalAdvance(QLatin1Char(' '));
    painter->setPen(text);
    painter->drawText(option.rect.adjusted(padding, 0, -padding, 0), flags, index.data(Qt::DisplayRole).toString());
    if (option.state.testFlag(QStyle::State_HasFocus)) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.backgroundColor = option.palette.color(QPalette::Base);
      const QWidget* widget = option.widget;
      QStyle* style = widget ? widget->style() : QApplication::style();
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
  }
};

}  // namespace

MonitorWindow::MonitorWindow(LineEvents& events, std::size_t logCapacity, QWidget* parent)
    : QWidget(parent, Qt::Window), monitor_(logCapacity) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The program ends with its main window, whether the monitor is open or not.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(tr("报文监视与趋势"));
  setAccessibleName(tr("报文监视与趋势"));

  auto* layout = new QVBoxLayout(this);
  auto* counters = new QWidget(this);
  buildCounters(counters);
  layout->addWidget(counters);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  auto* logPanel = new QWidget(splitter);
  buildLog(logPanel);
  auto* trendPanel = new QWidget(splitter);
  buildTrend(trendPanel);
  splitter->addWidget(logPanel);
  splitter->addWidget(trendPanel);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  auto* recording = new QWidget(this);
  buildRecording(recording);
  layout->addWidget(recording);

  // Wide enough for every column of the log without scrolling sideways.
  int columnsWidth = frameTable->horizontalHeader()->sectionSizeHint(FrameLogModel::SinceRequestColumn);
  for (int column = 0; column < FrameLogModel::SinceRequestColumn; ++column) {
    columnsWidth += frameTable->columnWidth(column);
  }
  const QMargins margins = layout->contentsMargins();
  const int frames = 2 * frameTable->frameWidth() + margins.left() + margins.right();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, frameTable->verticalScrollBar());
  resize(std::max(kLeastWidth, columnsWidth + frames + scrollBar), 760);

  connect(&monitor_, &LineMonitor::framesTaken, this, &MonitorWindow::scheduleRefresh);
  connect(&monitor_, &LineMonitor::readingsTaken, this, [this] { trendStale_ = true; });
  connect(&monitor_, &LineMonitor::recordingFailed, this, &MonitorWindow::recordingFailed);

  // Never inside the controller's handler: what the window shows is brought
  // up to date once the event loop has the time.
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, &MonitorWindow::refresh);
  trendTimer_.setSingleShot(true);
  connect(&trendTimer_, &QTimer::timeout, this, &MonitorWindow::redrawTrend);
  connect(&ageTimer_, &QTimer::timeout, this, &MonitorWindow::showAge);
  ageTimer_.start(kAgeTickMs);

  showCounts();
  showLatest();
  redrawTrend();
  monitor_.attach(events);
}

MonitorWindow::~MonitorWindow() { monitor_.detach(); }

// ---------------------------------------------------------------------------
// Refresh

void MonitorWindow::scheduleRefresh() {
  if (refreshTimer_.isActive()) return;
  const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kRefreshMs;
  refreshTimer_.start(static_cast<int>(std::max<qint64>(0, kRefreshMs - since)));
}

void MonitorWindow::refresh() {
  sinceRefresh_.start();
  monitor_.log().publish();
  // Once, after the rows both came and went: the table lays itself out and
  // is painted once for all of it.
  if (followBox->isChecked()) frameTable->scrollToBottom();
  showCounts();
  showLatest();
  // The age moves on with the refreshes while frames come, and by its own
  // tick when they stop; all of the window is painted in one pass.
  ageTimer_.start(kAgeTickMs);
  if (trendStale_) scheduleTrend();
}

// ---------------------------------------------------------------------------
// Frame log

void MonitorWindow::buildLog(QWidget* panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  faultsOnlyBox = new QCheckBox(tr("仅显示错误"), panel);
  faultsOnlyBox->setAccessibleName(tr("仅显示错误"));
  followBox = new QCheckBox(tr("自动滚动"), panel);
  followBox->setAccessibleName(tr("自动滚动"));
  followBox->setChecked(true);
  copyButton = new QPushButton(tr("复制所选行"), panel);
  copyButton->setAccessibleName(tr("复制所选行"));
  bar->addWidget(faultsOnlyBox);
  bar->addWidget(followBox);
  bar->addStretch(1);
  bar->addWidget(copyButton);
  layout->addLayout(bar);

  frameTable = new QTableView(panel);
  frameTable->setAccessibleName(tr("报文记录"));
  frameTable->setModel(&monitor_.log());
  frameTable->setItemDelegate(new FrameCellDelegate(frameTable));
  frameTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  frameTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
  frameTable->setWordWrap(false);
  frameTable->setShowGrid(false);
  frameTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Fixed row heights and column widths: nothing is measured over the rows,
  // however many there are.
  QHeaderView* rows = frameTable->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(fontMetrics().height() + 4);
  QHeaderView* columns = frameTable->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(true);
  const QFontMetrics metrics = frameTable->fontMetrics();
  const int padding = 2 * metrics.horizontalAdvance(QLatin1Char(' '));  // FrameCellDelegate's
  for (int column = 0; column < FrameLogModel::SinceRequestColumn; ++column) {
    int width = columns->sectionSizeHint(column);
    for (const QString& text : LongestCellTexts(static_cast<FrameLogModel::Column>(column), metrics)) {
      width = std::max(width, metrics.horizontalAdvance(text) + padding);
    }
    frameTable->setColumnWidth(column, width);
  }
  layout->addWidget(frameTable, 1);

  auto* copyAction = new QAction(tr("复制所选行"), frameTable);
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setShortcutContext(Qt::WidgetShortcut);
  frameTable->addAction(copyAction);
  frameTable->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(copyAction, &QAction::triggered, this, &MonitorWindow::copySelectedRows);
  connect(copyButton, &QPushButton::clicked, this, &MonitorWindow::copySelectedRows);

  FrameLogModel& log = monitor_.log();
  connect(faultsOnlyBox, &QCheckBox::toggled, &log, &FrameLogModel::setFaultsOnly);

  // Autoscroll follows the newest frame while the log is scrolled to its
  // end; scrolling up pauses it, scrolling back to the end (or ticking the
  // box) resumes it.
  QScrollBar* scroll = frameTable->verticalScrollBar();
  connect(scroll, &QScrollBar::valueChanged, this, [this, scroll](int value) {
    if (!resetting_) setFollow(value == scroll->maximum());
  });
  connect(followBox, &QCheckBox::toggled, this, [this](bool on) {
    if (on) frameTable->scrollToBottom();
  });
  // The oldest row goes as a new one comes: while paused, the rows the
  // operator reads stay where they are.
  connect(&log, &QAbstractItemModel::rowsRemoved, this, [this, scroll](const QModelIndex&, int first, int last) {
    if (!followBox->isChecked() && first == 0) scroll->setValue(scroll->value() - (last - first + 1));
  });
  connect(&log, &QAbstractItemModel::modelAboutToBeReset, this, [this] { resetting_ = true; });
  connect(&log, &QAbstractItemModel::modelReset, this, [this] {
    if (followBox->isChecked()) frameTable->scrollToBottom();
    resetting_ = false;
  });
}

void MonitorWindow::setFollow(bool follow) {
  if (followBox->isChecked() != follow) followBox->setChecked(follow);
}

void MonitorWindow::copySelectedRows() {
  QList<int> rows;
  for (const QModelIndex& index : frameTable->selectionModel()->selectedRows()) rows << index.row();
  const QString text = monitor_.log().rowsAsText(rows);
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// ---------------------------------------------------------------------------
// Counters and values

void MonitorWindow::buildCounters(QWidget* panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QGroupBox(tr("计数"), panel);
  auto* grid = new QGridLayout(box);
  constexpr int kPairsPerRow = 4;
  for (std::size_t i = 0; i < kFrameVerdictCount; ++i) {
    const FrameVerdict verdict = kShownVerdicts[i];
    const int row = static_cast<int>(i) / kPairsPerRow;
    const int column = 2 * (static_cast<int>(i) % kPairsPerRow);
    auto* name = new QLabel(FrameTexts::cause(verdict) + tr("："), box);
    auto* value = new QLabel(box);
    value->setAccessibleName(FrameTexts::cause(verdict));
    FixSize(value, QStringLiteral("0000000000"));
    name->setBuddy(value);
    grid->addWidget(name, row, column, Qt::AlignRight);
    grid->addWidget(value, row, column + 1);
    countLabels[static_cast<std::size_t>(verdict)] = value;
  }
  pollRateLabel = new QLabel(box);
  pollRateLabel->setAccessibleName(tr("轮询速率"));
  FixSize(pollRateLabel, tr("轮询速率：%1 次/秒").arg(QStringLiteral("0000.0")));
  grid->addWidget(pollRateLabel, static_cast<int>(kFrameVerdictCount) / kPairsPerRow, 6, 1, 2);
  layout->addWidget(box);

  auto* values = new QHBoxLayout;
  latestLabel = new QLabel(panel);
  latestLabel->setAccessibleName(tr("最新数值"));
  FixSize(latestLabel, tr("烟雾含量：%1 ppm　当前DA输出值：%2").arg(QStringLiteral("000000"), QStringLiteral("000000")));
  asOfLabel = new QLabel(panel);
  asOfLabel->setAccessibleName(tr("数值时间"));
  asOfLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  FixSize(asOfLabel, tr("数值时间：%1（%2前）").arg(QStringLiteral("00:00:00.000"), tr("%1 小时 %2 分").arg(QStringLiteral("000"), QStringLiteral("00"))));
  values->addWidget(latestLabel);
  values->addStretch(1);
  values->addWidget(asOfLabel);
  layout->addLayout(values);
}

void MonitorWindow::showCounts() {
  const LineCounters& counters = monitor_.counters();
  for (std::size_t i = 0; i < kFrameVerdictCount; ++i) {
    const std::uint64_t count = counters.of(static_cast<FrameVerdict>(i));
    if (countsShown_ && count == shownCounts_[i]) continue;
    shownCounts_[i] = count;
    countLabels[i]->setText(QString::number(count));
  }
  countsShown_ = true;
}

void MonitorWindow::showLatest() {
  const auto& latest = monitor_.latest();
  if (!latest) {
    latestLabel->setText(tr("烟雾含量：%1 ppm　当前DA输出值：%2").arg(QStringLiteral("—"), QStringLiteral("—")));
  } else {
    latestLabel->setText(tr("烟雾含量：%1 ppm　当前DA输出值：%2")
                             .arg(ValueText(latest->values[0], kParameters[0].decimals),
                                  ValueText(latest->values[1], kParameters[1].decimals)));
  }
  showAge();
}

void MonitorWindow::showAge() {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const double rate = monitor_.counters().pollRate(now);
  const QString rateText = tr("轮询速率：%1 次/秒").arg(rate, 0, 'f', 1);
  if (pollRateLabel->text() != rateText) pollRateLabel->setText(rateText);

  const auto& latest = monitor_.latest();
  bool stale = false;
  QString text;
  if (!latest) {
    text = tr("尚无数值");
  } else {
    const qint64 ago = std::max<qint64>(0, now - latest->atMs);
    QString agoText;
    if (ago < 60 * 1000) {
      agoText = tr("%1 秒").arg(static_cast<double>(ago) / 1000, 0, 'f', 1);
    } else if (ago < 60 * 60 * 1000) {
      agoText = tr("%1 分 %2 秒").arg(ago / 60000).arg(ago / 1000 % 60);
    } else {
      agoText = tr("%1 小时 %2 分").arg(ago / 3600000).arg(ago / 60000 % 60);
    }
    text = tr("数值时间：%1（%2前）")
               .arg(QDateTime::fromMSecsSinceEpoch(latest->atMs).toString(QStringLiteral("HH:mm:ss.zzz")),
                    agoText);
    const qint64 interval = rate > 0 ? static_cast<qint64>(1000 / rate) : 0;
    stale = ago > std::max(kFreshestStaleMs, 3 * interval);
  }
  if (asOfLabel->text() != text) asOfLabel->setText(text);
  // Stale values in red, at a glance.
  const QColor colour = stale ? QColor(0xC0, 0x00, 0x00) : palette().color(QPalette::WindowText);
  if (asOfLabel->palette().color(QPalette::WindowText) != colour) {
    QPalette p = asOfLabel->palette();
    p.setColor(QPalette::WindowText, colour);
    asOfLabel->setPalette(p);
  }
}

// ---------------------------------------------------------------------------
// Trend

void MonitorWindow::buildTrend(QWidget* panel) {
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  auto* spanName = new QLabel(tr("时间跨度："), panel);
  spanBox = new QComboBox(panel);
  spanBox->setAccessibleName(tr("趋势时间跨度"));
  spanBox->addItems({tr("1 分钟"), tr("10 分钟"), tr("1 小时")});
  spanName->setBuddy(spanBox);
  pauseButton = new QPushButton(tr("暂停"), panel);
  pauseButton->setAccessibleName(tr("暂停趋势"));
  pauseButton->setCheckable(true);
  saveTrendButton = new QPushButton(tr("保存为PNG…"), panel);
  saveTrendButton->setAccessibleName(tr("将趋势图保存为PNG"));
  trendStatus = new QLabel(panel);
  trendStatus->setAccessibleName(tr("趋势图状态"));
  bar->addWidget(spanName);
  bar->addWidget(spanBox);
  bar->addWidget(pauseButton);
  bar->addWidget(saveTrendButton);
  bar->addWidget(trendStatus, 1);
  layout->addLayout(bar);

  trendChart = new TrendChart(panel);
  trendChart->setTexts(tr("烟雾含量（ppm）"), tr("当前DA输出值"), tr("ppm"), tr("DA"));
  trendChart->setAccessibleName(tr("趋势图"));
  trendChart->setMinimumHeight(220);
  layout->addWidget(trendChart, 1);

  connect(spanBox, &QComboBox::currentIndexChanged, this, &MonitorWindow::redrawTrend);
  connect(pauseButton, &QPushButton::toggled, this, [this](bool paused) {
    pauseButton->setText(paused ? tr("继续") : tr("暂停"));
    if (!paused) redrawTrend();
  });
  connect(saveTrendButton, &QPushButton::clicked, this, &MonitorWindow::chooseTrendFile);
}

qint64 MonitorWindow::spanMs() const {
  const int index = std::clamp(spanBox->currentIndex(), 0, static_cast<int>(kSpansMs.size()) - 1);
  return kSpansMs[static_cast<std::size_t>(index)];
}

// Called by a refresh: the trend is redrawn with it when it is due, so that
// the window is painted once for both; otherwise its timer redraws it when
// it falls due (a refresh coming first takes over).
void MonitorWindow::scheduleTrend() {
  if (pauseButton->isChecked()) return;
  const qint64 since = sinceTrendRedraw_.isValid() ? sinceTrendRedraw_.elapsed() : kTrendRedrawMs;
  if (since + kRefreshMs / 2 >= kTrendRedrawMs) {
    redrawTrend();
  } else if (!trendTimer_.isActive()) {
    trendTimer_.start(static_cast<int>(kTrendRedrawMs - since));
  }
}

void MonitorWindow::redrawTrend() {
  trendTimer_.stop();
  if (pauseButton->isChecked()) return;
  sinceTrendRedraw_.start();
  trendStale_ = false;
  const auto& points = monitor_.trend().points();
  const qint64 end = points.empty() ? QDateTime::currentMSecsSinceEpoch() : points.back().atMs;
  const qint64 from = end - spanMs();
  trendChart->draw(points, from, end);
}

void MonitorWindow::chooseTrendFile() {
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
          .filePath(QStringLiteral("kv6240-trend-%1.png")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  const QString path =
      QFileDialog::getSaveFileName(this, tr("保存趋势图"), suggested, tr("PNG 图像 (*.png)"));
  if (!path.isEmpty()) saveTrend(path);
}

bool MonitorWindow::saveTrend(const QString& path) {
  const bool saved = trendChart->grab().save(path, "PNG");
  trendStatus->setText(saved ? tr("已保存：%1").arg(QDir::toNativeSeparators(path))
                             : tr("无法保存：%1").arg(QDir::toNativeSeparators(path)));
  return saved;
}

// ---------------------------------------------------------------------------
// Recording

void MonitorWindow::buildRecording(QWidget* panel) {
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  recordButton = new QPushButton(panel);
  recordButton->setAccessibleName(tr("记录到文件"));
  recordStatus = new QLabel(panel);
  recordStatus->setAccessibleName(tr("记录状态"));
  recordStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(recordButton);
  layout->addWidget(recordStatus, 1);
  connect(recordButton, &QPushButton::clicked, this, [this] {
    if (monitor_.recorder().recording()) {
      stopRecording();
    } else {
      chooseRecordingFile();
    }
  });
  showRecordingState();
}

void MonitorWindow::chooseRecordingFile() {
  const QString suggested =
      QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .filePath(QStringLiteral("kv6240-frames-%1.csv")
                        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  const QString path =
      QFileDialog::getSaveFileName(this, tr("记录到文件"), suggested, tr("CSV 文件 (*.csv)"));
  if (!path.isEmpty()) startRecording(path);
}

bool MonitorWindow::startRecording(const QString& path) {
  const bool started = monitor_.startRecording(path);
  if (started) showRecordingState();
  return started;
}

void MonitorWindow::stopRecording() {
  monitor_.stopRecording();
  showRecordingState();
}

void MonitorWindow::recordingFailed(const QString& reason) {
  showRecordingState();
  recordStatus->setText(tr("记录已停止：%1").arg(reason));
  QPalette p = recordStatus->palette();
  p.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
  recordStatus->setPalette(p);
}

void MonitorWindow::showRecordingState() {
  const FrameRecorder& recorder = monitor_.recorder();
  recordButton->setText(recorder.recording() ? tr("停止记录") : tr("记录到文件"));
  recordStatus->setPalette(palette());
  recordStatus->setText(recorder.recording()
                            ? tr("正在记录：%1").arg(QDir::toNativeSeparators(recorder.path()))
                            : QString());
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
// The line monitor in each language, opened as `kv6240-tool --monitor
// [--language en]` opens it: every control's text and accessible name, the
// log's columns and a verdict as the table shows it.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>

#include "app/tool_assembly.h"
#include "monitor/monitor_window.h"
#include "tests/support/recording_seams.h"

using kv6240::FrameLogModel;
using kv6240::MonitorWindow;
using kv6240::Tool;

namespace {

// Checks the monitor window's wording against tables kept here, once per language, and then checks
// that the log's columns are wide enough for that wording. Each test builds a whole tool with its
// ports mapped nowhere, starts it, opens the monitor and reads the widgets and the log model
// directly. The first test walks the control table, fetching each widget through the row's
// function, and then looks at the names, headings and one verdict text. The second fills the log
// with records and measures the text in pixels. Mismatches are gathered in a list, so one run
// reports them together.
struct Control {
  // Used only in failure messages, to tell which row went wrong.
  const char* name;
  // A function rather than a pointer, because the table exists before any window does and each
  // data row opens a new one.
  std::function<QWidget*(MonitorWindow&)> of;
  const char* chinese;         // what it shows; empty for a control without a text
  // Empty where the Chinese text is empty; an empty text switches off the comparison of what is
  // shown, for that language only.
  const char* english;
  const char* chineseName;     // its accessible name
  const char* englishName;
};

// The window test comes first, so the monitor itself answers with its title. Check boxes count as
// buttons, and a list answers with its current entry, such as "1 min". Labels, the table and the
// chart fall through to an empty string, which is why their rows leave the text empty.
QString Shown(QWidget* control) {
  if (control->isWindow()) return control->windowTitle();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  if (auto* list = qobject_cast<QComboBox*>(control)) return list->currentText();
  return {};
}

// clang-format off
const Control kControls[] = {
    {"window",      [](MonitorWindow& m) { return static_cast<QWidget*>(&m); },
                    "报文监视与趋势", "Line monitor and trend", "报文监视与趋势", "Line monitor and trend"},
    {"errors only", [](MonitorWindow& m) { return m.faultsOnlyBox; }, "仅显示错误", "Errors only", "仅显示错误", "Errors only"},
    {"autoscroll",  [](MonitorWindow& m) { return m.followBox; }, "自动滚动", "Autoscroll", "自动滚动", "Autoscroll"},
    {"copy",        [](MonitorWindow& m) { return m.copyButton; }, "复制所选行", "Copy selected rows", "复制所选行", "Copy selected rows"},
    {"log",         [](MonitorWindow& m) { return m.frameTable; }, "", "", "报文记录", "Frame log"},
    {"poll rate",   [](MonitorWindow& m) { return m.pollRateLabel; }, "", "", "轮询速率", "Poll rate"},
    {"values",      [](MonitorWindow& m) { return m.latestLabel; }, "", "", "最新数值", "Latest values"},
    {"as of",       [](MonitorWindow& m) { return m.asOfLabel; }, "", "", "数值时间", "Values as of"},
    {"span",        [](MonitorWindow& m) { return m.spanBox; }, "1 分钟", "1 min", "趋势时间跨度", "Trend span"},
    {"pause",       [](MonitorWindow& m) { return m.pauseButton; }, "暂停", "Pause", "暂停趋势", "Pause the trend"},
    {"save PNG",    [](MonitorWindow& m) { return m.saveTrendButton; }, "保存为PNG…", "Save as PNG…", "将趋势图保存为PNG", "Save the trend chart as PNG"},
    {"trend",       [](MonitorWindow& m) { return m.trendChart; }, "", "", "趋势图", "Trend chart"},
    {"trend status",[](MonitorWindow& m) { return m.trendStatus; }, "", "", "趋势图状态", "Trend chart status"},
    {"record",      [](MonitorWindow& m) { return m.recordButton; }, "记录到文件", "Record to file", "记录到文件", "Record to file"},
    {"record status",[](MonitorWindow& m) { return m.recordStatus; }, "", "", "记录状态", "Recording status"},
};
// clang-format on

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data.
class MonitorLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void monitorInEachLanguage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("english");
    QTest::newRow("--monitor: Chinese") << QStringList{QStringLiteral("--monitor")} << false;
    QTest::newRow("--monitor --language en")
        << QStringList{QStringLiteral("--monitor"), QStringLiteral("--language"), QStringLiteral("en")} << true;
    // The same choice with the value joined by "=" and the options in the other order, which must
    // parse to the same result.
    QTest::newRow("--language=en --monitor")
        << QStringList{QStringLiteral("--language=en"), QStringLiteral("--monitor")} << true;
  }

  void monitorInEachLanguage() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, english);
    const kv6240::ToolArguments parsed = kv6240::ParseToolArguments(arguments);
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QVERIFY(parsed.monitor);

    // The ports and the boxes are declared before the tool, so they are destroyed after it; the
    // mapping is in place before the tool starts.
    kv6240::test::PortEnvironment ports;
    ports.mapNowhere();
    kv6240::test::RecordingMessageBoxes boxes;
    Tool tool(boxes, kv6240::ChooseLanguage(parsed.language, QString()).language);
    tool.start();
    tool.openMonitor();
    MonitorWindow* monitor = tool.monitor();
    QVERIFY(monitor);

    QStringList wrong;
    for (const Control& row : kControls) {
      QWidget* control = row.of(*monitor);
      // A missing control is noted and skipped, since the checks below dereference it.
      if (!control) {
        wrong << QStringLiteral("%1: no control").arg(QLatin1String(row.name));
        continue;
      }
      const QString text = QString::fromUtf8(english ? row.english : row.chinese);
      const QString name = QString::fromUtf8(english ? row.englishName : row.chineseName);
      // The accessible name below is compared even where this check is skipped.
      if (!text.isEmpty() && Shown(control) != text) {
        wrong << QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(QLatin1String(row.name), Shown(control), text);
      }
      if (control->accessibleName() != name) {
        wrong << QStringLiteral("%1 is named \"%2\", not \"%3\"")
                     .arg(QLatin1String(row.name), control->accessibleName(), name);
      }
    }
    // Every button, box and list the monitor shows has a name (the table's
    // corner button stays hidden with its row header).
    for (QWidget* control : monitor->findChildren<QWidget*>()) {
      // Asks whether the control would show if the monitor did, so the answer doesn't depend on
      // the monitor being on screen.
      if (!control->isVisibleTo(monitor)) continue;
      const bool operable = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control) ||
                            qobject_cast<QTableView*>(control) || qobject_cast<kv6240::TrendChart*>(control);
      if (operable && control->accessibleName().isEmpty()) {
        wrong << QStringLiteral("a %1 without an accessible name").arg(QLatin1String(control->metaObject()->className()));
      }
    }
    // The counters are labels, which the loop above doesn't count as operable, so they are checked
    // on their own.
    for (QLabel* count : monitor->countLabels) {
      if (count->accessibleName().isEmpty()) wrong << QStringLiteral("a counter without an accessible name");
    }
    // The labels are indexed by the verdict's numeric value, so their order has to follow the
    // enum.
    const QString sentName = monitor->countLabels[static_cast<std::size_t>(kv6240::FrameVerdict::Request)]->accessibleName();
    if (sentName != (english ? QStringLiteral("Sent") : QStringLiteral("已发送"))) {
      wrong << QStringLiteral("the counter of requests is named \"%1\"").arg(sentName);
    }

    // Listed in the model's column order. The loop below reads one entry per model column, so a
    // column added to the model needs a heading in both lists.
    const QStringList columns = english
        ? QStringList{QStringLiteral("Time"), QStringLiteral("Direction"), QStringLiteral("Frame (hex)"),
                      QStringLiteral("Length"), QStringLiteral("Verdict"), QStringLiteral("Since request (ms)")}
        : QStringList{QStringLiteral("时间"), QStringLiteral("方向"), QStringLiteral("报文（十六进制）"),
                      QStringLiteral("长度"), QStringLiteral("判定"), QStringLiteral("距请求（毫秒）")};
    const FrameLogModel& log = monitor->monitor().log();
    for (int column = 0; column < FrameLogModel::ColumnCount; ++column) {
      const QString header = log.headerData(column, Qt::Horizontal).toString();
      if (header != columns.at(column)) wrong << QStringLiteral("column %1 is \"%2\"").arg(column).arg(header);
    }
    // No language is passed here, so the text has to follow the language the tool was built with.
    const QString exception = kv6240::FrameTexts::verdict(kv6240::FrameVerdict::Exception, 2);
    const QString expected = english ? QStringLiteral("Exception 2 (illegal data address)")
                                     : QStringLiteral("异常 2（非法数据地址）");
    if (exception != expected) wrong << QStringLiteral("exception 2 reads \"%1\"").arg(exception);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
  }

  // Every cell of the log, and every heading, shows whole in its column:
  // whole replies to the read of every parameter in each hex digit, each
  // verdict with every exception code, times in every digit.
  void logColumnsFitTheirLongestCells_data() {
    QTest::addColumn<kv6240::Language>("language");
    QTest::newRow("Chinese") << kv6240::Language::Chinese;
    QTest::newRow("English") << kv6240::Language::English;
  }

  void logColumnsFitTheirLongestCells() {
    QFETCH(kv6240::Language, language);
    kv6240::test::PortEnvironment ports;
    ports.mapNowhere();
    kv6240::test::RecordingMessageBoxes boxes;
    Tool tool(boxes, language);
    tool.start();
    tool.openMonitor();
    MonitorWindow* monitor = tool.monitor();
    QVERIFY(monitor);

    FrameLogModel& log = monitor->monitor().log();
    const QDate day(2026, 1, 1);
    // Digits can differ in width, so each gets a time made mostly of itself, as far as a clock
    // allows: 08:48:48.888 for 8.
    const QList<QTime> times{{23, 59, 59, 999}, {8, 48, 48, 888}, {0, 0, 0, 0},     {11, 11, 11, 111},
                             {20, 44, 44, 444}, {7, 57, 57, 777}, {6, 56, 56, 666}, {5, 55, 55, 555},
                             {3, 33, 33, 333},  {2, 22, 22, 222}, {9, 59, 59, 999}};
    const auto add = [&](kv6240::FrameDirection direction, kv6240::FrameVerdict verdict, std::uint8_t code,
                         const QByteArray& bytes) {
      kv6240::FrameRecord record;
      // The count held picks the time and wraps round the list of 11: a count of 12 gives index 1,
      // 08:48:48.888.
      record.atMs = QDateTime(day, times.at(static_cast<qsizetype>(log.held()) % times.size())).toMSecsSinceEpoch();
      record.direction = direction;
      record.verdict = verdict;
      record.exceptionCode = code;
      // One value is enough, as the column that shows it isn't measured.
      record.sinceRequestMs = 1234;
      record.bytes = bytes;
      log.append(record);
    };
    // Multiplying by 0x11 doubles the hex digit: 10 gives 0xAA and 15 gives 0xFF, so a frame's
    // text repeats a single digit.
    for (char digit = 0; digit < 16; ++digit) {
      add(kv6240::FrameDirection::Received, kv6240::FrameVerdict::Ok, 0, QByteArray(21, static_cast<char>(digit * 0x11)));
      add(kv6240::FrameDirection::Sent, kv6240::FrameVerdict::Request, 0, QByteArray(8, static_cast<char>(digit * 0x11)));
    }
    for (std::size_t i = 0; i < kv6240::kFrameVerdictCount; ++i) {
      const auto verdict = static_cast<kv6240::FrameVerdict>(i);
      // Exception gets 256 rows, codes 0 to 255, and each other verdict one. The counter is an int
      // because an 8-bit one would wrap at 255 and never end the loop.
      for (int code = 0; code <= (verdict == kv6240::FrameVerdict::Exception ? 0xFF : 0); ++code) {
        add(kv6240::FrameDirection::Received, verdict, static_cast<std::uint8_t>(code), QByteArray(5, '\x01'));
      }
    }
    // Comes after the last append and before the rows are read and measured.
    log.publish();

    QTableView* table = monitor->frameTable;
    QHeaderView* header = table->horizontalHeader();
    const QFontMetrics cells = table->fontMetrics();
    // Room for two blanks beside the text: with a blank 4 px wide, a text of 140 px needs a column
    // of 148 px.
    const int padding = 2 * cells.horizontalAdvance(QLatin1Char(' '));
    const int headerMargins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QStringList cut;
    // The last column takes the rest of the table's width.
    for (int column = 0; column < FrameLogModel::SinceRequestColumn; ++column) {
      const int width = table->columnWidth(column);
      const QString heading = log.headerData(column, Qt::Horizontal).toString();
      // Headings are measured in the header's own font, which may differ from the cells' font.
      if (header->fontMetrics().horizontalAdvance(heading) + headerMargins > width) {
        cut << QStringLiteral("the heading \"%1\" (%2 px)").arg(heading).arg(width);
      }
      int widest = 0;
      QString longest;
      for (int row = 0; row < log.rowCount(); ++row) {
        const QString text = log.index(row, column).data().toString();
        // Strictly wider, so the first of several equally wide texts is the one reported.
        if (cells.horizontalAdvance(text) > widest) {
          widest = cells.horizontalAdvance(text);
          longest = text;
        }
      }
      if (widest + padding > width) {
        cut << QStringLiteral("\"%1\" in %2 needs %3 px, has %4").arg(longest, heading).arg(widest + padding).arg(width);
      }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
  }
};

// The tests create widgets, so they need the application object this macro sets up before running
// them.
QTEST_MAIN(MonitorLanguageTest)
#include "monitor_language_test.moc"

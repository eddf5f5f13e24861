// SPDX-License-Identifier: MIT
// The window in each language: how the language is chosen, every text of
// the window in English, the Chinese texts whatever the locale, every text
// whole in its control, the port list's tool tips, and the controller's
// message boxes and button captions in English.

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>

#include "app/tool_assembly.h"
#include "serial/port_mapping.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_seams.h"

using kv6240::FrmMain;
using kv6240::Language;
using kv6240::Tool;
using kv6240::Translation;

// Checks which language the window comes up in, and that what it then says is in that language and
// readable in its place. Expected texts stand in tables; helpers read a control's text or measure
// it, and return an empty string when nothing is wrong and a reason otherwise. The tests build a
// fresh window or a whole Tool, and the Translation has to exist before the FrmMain that is to
// speak its language. The controller's messages are provoked by filling boxes and clicking
// buttons, then read back from a recording seam. The metatype declarations let these types travel
// through data columns to QFETCH.
Q_DECLARE_METATYPE(kv6240::Language)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// What each control shows: the window its title, a lamp its tool tip, a
// list the text in its edit field.
struct Shown {
  // The object name, with the index in brackets for a member of an array, such as "Label5(2)".
  // Control() looks it up exactly as written, so a renamed control shows up as "no such control".
  const char* control;
  // UTF-8 bytes, decoded with fromUtf8; read as Latin-1 the Chinese would turn into other
  // characters and no row would match.
  const char* chinese;
  // Some rows hold the same text in both languages, such as "COM4", "9600" and "ppm": they show
  // that a translation leaves values and units alone.
  const char* english;
};

// clang-format off
const Shown kShown[] = {
    {"frmMain",          "KV6240系列Velmar烟雾传感器工具软件", "KV6240 Series Velmar Smoke Sensor Tool"},
    {"Frame5",           "串口设置",             "Serial port"},
    {"Frame10",          "MODBUS设置",           "MODBUS settings"},
    {"Frame12",          "设备地址修改操作",     "Change device address"},
    {"Frame3",           "数据及参数查询",       "Data and parameters"},
    {"Label3",           "串口号",               "Port"},
    {"Combo1",           "COM4",                 "COM4"},
    {"Label5(2)",        "波特率",               "Baud"},
    {"Combo2",           "9600",                 "9600"},
    {"Label5(0)",        "校验位",               "Parity"},
    {"Combo3",           "无校验",               "None"},
    {"Label5(1)",        "数据位",               "Data"},
    {"Combo4",           "8",                    "8"},
    {"Label5(3)",        "停止位",               "Stop"},
    {"Combo5",           "1",                    "1"},
    {"cmdCom",           "打开串口",             "Open port"},
    {"imgLamps",         "数据采集通讯状态指示", "Data link status"},
    {"Label7",           "串口发送数据",         "Data sent"},
    {"Label1(0)",        "串口接收数据",         "Data received"},
    {"Label1(1)",        "成功接收/循环 计数",   "Received / poll count"},
    {"lblErrCounter",    "0",                    "0"},
    {"lblCounter",       "0",                    "0"},
    {"Label1(2)",        "适用产品型号",         "Suitable models"},
    {"Label1(3)",        "KV3190T",              "KV3190T"},
    {"Label1(4)",        "KV3190R",              "KV3190R"},
    {"Label1(5)",        "KV3190P",              "KV3190P"},
    {"Label8(0)",        "设备地址",             "Address"},
    {"Label8(3)",        "功 能 码",             "Fn code"},
    {"Label8(1)",        "超始地址",             "Start"},
    {"Label8(2)",        "数据长度",             "Length"},
    {"Label2(7)",        "将地址       改为",    "From        to"},
    {"cmdChangeID",      "执行",                 "Apply"},
    {"cmdReadAdd",       "读地址",               "Read address"},
    {"Label2(13)",       "地址值范围为：1-250",  "Address range: 1-250"},
    {"lblDanWei(2)",     "烟雾含量",             "Smoke level"},
    {"lblDanWei(0)",     "ppm",                  "ppm"},
    {"lblDanWei(1)",     "当前DA输出值",         "DA output now"},
    {"Label2(5)",        "值范围为：0-4096",     "Range: 0-4096"},
    {"lblDanWei(6)",     "量程最大值",           "Range max."},
    {"lblDanWei(3)",     "ppm",                  "ppm"},
    {"Label2(4)",        "值范围为：2000-10000", "Range: 2000-10000"},
    {"lblDanWei(5)",     "量程缩放系数",         "Scale factor"},
    {"Label2(1)",        "值范围为：0.2000-5.0000", "Range: 0.2000-5.0000"},
    {"lblDanWei(7)",     "偏移校准值",           "Offset"},
    {"Label2(3)",        "值范围为：-1000到1000", "Range: -1000 to 1000"},
    {"lblDanWei(12)",    "内置AD放大倍数",       "Built-in AD gain"},
    {"Label2(2)",        "值范围为：1，2，4，8", "Range: 1, 2, 4, 8"},
    {"lblDanWei(9)",     "DA输出最大值",         "DA output max."},
    {"Label2(6)",        "值范围为：3000-4095",  "Range: 3000-4095"},
    {"lblDanWei(11)",    "DA输出最小值",         "DA output min."},
    {"Label2(0)",        "值范围为：400-2000",   "Range: 400-2000"},
    {"cmdSet(0)",        "设置",                 "Set"},
    {"cmdSet(1)",        "设置",                 "Set"},
    {"cmdSet(2)",        "设置",                 "Set"},
    {"cmdSet(3)",        "设置",                 "Set"},
    {"cmdSet(4)",        "设置",                 "Set"},
    {"cmdSet(5)",        "设置",                 "Set"},
    {"Label8(4)",        "定时时长(ms)",         "Interval (ms)"},
    {"comDoOnce",        "单次",                 "Once"},
    {"cmdOneM",          "循环",                 "Poll"},
    {"cmdStopOnce",      "停止",                 "Stop"},
};
// clang-format on

QWidget* Control(FrmMain& window, const char* name) {
  const QString wanted = QString::fromLatin1(name);
  // findChild looks through descendants and never at the object it is called on, so the window's
  // own row, "frmMain", needs this comparison. For an unknown name the function returns null,
  // which Mismatches reports before it reads a text.
  if (window.objectName() == wanted) return &window;
  return window.findChild<QWidget*>(wanted);
}

// Picks the text by the control's kind, the window first. A kind it does not know, such as a plain
// text box, gives an empty string; no row of the table expects that, so such a row would be
// reported and not passed over.
QString ShownText(const QWidget* control) {
  if (control->isWindow()) return control->windowTitle();
  if (auto* label = qobject_cast<const QLabel*>(control)) {
    // A label that shows a picture has no text to read, so its tool tip stands for it; pixmap() is
    // null for a label with words.
    return label->pixmap().isNull() ? label->text() : label->toolTip();
  }
  if (auto* button = qobject_cast<const QPushButton*>(control)) return button->text();
  if (auto* frame = qobject_cast<const QGroupBox*>(control)) return frame->title();
  if (qobject_cast<const kv6240::StatusLamps*>(control)) return control->toolTip();
  // For an editable list this is the text of the edit field, so it also holds while no entry is
  // chosen and the current index is -1.
  if (auto* list = qobject_cast<const QComboBox*>(control)) return list->currentText();
  return {};
}

// Every text of the window against its row of the table, in one language;
// the mismatches, one line each.
QStringList Mismatches(FrmMain& window, bool english) {
  // The mismatches are gathered and not stopped at the first, so that one run names each control
  // whose text is wrong.
  QStringList wrong;
  for (const Shown& row : kShown) {
    QWidget* control = Control(window, row.control);
    const QString expected = QString::fromUtf8(english ? row.english : row.chinese);
    if (!control) {
      wrong << QStringLiteral("%1: no such control").arg(QLatin1String(row.control));
    } else if (ShownText(control) != expected) {
      // The three values go into one arg() call, which fills the places in a single pass: a
      // percent sign within a shown text cannot be taken for a further placeholder.
      wrong << QStringLiteral("%1: \"%2\", not \"%3\"")
                   .arg(QLatin1String(row.control), ShownText(control), expected);
    }
  }
  // The one list entry in words.
  auto* parity = window.Combo3;
  // The table above reads the edit field, which holds its text apart from the entries, so the
  // entry is checked on its own. With an empty list itemText(0) would be a null string; the count
  // tells that case apart.
  if (parity->count() != 1 || parity->itemText(0) != QString::fromUtf8(english ? "None" : "无校验")) {
    wrong << QStringLiteral("Combo3's entry: \"%1\"").arg(parity->itemText(0));
  }
  return wrong;
}

// Dark pixels of `control` drawn alone on white, in its own coordinates.
QImage Drawn(QWidget* control) {
  // A new QImage has undefined pixels, so it is filled before the control draws on it; otherwise
  // places the control leaves out could count as ink.
  QImage picture(control->size(), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  // DrawChildren is left out on purpose: CaptionClipping compares this picture with one that
  // includes the children. The window's grey, #e0e0e0, has a grey value of 224 and so stays far
  // from the limit InkIn uses.
  control->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  return picture;
}

int InkIn(const QImage& picture, const QRect& area) {
  int ink = 0;
  // Clipping to the picture keeps pixel() within range. When the two do not meet, the result is an
  // empty rectangle whose bottom lies above its top, the loops do not run and the ink is 0.
  const QRect within = area.intersected(picture.rect());
  for (int y = within.top(); y <= within.bottom(); ++y) {
    // The limit of 128 takes black and also the red of the hint labels: qGray of pure red is 255 *
    // 11 / 32 = 87. The pale edge pixels of smoothed characters are not counted.
    for (int x = within.left(); x <= within.right(); ++x) ink += qGray(picture.pixel(x, y)) < 128 ? 1 : 0;
  }
  return ink;
}

// Why a label's text does not show whole, or nothing. The text must lie in
// the part of the label that is seen (the frames cut off what lies on their
// border), wrapped within it for a word-wrapped label, and none of its ink
// may lie under a control stacked above the label (the address label's
// blanks leave the gap for the old-address box).
QString LabelClipping(QLabel* label) {
  const QString text = label->text();
  const QFontMetrics metrics = label->fontMetrics();
  QRect seen = label->contentsRect();
  // A mask is in the label's own coordinates, like contentsRect, so the two can be intersected as
  // they are. An empty mask means that none is set, not that nothing is seen.
  if (!label->mask().isEmpty()) seen &= label->mask().boundingRect();
  if (label->wordWrap()) {
    // The text is laid out in the width that is seen. Too many lines make the result too high, and
    // a single word longer than a line makes it too wide; contains() below catches both.
    const QRect needed = metrics.boundingRect(seen, int(label->alignment()) | Qt::TextWordWrap, text);
    if (!seen.contains(needed)) {
      return QStringLiteral("needs %1 x %2 px wrapped, has %3 x %4")
          .arg(needed.width()).arg(needed.height()).arg(seen.width()).arg(seen.height());
    }
  } else {
    const QSize size(metrics.horizontalAdvance(text), metrics.height());
    // The text is placed in the full contents, as the label does, and then compared with the part
    // that is seen. With contents from 0 to 99 and a mask ending at 89, a left-aligned text of 95
    // pixels is drawn from 0 to 94 and found too long, although it fits the label itself.
    const QRect drawn =
        QStyle::alignedRect(label->layoutDirection(), label->alignment(), size, label->contentsRect());
    if (drawn.left() < seen.left() || drawn.right() > seen.right()) {
      return QStringLiteral("needs %1 px, has %2").arg(size.width()).arg(seen.width());
    }
  }
  const QImage picture = Drawn(label);
  // Qt keeps a parent's children in stacking order, later ones in front. Starting one past the
  // label therefore visits just the siblings that can cover it.
  const QObjectList& siblings = label->parentWidget()->children();
  for (qsizetype i = siblings.indexOf(label) + 1; i < siblings.size(); ++i) {
    auto* above = qobject_cast<QWidget*>(siblings.at(i));
    // isHidden() and not !isVisible(): the window is not shown in the fit tests, so none of its
    // controls is visible yet, while those that will appear with it do not count as hidden.
    if (!above || above->isHidden()) continue;
    // Moves the sibling's place from the parent's coordinates into the label's. The old-address
    // box at x 56 and its label at x 16 give 40: the box covers the label's pixels from column 40
    // on.
    const QRect covered = above->geometry().translated(-label->pos());
    if (const int ink = InkIn(picture, covered); ink > 0) {
      return QStringLiteral("%1 dark pixels under %2").arg(ink).arg(above->objectName());
    }
  }
  return {};
}

// Compares the width of the text with what the style leaves inside the button's edge and margins,
// which is less than the button's own width. The height is not measured.
QString ButtonClipping(QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QRect face = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
  const int needed = button->fontMetrics().horizontalAdvance(button->text());
  if (needed > face.width()) return QStringLiteral("needs %1 px, has %2").arg(needed).arg(face.width());
  return {};
}

// A caption fails in one of three ways: it is wider than the style's place for it, it runs into
// the frame's right edge, or a control paints over it. The option is filled by hand because the
// group box's own initStyleOption is protected.
QString CaptionClipping(QGroupBox* frame) {
  QStyleOptionGroupBox option;
  option.initFrom(frame);
  option.text = frame->title();
  option.textAlignment = frame->alignment();
  option.lineWidth = 1;
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  const QRect caption =
      frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
  const int needed = frame->fontMetrics().horizontalAdvance(frame->title());
  // Within the frame's etched line, which takes its outermost two pixels.
  const int room = std::min(caption.width(), frame->width() - 2 - caption.left());
  // The room is the smaller of the style's rectangle and the distance to the frame's right line.
  // For a caption starting at x 8 in a frame 161 pixels wide, the second is 161 - 2 - 8 = 151.
  if (needed > room) return QStringLiteral("needs %1 px, has %2").arg(needed).arg(room);
  // No control paints over it: the caption's pixels are those of the frame
  // drawn without its controls.
  const QImage alone = Drawn(frame);
  // Drawn() leaves the children out, so this second picture is made by hand with them in. Size,
  // format and fill are the same, so that the two can differ just where a child paints.
  QImage whole(frame->size(), QImage::Format_ARGB32);
  whole.fill(Qt::white);
  frame->render(&whole, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  const QRect area = caption.intersected(whole.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (whole.pixel(x, y) != alone.pixel(x, y)) {
        return QStringLiteral("a control paints over the caption at (%1, %2)").arg(x).arg(y);
      }
    }
  }
  return {};
}

// Measures each entry and not just the one shown, since the operator may choose another. The room
// is that of the edit field, beside the drop-down button; the list has to be editable, for
// lineEdit() is null otherwise.
QString ListClipping(QComboBox* list) {
  const QLineEdit* edit = list->lineEdit();
  const int room = edit->contentsRect().width() - 4;  // the field's own margins
  for (int i = 0; i < list->count(); ++i) {
    const int needed = edit->fontMetrics().horizontalAdvance(list->itemText(i));
    if (needed > room) return QStringLiteral("\"%1\" needs %2 px, has %3").arg(list->itemText(i)).arg(needed).arg(room);
  }
  return {};
}

// The one entry point for the tests: an empty string means that the text fits. A kind it does not
// know also gives an empty string, so the names passed in should come from ControlsWithText or be
// of the four kinds tested here.
QString Clipping(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return LabelClipping(label);
  if (auto* button = qobject_cast<QPushButton*>(control)) return ButtonClipping(button);
  if (auto* frame = qobject_cast<QGroupBox*>(control)) return CaptionClipping(frame);
  if (auto* list = qobject_cast<QComboBox*>(control)) return ListClipping(list);
  return {};
}

// The window's controls that show a text of their own.
QStringList ControlsWithText(FrmMain& window) {
  QStringList names;
  for (QWidget* control : window.findChildren<QWidget*>()) {
    // The fit tests find a control again by its name, so unnamed inner widgets, such as a list's
    // edit field, are of no use to them; a popup is a window of its own.
    if (control->objectName().isEmpty() || control->isWindow()) continue;
    auto* label = qobject_cast<QLabel*>(control);
    // A label with a picture is left out, as it has no text to measure. Text boxes are left out as
    // well: what stands in them is a value.
    if ((label && label->pixmap().isNull()) || qobject_cast<QPushButton*>(control) ||
        qobject_cast<QGroupBox*>(control) || qobject_cast<QComboBox*>(control)) {
      names << control->objectName();
    }
  }
  return names;
}

// One message box of the controller: what the operator does to get it, and
// the box in English.
struct MessageCase {
  // Becomes the tag of the data row, so it has to be unlike the other names for a failure to be
  // found by it.
  const char* name;
  // Gets a tool that is started with no port mapped, and must lead to exactly one box.
  std::function<void(Tool&)> act;
  const char* text;
  const char* title;
  // True for the box with the exclamation icon; in the table that is the port that cannot be
  // opened.
  bool exclamation;
};

// setText replaces the whole content, and the other boxes keep their start values, so the one text
// given here is what the controller objects to. The click comes last because the controller reads
// the boxes when the button is pressed.
void Type(QLineEdit* box, const char* text, QPushButton* button) {
  box->setText(QString::fromLatin1(text));
  button->click();
}

// The title shared by the boxes below, apart from the one titled "Error".
const char* const kTesmo = "Tesmo";

// clang-format off
const MessageCase kMessages[] = {
    {"no port chosen",
     [](Tool& t) { t.window.Combo1->setCurrentIndex(-1); t.controller->Combo1_Click(); },
     "Please choose a port", kTesmo, false},
    {"the port is missing or busy", [](Tool& t) { t.window.cmdCom->click(); },
     "The serial port is open already or in use!", "Error", true},
    {"single read with the port closed", [](Tool& t) { t.window.comDoOnce->click(); },
     "Error opening the serial port, please check whether it is in use", kTesmo, false},
    {"device address", [](Tool& t) { Type(t.window.txtStationID, "x", t.window.comDoOnce); },
     "The device address you entered is not valid!", kTesmo, false},
    {"function code", [](Tool& t) { Type(t.window.txtFunID, "x", t.window.comDoOnce); },
     "The function code you entered is not valid!", kTesmo, false},
    {"data length", [](Tool& t) { Type(t.window.txtDataLength, "x", t.window.comDoOnce); },
     "The data length you entered is not valid!", kTesmo, false},
    {"start address", [](Tool& t) { Type(t.window.txtStartID, "x", t.window.comDoOnce); },
     "The start address you entered is not valid!", kTesmo, false},
    {"data length above 8", [](Tool& t) { Type(t.window.txtDataLength, "9", t.window.comDoOnce); },
     "The data length you entered is not valid, it should be 1-8!", kTesmo, false},
    {"parameter value", [](Tool& t) { Type(t.window.txtValue[2], "70000", t.window.cmdSet[0]); },
     "The value you entered is wrong!", kTesmo, false},
    {"old address", [](Tool& t) { Type(t.window.txtSetID[0], "x", t.window.cmdChangeID); },
     "The old device address you entered is not valid!", kTesmo, false},
    {"new address", [](Tool& t) { Type(t.window.txtSetID[1], "x", t.window.cmdChangeID); },
     "The new device address you entered is not valid!", kTesmo, false},
    {"address 0", [](Tool& t) { Type(t.window.txtSetID[0], "0", t.window.cmdChangeID); },
     "Please give a valid device address, valid values are 1-250", kTesmo, false},
    {"new address above 250", [](Tool& t) { Type(t.window.txtSetID[1], "251", t.window.cmdChangeID); },
     "Please give a valid device address, valid values are 1-250!", kTesmo, false},
    {"interval not a number", [](Tool& t) { Type(t.window.txtTimerSet, "x", t.window.cmdOneM); },
     "The interval you entered is not valid, it should be a number from 100 to 60000!", kTesmo, false},
    {"interval out of range", [](Tool& t) { Type(t.window.txtTimerSet, "10", t.window.cmdOneM); },
     "The interval you entered is not valid, it should be a number from 50 to 60000!", kTesmo, false},
};
// clang-format on

}  // namespace

// A slot with a _data partner runs once for each of its rows. There is no common setup: each test
// builds its own Tool, window or Translation on the stack, so a language is gone again before the
// next test starts.
class WindowLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void choosingTheLanguage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment");  // KV6240_LANGUAGE
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("message");  // the start of the line for standard error

    const QString en = QStringLiteral("en");
    const QString zh = QStringLiteral("zh");
    // A null string with two uses in the rows: as the environment it means that the variable is
    // not set, as the message that nothing may be said.
    const QString none;
    const auto args = [](std::initializer_list<const char*> list) {
      QStringList out;
      for (const char* a : list) out << QString::fromLatin1(a);
      return out;
    };
    QTest::newRow("nothing: Chinese") << QStringList() << none << Language::Chinese << none;
    QTest::newRow("--language en") << args({"--language", "en"}) << none << Language::English << none;
    QTest::newRow("--language=en") << args({"--language=en"}) << none << Language::English << none;
    QTest::newRow("--language EN, either case") << args({"--language", "EN"}) << none
                                                << Language::English << none;
    QTest::newRow("--language zh") << args({"--language", "zh"}) << none << Language::Chinese << none;
    QTest::newRow("the variable alone") << QStringList() << en << Language::English << none;
    QTest::newRow("the variable empty: not set") << QStringList() << QString(QLatin1String(""))
                                                 << Language::Chinese << none;
    // An option on the command line decides, whatever the variable says: zh against en gives
    // Chinese.
    QTest::newRow("the option beats the variable") << args({"--language", "zh"}) << en
                                                   << Language::Chinese << none;
    // Both spellings of the option may be mixed; the later one replaces the earlier, here zh by
    // en.
    QTest::newRow("the last option counts") << args({"--language", "zh", "--language=en"}) << none
                                            << Language::English << none;
    // A wrong option does not fall back on the variable. With "fr" given and the variable at "en"
    // the result is Chinese together with a message, not English.
    QTest::newRow("unknown option value: Chinese, said")
        << args({"--language", "fr"}) << en << Language::Chinese
        << QStringLiteral("kv6240-tool: unknown language 'fr' in --language (en or zh)");
    QTest::newRow("a locale name is no language")
        << args({"--language=en_US"}) << none << Language::Chinese
        << QStringLiteral("kv6240-tool: unknown language 'en_US' in --language");
    QTest::newRow("unknown variable value: Chinese, said")
        << QStringList() << QStringLiteral("english") << Language::Chinese
        << QStringLiteral("kv6240-tool: unknown language 'english' in KV6240_LANGUAGE (en or zh)");
    // Here too the variable says en, and the result is still Chinese: an option that was begun but
    // not finished keeps the variable from being used.
    QTest::newRow("--language without a value")
        << args({"--language"}) << en << Language::Chinese
        << QStringLiteral("kv6240-tool: --language needs a language: en or zh");
    QTest::newRow("another argument") << args({"--english"}) << none << Language::Chinese
                                      << QStringLiteral("kv6240-tool: unknown argument '--english'");
  }
  void choosingTheLanguage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(Language, language);
    QFETCH(QString, message);
    // The choice is made in two stages, parsing and then choosing, and an error of the first ends
    // it. The variable's value is handed in as a parameter, so the test need not change the
    // process's environment.
    const kv6240::ToolArguments parsed = kv6240::ParseToolArguments(arguments);
    QString said = parsed.error;
    Language chosen = Language::Chinese;
    if (said.isEmpty()) {
      const kv6240::LanguageChoice choice = kv6240::ChooseLanguage(parsed.language, environment);
      chosen = choice.language;
      said = choice.problem;
    }
    QCOMPARE(chosen, language);
    // No expected message means that the program has to be silent. Otherwise the start of the line
    // is enough, so some rows stop before the list of permitted values.
    if (message.isEmpty()) {
      QCOMPARE(said, QString());
    } else {
      QVERIFY2(said.startsWith(message), qPrintable(said));
    }
  }

  // The tool as the program builds it for --language en: the translation is
  // in place before the window builds its controls.
  void englishTexts() {
    // Declared before the tool: locals are destroyed in reverse order, so the recorder outlives
    // the Tool that was given it.
    kv6240::test::RecordingMessageBoxes boxes;
    Tool tool(boxes, kv6240::ChooseLanguage(QStringLiteral("en"), {}).language);
    // Checked before the texts, so that a translation that failed to load is reported as such and
    // not as a mismatch in most rows.
    QVERIFY(tool.translation().ok());
    const QStringList wrong = Mismatches(tool.window, true);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
  }

  // Without an option or the variable the window is Chinese, whatever the
  // locale: ctest runs this under LANG=C and LANG=en_US.UTF-8 as well.
  void chineseWhateverTheLocale() {
    const QString expectedLocale = qEnvironmentVariable("KV6240_EXPECTED_LOCALE");
    // When the runner names a locale, it must really be in force, or the run would prove nothing
    // about it. Without the variable the check is left out and the test can be run by hand.
    if (!expectedLocale.isEmpty()) QCOMPARE(QLocale::system().name(), expectedLocale);
    kv6240::test::RecordingMessageBoxes boxes;
    // No option and no variable: nullopt stands for the option that was not given, the empty
    // string for the variable.
    Tool tool(boxes, kv6240::ChooseLanguage(std::nullopt, QString()).language);
    const QStringList wrong = Mismatches(tool.window, false);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
  }

  // The toolkit's own texts (the file dialogs, the text boxes' menus) are
  // in the window's language too.
  void toolkitTextsFollowTheLanguage_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("saveAs");
    QTest::addColumn<QString>("copy");
    QTest::newRow("Chinese") << Language::Chinese << QStringLiteral("另存为") << QStringLiteral("复制(&C)");
    QTest::newRow("English") << Language::English << QStringLiteral("Save As") << QStringLiteral("&Copy");
  }
  void toolkitTextsFollowTheLanguage() {
    QFETCH(Language, language);
    QFETCH(QString, saveAs);
    QFETCH(QString, copy);
    {
      // The inner block ends the Translation's life before the last comparison, which checks that
      // its texts went away with it.
      const Translation translation(language);
      // For English the expected texts are the toolkit's own source texts, which translate() also
      // returns when no translator has an answer. The comparisons alone could not tell those cases
      // apart, so the Translation is asked itself.
      QVERIFY(translation.toolkitTranslated());
      QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), saveAs);
      QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), copy);
    }
    // Gone with the translation.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));
  }

  // Every control's text shows whole in its fixed place and size, measured
  // with the window's fonts: a row for each control in each language.
  void textsFitTheirControls_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("control");
    for (Language language : {Language::English, Language::Chinese}) {
      const Translation translation(language);
      // The rows come from a real window in each language, built after the Translation. A control
      // with a text that is added to the window is thus measured without a change here.
      FrmMain window;
      for (const QString& name : ControlsWithText(window)) {
        const char* tag = language == Language::English ? "en" : "zh";
        // The tag reads like "en cmdCom", so a single control in one language can be run alone.
        QTest::addRow("%s %s", tag, qPrintable(name)) << language << name;
      }
    }
  }
  void textsFitTheirControls() {
    QFETCH(Language, language);
    QFETCH(QString, control);
    // Each row installs its own Translation; the one used to collect the rows is gone by now.
    const Translation translation(language);
    QVERIFY(translation.ok());
    FrmMain window;
    QWidget* widget = window.findChild<QWidget*>(control);
    QVERIFY(widget);
    const QString clipped = Clipping(widget);
    QVERIFY2(clipped.isEmpty(), qPrintable(ShownText(widget) + QStringLiteral(": ") + clipped));
  }

  // The fit check finds a text too long for its place.
  void aTooLongTextIsFound_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::newRow("a label wider than itself") << QStringLiteral("Label5(1)") << QStringLiteral("Data bits");
    // Label3 is 72 pixels wide, but its list begins 48 pixels to the right of the label's start.
    // The text may fit the label and still run under the list, which the ink check and not the
    // width check has to find.
    QTest::newRow("a label under its list") << QStringLiteral("Label3") << QStringLiteral("Port number");
    // This label ends on the frame's outer edge, 280 + 145 = 425 pixels, so its last part is not
    // seen; the text is measured against what is left.
    QTest::newRow("a label whose end the frame cuts off")
        << QStringLiteral("Label2(1)") << QStringLiteral("Value range: 0.2000-5.0000");
    QTest::newRow("the address label's gap") << QStringLiteral("Label2(7)") << QStringLiteral("Change address to");
    QTest::newRow("a button") << QStringLiteral("cmdCom") << QStringLiteral("Open the port");
    QTest::newRow("a caption") << QStringLiteral("Frame5") << QStringLiteral("Serial port settings and status");
    QTest::newRow("a list entry") << QStringLiteral("Combo3") << QStringLiteral("No parity");
  }
  void aTooLongTextIsFound() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    FrmMain window;
    QWidget* widget = window.findChild<QWidget*>(control);
    QVERIFY(widget);
    // The text the control starts with must pass first. Without this the last line would also hold
    // for a check that finds fault with everything.
    QVERIFY(Clipping(widget).isEmpty());
    // The four kinds do not derive from one another, so one of these casts at most succeeds and
    // one text is changed.
    if (auto* label = qobject_cast<QLabel*>(widget)) label->setText(text);
    if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(text);
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) frame->setTitle(text);
    // The entry is changed and not the edit field, because the list check measures the entries.
    if (auto* list = qobject_cast<QComboBox*>(widget)) list->setItemText(0, text);
    QVERIFY(!Clipping(widget).isEmpty());
  }

  void portToolTipsInEnglish_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("tip");
    QTest::newRow("no device") << QString() << false << QStringLiteral("COM3: no device");
    QTest::newRow("a device named through a link, all known")
        << QStringLiteral("/dev/serial/by-id/usb-FTDI-port0") << true
        << QStringLiteral("COM3: /dev/serial/by-id/usb-FTDI-port0\nDevice file: /dev/ttyUSB0\n"
                          "Description: FT232R USB UART\nManufacturer: FTDI\nSerial number: A50285BI");
    // The same port as in the row above, but assigned by its device file: the "Device file" line
    // falls away, and the stable name is given at the end instead.
    QTest::newRow("a device with a stable name")
        << QStringLiteral("/dev/ttyUSB0") << true
        << QStringLiteral("COM3: /dev/ttyUSB0\nDescription: FT232R USB UART\nManufacturer: FTDI\n"
                          "Serial number: A50285BI\nStable name: /dev/serial/by-id/usb-FTDI-port0");
    QTest::newRow("a serial device server")
        << QStringLiteral("tcp://192.0.2.7:4001") << false
        << QStringLiteral("COM3: tcp://192.0.2.7:4001\nSerial device server: the server holds the line "
                          "settings; the settings here do not apply");
  }
  void portToolTipsInEnglish() {
    QFETCH(QString, device);
    QFETCH(bool, found);
    QFETCH(QString, tip);
    const Translation translation(Language::English);
    kv6240::PortAssignment assignment;
    assignment.device = device;
    if (found) {
      // Both rows with a port use the same one, so the difference between their tips comes from
      // the assigned device name alone.
      assignment.port = kv6240::HostSerialPort{
          QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
          QStringLiteral("A50285BI"), QStringLiteral("/dev/serial/by-id/usb-FTDI-port0"), true};
    }
    QCOMPARE(kv6240::PortToolTip(3, assignment), tip);
  }

  // Each message box of the controller in English, through the message-box
  // seam: its text, its title and its icon. No port can be opened.
  void messageBoxesInEnglish_data() {
    QTest::addColumn<int>("index");
    // The index travels through the column and not the case itself, since a column's type has to
    // be known to the meta-object system.
    for (int i = 0; i < int(std::size(kMessages)); ++i) QTest::newRow(kMessages[i].name) << i;
  }
  void messageBoxesInEnglish() {
    QFETCH(int, index);
    const MessageCase& message = kMessages[index];
    kv6240::test::PortEnvironment ports;
    // Set before the tool is built and started, so that start() already finds no port to open.
    ports.mapNowhere();
    kv6240::test::RecordingMessageBoxes boxes;
    Tool tool(boxes, Language::English);
    tool.start();
    // Starting must not show a box of its own; otherwise the count after the action would not tell
    // which box the action caused.
    QCOMPARE(boxes.shown.size(), std::size_t{0});
    message.act(tool);
    // Exactly one box: a second would mean that the controller went on after refusing the input.
    // The check also guards front() below, which needs an element.
    QCOMPARE(boxes.shown.size(), std::size_t{1});
    const kv6240::MessageBox& box = boxes.shown.front();
    QCOMPARE(box.text, QString::fromUtf8(message.text));
    QCOMPARE(box.title, QString::fromUtf8(message.title));
    QCOMPARE(box.exclamation, message.exclamation);
  }

  // The controller tells the button's two captions apart in the window's
  // language: with COM1 open, the first click only turns "Open port" into
  // "Close port", the second closes the port. Both captions fit the button.
  void openCloseButtonInEnglish() {
    kv6240::test::PtyPair com1;
    kv6240::test::PortEnvironment ports;
    ports.mapOnlyCom1(QString::fromStdString(com1.path()));
    kv6240::test::RecordingMessageBoxes boxes;
    Tool tool(boxes, Language::English);
    tool.start();
    QPushButton* button = tool.window.cmdCom;
    // The port is open straight after the start although the button still reads "Open port"; this
    // is the state in which the first click changes the caption alone.
    QVERIFY(tool.comm.PortOpen());
    QCOMPARE(button->text(), QStringLiteral("Open port"));

    button->click();
    QCOMPARE(button->text(), QStringLiteral("Close port"));
    // This caption comes up while the tool runs, so the fit test, which measures freshly built
    // windows, does not see it.
    QVERIFY2(Clipping(button).isEmpty(), qPrintable(Clipping(button)));
    QVERIFY(tool.comm.PortOpen());
    QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Connected);

    button->click();
    QCOMPARE(button->text(), QStringLiteral("Open port"));
    QVERIFY(!tool.comm.PortOpen());
    QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);
    // Neither click may bring up a message box; the recorder has been in place since before the
    // start.
    QCOMPARE(boxes.shown.size(), std::size_t{0});
  }
};

// Makes the QApplication that widgets need and runs the slots. The moc file is included below
// because the Q_OBJECT class stands in a .cpp file and not in a header.
QTEST_MAIN(WindowLanguageTest)
#include "window_language_test.moc"

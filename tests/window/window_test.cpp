// SPDX-License-Identifier: MIT
// The window as built: every control's kind, container, place, texts and
// colours, the lists and their drop-downs, the hex boxes, the frames'
// borders, the lamps and their stacking, the icon, the fonts and the focus
// order.

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "window/frm_main.h"

using kv6240::FrmMain;
using kv6240::LineControl;

namespace {

// 15 twips to the pixel, remainders dropped.
QRect Twips(int left, int top, int width, int height) {
  // Integer division cuts towards zero for these values: a label height of 252 twips is 16.8 and
  // becomes 16 pixels, a box width of 1000 becomes 66. The controls' rows rely on exactly this
  // cutting, so rounding here would shift sizes by a pixel.
  return {left / 15, top / 15, width / 15, height / 15};
}

// Builds names such as "Label5(2)". The same spelling is used for the keys of Members, for the row
// tags and for the controls' object names, so a change here has to be made in all three.
QString Indexed(const char* name, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

// Every control member of the window under the name the rest of the tool
// knows it by.
QHash<QString, QWidget*> Members(FrmMain& w) {
  // Tests use their row's tag as the key and get the control back. QHash::value gives null for an
  // unknown name, which is why the callers check the pointer before they use it.
  QHash<QString, QWidget*> m;
  m.insert(QStringLiteral("frmMain"), &w);
  m.insert(QStringLiteral("Frame5"), w.Frame5);
  m.insert(QStringLiteral("Frame10"), w.Frame10);
  m.insert(QStringLiteral("Frame12"), w.Frame12);
  m.insert(QStringLiteral("Frame3"), w.Frame3);
  m.insert(QStringLiteral("Label3"), w.Label3);
  for (int i = 0; i < 4; ++i) m.insert(Indexed("Label5", i), w.Label5[i]);
  m.insert(QStringLiteral("Combo1"), w.Combo1);
  m.insert(QStringLiteral("Combo2"), w.Combo2);
  m.insert(QStringLiteral("Combo3"), w.Combo3);
  m.insert(QStringLiteral("Combo4"), w.Combo4);
  m.insert(QStringLiteral("Combo5"), w.Combo5);
  m.insert(QStringLiteral("cmdCom"), w.cmdCom);
  m.insert(QStringLiteral("Picture2"), w.Picture2);
  m.insert(QStringLiteral("imgLamps"), w.imgLamps);
  m.insert(QStringLiteral("Label7"), w.Label7);
  m.insert(QStringLiteral("txtCommand"), w.txtCommand);
  for (int i = 0; i < 6; ++i) m.insert(Indexed("Label1", i), w.Label1[i]);
  m.insert(QStringLiteral("txtState"), w.txtState);
  m.insert(QStringLiteral("lblErrCounter"), w.lblErrCounter);
  m.insert(Indexed("Line1", 0), w.Line1[0]);
  m.insert(QStringLiteral("lblCounter"), w.lblCounter);
  for (int i = 0; i < 5; ++i) m.insert(Indexed("Label8", i), w.Label8[i]);
  m.insert(QStringLiteral("txtStationID"), w.txtStationID);
  m.insert(QStringLiteral("txtFunID"), w.txtFunID);
  m.insert(QStringLiteral("txtStartID"), w.txtStartID);
  m.insert(QStringLiteral("txtDataLength"), w.txtDataLength);
  // The indices have a gap from 8 to 12; the members there are null and must not be entered under
  // a name.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 13}) m.insert(Indexed("Label2", i), w.Label2[i]);
  for (int i = 0; i < 2; ++i) m.insert(Indexed("txtSetID", i), w.txtSetID[i]);
  m.insert(QStringLiteral("cmdChangeID"), w.cmdChangeID);
  m.insert(QStringLiteral("cmdReadAdd"), w.cmdReadAdd);
  // Indices 4, 8 and 10 are missing here for the same reason; membersAreTheNamedControls checks
  // that they stay null.
  for (int i : {0, 1, 2, 3, 5, 6, 7, 9, 11, 12}) m.insert(Indexed("lblDanWei", i), w.lblDanWei[i]);
  for (int i = 0; i < 8; ++i) m.insert(Indexed("txtValue", i), w.txtValue[i]);
  for (int i = 0; i < 6; ++i) m.insert(Indexed("cmdSet", i), w.cmdSet[i]);
  m.insert(QStringLiteral("Line2"), w.Line2);
  m.insert(QStringLiteral("txtTimerSet"), w.txtTimerSet);
  m.insert(QStringLiteral("comDoOnce"), w.comDoOnce);
  m.insert(QStringLiteral("cmdOneM"), w.cmdOneM);
  m.insert(QStringLiteral("cmdStopOnce"), w.cmdStopOnce);
  return m;
}

// Reads the content by kind. The panel, the lamps and the window match none of the casts and give
// an empty string, which is what the rows for the panel and the lamps expect.
QString TextOf(const QWidget* widget) {
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QPushButton*>(widget)) return button->text();
  if (auto* frame = qobject_cast<const QGroupBox*>(widget)) return frame->title();
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (auto* box = qobject_cast<const kv6240::HexTextBox*>(widget)) return box->toPlainText();
  if (auto* list = qobject_cast<const QComboBox*>(widget)) return list->currentText();
  return {};
}

// The named control that owns a focus widget (a list's edit field belongs
// to its list).
QString OwnerName(QWidget* widget) {
  while (widget && widget->objectName().isEmpty()) widget = widget->parentWidget();
  // Covers an inner widget that has a name of its own: the loop above stops at it, and this step
  // goes on to the list it sits in.
  if (widget && qobject_cast<QComboBox*>(widget->parentWidget())) widget = widget->parentWidget();
  // With no focus widget at all the answer is "(none)", so a comparison fails with a readable text
  // and no null pointer is followed.
  return widget ? widget->objectName() : QStringLiteral("(none)");
}

// The Tab stops in order, from the box that has the focus when the window opens. A list stands
// here once under its own name although the keys go to its edit field. The order is checked twice,
// along the window's chain and with real Tab keys, and after the last entry it goes back to the
// first.
const QStringList kFocusOrder = {
    QStringLiteral("txtFunID"),     QStringLiteral("txtDataLength"), QStringLiteral("txtStartID"),
    QStringLiteral("txtStationID"), QStringLiteral("cmdReadAdd"),    QStringLiteral("txtSetID(0)"),
    QStringLiteral("txtSetID(1)"),  QStringLiteral("cmdChangeID"),   QStringLiteral("Combo5"),
    QStringLiteral("Combo4"),       QStringLiteral("Combo3"),        QStringLiteral("txtState"),
    QStringLiteral("txtCommand"),   QStringLiteral("Combo2"),        QStringLiteral("cmdCom"),
    QStringLiteral("Combo1"),       QStringLiteral("cmdSet(5)"),     QStringLiteral("cmdSet(4)"),
    QStringLiteral("cmdSet(3)"),    QStringLiteral("cmdSet(2)"),     QStringLiteral("cmdSet(1)"),
    QStringLiteral("cmdSet(0)"),    QStringLiteral("txtValue(7)"),   QStringLiteral("txtValue(6)"),
    QStringLiteral("txtValue(5)"),  QStringLiteral("txtValue(4)"),   QStringLiteral("txtValue(3)"),
    QStringLiteral("txtValue(2)"),  QStringLiteral("txtValue(1)"),   QStringLiteral("txtValue(0)"),
    QStringLiteral("txtTimerSet"),  QStringLiteral("comDoOnce"),     QStringLiteral("cmdOneM"),
    QStringLiteral("cmdStopOnce"),
};

// Opaque, in the form 0xAARRGGBB. It is the ground of the green and the yellow picture; the red
// one is transparent there.
constexpr QRgb kDialogGrey = 0xFFD4D0C8;

// A plain label beside `label`, set up as it is: what the toolkit draws for
// its text.
std::unique_ptr<QLabel> PlainTwin(QLabel* label) {
  // A child of the same parent, so it inherits the same surroundings. Both the pointer and the
  // parent would delete it: the twin has to go before the window does, as it does when it is a
  // local of a test and the window is released in cleanup().
  auto twin = std::make_unique<QLabel>(label->parentWidget());
  // The same size matters as much as the same font, because centred text is placed by the width
  // that is left over.
  twin->setGeometry(label->geometry());
  twin->setAlignment(label->alignment());
  twin->setFont(label->font());
  twin->setPalette(label->palette());
  twin->setAutoFillBackground(label->autoFillBackground());
  return twin;
}

// A widget drawn over magenta, which shows wherever it leaves a pixel out.
QImage DrawnOverMagenta(QWidget* widget) {
  QImage picture(widget->size(), QImage::Format_ARGB32);
  // A widget that skips a pixel leaves the magenta standing, so two pictures are equal just when
  // both the drawn and the omitted pixels agree.
  picture.fill(Qt::magenta);
  widget->render(&picture);
  return picture;
}

}  // namespace

// Each test works on a window of its own, built with no Translation in place, so the texts are the
// Chinese ones. The window is not shown until a test does so, and tests that need real focus, a
// popup or the screen's picture wait for it to be exposed or active first.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test function and again before each of its data rows, so a text typed or an
  // entry chosen in one row cannot reach the next.
  void init() { window_ = std::make_unique<FrmMain>(); }
  // Destroys the window straight after the test, before the next one is built, so that no two of
  // them compete for the focus.
  void cleanup() { window_.reset(); }

  void membersAreTheNamedControls();
  void controls_data();
  void controls();
  void lines_data();
  void lines();
  void windowFrame();
  void backgroundsAsPainted();
  void placesHoldWhenResized();
  void centredWhenOpened();
  void lists_data();
  void lists();
  void typingIntoAListChoosesNothing_data();
  void typingIntoAListChoosesNothing();
  void choosingAPortEntryIsAnActivation();
  void fonts();
  void chineseFaceFallsBackOverTheFontPackages_data();
  void chineseFaceFallsBackOverTheFontPackages();
  void addressLabelLeavesRoomForTheOldAddress();
  void pictures_data();
  void pictures();
  void lampsStackAsTheFormsImages();
  void focusChain();
  void tabWalksTheFocusOrder();
  void dropDownShowsEveryEntryWhole_data();
  void dropDownShowsEveryEntryWhole();
  void wheelChoosesOnlyInAFocusedList_data();
  void wheelChoosesOnlyInAFocusedList();
  void hexBoxesShowTheLongestTextWhole_data();
  void hexBoxesAreFittedOnceTheWindowIsShown();
  void hexBoxShowsATextAsSetPlainTextWould_data();
  void hexBoxShowsATextAsSetPlainTextWould();
  void hexBoxTakesTheOperatorsEditing_data();
  void hexBoxTakesTheOperatorsEditing();
  void hexBoxDrawsAsThePainterWould_data();
  void hexBoxDrawsAsThePainterWould();
  void textsDrawAsWithShaping_data();
  void textsDrawAsWithShaping();
  void valueBoxesDrawAsTheToolkitsBoxes_data();
  void valueBoxesDrawAsTheToolkitsBoxes();
  void countersDrawAsLabels_data();
  void countersDrawAsLabels();
  void countersDrawEveryCountAsLabels();
  void hexBoxesShowTheLongestTextWhole();
  void controlsLeaveTheFrameBordersWhole_data();
  void controlsLeaveTheFrameBordersWhole();
  void iconHasItsLargePicture();

 private:
  // Set between init() and cleanup(). The _data functions run outside that span and find it null,
  // so they describe controls by name and do not touch the window.
  std::unique_ptr<FrmMain> window_;
};

void WindowTest::membersAreTheNamedControls() {
  const auto members = Members(*window_);
  for (auto it = members.cbegin(); it != members.cend(); ++it) {
    QVERIFY2(it.value() != nullptr, qPrintable(it.key()));
    QCOMPARE(it.value()->objectName(), it.key());
    // findChild does not find the object it is called on, so the window itself is left out.
    if (it.value() != window_.get()) {
      // The search must lead to the very member: a second control of the same name standing
      // earlier in the tree would be returned in its place.
      QCOMPARE(window_->findChild<QWidget*>(it.key()), it.value());
    }
  }
  // The gaps of the arrays stay empty.
  for (int i : {4, 8, 10}) QVERIFY(window_->lblDanWei[i] == nullptr);
  // Goes from 8 to 12; index 13 is in use again.
  for (int i = 8; i < 13; ++i) QVERIFY(window_->Label2[i] == nullptr);
}

// The tag of each row is the control's name, and controls() finds the control by it. Places are
// given in twips relative to the control's parent, not to the window.
void WindowTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("back");  // "": the toolkit's own colours
  QTest::addColumn<QString>("fore");  // "": the toolkit's own colours
  QTest::addColumn<bool>("centred");
  QTest::addColumn<QString>("tip");

  // The kinds are class names as the meta-object gives them, so a class in a namespace is written
  // with it, as the hex box and the lamps are.
  const QString group = QStringLiteral("QGroupBox");
  const QString label = QStringLiteral("QLabel");
  const QString list = QStringLiteral("QComboBox");
  const QString button = QStringLiteral("QPushButton");
  const QString box = QStringLiteral("QLineEdit");
  const QString multi = QStringLiteral("kv6240::HexTextBox");
  const QString grey = QStringLiteral("#e0e0e0");
  const QString clear = QStringLiteral("transparent");
  const QString red = QStringLiteral("#ff0000");
  const QString black = QStringLiteral("#000000");
  // Stands for an empty field in several columns: no text, no tool tip, or colours that are not
  // checked.
  const QString none;
  const QString lampTip = QStringLiteral("数据采集通讯状态指示");
  const QString frmMain = QStringLiteral("frmMain");
  const QString f5 = QStringLiteral("Frame5");
  const QString f10 = QStringLiteral("Frame10");
  const QString f12 = QStringLiteral("Frame12");
  const QString f3 = QStringLiteral("Frame3");

  // Returns a pointer because a lambda's deduced return type would drop the reference of newRow
  // and try to copy the row, which cannot be copied.
  auto row = [](const QString& name) { return &QTest::newRow(qPrintable(name)); };
  // The values are streamed in the order of the columns above; a new column needs its value at the
  // same position here.
  auto add = [&](const QString& name, const QString& kind, const QString& parent, QRect place,
                 const QString& text, const QString& back, const QString& fore, bool centred,
                 const QString& tip = {}) {
    *row(name) << kind << parent << place << text << back << fore << centred << tip;
  };

  // Worked out, 120, 120, 2415 and 6615 twips make a frame at (8, 8) of 161 by 441 pixels.
  add(QStringLiteral("Frame5"), group, frmMain, Twips(120, 120, 2415, 6615),
      QStringLiteral("串口设置"), grey, none, false);
  // Begins at 2640 / 15 = 176 and is 425 pixels wide; the two frames below it share this left edge
  // and width.
  add(QStringLiteral("Frame10"), group, frmMain, Twips(2640, 120, 6375, 735),
      QStringLiteral("MODBUS设置"), grey, none, false);
  add(QStringLiteral("Frame12"), group, frmMain, Twips(2640, 960, 6375, 1095),
      QStringLiteral("设备地址修改操作"), grey, none, false);
  add(QStringLiteral("Frame3"), group, frmMain, Twips(2640, 2280, 6375, 4455),
      QStringLiteral("数据及参数查询"), grey, none, false);

  // The serial-port column.
  add(QStringLiteral("Label3"), label, f5, Twips(360, 240, 1092, 252), QStringLiteral("串口号"),
      grey, none, false);
  // Starts at x 72, while the label before it reaches to 24 + 72 = 96. The list therefore lies
  // over the label's last 24 pixels, and the label's text has to end before it.
  add(QStringLiteral("Combo1"), list, f5, Twips(1080, 240, 855, 300), QStringLiteral("COM4"), none,
      none, false);
  // The indices of this label array do not follow the rows: from top to bottom they are 2, 0, 1
  // and 3.
  add(QStringLiteral("Label5(2)"), label, f5, Twips(360, 600, 612, 252), QStringLiteral("波特率"),
      grey, none, false);
  add(QStringLiteral("Combo2"), list, f5, Twips(1080, 600, 855, 300), QStringLiteral("9600"), none,
      none, false);
  add(QStringLiteral("Label5(0)"), label, f5, Twips(360, 960, 612, 252), QStringLiteral("校验位"),
      grey, none, false);
  add(QStringLiteral("Combo3"), list, f5, Twips(1080, 960, 855, 300), QStringLiteral("无校验"),
      none, none, false);
  add(QStringLiteral("Label5(1)"), label, f5, Twips(360, 1320, 612, 252), QStringLiteral("数据位"),
      grey, none, false);
  add(QStringLiteral("Combo4"), list, f5, Twips(1080, 1320, 855, 300), QStringLiteral("8"), none,
      none, false);
  add(QStringLiteral("Label5(3)"), label, f5, Twips(360, 1680, 612, 252), QStringLiteral("停止位"),
      grey, none, false);
  add(QStringLiteral("Combo5"), list, f5, Twips(1080, 1680, 855, 300), QStringLiteral("1"), none,
      none, false);
  add(QStringLiteral("cmdCom"), button, f5, Twips(1200, 2040, 975, 375), QStringLiteral("打开串口"),
      none, none, false);
  // The panel that holds the lamps, 60 by 17 pixels. It is a bare QWidget, so TextOf gives an
  // empty text for it.
  add(QStringLiteral("Picture2"), QStringLiteral("QWidget"), f5, Twips(120, 2160, 900, 255), none,
      grey, none, false);
  // The three lamps in one indicator at their place (the red one a pixel
  // narrower, see lampsStackAsTheFormsImages).
  add(QStringLiteral("imgLamps"), QStringLiteral("kv6240::StatusLamps"), QStringLiteral("Picture2"),
      Twips(360, 0, 240, 240), none, none, none, false, lampTip);
  add(QStringLiteral("Label7"), label, f5, Twips(120, 2640, 1332, 252),
      QStringLiteral("串口发送数据"), grey, none, false);
  add(QStringLiteral("txtCommand"), multi, f5, Twips(120, 2880, 2175, 555), none, none, none,
      false);
  add(QStringLiteral("Label1(0)"), label, f5, Twips(120, 3600, 1332, 252),
      QStringLiteral("串口接收数据"), grey, none, false);
  add(QStringLiteral("txtState"), multi, f5, Twips(120, 3840, 2175, 735), none, none, none, false);
  add(QStringLiteral("Label1(1)"), label, f5, Twips(120, 4680, 1935, 255),
      QStringLiteral("成功接收/循环 计数"), grey, none, false);
  // The two counters have the same size, 65 pixels, and the same height on the form; the slash,
  // Line1(0), stands between them.
  add(QStringLiteral("lblErrCounter"), label, f5, Twips(120, 5040, 975, 255), QStringLiteral("0"),
      grey, none, true);
  add(QStringLiteral("lblCounter"), label, f5, Twips(1320, 5040, 975, 255), QStringLiteral("0"),
      grey, none, true);
  add(QStringLiteral("Label1(2)"), label, f5, Twips(120, 5400, 1935, 255),
      QStringLiteral("适用产品型号"), grey, red, false);
  add(QStringLiteral("Label1(3)"), label, f5, Twips(120, 5640, 1215, 255),
      QStringLiteral("KV3190T"), grey, none, false);
  add(QStringLiteral("Label1(4)"), label, f5, Twips(120, 5880, 1215, 255),
      QStringLiteral("KV3190R"), grey, none, false);
  add(QStringLiteral("Label1(5)"), label, f5, Twips(120, 6120, 1215, 255),
      QStringLiteral("KV3190P"), grey, none, false);

  // The MODBUS row.
  add(QStringLiteral("Label8(0)"), label, f10, Twips(120, 360, 855, 255),
      QStringLiteral("设备地址"), grey, none, false);
  // The box starts at x 56 and so lies over the end of its label, which runs from 8 to 65.
  add(QStringLiteral("txtStationID"), box, f10, Twips(840, 360, 495, 270), QStringLiteral("2"),
      none, none, true);
  add(QStringLiteral("Label8(3)"), label, f10, Twips(1560, 360, 855, 255),
      QStringLiteral("功 能 码"), grey, none, false);
  add(QStringLiteral("txtFunID"), box, f10, Twips(2280, 360, 495, 270), QStringLiteral("3"), none,
      none, true);
  add(QStringLiteral("Label8(1)"), label, f10, Twips(2880, 360, 855, 255),
      QStringLiteral("超始地址"), grey, none, false);
  add(QStringLiteral("txtStartID"), box, f10, Twips(3600, 360, 495, 270), QStringLiteral("0"), none,
      none, true);
  add(QStringLiteral("Label8(2)"), label, f10, Twips(4320, 360, 735, 255),
      QStringLiteral("数据长度"), grey, none, false);
  add(QStringLiteral("txtDataLength"), box, f10, Twips(5040, 360, 495, 270), QStringLiteral("8"),
      none, none, true);

  // The address change.
  add(QStringLiteral("Label2(7)"), label, f12, Twips(240, 360, 1575, 255),
      QStringLiteral("将地址       改为"), grey, none, false);
  // Lies over the blanks of Label2(7): the label runs from x 16 to 120, the box from 56 to 84.
  // Unlike the MODBUS boxes, the two address boxes are aligned to the left.
  add(QStringLiteral("txtSetID(0)"), box, f12, Twips(840, 360, 435, 270), QStringLiteral("1"), none,
      none, false);
  add(QStringLiteral("txtSetID(1)"), box, f12, Twips(1920, 360, 555, 270), QStringLiteral("1"),
      none, none, false);
  add(QStringLiteral("cmdChangeID"), button, f12, Twips(2880, 360, 1215, 375),
      QStringLiteral("执行"), none, none, false);
  add(QStringLiteral("cmdReadAdd"), button, f12, Twips(4560, 360, 1215, 375),
      QStringLiteral("读地址"), none, none, false);
  add(QStringLiteral("Label2(13)"), label, f12, Twips(240, 720, 1815, 255),
      QStringLiteral("地址值范围为：1-250"), grey, red, false);

  // The parameter rows.
  struct Row {
    // In twips, shared by the controls of the row.
    int top;
    // Index into lblDanWei for the name; the indices do not follow the rows.
    int nameIndex;
    const char* name;
    // Index into lblDanWei for the unit, or -1 for a row without one.
    int unitIndex;
    int unitWidth;
    // Index into Label2 for the range hint, or -1 for a row without one.
    int rangeIndex;
    const char* range;
    // In twips. The hints start at the same x but differ in width, and the wider ones, 2175, reach
    // to 4200 + 2175 = 6375, the frame's full width.
    int rangeWidth;
  };
  // The position in this table is the index of the value box, so the order of the rows counts. The
  // rows lie 360 twips or 24 pixels apart, and the boxes are 18 pixels high.
  const Row rows[8] = {
      {360, 2, "烟雾含量", 0, 615, -1, "", 0},
      {720, 1, "当前DA输出值", -1, 0, 5, "值范围为：0-4096", 1935},
      {1080, 6, "量程最大值", 3, 495, 4, "值范围为：2000-10000", 2175},
      {1440, 5, "量程缩放系数", -1, 0, 1, "值范围为：0.2000-5.0000", 2175},
      {1800, 7, "偏移校准值", -1, 0, 3, "值范围为：-1000到1000", 2175},
      {2160, 12, "内置AD放大倍数", -1, 0, 2, "值范围为：1，2，4，8", 2055},
      {2520, 9, "DA输出最大值", -1, 0, 6, "值范围为：3000-4095", 2175},
      {2880, 11, "DA输出最小值", -1, 0, 0, "值范围为：400-2000", 2055},
  };
  for (int slot = 0; slot < 8; ++slot) {
    const Row& r = rows[slot];
    // For slot 2 the loop expects the name in lblDanWei(6), the value in txtValue(2), the unit in
    // lblDanWei(3), the range in Label2(4) and the button cmdSet(0), all at 1080 / 15 = 72 pixels
    // from the frame's top.
    add(Indexed("lblDanWei", r.nameIndex), label, f3, Twips(240, r.top, 1395, 300),
        QString::fromUtf8(r.name), clear, black, false);
    add(Indexed("txtValue", slot), box, f3, Twips(1680, r.top, 1000, 270), QStringLiteral("0"),
        none, none, true);
    if (r.unitIndex >= 0) {
      add(Indexed("lblDanWei", r.unitIndex), label, f3, Twips(2760, r.top, r.unitWidth, 255),
          QStringLiteral("ppm"), clear, red, false);
    }
    if (r.rangeIndex >= 0) {
      add(Indexed("Label2", r.rangeIndex), label, f3, Twips(4200, r.top, r.rangeWidth, 255),
          QString::fromUtf8(r.range), grey, red, false);
    }
    // The first two rows show readings and have no button. The others are shifted by two: slot 2
    // has cmdSet(0) and slot 7 has cmdSet(5).
    if (slot >= 2) {
      add(Indexed("cmdSet", slot - 2), button, f3, Twips(3240, r.top, 855, 275),
          QStringLiteral("设置"), none, none, false);
    }
  }

  // The polling row.
  add(QStringLiteral("Label8(4)"), label, f3, Twips(240, 3840, 1215, 255),
      QStringLiteral("定时时长(ms)"), grey, none, false);
  // Aligned to the left, unlike the value boxes above it.
  add(QStringLiteral("txtTimerSet"), box, f3, Twips(1560, 3840, 615, 270), QStringLiteral("1000"),
      none, none, false);
  add(QStringLiteral("comDoOnce"), button, f3, Twips(2880, 3720, 975, 375), QStringLiteral("单次"),
      none, none, false);
  add(QStringLiteral("cmdOneM"), button, f3, Twips(4020, 3720, 975, 375), QStringLiteral("循环"),
      none, none, false);
  add(QStringLiteral("cmdStopOnce"), button, f3, Twips(5160, 3720, 855, 375),
      QStringLiteral("停止"), none, none, false);
}

void WindowTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  QFETCH(QString, text);
  QFETCH(QString, back);
  QFETCH(QString, fore);
  QFETCH(bool, centred);
  QFETCH(QString, tip);

  const QString name = QString::fromUtf8(QTest::currentDataTag());
  QWidget* control = Members(*window_).value(name);
  QVERIFY(control);
  // className() names the most derived class that carries Q_OBJECT, so a subclass with the macro
  // in place of a plain label would fail here.
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  QVERIFY(control->parentWidget());
  QCOMPARE(control->parentWidget()->objectName(), parent);
  // Relative to the parent, which is why the parent is compared first: the same numbers in another
  // frame would be another place.
  QCOMPARE(control->geometry(), place);
  QCOMPARE(TextOf(control), text);
  QCOMPARE(control->toolTip(), tip);

  // Three cases: "transparent" means that the control fills no background, an empty value leaves
  // the background unchecked, and a colour must both be in the palette and be painted. The palette
  // alone is not enough, as a child without autoFillBackground lets its parent show through.
  if (back == QLatin1String("transparent")) {
    QVERIFY(!control->autoFillBackground());
  } else if (!back.isEmpty()) {
    QVERIFY(control->autoFillBackground());
    QCOMPARE(control->palette().color(QPalette::Window).name(), back);
  }
  if (!fore.isEmpty()) {
    QCOMPARE(control->palette().color(QPalette::WindowText).name(), fore);
  }

  // Masked with AlignHorizontal_Mask below, since alignment() also holds the vertical part.
  const Qt::Alignment horizontal = centred ? Qt::AlignHCenter : Qt::AlignLeft;
  if (auto* label = qobject_cast<QLabel*>(control); label && label->pixmap().isNull()) {
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, horizontal);
  }
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    QCOMPARE(edit->alignment() & Qt::AlignHorizontal_Mask, horizontal);
    // The operator has to be able to type into each of the boxes, those that show readings
    // included.
    QVERIFY(!edit->isReadOnly());
  }
  if (auto* multiLine = qobject_cast<kv6240::HexTextBox*>(control)) {
    // StrongFocus takes the focus by Tab and by click, but not by the wheel.
    QCOMPARE(multiLine->focusPolicy(), Qt::StrongFocus);
  }
  // Frames, labels, the panel and its images never take the focus.
  if (qobject_cast<QGroupBox*>(control) || qobject_cast<QLabel*>(control) ||
      control == window_->Picture2 || control == window_->imgLamps) {
    QCOMPARE(control->focusPolicy(), Qt::NoFocus);
  }
}

void WindowTest::lines_data() {
  QTest::addColumn<QString>("parent");
  // Both points are in the parent's coordinates and in pixels. The slash runs from (80, 336) down
  // to the left to (72, 352), the rule from (8, 232) to (408, 232).
  QTest::addColumn<QPoint>("from");
  QTest::addColumn<QPoint>("to");
  // The slash between the two counters, and the rule above the polling row.
  QTest::newRow("Line1(0)") << QStringLiteral("Frame5") << QPoint(1200 / 15, 5040 / 15)
                            << QPoint(1080 / 15, 5280 / 15);
  QTest::newRow("Line2") << QStringLiteral("Frame3") << QPoint(120 / 15, 3480 / 15)
                         << QPoint(6120 / 15, 3480 / 15);
}

void WindowTest::lines() {
  QFETCH(QString, parent);
  QFETCH(QPoint, from);
  QFETCH(QPoint, to);
  // The cast gives null both for a name that is not there and for a control that is no line.
  auto* line = qobject_cast<LineControl*>(
      Members(*window_).value(QString::fromUtf8(QTest::currentDataTag())));
  QVERIFY(line);
  QCOMPARE(line->parentWidget()->objectName(), parent);
  QCOMPARE(line->from(), from);
  QCOMPARE(line->to(), to);
  // The widget's box has to take in both end points, or the painting would be cut at its edge; a
  // level line still needs a height of at least one pixel.
  QVERIFY(line->geometry().contains(from));
  QVERIFY(line->geometry().contains(to));
  QCOMPARE(line->focusPolicy(), Qt::NoFocus);

  // It draws itself: the ends and the middle are dark, a corner of a
  // slanted line's box is not.
  QImage picture(line->size(), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  // Without DrawWindowBackground the white stays where the line does not draw, so dark pixels come
  // from the line itself.
  line->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  // The points are in the parent's coordinates and the picture in the line's own; taking off the
  // position turns one into the other.
  const QPoint offset = line->pos();
  // For the slash this is (76, 344).
  const QPoint middle = (from + to) / 2;
  for (const QPoint& p : {from, to, middle}) {
    QVERIFY2(qGray(picture.pixel(p - offset)) < 128,
             qPrintable(QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y())));
  }
  // Asked of slanted lines alone, because a level line may well pass through the corner of its own
  // box. The slash goes from the upper right to the lower left, so its upper left corner has to
  // stay white.
  if (from.x() != to.x() && from.y() != to.y()) {
    QCOMPARE(picture.pixel(0, 0), QColor(Qt::white).rgb());
  }
}

void WindowTest::windowFrame() {
  FrmMain& w = *window_;
  QCOMPARE(w.windowTitle(), QStringLiteral("KV6240系列Velmar烟雾传感器工具软件"));
  // 9105 / 15 = 607 and 6810 / 15 = 454 pixels.
  QCOMPARE(w.size(), QSize(9105 / 15, 6810 / 15));
  // Equal limits fix the size, which fits with the missing maximize button below.
  QCOMPARE(w.minimumSize(), w.maximumSize());
  QVERIFY(w.isWindow());
  const Qt::WindowFlags flags = w.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(w.autoFillBackground());
  QCOMPARE(w.palette().color(QPalette::Window).name(), QStringLiteral("#e0e0e0"));

  const QIcon icon = FrmMain::WindowIcon();
  QVERIFY(!icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int side : {16, 24, 32, 48})
    QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
  QVERIFY(!w.windowIcon().isNull());
  // Something is drawn at every size, not an empty square.
  for (int side : {16, 24, 32, 48}) {
    // The ratio of 1.0 asks for exactly side by side pixels, whatever the screen's scaling is.
    const QImage picture = icon.pixmap(QSize(side, side), 1.0).toImage();
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
    }
    // More than a quarter of the square has to be covered: at 16 pixels, more than 64 of 256.
    QVERIFY2(opaque > side * side / 4, qPrintable(QString::number(side)));
  }
}

void WindowTest::backgroundsAsPainted() {
  // What reaches the screen, not only the palette: the window and the inside
  // of each frame are #E0E0E0, and each frame draws its line.
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // grab() draws the window with its children as they paint themselves, so a control that ignores
  // its palette is found out here and not in controls().
  const QImage window = w.grab().toImage();
  // A point outside the frames, which begin at (8, 8).
  QCOMPARE(QColor(window.pixel(2, 2)).name(), QStringLiteral("#e0e0e0"));
  for (QGroupBox* frame : {w.Frame5, w.Frame10, w.Frame12, w.Frame3}) {
    // Close to the lower right corner but clear of the border. mapTo gives the point in the
    // window's coordinates, which are those of the picture.
    const QPoint inside = frame->mapTo(&w, QPoint(frame->width() - 8, frame->height() - 6));
    QCOMPARE(QColor(window.pixel(inside)).name(), QStringLiteral("#e0e0e0"));
    // Half-way down the left side, so the caption in the top line cannot be mistaken for the
    // border.
    const QPoint leftEdge = frame->mapTo(&w, QPoint(0, frame->height() / 2));
    QVERIFY2(QColor(window.pixel(leftEdge)).name() != QStringLiteral("#e0e0e0"),
             qPrintable(frame->objectName()));
  }
}

void WindowTest::placesHoldWhenResized() {
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QRect list = w.Combo1->geometry();
  const QRect frame = w.Frame3->geometry();
  w.resize(900, 700);
  // Lets resize events that are still queued arrive before the sizes are compared.
  QCoreApplication::processEvents();
  // The request for 900 by 700 is held to the fixed size.
  QCOMPARE(w.size(), QSize(607, 454));
  QCOMPARE(w.Combo1->geometry(), list);
  QCOMPARE(w.Frame3->geometry(), frame);
  // The controls have fixed places; a layout would move them as soon as it became active.
  QVERIFY(w.layout() == nullptr);
}

void WindowTest::centredWhenOpened() {
  FrmMain& w = *window_;
  // Puts the window in a corner first, so that it is not found in the middle by chance.
  w.move(0, 0);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The frame with its title bar is centred, not the inner area, and in the part of the screen
  // that panels leave free.
  const QPoint offset = w.frameGeometry().center() - w.screen()->availableGeometry().center();
  // A distance of two in all, across and down, allows for the halves lost where a size is odd.
  QVERIFY2(offset.manhattanLength() <= 2,
           qPrintable(QStringLiteral("off by (%1,%2)").arg(offset.x()).arg(offset.y())));

  // Only the first time: a window the operator moved stays where it is.
  w.hide();
  w.move(10, 20);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // An exact comparison this time: showing the window again must not move it at all.
  QCOMPARE(w.pos(), QPoint(10, 20));
}

void WindowTest::lists_data() {
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QString>("text");
  QStringList ports;
  // Entry n stands at index n - 1, so COM4 is entry 3. Other tests count on this order.
  for (int n = 1; n <= 25; ++n) ports << QStringLiteral("COM%1").arg(n);
  QTest::newRow("Combo1") << ports << QStringLiteral("COM4");
  QTest::newRow("Combo2") << QStringList{QStringLiteral("9600"), QStringLiteral("19200")}
                          << QStringLiteral("9600");
  // The Chinese entry, as no Translation is in place while this test runs.
  QTest::newRow("Combo3") << QStringList{QStringLiteral("无校验")} << QStringLiteral("无校验");
  QTest::newRow("Combo4") << QStringList{QStringLiteral("8")} << QStringLiteral("8");
  QTest::newRow("Combo5") << QStringList{QStringLiteral("1")} << QStringLiteral("1");
}

void WindowTest::lists() {
  QFETCH(QStringList, entries);
  QFETCH(QString, text);
  auto* list =
      qobject_cast<QComboBox*>(Members(*window_).value(QString::fromUtf8(QTest::currentDataTag())));
  QVERIFY(list);
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
  QCOMPARE(shown, entries);
  QVERIFY(list->isEditable());
  // With NoInsert, Return in the edit field adds no entry to the list.
  QCOMPARE(list->insertPolicy(), QComboBox::NoInsert);
  // The text stands in the edit field; no entry is chosen before start-up.
  QCOMPARE(list->currentIndex(), -1);
  QCOMPARE(list->currentText(), text);
  QCOMPARE(list->lineEdit()->text(), text);

  // Each entry fits the edit field beside the drop-down button.
  const QLineEdit* edit = list->lineEdit();
  // Measured in the edit field, which is narrower than the list by the drop-down button.
  const int room = edit->contentsRect().width() - 4;  // the field's own margins
  for (const QString& entry : entries) {
    QVERIFY2(edit->fontMetrics().horizontalAdvance(entry) <= room, qPrintable(entry));
  }
  // The field ends before the list does, which leaves the button its place.
  QVERIFY(edit->geometry().right() < list->width());
}

void WindowTest::typingIntoAListChoosesNothing_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<QString>("typed");
  // Texts equal to an entry are the ones the toolkit would turn into a choice.
  QTest::newRow("Combo1 COM3, an entry") << QStringLiteral("Combo1") << QStringLiteral("COM3");
  QTest::newRow("Combo1 com7, an entry in other case")
      << QStringLiteral("Combo1") << QStringLiteral("com7");
  QTest::newRow("Combo1 COM30, no entry") << QStringLiteral("Combo1") << QStringLiteral("COM30");
  // Completion within the line would fill up "C" to an entry. The test expects the field to go on
  // reading "C".
  QTest::newRow("Combo1 COM1, completed from C") << QStringLiteral("Combo1") << QStringLiteral("C");
  QTest::newRow("Combo2 19200, an entry") << QStringLiteral("Combo2") << QStringLiteral("19200");
  QTest::newRow("Combo5 2, no entry") << QStringLiteral("Combo5") << QStringLiteral("2");
}

void WindowTest::typingIntoAListChoosesNothing() {
  QFETCH(QString, list);
  QFETCH(QString, typed);
  FrmMain& w = *window_;
  auto* combo = qobject_cast<QComboBox*>(Members(w).value(list));
  QVERIFY(combo);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Focus is given within the active window, so the window is made active before the list asks for
  // it.
  QApplication::setActiveWindow(&w);
  combo->setFocus();
  // The focus may be reported for the list or for its edit field; either will do, and it may take
  // a turn of the event loop.
  QTRY_VERIFY(combo->hasFocus() || combo->lineEdit()->hasFocus());

  const int entries = combo->count();
  // The spies are made after the focus has settled, so they count what the typing causes and
  // nothing before it.
  QSignalSpy activated(combo, &QComboBox::activated);
  QSignalSpy indexChanged(combo, &QComboBox::currentIndexChanged);
  // With the whole text selected, the first key replaces the start text; otherwise the typed
  // letters would be added to "COM4".
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), typed);
  QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
  // Return went to the edit field, Enter goes to the list itself, so both ways of confirming a
  // text are tried.
  QTest::keyClick(combo, Qt::Key_Enter);
  // Leaving the field is no choice either.
  w.txtTimerSet->setFocus();
  QTRY_VERIFY(w.txtTimerSet->hasFocus());
  QCoreApplication::processEvents();

  QCOMPARE(combo->count(), entries);
  QCOMPARE(activated.count(), 0);
  QCOMPARE(indexChanged.count(), 0);
  QCOMPARE(combo->currentIndex(), -1);
  // The text stays as it was typed, letter case included: "com7" does not become "COM7".
  QCOMPARE(combo->currentText(), typed);
}

void WindowTest::choosingAPortEntryIsAnActivation() {
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QSignalSpy activated(w.Combo1, &QComboBox::activated);
  w.Combo1->showPopup();
  QAbstractItemView* view = w.Combo1->view();
  QTRY_VERIFY(view->isVisible());
  // Rows count from zero, so row 2 is COM3.
  const QModelIndex com3 = view->model()->index(2, 0);
  // Brings the entry into the visible part of the list before its place is asked for, since a
  // click on the viewport reaches just what is in view.
  view->scrollTo(com3);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(com3).center());
  // The choice may be reported after the click has returned, so the test waits for it. One click
  // has to give one activation.
  QTRY_COMPARE(activated.count(), 1);
  QCOMPARE(activated.at(0).at(0).toInt(), 2);
  QCOMPARE(w.Combo1->currentText(), QStringLiteral("COM3"));
  QCOMPARE(w.Combo1->count(), 25);
}

void WindowTest::fonts() {
  FrmMain& w = *window_;
  const QString cjk = FrmMain::ChineseFamily(QFontDatabase::families());
  // Without a Chinese face on the machine there is no family to compare, so these checks are left
  // out and do not fail.
  if (!cjk.isEmpty()) {
    QCOMPARE(w.font().family(), cjk);
    // font() gives the family that was asked for, QFontInfo the one really used; the two must
    // agree for the Chinese characters to come from this face.
    QCOMPARE(QFontInfo(w.Label3->font()).family(), cjk);
  }
  // Every control but the two units and the address label takes the
  // window's face.
  QCOMPARE(w.cmdCom->font().family(), w.font().family());
  QCOMPARE(w.txtValue[0]->font().family(), w.font().family());
  QCOMPARE(w.Label2[13]->font().family(), w.font().family());

  const QString titling = QStringLiteral("Perpetua Titling MT");
  // The two unit labels, "ppm", have a face of their own, named by the program and not taken from
  // the window.
  for (QLabel* unit : {w.lblDanWei[0], w.lblDanWei[3]}) {
    const QFont font = unit->font();
    QCOMPARE(font.family(), titling);
    QCOMPARE(font.pointSizeF(), 10.5);
    QCOMPARE(font.weight(), QFont::Light);
    QVERIFY(!font.italic());
    QVERIFY(!font.underline());
    // Either the face itself or its stand-in is what is drawn.
    const QString drawn = QFontInfo(font).family();
    // The face may be missing on the machine. Then one of the substitutes registered for it has to
    // be in use; any other family means that the substitution did not work.
    QVERIFY2(drawn == titling || QFont::substitutes(titling).contains(drawn, Qt::CaseInsensitive),
             qPrintable(drawn));
  }
}

// Whichever of the font packages the tool's package depends on is
// installed gives the window its face; with none of them the font matcher
// chooses.
void WindowTest::chineseFaceFallsBackOverTheFontPackages_data() {
  QTest::addColumn<QStringList>("installed");
  QTest::addColumn<QString>("face");
  QTest::addColumn<QString>("monospaced");
  const QString noto = QStringLiteral("Noto Sans CJK SC");
  const QString notoMono = QStringLiteral("Noto Sans Mono CJK SC");
  const QString micro = QStringLiteral("WenQuanYi Micro Hei");
  const QString microMono = QStringLiteral("WenQuanYi Micro Hei Mono");
  const QString zen = QStringLiteral("WenQuanYi Zen Hei");
  const QString zenMono = QStringLiteral("WenQuanYi Zen Hei Mono");
  const QString dejaVu = QStringLiteral("DejaVu Sans");
  QTest::newRow("fonts-noto-cjk, before the others")
      << QStringList{dejaVu, zen, zenMono, micro, microMono, noto, notoMono} << noto << notoMono;
  QTest::newRow("fonts-wqy-microhei") << QStringList{dejaVu, micro, microMono} << micro << microMono;
  // The monospaced face stands first in this list: the answer depends on the order of preference
  // and not on the order in which the families are installed.
  QTest::newRow("fonts-wqy-zenhei") << QStringList{zenMono, dejaVu, zen} << zen << zenMono;
  // Neither monospaced face is in the list, so the second answer is empty although the first is
  // found. The two are looked up apart from each other.
  QTest::newRow("both WenQuanYi faces: Micro Hei") << QStringList{zen, micro} << micro << QString();
  QTest::newRow("none of them") << QStringList{dejaVu} << QString() << QString();
}

void WindowTest::chineseFaceFallsBackOverTheFontPackages() {
  QFETCH(QStringList, installed);
  QFETCH(QString, face);
  QFETCH(QString, monospaced);
  // The list of families is passed in, so the choice can be tested without any of these fonts on
  // the machine.
  QCOMPARE(FrmMain::ChineseFamily(installed), face);
  QCOMPARE(FrmMain::ChineseMonoFamily(installed), monospaced);
}

void WindowTest::addressLabelLeavesRoomForTheOldAddress() {
  // The old-address box covers the label's blanks and nothing of its
  // characters: "将地址" ends left of the box, "改为" starts right of it.
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QLabel* label = w.Label2[7];
  QImage picture(label->size(), QImage::Format_ARGB32);
  picture.fill(Qt::white);
  label->render(&picture);
  // Holds the columns with at least one dark pixel, from left to right, so first() and last() are
  // the outer ends of the text.
  QList<int> inked;
  for (int x = 0; x < picture.width(); ++x) {
    for (int y = 0; y < picture.height(); ++y) {
      if (qGray(picture.pixel(x, y)) < 128) {
        // Adding the label's x gives the frame's coordinates, in which the boxes' places are given
        // as well.
        inked << x + label->x();
        // One dark pixel is enough; going on would enter the same column more than once.
        break;
      }
    }
  }
  // Without any ink the checks below would read first() and last() of an empty list.
  QVERIFY(!inked.isEmpty());
  const QRect box = w.txtSetID[0]->geometry();
  int inkUnderBox = 0;
  int inkRightOfBox = 0;
  for (int x : inked) {
    // The box takes the columns 56 to 84, both ends included: x 840 / 15 and a width of 435 / 15 =
    // 29.
    if (x >= box.left() && x <= box.right()) ++inkUnderBox;
    if (x > box.right()) ++inkRightOfBox;
  }
  QCOMPARE(inkUnderBox, 0);
  QVERIFY(inkRightOfBox > 0);
  QVERIFY(inked.first() < box.left());
  // The text also has to end before the second address box, which starts at 1920 / 15 = 128.
  QVERIFY(inked.last() < w.txtSetID[1]->x());
}

// Samples single pixels of each lamp: centre, rim, highlight and ground. A picture that was
// scaled, shifted or decoded with its colour channels exchanged would miss some of them.
void WindowTest::pictures_data() {
  QTest::addColumn<QString>("picture");
  QTest::addColumn<QPoint>("pixel");
  QTest::addColumn<QRgb>("colour");  // ARGB
  const QString green = QStringLiteral("green");
  const QString yellow = QStringLiteral("yellow");
  const QString red = QStringLiteral("red");
  QTest::newRow("green centre") << green << QPoint(8, 8) << QRgb(0xFF28FA02);
  QTest::newRow("green rim top") << green << QPoint(7, 1) << QRgb(0xFF56A202);
  QTest::newRow("green rim left") << green << QPoint(1, 7) << QRgb(0xFF56A202);
  QTest::newRow("green rim corner") << green << QPoint(2, 4) << QRgb(0xFF77CE1B);
  QTest::newRow("green highlight") << green << QPoint(4, 4) << QRgb(0xFFFFFFFF);
  QTest::newRow("green highlight far") << green << QPoint(5, 5) << QRgb(0xFFFFFFFF);
  QTest::newRow("green beside highlight") << green << QPoint(6, 6) << QRgb(0xFF28FA02);
  QTest::newRow("green background") << green << QPoint(0, 0) << kDialogGrey;
  QTest::newRow("green background edge") << green << QPoint(15, 7) << kDialogGrey;
  QTest::newRow("yellow centre") << yellow << QPoint(8, 8) << QRgb(0xFFFAEE02);
  QTest::newRow("yellow rim bottom") << yellow << QPoint(8, 14) << QRgb(0xFF1F1E00);
  QTest::newRow("yellow rim corner") << yellow << QPoint(13, 11) << QRgb(0xFFDAD4AA);
  QTest::newRow("yellow highlight") << yellow << QPoint(5, 4) << QRgb(0xFFFEFDDF);
  QTest::newRow("yellow background") << yellow << QPoint(15, 15) << kDialogGrey;
  QTest::newRow("red centre") << red << QPoint(8, 8) << QRgb(0xFFFF0000);
  QTest::newRow("red rim") << red << QPoint(14, 8) << QRgb(0xFF000000);
  QTest::newRow("red rim corner") << red << QPoint(2, 4) << QRgb(0xFF000000);
  QTest::newRow("red highlight") << red << QPoint(4, 5) << QRgb(0xFFFFFFFF);
  // The red picture is see-through outside its disc where the other two are grey. The lamps'
  // stacking depends on it, since the lamp behind shows there.
  QTest::newRow("red outside is transparent") << red << QPoint(0, 0) << QRgb(0x00000000);
  QTest::newRow("red outside edge is transparent") << red << QPoint(7, 0) << QRgb(0x00000000);
}

void WindowTest::pictures() {
  QFETCH(QString, picture);
  QFETCH(QPoint, pixel);
  QFETCH(QRgb, colour);
  const QImage image = picture == QLatin1String("green")    ? FrmMain::ConnectedPicture()
                       : picture == QLatin1String("yellow") ? FrmMain::YellowPicture()
                                                            : FrmMain::NotConnectedPicture();
  // Comes before the pixel is read: in a smaller picture the sample points could lie outside.
  QCOMPARE(image.size(), QSize(16, 16));
  const QRgb found = image.pixel(pixel);
  // For a fully transparent pixel the alpha alone counts; its colour cannot be seen and may be
  // anything.
  if (qAlpha(colour) == 0) {
    QCOMPARE(qAlpha(found), 0);
  } else {
    // Compared as hexadecimal text, so that a failure prints the two colours in readable form.
    QCOMPARE(QString::number(found, 16), QString::number(colour, 16));
  }
}

// The form stacked three images with scaled contents in one place, the red
// one a pixel narrower and see-through outside its disc, and raised the one
// to show. Built here as the form had them and raised in turn, they are the
// picture the indicator must show at each step: the lamp in front, and what
// it leaves of the ones behind.
void WindowTest::lampsStackAsTheFormsImages() {
  using Lamp = FrmMain::Lamp;
  FrmMain& w = *window_;
  // Rebuilds the stack from plain labels as the reference. It has the size of the indicator and
  // the background of the panel, for the transparent parts let the ground show through.
  QWidget panel;
  panel.resize(w.imgLamps->size());
  QPalette grey = panel.palette();
  grey.setColor(QPalette::Window, w.Picture2->palette().color(QPalette::Window));
  panel.setPalette(grey);
  panel.setAutoFillBackground(true);
  // Each label is a child of the panel and is deleted with it. A child made later lies above the
  // earlier ones, so the order of the calls below is the order of the stack.
  const auto image = [&panel](const QImage& picture, int widthTwips) {
    auto* label = new QLabel(&panel);
    label->setGeometry(Twips(0, 0, widthTwips, 240));
    label->setPixmap(QPixmap::fromImage(picture));
    // The contents are scaled to the label: the red picture, 16 pixels wide, is pressed into 225 /
    // 15 = 15.
    label->setScaledContents(true);
    return label;
  };
  // Lowest first, as the form made them.
  QLabel* red = image(FrmMain::NotConnectedPicture(), 225);
  QLabel* yellow = image(FrmMain::YellowPicture(), 240);
  QLabel* green = image(FrmMain::ConnectedPicture(), 240);
  const QHash<Lamp, QLabel*> formImage{{Lamp::Connected, green}, {Lamp::Yellow, yellow}, {Lamp::NotConnected, red}};

  // Drawn over magenta, which shows wherever a drawing leaves a pixel out.
  const auto drawn = [](QWidget* widget) {
    // Both drawings go through the same steps, so that a difference can come from the lamps alone.
    QImage picture(widget->size(), QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    widget->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
  };
  // The green lamp was made last and lies in front, which matches the state of a new window.
  QCOMPARE(w.indicator(), Lamp::Connected);
  QCOMPARE(drawn(w.imgLamps), drawn(&panel));
  // What shows beside the red disc depends on the lamp that was in front before it. Red therefore
  // follows green as well as yellow, and the last pair asks twice for the lamp that is already in
  // front.
  const Lamp sequence[] = {Lamp::Yellow,       Lamp::NotConnected, Lamp::Connected, Lamp::NotConnected,
                           Lamp::Yellow,       Lamp::NotConnected, Lamp::Yellow,    Lamp::Yellow};
  for (const Lamp lamp : sequence) {
    w.showIndicator(lamp);
    // raise() moves the label to the top and keeps the order of the other two, as the indicator
    // has to.
    formImage.value(lamp)->raise();
    QCOMPARE(w.indicator(), lamp);
    QCOMPARE(drawn(w.imgLamps), drawn(&panel));
  }
}

void WindowTest::focusChain() {
  // Walk the window's chain and keep the controls Tab stops at.
  FrmMain& w = *window_;
  QStringList walked;
  QWidget* widget = w.txtFunID;
  // The chain is a ring that begins and ends at the same box, so the loop has to take its first
  // step before it compares.
  do {
    // Takes widgets that Tab can reach, and leaves out those that hand their focus on to another
    // widget. A list's edit field is left out by its parent, or each list would be entered twice.
    if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() &&
        !qobject_cast<QComboBox*>(widget->parentWidget())) {
      walked << widget->objectName();
    }
    // The loop also stops when more names have been collected than expected. A chain that never
    // came back to its start would otherwise keep the test running for ever.
    widget = widget->nextInFocusChain();
  } while (widget != w.txtFunID && walked.size() <= kFocusOrder.size());
  QCOMPARE(walked, kFocusOrder);
}

void WindowTest::tabWalksTheFocusOrder() {
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // Waits for the first focus and checks it as well: a newly opened window starts in txtFunID.
  QTRY_COMPARE(OwnerName(QApplication::focusWidget()), QStringLiteral("txtFunID"));

  QStringList visited{OwnerName(QApplication::focusWidget())};
  // One Tab for each of the 34 stops gives 35 names with the starting one, so the last step has to
  // lead back to the start.
  for (int step = 1; step <= kFocusOrder.size(); ++step) {
    // The key goes to whatever has the focus at this step. For the hex boxes in the order this
    // shows that Tab leaves them and is not typed into them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    visited << OwnerName(QApplication::focusWidget());
  }
  // Round the window and back to the first box.
  QCOMPARE(visited, kFocusOrder + QStringList{QStringLiteral("txtFunID")});
}

void WindowTest::dropDownShowsEveryEntryWhole_data() {
  QTest::addColumn<QString>("list");
  for (const char* list : {"Combo1", "Combo2", "Combo3", "Combo4", "Combo5"}) {
    QTest::newRow(list) << QString::fromLatin1(list);
  }
}

// Each entry of the open drop-down has the width its text needs (the
// delegate's own measure, margins included) beside the scroll bar, so that
// COM12 and COM22 no longer both show as "C…2".
void WindowTest::dropDownShowsEveryEntryWhole() {
  QFETCH(QString, list);
  FrmMain& w = *window_;
  auto* combo = qobject_cast<QComboBox*>(Members(w).value(list));
  QVERIFY(combo);
  // Kept for the last line: opening a wider drop-down must not widen the list itself.
  const QRect place = combo->geometry();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QTRY_VERIFY(view->isVisible());

  const QRect viewport = view->viewport()->rect();
  for (int row = 0; row < combo->count(); ++row) {
    const QModelIndex index = view->model()->index(row, 0);
    const QString text = index.data().toString();
    const QRect item = view->visualRect(index);
    // The width that is really seen: the part common to the entry and the viewport. The 1 is
    // needed because right() is the last pixel itself: from 0 to 56 is 57 pixels.
    const int shown = std::min(item.right(), viewport.right()) - std::max(item.left(), viewport.left()) + 1;
    // Takes the larger of the delegate's measure and the bare text, so that neither a short hint
    // nor missing margins can make a cut entry pass.
    const int needed = std::max(view->sizeHintForIndex(index).width(),
                                view->fontMetrics().horizontalAdvance(text));
    QVERIFY2(shown >= needed, qPrintable(QStringLiteral("%1: %2 of %3 pixels shown")
                                             .arg(text).arg(shown).arg(needed)));
  }
  // The drop-down is made when it first opens; it is the one an editable
  // list of the same style makes the toolkit's way, scroll bar and all.
  QComboBox madeAtOnce;
  madeAtOnce.setStyle(combo->style());
  madeAtOnce.setEditable(true);
  // className() gives plain character strings, which QCOMPARE compares by content and not by
  // address.
  QCOMPARE(view->itemDelegate()->metaObject()->className(),
           madeAtOnce.view()->itemDelegate()->metaObject()->className());
  QCOMPARE(view->verticalScrollBarPolicy(), madeAtOnce.view()->verticalScrollBarPolicy());
  // The bar shows just where there is something to scroll: not in the lists with one or two
  // entries, and in the port list as long as its 25 entries exceed the limit.
  QCOMPARE(view->verticalScrollBar()->isVisible(), combo->count() > combo->maxVisibleItems());
  combo->hidePopup();
  QTRY_VERIFY(!view->isVisible());
  QCOMPARE(combo->geometry(), place);
}

void WindowTest::wheelChoosesOnlyInAFocusedList_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<bool>("focused");
  QTest::addColumn<int>("notch");  // +120 up, -120 down
  QTest::addColumn<int>("index");  // afterwards; the list starts on entry 1
  QTest::newRow("Combo1 unfocused, down") << QStringLiteral("Combo1") << false << -120 << 1;
  QTest::newRow("Combo1 unfocused, up") << QStringLiteral("Combo1") << false << 120 << 1;
  // Combo2 has two entries, so from entry 1 just a turn up could change anything; a turn down
  // would prove nothing.
  QTest::newRow("Combo2 unfocused, up") << QStringLiteral("Combo2") << false << 120 << 1;
  // The same turn over the list that has the focus is the operator's choice.
  QTest::newRow("Combo1 focused, down") << QStringLiteral("Combo1") << true << -120 << 2;
  QTest::newRow("Combo1 focused, up") << QStringLiteral("Combo1") << true << 120 << 0;
}

// The port list's handler runs on the list's choice signal, and a wheel turn
// over a list emits it: one notch over an unfocused port list would switch
// the line to another port.
void WindowTest::wheelChoosesOnlyInAFocusedList() {
  QFETCH(QString, list);
  QFETCH(bool, focused);
  QFETCH(int, notch);
  QFETCH(int, index);
  FrmMain& w = *window_;
  auto* combo = qobject_cast<QComboBox*>(Members(w).value(list));
  QVERIFY(combo);
  w.show();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  // Entry 1 has a neighbour above it and, in the port list, one below. Setting the index from the
  // program does not emit activated(), which the spy below counts.
  combo->setCurrentIndex(1);
  if (focused) {
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus() || combo->lineEdit()->hasFocus());
  } else {
    // Waits until the start focus has arrived in another box, so that the list really is without
    // it when the wheel turns.
    QTRY_COMPARE(OwnerName(QApplication::focusWidget()), QStringLiteral("txtFunID"));
  }

  QSignalSpy activated(combo, &QComboBox::activated);
  const QPointF centre = QRectF(combo->rect()).center();
  // Built by hand and sent straight to the list. The notch is in the angle delta, the vertical
  // part: 120 turns up to the previous entry, -120 down to the next.
  QWheelEvent wheel(centre, combo->mapToGlobal(centre), QPoint(), QPoint(0, notch), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(combo, &wheel);

  QCOMPARE(combo->currentIndex(), index);
  // A signal is expected exactly when the entry changes. An activation without a change would
  // already run the port list's handler.
  QCOMPARE(activated.count(), index == 1 ? 0 : 1);
  if (!focused) QCOMPARE(OwnerName(QApplication::focusWidget()), QStringLiteral("txtFunID"));
  // A real turn gives the focus first to a list that takes it by the wheel,
  // and would then be let through.
  QVERIFY((combo->focusPolicy() & Qt::WheelFocus) != Qt::WheelFocus);
}

void WindowTest::hexBoxesShowTheLongestTextWhole_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("text");
  // Builds a text of equal bytes: 21 bytes with a blank before each make 63 characters, 8 bytes
  // with a blank after each make 24 with a blank at the end.
  const auto repeated = [](const char* byte, int count, bool blankBefore) {
    QString text;
    for (int i = 0; i < count; ++i) {
      text += blankBefore ? QLatin1Char(' ') + QLatin1String(byte) : QLatin1String(byte) + QLatin1Char(' ');
    }
    return text;
  };
  // Received bytes: one blank before each; a read of eight registers is
  // answered with 21 bytes, the checksum last.
  QTest::newRow("txtState: reply to a read of eight registers")
      << QStringLiteral("txtState")
      << QStringLiteral(" 01 03 10 01 F4 0F A0 27 10 00 64 00 02 0F FF 01 90 07 D0 5C 3B");
  // In a face that is not monospaced the digits and letters may differ in width, so the longest
  // text is tried with several of them.
  for (const char* byte : {"00", "88", "DD", "FF"}) {
    QTest::addRow("txtState: 21 bytes of %s", byte) << QStringLiteral("txtState") << repeated(byte, 21, true);
  }
  // Sent frames: eight bytes, a blank after each.
  QTest::newRow("txtCommand: a parameter write") << QStringLiteral("txtCommand")
                                                 << QStringLiteral("FA 06 00 03 0B B8 ED 2B ");
  for (const char* byte : {"00", "88", "DD"}) {
    QTest::addRow("txtCommand: 8 bytes of %s", byte) << QStringLiteral("txtCommand") << repeated(byte, 8, false);
  }
}

// The last byte, the checksum's, lies inside the box as it stands, without
// scrolling (neither box has scroll bars).
void WindowTest::hexBoxesShowTheLongestTextWhole() {
  QFETCH(QString, box);
  QFETCH(QString, text);
  FrmMain& w = *window_;
  auto* edit = qobject_cast<kv6240::HexTextBox*>(Members(w).value(box));
  QVERIFY(edit);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Shown over a longer text with the caret at its end.
  edit->setPlainText(text + text);
  // Puts the caret as far from the start as it can be, so that the view would be scrolled down if
  // showText did not take it back.
  edit->setCursorPosition(static_cast<int>(2 * text.size()));
  edit->showText(text);

  // A sent frame ends with a blank, which may fall outside without harm. The loop goes back to the
  // last real character; each text here has one.
  int last = static_cast<int>(text.size()) - 1;
  while (text.at(last) == QLatin1Char(' ')) --last;
  const QRect before = edit->cursorRect(last);
  const QRect after = edit->cursorRect(last + 1);
  // Equal tops mean that the caret stays in the same line across the character; otherwise the
  // rectangle built below would span two lines.
  QCOMPARE(after.top(), before.top());  // one line
  // The character's place is taken from the caret before it and after it, since the box gives
  // caret places and no glyph rectangles.
  const QRect glyph(before.topLeft(), QPoint(after.left(), before.bottom()));
  const QRect area = edit->contentsRect();
  QVERIFY2(area.contains(glyph),
           qPrintable(QStringLiteral("last character at (%1,%2 %3x%4), box (%5x%6)")
                          .arg(glyph.x()).arg(glyph.y()).arg(glyph.width()).arg(glyph.height())
                          .arg(area.width()).arg(area.height())));
  // The start has to be inside too: a box scrolled down to its end would show the checksum and
  // hide the first byte.
  QVERIFY(area.contains(edit->cursorRect(0)));
  // The caret stood at the end of the longer text, so showText has to have put it at the start.
  QCOMPARE(edit->cursorPosition(), 0);
}

// The hex boxes' face is fitted after the window's first paint, with no text
// shown yet: as it is when the first text comes.
void WindowTest::hexBoxesAreFittedOnceTheWindowIsShown() {
  FrmMain fitted;
  // This window is never shown. Its boxes get their face with the first text, and the result is
  // the measure for the window below.
  fitted.txtCommand->showText(QStringLiteral("01 "));
  fitted.txtState->showText(QStringLiteral(" 01"));
  FrmMain shown;
  shown.show();
  QVERIFY(QTest::qWaitForWindowExposed(&shown));
  // The fitting comes some time after the first paint, so the test waits for the fonts to become
  // equal.
  QTRY_COMPARE(shown.txtState->font(), fitted.txtState->font());
  QTRY_COMPARE(shown.txtCommand->font(), fitted.txtCommand->font());
  // The box is still empty, so the fitting leaves no sample text behind in it.
  QCOMPARE(shown.txtState->toPlainText(), QString());
  QVERIFY(shown.txtState->font() != FrmMain().txtState->font());  // a fitting there was to wait for
}

void WindowTest::hexBoxShowsATextAsSetPlainTextWould_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<bool>("typedBefore");  // the operator typed into the box
  QTest::addColumn<QString>("after");
  const QString reply = QStringLiteral(" 01 03 10 01 F4 0F A0 27 10 00 64 00 02 0F FF 01 90 07 D0 5C 3B");
  // Differs from the reply above in one data byte and, as a consequence, in the two checksum bytes
  // at the end: the usual difference between two polls.
  const QString other = QStringLiteral(" 01 03 10 01 F5 0F A0 27 10 00 64 00 02 0F FF 01 90 07 D0 0D FB");
  QTest::newRow("empty box, a reply") << QString() << false << reply;
  QTest::newRow("a reply, emptied at the next request") << reply << false << QString();
  QTest::newRow("a reply, another") << reply << false << other;
  // The one row whose text does not change, and so the one that takes the other branch of the
  // test.
  QTest::newRow("the same reply again") << reply << false << reply;
  QTest::newRow("typing, then a reply") << reply << true << other;
  // A line break in the old text has to go with it.
  QTest::newRow("two lines, one") << QStringLiteral("01 03\n02") << false << reply;
}

// A new text stands alone with the caret at the start, no selection and
// nothing to undo; the text shown already is left alone with the operator's
// selection in it.
void WindowTest::hexBoxShowsATextAsSetPlainTextWould() {
  QFETCH(QString, before);
  QFETCH(bool, typedBefore);
  QFETCH(QString, after);
  kv6240::HexTextBox* box = window_->txtState;
  box->fitFace();  // as the window does just after its first paint
  // Sets the starting text by the ordinary way, so that showText is the one step under test.
  box->setPlainText(before);
  if (typedBefore) {
    // Typing goes to the end, as an operator's would, and makes the content differ from the text
    // that was last set.
    box->setCursorPosition(static_cast<int>(before.size()));
    box->insert(QStringLiteral(" 7"));
  }
  // A selection of the whole text makes visible whether showText dropped it or left it alone.
  box->selectAll();
  // Read after the typing: what counts as the same text is what stands in the box now and not what
  // was set before.
  const QString shown = box->toPlainText();
  QSignalSpy changed(box, &kv6240::HexTextBox::textChanged);
  box->showText(after);

  QCOMPARE(box->toPlainText(), after);
  // The same text again must be no change at all: no signal and the selection kept. An operator
  // can then copy bytes while equal replies keep coming in.
  if (after == shown) {
    QCOMPARE(changed.count(), 0);
    QCOMPARE(box->selectedText(), shown);
    return;
  }
  // One signal for the whole exchange; emptying the box first and then filling it would give two.
  QCOMPARE(changed.count(), 1);
  QCOMPARE(box->cursorPosition(), 0);
  QVERIFY(!box->hasSelectedText());
}

void WindowTest::hexBoxTakesTheOperatorsEditing_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("after");
  QTest::addColumn<QString>("selected");
  QTest::addColumn<QString>("clipboard");  // "AA" before each case
  const QString bytes = QStringLiteral(" 01 03 02");
  // Steps are separated by commas. The first word names the action, the rest are character
  // positions or text; a step that is none of the known actions is taken as a key combination.
  const auto steps = [](const char* all) { return QString::fromLatin1(all).split(QLatin1Char(',')); };
  // Positions lie between characters. In " 01 03 02" position 3 is just after "01", so a 7 typed
  // there gives " 017 03 02".
  QTest::newRow("a click puts the caret, typing goes in there")
      << bytes << steps("click 3,type 7") << QStringLiteral(" 017 03 02") << QString() << QStringLiteral("AA");
  // From position 1 to position 5 lie the four characters "01 0"; the one after the end position
  // is not part of it.
  QTest::newRow("Shift and a click select from the caret, Ctrl+C copies")
      << bytes << steps("click 1,shift-click 5,Ctrl+C") << bytes << QStringLiteral("01 0") << QStringLiteral("01 0");
  QTest::newRow("a drag selects") << bytes << steps("drag 4 9") << bytes << QStringLiteral("03 02")
                                  << QStringLiteral("AA");
  QTest::newRow("a double-click selects the byte")
      << bytes << steps("double-click 5") << bytes << QStringLiteral("03") << QStringLiteral("AA");
  QTest::newRow("Shift+End selects to the end of the line")
      << bytes << steps("click 4,Shift+End") << bytes << QStringLiteral("03 02") << QStringLiteral("AA");
  QTest::newRow("Ctrl+A, and the context menu's Copy")
      << bytes << steps("Ctrl+A,menu edit-copy") << bytes << bytes << bytes;
  // The blanks on both sides of the byte stay, which is why two of them stand together in the
  // expected text.
  QTest::newRow("Ctrl+X cuts") << bytes << steps("double-click 5,Ctrl+X") << QStringLiteral(" 01  02") << QString()
                               << QStringLiteral("03");
  // The clipboard still holds the "AA" put there before the steps, and the double-clicked "03"
  // gives way to it.
  QTest::newRow("Ctrl+V pastes over the selection")
      << bytes << steps("double-click 5,Ctrl+V") << QStringLiteral(" 01 AA 02") << QString() << QStringLiteral("AA");
  QTest::newRow("the context menu's Cut") << bytes << steps("double-click 2,menu edit-cut")
                                          << QStringLiteral("  03 02") << QString() << QStringLiteral("01");
  // Backspace at position 3 takes the "1" and moves the caret to 2; Delete there takes the blank
  // that follows. " 01 03 02" thus becomes " 003 02".
  QTest::newRow("Backspace, then Delete") << bytes << steps("click 3,Backspace,Delete") << QStringLiteral(" 003 02")
                                          << QString() << QStringLiteral("AA");
  // The two Shift+Left steps select "02" from 9 back to 7. Left then goes to the start of the
  // selection, 7, and not one further to 6, so the F comes just before "02".
  QTest::newRow("Left drops a selection at its start")
      << bytes << steps("click 9,Shift+Left,Shift+Left,Left,type F") << QStringLiteral(" 01 03 F02") << QString()
      << QStringLiteral("AA");
  // Return adds a line and the 7 stands in it. Up leads from after the 7 to after the first
  // character above, so Shift+Home selects the single blank there.
  QTest::newRow("Enter starts a line, Up goes back onto the first")
      << bytes << steps("Ctrl+End,Return,type 7,Up,Shift+Home") << bytes + QStringLiteral("\n7")
      << QStringLiteral(" ") << QStringLiteral("AA");
  QTest::newRow("a selection made through the accessible text")
      << bytes << steps("accessible-select 4 6,Ctrl+C") << bytes << QStringLiteral("03") << QStringLiteral("03");
  // The box breaks the reply into lines; a click on the second line and the
  // keys work there.
  const QString reply = QStringLiteral(" 01 03 10 01 F4 0F A0 27 10 00 64 00 02 0F FF 01 90 07 D0 5C 3B");
  // Where the line breaks depends on the font, so the expected text cannot be written down here.
  // The word "lastline" is a mark that the test replaces by what it finds, after checking it.
  QTest::newRow("a wrapped reply: Ctrl+End, Shift+Home selects its last line")
      << reply << steps("Ctrl+End,Shift+Home,Ctrl+C") << reply << QStringLiteral("lastline") << QStringLiteral("lastline");
}

// What the operator does in a plain text box, done in a hex box: the text,
// the selection and the clipboard after it, and the accessible text and
// selection matching them.
void WindowTest::hexBoxTakesTheOperatorsEditing() {
  QFETCH(QString, text);
  QFETCH(QStringList, steps);
  QFETCH(QString, after);
  QFETCH(QString, selected);
  QFETCH(QString, clipboard);
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowActive(&w));
  kv6240::HexTextBox* box = w.txtState;
  box->showText(text);
  box->setFocus(Qt::OtherFocusReason);
  QTRY_VERIFY(box->hasFocus());
  QApplication::clipboard()->setText(QStringLiteral("AA"));
  // Turns a character position into a point: the caret's x at that position, half-way down its
  // line. A click there lands on the boundary in front of the character.
  const auto at = [box](const QString& position) {
    const QRect caret = box->cursorRect(position.toInt());
    return QPoint(caret.left(), caret.center().y());
  };
  for (const QString& step : steps) {
    const QStringList words = step.split(QLatin1Char(' '));
    const QString& kind = words.first();
    if (kind == QLatin1String("click")) {
      QTest::mouseClick(box, Qt::LeftButton, {}, at(words[1]));
    } else if (kind == QLatin1String("shift-click")) {
      QTest::mouseClick(box, Qt::LeftButton, Qt::ShiftModifier, at(words[1]));
    } else if (kind == QLatin1String("drag")) {
      QTest::mousePress(box, Qt::LeftButton, {}, at(words[1]));
      // The move states the left button as held down, which is what makes it a drag and not mere
      // hovering.
      QMouseEvent move(QEvent::MouseMove, at(words[2]), box->mapToGlobal(at(words[2])), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(box, &move);
      QTest::mouseRelease(box, Qt::LeftButton, {}, at(words[2]));
    } else if (kind == QLatin1String("double-click")) {
      QTest::mouseDClick(box, Qt::LeftButton, {}, at(words[1]));
    } else if (kind == QLatin1String("type")) {
      QTest::keyClicks(box, words[1]);
    } else if (kind == QLatin1String("menu")) {
      QContextMenuEvent request(QContextMenuEvent::Mouse, at(QStringLiteral("1")), box->mapToGlobal(at(QStringLiteral("1"))));
      QApplication::sendEvent(box, &request);
      // The menu is looked up among the box's children. It may need a moment to appear, so its
      // visibility is waited for.
      QMenu* menu = box->findChild<QMenu*>();
      QVERIFY(menu);
      QTRY_VERIFY(menu->isVisible());
      // Found by the action's object name, such as "edit-copy", and not by its caption, which
      // changes with the language.
      auto* action = menu->findChild<QAction*>(words[1]);
      QVERIFY2(action, qPrintable(words[1]));
      // trigger() does nothing on a disabled action; without this check the failure would appear
      // later, as a wrong clipboard.
      QVERIFY(action->isEnabled());
      action->trigger();
      menu->close();
    } else if (kind == QLatin1String("accessible-select")) {
      QAccessibleTextInterface* accessible = QAccessible::queryAccessibleInterface(box)->textInterface();
      QVERIFY(accessible);
      // Start and end offsets as an assistive program would give them, for selection number 0.
      accessible->setSelection(0, words[1].toInt(), words[2].toInt());
    } else {
      // Reads names such as "Ctrl+C" or "Shift+End". A misspelt action in a row also ends up here.
      QTest::keySequence(box, QKeySequence(step));
    }
  }

  if (selected == QLatin1String("lastline")) {
    // The part after the last break: at most a line's width, the text's end.
    selected = box->selectedText();
    // The selection has to be a true part of the text and to reach its end; the whole text would
    // mean that the box did not break it into lines.
    QVERIFY(!selected.isEmpty() && selected.size() < after.size() && after.endsWith(selected));
    // Begins at the same x as the first character of the box, so at the start of a line; the next
    // check makes sure that it is a lower line.
    QCOMPARE(box->cursorRect(box->selectionStart()).left(), box->cursorRect(0).left());
    QVERIFY(box->cursorRect(box->selectionStart()).top() > box->cursorRect(0).top());
    // The clipboard expects the same found text. It is filled in after the checks above, so that
    // they have confirmed it.
    if (clipboard == QLatin1String("lastline")) clipboard = selected;
  }
  QCOMPARE(box->toPlainText(), after);
  QCOMPARE(box->selectedText(), selected);
  QCOMPARE(QApplication::clipboard()->text(), clipboard);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
  QVERIFY(accessible);
  QCOMPARE(accessible->role(), QAccessible::EditableText);
  QCOMPARE(accessible->text(QAccessible::Value), after);
  QAccessibleTextInterface* textInterface = accessible->textInterface();
  QVERIFY(textInterface);
  // With nothing selected, the accessible side has to report no selection, not one of zero length.
  QCOMPARE(textInterface->selectionCount(), selected.isEmpty() ? 0 : 1);
  if (!selected.isEmpty()) {
    int start = 0;
    int end = 0;
    textInterface->selection(0, &start, &end);
    // The end offset is the position after the last character, so end - start is the length: 4 and
    // 6 give the two characters "03".
    QCOMPARE(after.mid(start, end - start), selected);
  }
  QCOMPARE(textInterface->cursorPosition(), box->cursorPosition());
}

void WindowTest::hexBoxDrawsAsThePainterWould_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("text");
  QTest::newRow("txtState: a reply of 21 bytes, three lines")
      << QStringLiteral("txtState") << QStringLiteral(" 01 03 10 01 F4 0F A0 27 10 00 64 00 02 0F FF 01 90 07 D0 5C 3B");
  QTest::newRow("txtState: every hex digit") << QStringLiteral("txtState")
                                             << QStringLiteral(" 01 23 45 67 89 AB CD EF 0A 1B 2C 3D 4E 5F");
  QTest::newRow("txtCommand: a write") << QStringLiteral("txtCommand") << QStringLiteral("FA 06 00 03 0B B8 ED 2B ");
  QTest::newRow("txtCommand: typed letters and signs") << QStringLiteral("txtCommand") << QStringLiteral("ab,;~ Wg|_(Q)");
}

// The box stamps each character's pixels; the picture is the one the
// painter makes drawing each line of the text on the empty box.
void WindowTest::hexBoxDrawsAsThePainterWould() {
  QFETCH(QString, box);
  QFETCH(QString, text);
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  auto* edit = qobject_cast<kv6240::HexTextBox*>(Members(w).value(box));
  QVERIFY(edit);
  // Fitted before the empty picture is taken. Otherwise the first text could change the face, and
  // the two pictures would belong to different fonts.
  edit->fitFace();
  edit->showText(QString());
  // The empty box with its frame and ground is the canvas for the painter, so the comparison can
  // fail through the text alone. Both pictures are brought to the same format.
  QImage expected = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
  edit->showText(text);
  const QImage drawn = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
  {
    // The inner block ends the painter before the image is compared.
    QPainter painter(&expected);
    const QRect inside = edit->contentsRect();
    // The box draws nothing outside its contents, so the reference is cut off in the same way.
    painter.setClipRect(inside);
    painter.setFont(edit->font());
    painter.setPen(edit->palette().color(QPalette::Text));
    const QFontMetricsF metrics(edit->font());
    int lineStart = 0;
    int line = 0;
    for (int position = 1; position <= text.size(); ++position) {
      // Goes on while the position still lies in the line that was begun. A line ends where the
      // caret's top changes or, for the last one, at the end of the text, so each character is
      // drawn once.
      if (position < text.size() && edit->cursorRect(position).top() == edit->cursorRect(lineStart).top()) continue;
      // drawText takes the baseline and not the top, so the ascent is added. The third line, with
      // line at 2, stands two line spacings below the first.
      const QPointF baseline(inside.left() + kv6240::HexTextBox::kMargin,
                             inside.top() + kv6240::HexTextBox::kMargin + line * metrics.lineSpacing() + metrics.ascent());
      painter.drawText(baseline, text.mid(lineStart, position - lineStart));
      lineStart = position;
      ++line;
    }
    // The reply has to take more than one line, or the drawing of broken text would not be tested
    // at all.
    if (box == QLatin1String("txtState")) QVERIFY(line > 1);
  }
  QCOMPARE(drawn, expected);
}

void WindowTest::textsDrawAsWithShaping_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("text");
  QTest::newRow("txtState: a reply") << QStringLiteral("txtState")
                                     << QStringLiteral(" 01 03 10 01 F4 0F A0 27 10 00 64 00 02 0F FF 01 90 07 D0 5C 3B");
  QTest::newRow("txtCommand: a write") << QStringLiteral("txtCommand") << QStringLiteral("FA 06 00 03 0B B8 ED 2B ");
  QTest::newRow("txtValue(2): a scale factor") << Indexed("txtValue", 2) << QStringLiteral("1.0000");
  QTest::newRow("txtValue(4): a negative offset") << Indexed("txtValue", 4) << QStringLiteral("-1000");
  QTest::newRow("txtValue(0): every digit") << Indexed("txtValue", 0) << QStringLiteral("0123456789.-");
  QTest::newRow("lblErrCounter") << QStringLiteral("lblErrCounter") << QStringLiteral("2147483647");
  QTest::newRow("lblCounter") << QStringLiteral("lblCounter") << QStringLiteral("65535 10987");
}

// The controls that show the line's numbers draw them without the shaping
// engine; in their faces the drawing must be the one it would make.
void WindowTest::textsDrawAsWithShaping() {
  QFETCH(QString, control);
  QFETCH(QString, text);
  QWidget* widget = Members(*window_).value(control);
  QVERIFY(widget);
  const QFont fast = widget->font();
  // Without this flag the two fonts below would be alike and the comparison would show nothing.
  QCOMPARE(fast.styleStrategy() & QFont::PreferNoShaping, QFont::PreferNoShaping);
  QFont shaped = fast;
  shaped.setStyleStrategy(QFont::PreferDefault);
  const auto drawn = [&text](const QFont& face) {
    // The picture is as wide as the text in that face plus 4 pixels on each side, for characters
    // that reach beyond their advance. If the face measured otherwise without shaping, the
    // pictures would already differ in size.
    QImage picture(QFontMetrics(face).horizontalAdvance(text) + 8, 40, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(face);
    painter.drawText(4, 30, text);
    return picture;
  };
  // Kerning or ligatures in the face would move or change characters in the second picture; equal
  // pictures show that nothing is lost without them.
  QCOMPARE(drawn(fast), drawn(shaped));
}

void WindowTest::countersDrawAsLabels_data() {
  QTest::addColumn<QString>("counter");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<bool>("applicationFace");
  const struct {
    const char* name;
    const char* text;
  } texts[] = {{"one digit", "7"},         {"every digit", "1234567890"}, {"the largest count", "2147483647"},
               {"an odd width", "111"},    {"an even width", "4096"},     {"blanks and signs", " -1.5 +2 "}};
  for (const char* counter : {"lblErrCounter", "lblCounter"}) {
    for (const auto& text : texts) {
      QTest::addRow("%s: %s", counter, text.name) << QString::fromLatin1(counter) << QString::fromLatin1(text.text)
                                                  << true << false;
    }
  }
  // A disabled label is drawn in other colours, which stamps made for the enabled one would not
  // have.
  QTest::newRow("lblCounter: disabled") << QStringLiteral("lblCounter") << QStringLiteral("12345") << false << false;
  // Characters beyond the counters' usual digits and signs have to come out as a label draws them
  // as well.
  QTest::newRow("lblCounter: a Chinese text") << QStringLiteral("lblCounter") << QStringLiteral("成功 12") << true
                                              << false;
  // The application's face, all of it set: equal to a default face, and
  // measured all the same.
  QTest::newRow("lblCounter: the application's face") << QStringLiteral("lblCounter") << QStringLiteral("2024")
                                                      << true << true;
}

// The counters stamp their digits; beside a plain label set up the same,
// they show the same pixels.
void WindowTest::countersDrawAsLabels() {
  QFETCH(QString, counter);
  QFETCH(QString, text);
  QFETCH(bool, enabled);
  QFETCH(bool, applicationFace);
  auto* label = qobject_cast<QLabel*>(Members(*window_).value(counter));
  QVERIFY(label);
  if (applicationFace) {
    QFont face = QApplication::font();
    // Marks each property of the font as set, so the label inherits none of them from the window.
    face.setResolveMask(QFont::AllPropertiesResolved);
    label->setFont(face);
  }
  // Made after the font is settled, since the twin copies it at this moment.
  const std::unique_ptr<QLabel> twin = PlainTwin(label);
  for (QLabel* each : {label, twin.get()}) {
    each->setText(text);
    each->setEnabled(enabled);
  }
  // Twice: the first makes the stamps, the second uses them.
  const QImage first = DrawnOverMagenta(label);
  // A difference between the two drawings would mean that the kept stamps are not what was drawn
  // at first.
  QCOMPARE(DrawnOverMagenta(label), first);
  QCOMPARE(first, DrawnOverMagenta(twin.get()));
}

// Every count to 1200 in the counter's face: the digits' pairs that ink
// one pixel among them, which the label draws.
void WindowTest::countersDrawEveryCountAsLabels() {
  // The same label is used for all the counts, so later ones are drawn with stamps that earlier
  // ones made.
  QLabel* label = window_->lblErrCounter;
  const std::unique_ptr<QLabel> twin = PlainTwin(label);
  // 0 to 1200 takes in counts of one to four digits and, among them, each pair of neighbouring
  // digits that does not begin a count with 0.
  for (int count = 0; count <= 1200; ++count) {
    const QString text = QString::number(count);
    label->setText(text);
    twin->setText(text);
    // Compared directly, and reported with the count that failed: a data row for each number would
    // make the output unreadable.
    if (DrawnOverMagenta(label) != DrawnOverMagenta(twin.get())) {
      QFAIL(qPrintable(QStringLiteral("%1 is drawn otherwise").arg(text)));
    }
  }
}

void WindowTest::valueBoxesDrawAsTheToolkitsBoxes_data() {
  QTest::addColumn<bool>("focused");
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<bool>("redText");
  QTest::newRow("as built") << false << true << false;
  QTest::newRow("with the focus") << true << true << false;
  QTest::newRow("disabled") << false << false << false;
  // The colour is changed before the focus arrives, so a frame kept from an earlier state must not
  // be used for the new one.
  QTest::newRow("red text, then the focus") << true << true << true;
}

// The value boxes draw their frame from a kept picture; beside a box of the
// toolkit's style alone, set up the same, they show the same pixels.
void WindowTest::valueBoxesDrawAsTheToolkitsBoxes() {
  QFETCH(bool, focused);
  QFETCH(bool, enabled);
  QFETCH(bool, redText);
  FrmMain& w = *window_;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QLineEdit* box = w.txtValue[3];
  // Lives on the stack with the frame as its parent. It is destroyed at the end of the test, and
  // so before cleanup() releases the window.
  QLineEdit twin(box->text(), box->parentWidget());
  // Moved 400 pixels down, below the lower edge of the frame, which is 297 high. There it covers
  // nothing, and render() draws it all the same.
  twin.setGeometry(box->geometry().translated(0, 400));
  twin.setAlignment(box->alignment());
  twin.setFont(box->font());
  twin.setBackgroundRole(box->backgroundRole());
  twin.setAutoFillBackground(true);
  // The window is already on the screen, and a child added to a visible parent stays hidden until
  // it is shown; hidden, it could not take the focus later.
  twin.show();
  for (QLineEdit* edit : {box, &twin}) {
    edit->setEnabled(enabled);
    if (redText) {
      // Each box changes a copy of its own palette, so the other colours stay as they are.
      QPalette p = edit->palette();
      p.setColor(QPalette::Text, Qt::red);
      edit->setPalette(p);
    }
  }
  // The two have to have different styles, or the toolkit's drawing would be compared with itself.
  QVERIFY(box->style() != twin.style());
  const auto drawn = [](QLineEdit* edit) {
    QImage picture(edit->size(), QImage::Format_ARGB32);
    picture.fill(Qt::magenta);
    // The caret blinks; drawn where it stands in both, at the end.
    edit->setCursorPosition(static_cast<int>(edit->text().size()));
    edit->render(&picture);
    return picture;
  };
  // Two boxes cannot have the focus at once. The first is drawn while it has it, then the focus
  // goes to the twin for its picture.
  if (focused) {
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
  }
  // Twice: the first draws the frame, the second the kept picture of it.
  const QImage first = drawn(box);
  // The picture must not depend on whether the frame was just drawn or taken from the kept one.
  QCOMPARE(drawn(box), first);
  if (focused) {
    twin.setFocus();
    QTRY_VERIFY(twin.hasFocus());
  }
  QCOMPARE(drawn(&twin), first);
}

void WindowTest::controlsLeaveTheFrameBordersWhole_data() {
  QTest::addColumn<QString>("frame");
  for (const char* frame : {"Frame5", "Frame10", "Frame12", "Frame3"}) {
    QTest::newRow(frame) << QString::fromLatin1(frame);
  }
}

// No control paints over its frame's sides or bottom: what it shows lies
// within the frame's contents, the border is drawn all the way down, and the
// labels still show their whole text. Frame3's range labels end on the
// frame's outer edge.
void WindowTest::controlsLeaveTheFrameBordersWhole() {
  QFETCH(QString, frame);
  FrmMain& w = *window_;
  auto* group = qobject_cast<QGroupBox*>(Members(w).value(frame));
  QVERIFY(group);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));

  const QRect contents = group->contentsRect();
  for (QWidget* control : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A control with a mask shows just the masked part. The mask is in the control's coordinates
    // and is moved into the frame's for the comparison; without a mask the whole place counts.
    const QRect shown = control->mask().isEmpty()
                            ? control->geometry()
                            : control->mask().boundingRect().translated(control->pos());
    const QString name = control->objectName();
    QVERIFY2(shown.left() >= contents.left(), qPrintable(name));
    // The wide range labels end at 280 + 145 = 425, the full width of the frame, so they pass here
    // through their mask and not by their geometry.
    QVERIFY2(shown.right() <= contents.right(), qPrintable(name));
    QVERIFY2(shown.bottom() <= contents.bottom(), qPrintable(name));
    if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
      // Measured against the part that shows, so that a mask that saves the border cannot cut off
      // the end of a text unnoticed.
      QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= shown.width(), qPrintable(name));
    }
  }

  const QImage picture = group->grab().toImage();
  const QString back = QStringLiteral("#e0e0e0");
  for (int y = contents.top(); y <= contents.bottom(); ++y) {
    // The leftmost column and the two on the right, where the etched line runs. A pixel in the
    // background colour there means that something painted over the line.
    for (int x : {0, picture.width() - 2, picture.width() - 1}) {
      QVERIFY2(QColor(picture.pixel(x, y)).name() != back,
               qPrintable(QStringLiteral("border missing at (%1,%2)").arg(x).arg(y)));
    }
  }
}

void WindowTest::iconHasItsLargePicture() {
  const QIcon icon = FrmMain::WindowIcon();
  // The large picture is not square, so the usual icon sizes tested in windowFrame do not cover
  // it.
  const QSize large(240, 229);
  QVERIFY(icon.availableSizes().contains(large));
  const QImage picture = icon.pixmap(large, 1.0).toImage();
  // An icon may hand out a smaller picture than the one asked for; the exact size shows that this
  // one is really contained in it.
  QCOMPARE(picture.size(), large);
  int opaque = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
  }
  // More than a quarter has to be covered, 240 * 229 / 4 = 13740 pixels, so an empty or nearly
  // empty picture fails.
  QVERIFY(opaque > large.width() * large.height() / 4);
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"

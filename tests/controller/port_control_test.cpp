// SPDX-License-Identifier: MIT
// Start-up and port control: which port is open after the window loads, what
// a choice in the port list and the open/close button do to the port, the
// button's caption and the status indicator. The real serial component with
// pseudo-terminals as the ports.

#include <termios.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "tests/support/operator_messages.h"
#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<TerminalLine>;

const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");

// The line format of a pseudo-terminal as the tool left it, read at the
// device side ("9600,N,8,1"); the pair shares one set of terminal settings.
QString TerminalFormat(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return QStringLiteral("unreadable");
  QString rate;
  switch (cfgetospeed(&t)) {
    case B9600: rate = QStringLiteral("9600"); break;
    case B19200: rate = QStringLiteral("19200"); break;
    case B38400: rate = QStringLiteral("38400"); break;
    default: rate = QStringLiteral("other"); break;
  }
  const char parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
  int bits = 0;
  switch (t.c_cflag & CSIZE) {
    case CS5: bits = 5; break;
    case CS6: bits = 6; break;
    case CS7: bits = 7; break;
    default: bits = 8; break;
  }
  return QStringLiteral("%1,%2,%3,%4").arg(rate).arg(QLatin1Char(parity)).arg(bits).arg((t.c_cflag & CSTOPB) ? 2 : 1);
}

// Records what the window showed at the moment each box was shown.
class SnapshotBoxes : public MessageBoxes {
 public:
  explicit SnapshotBoxes(FrmMain& window) : window_(window) {}
  void Show(const MessageBox& box) override {
    shown.push_back(box);
    captionAtShow = window_.cmdCom->text();
    frontAtShow = FrontName(window_);
  }
  std::vector<MessageBox> shown;
  QString captionAtShow;
  QString frontAtShow;

 private:
  FrmMain& window_;
};

}  // namespace

class PortControlTest : public QObject {
  Q_OBJECT

 private slots:
  void startUpOpensCom1AndSetsTheInitialValues();
  void firstClickOnlyRelabelsThenSecondCloses();
  void startUpWithoutCom1IsSilentAndTheButtonReportsTheFailure();
  void choosingAnotherPortMovesTheLineThere();
  void choosingAPortThatCannotOpenLeavesNothingOpen();
  void buttonFollowsItsTable_data();
  void buttonFollowsItsTable();
  void typingIntoThePortListRunsNothing_data();
  void typingIntoThePortListRunsNothing();
  void devicePulledOutIsReportedByTheNextRead();
  void bytesAfterStartUpAreShownAndChangeNothingElse();
  void realMessageBoxHasOkOnlyAndTheGivenIconAndTitle_data();
  void realMessageBoxHasOkOnlyAndTheGivenIconAndTitle();
  void portListToolTipsNameTheDevices();
};

void PortControlTest::startUpOpensCom1AndSetsTheInitialValues() {
  Rig fx;
  QSignalSpy activations(fx.window.Combo1, &QComboBox::activated);
  fx.load();

  QVERIFY(fx.comm.PortOpen());
  QCOMPARE(fx.comm.CommPort(), std::int16_t{1});
  QCOMPARE(fx.comm.deviceName(), QString::fromStdString(fx.com1.path()));
  QCOMPARE(fx.comm.Settings(), QStringLiteral("9600,N,8,1"));
  QCOMPARE(TerminalFormat(fx.com1.deviceFd()), QStringLiteral("9600,N,8,1"));
  QCOMPARE(fx.comm.RThreshold(), std::int16_t{1});
  QCOMPARE(fx.comm.InputMode(), 1);
  QCOMPARE(fx.comm.InputLen(), std::int16_t{0});
  QCOMPARE(fx.comm.SThreshold(), std::int16_t{0});

  const ControllerState& s = fx.controller->state();
  QCOMPARE(s.CommNum, std::int16_t{1});
  QCOMPARE(s.CommRate, std::int16_t{9600});
  QVERIFY(s.PortReady);
  QCOMPARE(s.PendingKind, PendingKind::None);
  QCOMPARE(s.RecvCount, 0);
  QVERIFY(!s.HiByte.has_value());

  QCOMPARE(fx.window.txtStationID->text(), QStringLiteral("1"));
  QCOMPARE(fx.window.txtDataLength->text(), QStringLiteral("8"));
  QCOMPARE(fx.window.Combo2->currentIndex(), 0);
  QCOMPARE(fx.window.Combo2->currentText(), QStringLiteral("9600"));
  QCOMPARE(fx.window.Combo1->currentIndex(), 0);
  QCOMPARE(fx.window.Combo1->currentText(), QStringLiteral("COM1"));
  QCOMPARE(fx.window.cmdCom->text(), kOpenCaption);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::Connected);  // start-up raises no image
  QVERIFY(fx.boxes.shown.empty());
  QCOMPARE(activations.count(), 0);  // the selection is handled without a list event

  // The poll timer stays dormant.
  QCOMPARE(fx.timer.interval, 0);
  QVERIFY(fx.timer.enabled);
}

void PortControlTest::firstClickOnlyRelabelsThenSecondCloses() {
  Rig fx;
  fx.load();
  fx.window.showIndicator(kv6240::FrmMain::Lamp::Yellow);  // so that the click's own image shows

  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);
  QCOMPARE(fx.window.cmdCom->text(), kCloseCaption);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::Connected);
  QVERIFY(fx.comm.PortOpen());
  fx.controller->comDoOnce_Click();
  QCOMPARE(ReadAtDevice(fx.com1, 8).size(), std::size_t{8});  // still the same line

  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);
  QCOMPARE(fx.window.cmdCom->text(), kOpenCaption);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);
  QVERIFY(!fx.comm.PortOpen());

  // The third click opens COM1 again, without touching PortReady or the
  // threshold the last request left.
  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);
  QCOMPARE(fx.window.cmdCom->text(), kCloseCaption);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::Connected);
  QVERIFY(fx.comm.PortOpen());
  QCOMPARE(fx.comm.RThreshold(), std::int16_t{21});
  QVERIFY(fx.boxes.shown.empty());
}

void PortControlTest::startUpWithoutCom1IsSilentAndTheButtonReportsTheFailure() {
  Rig fx(/*com1Present=*/false);
  auto boxes = std::make_unique<SnapshotBoxes>(fx.window);
  fx.wire(*boxes);
  fx.load();

  QVERIFY(boxes->shown.empty());
  QVERIFY(!fx.comm.PortOpen());
  QVERIFY(fx.controller->state().PortReady);
  QCOMPARE(fx.controller->state().CommNum, std::int16_t{1});
  QCOMPARE(fx.comm.RThreshold(), std::int16_t{1});
  QCOMPARE(fx.window.cmdCom->text(), kOpenCaption);

  // The button tries COM1 again. The port stays closed, so the button and
  // the indicator say so before the operator reads the message.
  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);
  QCOMPARE(boxes->shown.size(), std::size_t{1});
  QCOMPARE(boxes->shown[0],
           (MessageBox{kButtonOpenFailedMessage, QStringLiteral("出错提示"), true}));
  QCOMPARE(boxes->captionAtShow, kOpenCaption);
  QCOMPARE(boxes->frontAtShow, QStringLiteral("imgNotConnected"));
  QCOMPARE(fx.window.cmdCom->text(), kOpenCaption);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);
  QVERIFY(!fx.comm.PortOpen());

  // Every click tries again and reports again.
  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);
  QCOMPARE(boxes->shown.size(), std::size_t{2});
  QCOMPARE(fx.window.cmdCom->text(), kOpenCaption);
}

void PortControlTest::choosingAnotherPortMovesTheLineThere() {
  Rig fx;
  PtyPair com3;
  fx.env.map(3, QString::fromStdString(com3.path()));
  fx.load();
  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);  // "关闭串口", green
  fx.window.showIndicator(kv6240::FrmMain::Lamp::Yellow);
  fx.comm.setRThreshold(9);  // as a request would have left it

  ChoosePort(fx.window, 2);  // "COM3"

  QVERIFY(fx.boxes.shown.empty());
  QCOMPARE(fx.controller->state().CommNum, std::int16_t{3});
  QCOMPARE(fx.comm.CommPort(), std::int16_t{3});
  QVERIFY(fx.comm.PortOpen());
  QCOMPARE(fx.comm.deviceName(), QString::fromStdString(com3.path()));
  QCOMPARE(TerminalFormat(com3.deviceFd()), QStringLiteral("9600,N,8,1"));
  QCOMPARE(fx.comm.RThreshold(), std::int16_t{1});
  QCOMPARE(fx.comm.InputMode(), 1);
  QCOMPARE(fx.window.cmdCom->text(), kCloseCaption);           // untouched
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::Yellow);        // untouched

  // Requests now go to COM3.
  fx.controller->comDoOnce_Click();
  QCOMPARE(ToHex(ReadAtDevice(com3, 8)), std::string("01 03 00 00 00 08 44 0C"));

  // Choosing 19200 in the rate list changes nothing: the next open is at 9600.
  fx.window.Combo2->setCurrentIndex(1);
  emit fx.window.Combo2->activated(1);
  ChoosePort(fx.window, 0);
  QVERIFY(fx.comm.PortOpen());
  QCOMPARE(fx.comm.deviceName(), QString::fromStdString(fx.com1.path()));
  QCOMPARE(TerminalFormat(fx.com1.deviceFd()), QStringLiteral("9600,N,8,1"));
  // None of it went to COM1: the marker is the first thing there.
  QCOMPARE(ToHex(SentBeforeMarker(fx)), std::string());
}

void PortControlTest::choosingAPortThatCannotOpenLeavesNothingOpen() {
  Rig fx;
  fx.load();
  QVERIFY(fx.comm.PortOpen());

  ChoosePort(fx.window, 1);  // "COM2": no such device

  QVERIFY(fx.boxes.shown.empty());
  QVERIFY(!fx.comm.PortOpen());
  QCOMPARE(fx.controller->state().CommNum, std::int16_t{2});
  QVERIFY(fx.controller->state().PortReady);
  QCOMPARE(fx.comm.RThreshold(), std::int16_t{1});

  // Nothing holds COM1 any more: the single read finds the port closed.
  fx.controller->comDoOnce_Click();
  QCOMPARE(fx.boxes.texts(), QStringList{kPortMessage});
  QVERIFY(!fx.controller->state().PortReady);
  // Nothing went to COM1: once chosen again, the marker is the first thing there.
  ChoosePort(fx.window, 0);
  QCOMPARE(ToHex(SentBeforeMarker(fx)), std::string());
}

void PortControlTest::buttonFollowsItsTable_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("open");
  QTest::addColumn<QString>("captionAfter");
  QTest::addColumn<QString>("imageAfter");
  QTest::addColumn<bool>("openAfter");

  QTest::newRow("打开串口, closed: opens") << kOpenCaption << false << kCloseCaption
                                           << "imgConnected" << true;
  QTest::newRow("打开串口, open: relabels only") << kOpenCaption << true << kCloseCaption
                                                 << "imgConnected" << true;
  QTest::newRow("关闭串口, open: closes") << kCloseCaption << true << kOpenCaption
                                          << "imgNotConnected" << false;
  QTest::newRow("关闭串口, closed: relabels only") << kCloseCaption << false << kOpenCaption
                                                   << "imgNotConnected" << false;
}

void PortControlTest::buttonFollowsItsTable() {
  QFETCH(QString, caption);
  QFETCH(bool, open);
  QFETCH(QString, captionAfter);
  QFETCH(QString, imageAfter);
  QFETCH(bool, openAfter);

  Rig fx;
  fx.load();
  if (!open) {
    fx.comm.setPortOpen(false);
    fx.comm.setSettings(QStringLiteral("19200,E,7,2"));  // the button must build its own
  }
  fx.window.cmdCom->setText(caption);
  fx.window.showIndicator(kv6240::FrmMain::Lamp::Yellow);
  fx.comm.setRThreshold(7);
  const std::int16_t commPort = fx.comm.CommPort();

  QTest::mouseClick(fx.window.cmdCom, Qt::LeftButton);

  QVERIFY(fx.boxes.shown.empty());
  QCOMPARE(fx.window.cmdCom->text(), captionAfter);
  QCOMPARE(FrontName(fx.window), imageAfter);
  QCOMPARE(fx.comm.PortOpen(), openAfter);
  QCOMPARE(fx.comm.CommPort(), commPort);
  // The button neither arms receive events nor touches PortReady.
  QCOMPARE(fx.comm.RThreshold(), std::int16_t{7});
  QVERIFY(fx.controller->state().PortReady);
  if (!open && openAfter) {
    QCOMPARE(fx.comm.Settings(), QStringLiteral("9600,N,8,1"));
    QCOMPARE(TerminalFormat(fx.com1.deviceFd()), QStringLiteral("9600,N,8,1"));
  }
}

void PortControlTest::typingIntoThePortListRunsNothing_data() {
  QTest::addColumn<bool>("byFocusLeaving");
  QTest::newRow("COM3 then Enter") << false;
  QTest::newRow("COM3 then the focus leaves") << true;
}

void PortControlTest::typingIntoThePortListRunsNothing() {
  QFETCH(bool, byFocusLeaving);
  Rig fx;
  PtyPair com3;
  fx.env.map(3, QString::fromStdString(com3.path()));
  fx.load();
  QLineEdit* edit = fx.window.Combo1->lineEdit();
  QVERIFY(edit);

  edit->selectAll();
  QTest::keyClicks(edit, "COM3");
  QCOMPARE(edit->text(), QStringLiteral("COM3"));
  if (byFocusLeaving) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
  } else {
    QTest::keyClick(edit, Qt::Key_Return);
  }
  QCoreApplication::processEvents();

  QCOMPARE(fx.controller->state().CommNum, std::int16_t{1});
  QVERIFY(fx.comm.PortOpen());
  QCOMPARE(fx.comm.deviceName(), QString::fromStdString(fx.com1.path()));
  QVERIFY(fx.boxes.shown.empty());

  // A choice in the list right after still counts.
  ChoosePort(fx.window, 2);
  QCOMPARE(fx.controller->state().CommNum, std::int16_t{3});
  QCOMPARE(fx.comm.deviceName(), QString::fromStdString(com3.path()));
}

void PortControlTest::devicePulledOutIsReportedByTheNextRead() {
  Rig fx;
  fx.load();
  QVERIFY(fx.comm.PortOpen());

  fx.com1.closeDevice();
  QTRY_VERIFY_WITH_TIMEOUT(!fx.comm.PortOpen(), 10000);
  QVERIFY(fx.boxes.shown.empty());  // the loss itself is not reported

  fx.window.showIndicator(kv6240::FrmMain::Lamp::Yellow);
  QTest::mouseClick(fx.window.comDoOnce, Qt::LeftButton);
  QCOMPARE(fx.boxes.texts(), QStringList{kPortMessage});
  QCOMPARE(fx.boxes.shown[0].title, QStringLiteral("Tesmo"));
  QVERIFY(!fx.boxes.shown[0].exclamation);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);
  QVERIFY(!fx.controller->state().PortReady);
}

// No request was made, so the byte is no reply: it is shown, and neither
// counted nor taken for a sign of the sensor.
void PortControlTest::bytesAfterStartUpAreShownAndChangeNothingElse() {
  Rig fx;
  fx.load();
  fx.window.showIndicator(kv6240::FrmMain::Lamp::Yellow);
  fx.window.txtSetID[0]->setText(QStringLiteral("7"));

  fx.com1.write({0x5A});
  QTRY_COMPARE_WITH_TIMEOUT(fx.window.txtState->toPlainText(), QStringLiteral(" 5A"), 10000);

  QCOMPARE(fx.controller->state().RecvCount, 0);
  QCOMPARE(fx.window.lblErrCounter->text(), QStringLiteral("0"));
  QCOMPARE(fx.controller->state().PendingKind, PendingKind::None);
  QCOMPARE(fx.window.indicator(), kv6240::FrmMain::Lamp::Yellow);
  for (int slot = 0; slot < 8; ++slot) QCOMPARE(fx.window.txtValue[slot]->text(), QStringLiteral("0"));
  QCOMPARE(fx.window.txtSetID[0]->text(), QStringLiteral("7"));
  QCOMPARE(fx.window.txtStationID->text(), QStringLiteral("1"));
  QVERIFY(fx.boxes.shown.empty());
}

// The tips are made when one is about to show: over the list, or over an
// entry of its drop-down.
void PortControlTest::portListToolTipsNameTheDevices() {
  Rig fx;
  fx.load();
  const auto tip = [&](int entry) {
    return fx.window.Combo1->itemData(entry, Qt::ToolTipRole).toString();
  };
  HoverPortList(fx.window);
  const QString com1 = QStringLiteral("COM1：") + QString::fromStdString(fx.com1.path());
  QCOMPARE(tip(0), com1);
  QCOMPARE(tip(2), QStringLiteral("COM3：/nonexistent/kv6240-test-COM3"));
  QCOMPARE(fx.window.Combo1->toolTip(), com1);

  // A device mapped after start-up shows at the next tip, over the list
  // once its entry is chosen.
  PtyPair com3;
  fx.env.map(3, QString::fromStdString(com3.path()));
  fx.window.Combo1->setCurrentIndex(2);
  fx.controller->Combo1_Click();
  HoverPortList(fx.window);
  const QString com3Tip = QStringLiteral("COM3：") + QString::fromStdString(com3.path());
  QCOMPARE(tip(2), com3Tip);
  QCOMPARE(fx.window.Combo1->toolTip(), com3Tip);

  // And over the entry in the drop-down, with nothing chosen since.
  PtyPair com5;
  fx.env.map(5, QString::fromStdString(com5.path()));
  QAbstractItemView* dropDown = fx.window.Combo1->view();
  const QPoint entry = dropDown->visualRect(dropDown->model()->index(4, 0)).center();
  QHelpEvent hover(QEvent::ToolTip, entry, dropDown->viewport()->mapToGlobal(entry));
  QCoreApplication::sendEvent(dropDown->viewport(), &hover);
  QCOMPARE(tip(4), QStringLiteral("COM5：") + QString::fromStdString(com5.path()));
}

void PortControlTest::realMessageBoxHasOkOnlyAndTheGivenIconAndTitle_data() {
  QTest::addColumn<bool>("exclamation");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain, application title") << false << "Tesmo";
  QTest::newRow("exclamation, own title") << true << QStringLiteral("出错提示");
}

void PortControlTest::realMessageBoxHasOkOnlyAndTheGivenIconAndTitle() {
  QFETCH(bool, exclamation);
  QFETCH(QString, title);
  FrmMain window;
  ModalMessageBoxes boxes(&window);

  QString seenText, seenTitle;
  QMessageBox::Icon seenIcon = QMessageBox::Critical;
  QMessageBox::StandardButtons seenButtons;
  bool seenModal = false;
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seenText = box->text();
    seenTitle = box->windowTitle();
    seenIcon = box->icon();
    seenButtons = box->standardButtons();
    seenModal = box->isModal() && box->parentWidget() == &window;
    box->button(QMessageBox::Ok)->click();
  });
  closer.start();

  boxes.Show(MessageBox{kButtonOpenFailedMessage, title, exclamation});
  closer.stop();

  QCOMPARE(seenText, kButtonOpenFailedMessage);
  QCOMPARE(seenTitle, title);
  QCOMPARE(seenIcon, exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
  QCOMPARE(seenButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(seenModal);
}

QTEST_MAIN(PortControlTest)
#include "port_control_test.moc"

// SPDX-License-Identifier: MIT
// The operator's four requests over the real window and a scripted port:
// what each command checks and says, and for each accepted input the exact
// frame on the line, the receive threshold, the pending reply kind, the
// sent-frame text and the indicator; and how a click waits while another
// request is outstanding.

#include <QtTest>

#include "tests/support/operator_messages.h"
#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<ScriptedLine>;

// Marks left in the output boxes before a command, to see whether it
// touched them.
const QString kEarlierCommand = QStringLiteral("01 03 00 00 00 08 44 0C ");
const QString kEarlierReply = QStringLiteral(" 01 03 02 00 05 78 47");

const QString kQuery = QStringLiteral("FA 03 00 00 00 01 91 81");
const QString kReadEight = QStringLiteral("01 03 00 00 00 08 44 0C");
const QString kWrite5000 = QStringLiteral("FA 06 0A 00 13 88 92 CF");
const QString kChange1To2 = QStringLiteral("01 06 0B 00 00 02 0A 2F");

enum class Command { SingleRead, ParameterWrite, AddressQuery, AddressChange };

// Sets the inputs of the command to good ones and clicks it.
void Click(Rig& f, Command command) {
  switch (command) {
    case Command::SingleRead:
      f.controller->comDoOnce_Click();
      break;
    case Command::ParameterWrite:
      f.window.txtValue[2]->setText(QStringLiteral("5000"));
      f.controller->cmdSet_Click(0);
      break;
    case Command::AddressQuery:
      f.controller->cmdReadAdd_Click();
      break;
    case Command::AddressChange:
      f.window.txtSetID[0]->setText(QStringLiteral("1"));
      f.window.txtSetID[1]->setText(QStringLiteral("2"));
      f.controller->cmdChangeID_Click();
      break;
  }
}

QStringList Written(const Rig& f) {
  QStringList frames;
  for (const QByteArray& frame : f.port.written) frames << HexOf(frame);
  return frames;
}

}  // namespace

Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(kv6240::PendingKind)

class RequestsTest : public QObject {
  Q_OBJECT

 private:
  // Start-up with COM1 open, the earlier texts in the two hex boxes and the
  // red image in front, so that every change a command makes shows.
  static void prepare(Rig& f) {
    f.load();
    QVERIFY(f.port.PortOpen());
    f.window.txtCommand->setPlainText(kEarlierCommand);
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.showIndicator(kv6240::FrmMain::Lamp::NotConnected);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
  }

  // Everything a command that got past its checks leaves behind.
  static void expectBuilt(Rig& f, const QString& frame, std::int16_t threshold, PendingKind kind,
                          const QString& image) {
    const auto bytes = BytesOf(frame);
    QCOMPARE(f.port.RThreshold(), threshold);
    QCOMPARE(f.port.InputLen(), std::int16_t{0});
    QCOMPARE(f.port.InputMode(), 1);
    QCOMPARE(f.controller->state().PendingKind, kind);
    QCOMPARE(f.window.txtCommand->toPlainText(), SentText(frame));
    QCOMPARE(f.window.txtCommand->toPlainText().size(), 24);
    QCOMPARE(f.controller->state().SendText, SentText(frame));
    QCOMPARE(f.window.txtState->toPlainText(), QString());
    QCOMPARE(FrontName(f.window), image);
    QVERIFY(f.controller->state().HiByte.has_value());
    QCOMPARE(*f.controller->state().HiByte, std::int32_t{bytes[6]});
    QCOMPARE(f.controller->state().LoByte, bytes[7]);
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // A command stopped by one of its input checks: one message, and the port,
  // the pending kind and both hex boxes as they were; nothing written.
  static void expectRejected(Rig& f, const QString& message) {
    f.settle();
    QCOMPARE(f.boxes.texts(), QStringList{message});
    QCOMPARE(f.boxes.shown.front().title, QStringLiteral("Tesmo"));
    QCOMPARE(f.boxes.shown.front().exclamation, false);
    QCOMPARE(f.controller->state().PendingKind, PendingKind::None);
    QCOMPARE(f.port.RThreshold(), std::int16_t{1});  // as start-up left it: nothing was prepared
    QCOMPARE(f.window.txtCommand->toPlainText(), kEarlierCommand);
    QCOMPARE(f.window.txtState->toPlainText(), kEarlierReply);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().HiByte.has_value());
    QCOMPARE(Written(f), QStringList());
    QVERIFY(!f.controller->lineBusy());
  }

  static void setReadInputs(FrmMain& w, const QString& station, const QString& function,
                            const QString& start, const QString& length) {
    w.txtStationID->setText(station);
    w.txtFunID->setText(function);
    w.txtStartID->setText(start);
    w.txtDataLength->setText(length);
  }

 private slots:
  // ---- single read ----

  void singleReadSendsBlockRead_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("threshold");

    QTest::newRow("01 03 00 00 00 08 44 0C (start-up inputs)") << "1" << "3" << "0" << "8"
                                                               << "01 03 00 00 00 08 44 0C" << 21;
    QTest::newRow("01 03 00 00 00 01 84 0A (length 1)") << "1" << "3" << "0" << "1"
                                                        << "01 03 00 00 00 01 84 0A" << 7;
    QTest::newRow("01 03 00 00 00 02 C4 0B (length 2)") << "1" << "3" << "0" << "2"
                                                        << "01 03 00 00 00 02 C4 0B" << 9;
    QTest::newRow("length 8.7 sent as 8") << "1" << "3" << "0" << "8.7" << "01 03 00 00 00 08 44 0C" << 21;
    QTest::newRow("length 0 sent as 0") << "1" << "3" << "0" << "0" << "01 03 00 00 00 00 45 CA" << 5;
    QTest::newRow("length -3 sent as 0") << "1" << "3" << "0" << "-3" << "01 03 00 00 00 00 45 CA" << 5;
    QTest::newRow("function 3.5 sent as 04") << "1" << "3.5" << "0" << "8" << "01 04 00 00 00 08 F1 CC" << 21;
    QTest::newRow("function 2.5 sent as 02") << "1" << "2.5" << "0" << "8" << "01 02 00 00 00 08 79 CC" << 21;
    QTest::newRow("function 254.5 sent as FE") << "1" << "254.5" << "0" << "8" << "01 FE 00 00 00 08 29 D8" << 21;
    QTest::newRow("function 256 sent as 00") << "1" << "256" << "0" << "8" << "01 00 00 00 00 08 00 0C" << 21;
    QTest::newRow("function 255.5 sent as 00") << "1" << "255.5" << "0" << "8" << "01 00 00 00 00 08 00 0C" << 21;
    QTest::newRow("station 0 sent as 00") << "0" << "3" << "0" << "8" << "00 03 00 00 00 08 45 DD" << 21;
    QTest::newRow("station 1.9 sent as 01") << "1.9" << "3" << "0" << "8" << "01 03 00 00 00 08 44 0C" << 21;
    QTest::newRow("station 255.9 sent as FF") << "255.9" << "3" << "0" << "8" << "FF 03 00 00 00 08 51 D2" << 21;
    QTest::newRow("start 3") << "1" << "3" << "3" << "8" << "01 03 00 03 00 08 B4 0C" << 21;
    QTest::newRow("start 2.9 sent as 02") << "1" << "3" << "2.9" << "8" << "01 03 00 02 00 08 E5 CC" << 21;
    QTest::newRow("start 300 sent as 00") << "1" << "3" << "300" << "8" << "01 03 00 00 00 08 44 0C" << 21;
  }

  void singleReadSendsBlockRead() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, length);
    QFETCH(QString, frame);
    QFETCH(int, threshold);

    Rig f;
    prepare(f);
    setReadInputs(f.window, station, function, start, length);
    f.controller->comDoOnce_Click();

    QCOMPARE(Written(f), QStringList{frame});
    expectBuilt(f, frame, static_cast<std::int16_t>(threshold), PendingKind::BlockRead, QStringLiteral("ImgYellow"));
    QVERIFY(f.controller->state().PortReady);
    QVERIFY(f.controller->lineBusy());  // until its reply is over
  }

  void singleReadInputErrors_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("message");

    // The checks run in a fixed order and the first failing one speaks.
    QTest::newRow("all four letters: station first") << "abc" << "x" << "y" << "z" << kStationMessage;
    QTest::newRow("station empty") << "" << "3" << "0" << "8" << kStationMessage;
    QTest::newRow("station 0x10") << "0x10" << "3" << "0" << "8" << kStationMessage;
    // An address that does not fit its byte would go to another device.
    QTest::newRow("station 300 (no byte)") << "300" << "3" << "0" << "8" << kStationMessage;
    QTest::newRow("station 256 (no byte)") << "256" << "3" << "0" << "8" << kStationMessage;
    QTest::newRow("station -0.5 (whole -1, no byte)") << "-0.5" << "3" << "0" << "8" << kStationMessage;
    QTest::newRow("station 300 before function letters") << "300" << "x" << "0" << "8" << kStationMessage;
    QTest::newRow("station -1 with function 6 (a write to every sensor)") << "-1" << "6" << "0" << "8"
                                                                          << kStationMessage;
    QTest::newRow("station 1e10") << "1e10" << "3" << "0" << "8" << kStationMessage;
    QTest::newRow("function before length and start") << "1" << "x" << "y" << "z" << kFunctionMessage;
    QTest::newRow("function empty") << "1" << "" << "0" << "8" << kFunctionMessage;
    QTest::newRow("length before start") << "1" << "3" << "z" << "y" << kLengthMessage;
    QTest::newRow("length empty") << "1" << "3" << "0" << "" << kLengthMessage;
    QTest::newRow("start letters") << "1" << "3" << "z" << "8" << kStartMessage;
    QTest::newRow("start letters before length 9") << "1" << "3" << "z" << "9" << kStartMessage;
    QTest::newRow("length 9") << "1" << "3" << "0" << "9" << kLengthRangeMessage;
    QTest::newRow("length 1000") << "1" << "3" << "0" << "1000" << kLengthRangeMessage;
  }

  void singleReadInputErrors() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, length);
    QFETCH(QString, message);

    Rig f;
    prepare(f);
    setReadInputs(f.window, station, function, start, length);
    f.controller->comDoOnce_Click();

    expectRejected(f, message);
    QVERIFY(f.controller->state().PortReady);
  }

  void singleReadWithPortClosed_data() {
    QTest::addColumn<bool>("com1Present");
    QTest::newRow("closed by the button") << true;
    QTest::newRow("COM1 missing at start-up") << false;
  }

  void singleReadWithPortClosed() {
    QFETCH(bool, com1Present);

    Rig f;
    if (!com1Present) f.port.present.clear();
    f.load();
    QVERIFY(f.boxes.shown.empty());
    if (com1Present) {
      f.controller->cmdCom_Click();  // after start-up the first click only relabels
      f.controller->cmdCom_Click();
    }
    QVERIFY(!f.port.PortOpen());
    QVERIFY(f.controller->state().PortReady);  // closing does not clear it; the single read does
    f.window.txtCommand->setPlainText(kEarlierCommand);
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.showIndicator(kv6240::FrmMain::Lamp::Connected);

    f.controller->comDoOnce_Click();

    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.boxes.shown.front().title, QStringLiteral("Tesmo"));
    QCOMPARE(f.boxes.shown.front().exclamation, false);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().PortReady);
    QCOMPARE(f.window.txtState->toPlainText(), QString());
    QCOMPARE(f.window.txtCommand->toPlainText(), kEarlierCommand);
    QCOMPARE(f.controller->state().PendingKind, PendingKind::None);
    QVERIFY(!f.controller->state().HiByte.has_value());  // nothing was built
    QVERIFY(!f.port.PortOpen());                         // the request never opens the port
    QCOMPARE(Written(f), QStringList());
    QVERIFY(!f.controller->lineBusy());
  }

  // With the port closed, the input checks still come first: a bad input
  // gets its own message, and the port is not even looked at.
  void singleReadChecksInputsBeforePort() {
    Rig f;
    f.load();
    f.controller->cmdCom_Click();
    f.controller->cmdCom_Click();
    QVERIFY(!f.port.PortOpen());
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.txtDataLength->setText(QStringLiteral("9"));

    f.controller->comDoOnce_Click();

    QCOMPARE(f.boxes.texts(), QStringList{kLengthRangeMessage});
    QVERIFY(f.controller->state().PortReady);
    QCOMPARE(f.window.txtState->toPlainText(), kEarlierReply);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));  // from the button
  }

  // ---- parameter write ----

  void parameterWrite_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("frame");  // empty: refused with the value message

    QTest::newRow("FA 06 0A 00 13 88 92 CF (index 0, 5000)") << 0 << "5000" << "FA 06 0A 00 13 88 92 CF";
    QTest::newRow("FA 06 0A 02 07 D0 3D F5 (index 1, 0.2)") << 1 << "0.2" << "FA 06 0A 02 07 D0 3D F5";
    QTest::newRow("FA 06 0A 04 FC 18 9F 52 (index 2, -1000)") << 2 << "-1000" << "FA 06 0A 04 FC 18 9F 52";
    QTest::newRow("FA 06 0A 06 00 04 7E 5B (index 3, 4)") << 3 << "4" << "FA 06 0A 06 00 04 7E 5B";
    QTest::newRow("FA 06 0A 08 0F FF 5B EB (index 4, 4095)") << 4 << "4095" << "FA 06 0A 08 0F FF 5B EB";
    QTest::newRow("FA 06 0A 0A 01 90 BE 67 (index 5, 400)") << 5 << "400" << "FA 06 0A 0A 01 90 BE 67";
    QTest::newRow("65535 gives FF FF") << 0 << "65535" << "FA 06 0A 00 FF FF 9E 29";
    QTest::newRow("-65535 gives 00 01") << 0 << "-65535" << "FA 06 0A 00 00 01 5E 59";
    QTest::newRow("-1 gives FF FF") << 0 << "-1" << "FA 06 0A 00 FF FF 9E 29";
    QTest::newRow("2.5 gives 00 02") << 0 << "2.5" << "FA 06 0A 00 00 02 1E 58";
    QTest::newRow("3.5 gives 00 04") << 0 << "3.5" << "FA 06 0A 00 00 04 9E 5A";
    QTest::newRow("-0.6 gives FF FF") << 0 << "-0.6" << "FA 06 0A 00 FF FF 9E 29";
    QTest::newRow("index 1, 6.5535 gives FF FF") << 1 << "6.5535" << "FA 06 0A 02 FF FF 3F E9";
    QTest::newRow("index 1, -6.5536 gives 00 00") << 1 << "-6.5536" << "FA 06 0A 02 00 00 3E 59";

    QTest::newRow("65535.4 refused") << 0 << "65535.4" << "";
    QTest::newRow("-65536 refused") << 0 << "-65536" << "";
    QTest::newRow("-0.3 refused (cannot be encoded)") << 0 << "-0.3" << "";
    QTest::newRow("index 1, 6.6 refused (cannot be encoded)") << 1 << "6.6" << "";
    QTest::newRow("index 5, letters refused") << 5 << "abc" << "";
    QTest::newRow("empty refused") << 0 << "" << "";
    QTest::newRow("1e39 refused (no finite single)") << 0 << "1e39" << "";
  }

  void parameterWrite() {
    QFETCH(int, index);
    QFETCH(QString, value);
    QFETCH(QString, frame);

    Rig f;
    prepare(f);
    f.window.txtValue[index + 2]->setText(value);
    f.controller->cmdSet_Click(static_cast<std::int16_t>(index));

    if (frame.isEmpty()) {
      expectRejected(f, kValueMessage);
      return;
    }
    QCOMPARE(Written(f), QStringList{frame});
    expectBuilt(f, frame, 6, PendingKind::DeviceAddress, QStringLiteral("imgConnected"));
  }

  // Each button writes the box of its own slot: the other value boxes do not
  // count, however bad their texts.
  void parameterWriteReadsOnlyItsOwnBox() {
    Rig f;
    prepare(f);
    for (auto* box : f.window.txtValue) box->setText(QStringLiteral("abc"));
    f.window.txtValue[4]->setText(QStringLiteral("-1000"));
    f.controller->cmdSet_Click(2);
    QCOMPARE(Written(f), QStringList{QStringLiteral("FA 06 0A 04 FC 18 9F 52")});
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // ---- address query ----

  void addressQuery() {
    Rig f;
    prepare(f);
    // The address boxes play no part: the query always goes to 250.
    f.window.txtStationID->setText(QStringLiteral("abc"));
    f.window.txtSetID[0]->setText(QStringLiteral("abc"));
    f.controller->cmdReadAdd_Click();
    QCOMPARE(Written(f), QStringList{kQuery});
    expectBuilt(f, kQuery, 6, PendingKind::DeviceAddress, QStringLiteral("imgConnected"));
  }

  // ---- address change ----

  void addressChange_data() {
    QTest::addColumn<QString>("oldAddress");
    QTest::addColumn<QString>("newAddress");
    QTest::addColumn<QString>("frame");    // empty: refused
    QTest::addColumn<QString>("message");  // for a refusal

    QTest::newRow("01 06 0B 00 00 02 0A 2F (1 to 2)") << "1" << "2" << "01 06 0B 00 00 02 0A 2F" << "";
    QTest::newRow("new 250.9 sent as FA") << "1" << "250.9" << "01 06 0B 00 00 FA 0B AD" << "";
    QTest::newRow("old 251 sent to FB") << "251" << "5" << "FB 06 0B 00 00 05 5F B7" << "";
    QTest::newRow("old 255 sent to FF") << "255" << "5" << "FF 06 0B 00 00 05 5E 33" << "";

    QTest::newRow("old letters") << "abc" << "xyz" << "" << kOldAddressMessage;
    QTest::newRow("old empty") << "" << "2" << "" << kOldAddressMessage;
    QTest::newRow("new letters") << "1" << "xyz" << "" << kNewAddressMessage;
    QTest::newRow("new letters before old 0") << "0" << "xyz" << "" << kNewAddressMessage;
    QTest::newRow("old 0") << "0" << "5" << "" << kZeroAddressMessage;
    QTest::newRow("old 0.5 (whole 0)") << "0.5" << "5" << "" << kZeroAddressMessage;
    QTest::newRow("new 0") << "5" << "0" << "" << kZeroAddressMessage;
    QTest::newRow("new 0.9 (whole 0)") << "1" << "0.9" << "" << kZeroAddressMessage;
    QTest::newRow("old 0, new 300: no exclamation mark") << "0" << "300" << "" << kZeroAddressMessage;
    QTest::newRow("old 300, new 0: no exclamation mark") << "300" << "0" << "" << kZeroAddressMessage;
    QTest::newRow("new 251") << "1" << "251" << "" << kAddressRangeMessage;
    QTest::newRow("old 300 (no byte)") << "300" << "5" << "" << kAddressRangeMessage;
    QTest::newRow("old 256 (no byte)") << "256" << "5" << "" << kAddressRangeMessage;
    QTest::newRow("old -5 (no byte)") << "-5" << "5" << "" << kAddressRangeMessage;
    QTest::newRow("old -0.5 (whole -1, no byte)") << "-0.5" << "5" << "" << kAddressRangeMessage;
    QTest::newRow("new -5 (no byte)") << "5" << "-5" << "" << kAddressRangeMessage;
  }

  void addressChange() {
    QFETCH(QString, oldAddress);
    QFETCH(QString, newAddress);
    QFETCH(QString, frame);
    QFETCH(QString, message);

    Rig f;
    prepare(f);
    f.window.txtSetID[0]->setText(oldAddress);
    f.window.txtSetID[1]->setText(newAddress);
    f.controller->cmdChangeID_Click();

    if (frame.isEmpty()) {
      expectRejected(f, message);
      return;
    }
    QCOMPARE(Written(f), QStringList{frame});
    expectBuilt(f, frame, 6, PendingKind::AddressChange, QStringLiteral("imgConnected"));
  }

  // ---- the three other requests with the port closed ----

  void requestWithPortClosed_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<PendingKind>("kind");

    QTest::newRow("FA 06 0A 00 13 88 92 CF (parameter write)")
        << Command::ParameterWrite << kWrite5000 << PendingKind::DeviceAddress;
    QTest::newRow("FA 03 00 00 00 01 91 81 (address query)")
        << Command::AddressQuery << kQuery << PendingKind::DeviceAddress;
    QTest::newRow("01 06 0B 00 00 02 0A 2F (address change)")
        << Command::AddressChange << kChange1To2 << PendingKind::AddressChange;
  }

  void requestWithPortClosed() {
    QFETCH(Command, command);
    QFETCH(QString, frame);
    QFETCH(PendingKind, kind);

    Rig f;
    f.load();
    f.controller->cmdCom_Click();
    f.controller->cmdCom_Click();
    QVERIFY(!f.port.PortOpen());
    f.window.txtCommand->setPlainText(kEarlierCommand);
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.showIndicator(kv6240::FrmMain::Lamp::Connected);

    Click(f, command);

    // The frame is built and shown, the kind and threshold are set, but
    // nothing goes out, and no message is shown; nothing is outstanding.
    expectBuilt(f, frame, 6, kind, QStringLiteral("imgNotConnected"));
    QVERIFY(f.controller->state().PortReady);
    QVERIFY(!f.port.PortOpen());
    QCOMPARE(Written(f), QStringList());
    QVERIFY(!f.controller->lineBusy());
  }

  // A refused request leaves the previous request's kind and text in place.
  void refusalKeepsThePreviousRequest() {
    Rig f;
    f.load();
    f.controller->cmdReadAdd_Click();
    QCOMPARE(Written(f), QStringList{kQuery});
    QVERIFY(f.endOutstanding());
    const QString shown = f.window.txtCommand->toPlainText();

    f.window.txtSetID[1]->setText(QStringLiteral("251"));
    f.controller->cmdChangeID_Click();
    f.window.txtValue[3]->setText(QStringLiteral("6.6"));
    f.controller->cmdSet_Click(1);
    f.window.txtFunID->setText(QStringLiteral("x"));
    f.controller->comDoOnce_Click();

    QCOMPARE(f.boxes.texts(), (QStringList{kAddressRangeMessage, kValueMessage, kFunctionMessage}));
    QCOMPARE(f.controller->state().PendingKind, PendingKind::DeviceAddress);
    QCOMPARE(f.port.RThreshold(), std::int16_t{6});
    QCOMPARE(f.window.txtCommand->toPlainText(), shown);
    QCOMPARE(Written(f), QStringList{kQuery});
  }

  // ---- one request at a time ----

  // A click while a request is outstanding sends nothing and changes
  // nothing; it runs as soon as the reply is in, before anything else.
  void clickWaitsForTheOutstandingReply_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("frame");
    QTest::newRow("single read") << Command::SingleRead << kReadEight;
    QTest::newRow("parameter write") << Command::ParameterWrite << kWrite5000;
    QTest::newRow("address query") << Command::AddressQuery << kQuery;
    QTest::newRow("address change") << Command::AddressChange << kChange1To2;
  }

  void clickWaitsForTheOutstandingReply() {
    QFETCH(Command, command);
    QFETCH(QString, frame);

    Rig f;
    f.load();
    f.window.txtDataLength->setText(QStringLiteral("1"));
    f.controller->comDoOnce_Click();
    QCOMPARE(Written(f), QStringList{QStringLiteral("01 03 00 00 00 01 84 0A")});
    f.window.txtDataLength->setText(QStringLiteral("8"));
    const QString sentText = f.window.txtCommand->toPlainText();

    Click(f, command);
    f.settle();

    QCOMPARE(Written(f).size(), 1);
    QCOMPARE(f.controller->state().PendingKind, PendingKind::BlockRead);
    QCOMPARE(f.port.RThreshold(), std::int16_t{7});
    QCOMPARE(f.window.txtCommand->toPlainText(), sentText);
    QVERIFY(f.controller->lineBusy());

    f.port.arrive(ByteArrayOf(QStringLiteral("01 03 02 00 05 78 47")));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));  // the first reply is handled first
    QCOMPARE(Written(f).size(), 1);                                // and the click is not run inside it
    f.settle();
    QCOMPARE(Written(f), (QStringList{QStringLiteral("01 03 00 00 00 01 84 0A"), frame}));
    QCOMPARE(f.window.txtCommand->toPlainText(), SentText(frame));
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // Clicks that wait run in the order they were made, one request at a
  // time; one that its checks stop speaks when its turn comes.
  void waitingClicksRunInTurn() {
    Rig f;
    f.load();
    f.controller->cmdReadAdd_Click();
    f.window.txtValue[2]->setText(QStringLiteral("abc"));
    f.controller->cmdSet_Click(0);  // refused when its turn comes
    f.window.txtSetID[0]->setText(QStringLiteral("1"));
    f.window.txtSetID[1]->setText(QStringLiteral("2"));
    f.controller->cmdChangeID_Click();
    f.controller->comDoOnce_Click();
    f.settle();
    QCOMPARE(Written(f), QStringList{kQuery});
    QCOMPARE(f.boxes.texts(), QStringList());

    // The query's reply (from address 1) is in: the write's turn comes, its
    // check speaks, and the change goes out.
    f.port.arrive(Sealed(QStringLiteral("01 03 02 00 01")));
    f.settle();
    QCOMPARE(f.boxes.texts(), QStringList{kValueMessage});
    QCOMPARE(Written(f), (QStringList{kQuery, kChange1To2}));

    f.port.arrive(Sealed(QStringLiteral("01 06 0B 02 00 02")));
    f.settle();
    QCOMPARE(Written(f), (QStringList{kQuery, kChange1To2, QStringLiteral("02 03 00 00 00 08 44 3F")}));
    QCOMPARE(f.window.txtStationID->text(), QStringLiteral("2"));  // the read went to the new address
  }

  // Closing the port ends the outstanding request with what came for it;
  // a click that waited then finds the port closed.
  void closingThePortEndsTheOutstandingRequest() {
    Rig f;
    f.load();
    f.controller->cmdCom_Click();  // relabels only: "关闭串口"
    f.controller->comDoOnce_Click();
    f.port.arrive(ByteArrayOf(QStringLiteral("01 03 10 00 05")));
    f.controller->cmdReadAdd_Click();  // waits

    f.controller->cmdCom_Click();  // closes
    QVERIFY(!f.port.PortOpen());
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(QStringLiteral("01 03 10 00 05")));
    f.settle();
    QVERIFY(!f.controller->lineBusy());
    QCOMPARE(Written(f), QStringList{kReadEight});
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QCOMPARE(f.window.txtCommand->toPlainText(), SentText(kQuery));  // built and shown, not sent
  }
};

QTEST_MAIN(RequestsTest)
#include "requests_test.moc"

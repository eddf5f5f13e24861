// SPDX-License-Identifier: MIT
// The operator's four requests over the real window and serial component,
// with a pseudo-terminal playing the sensor: what each command checks and
// says, and for each accepted input the exact frame on the line, the receive
// threshold, the pending reply kind, the sent-frame text and the indicator.

#include <QtTest>

#include "tests/controller/controller_fixture.h"
#include "tests/controller/operator_messages.h"
#include "tests/controller/request_helpers.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

// Marks left in the output boxes before a command, to see whether it
// touched them.
const QString kEarlierCommand = QStringLiteral("01 03 00 00 00 08 44 0C ");
const QString kEarlierReply = QStringLiteral(" 01 03 02 00 05 78 47");

enum class Command { SingleRead, ParameterWrite, AddressQuery, AddressChange };

}  // namespace

Q_DECLARE_METATYPE(Command)

class RequestsTest : public QObject {
  Q_OBJECT

 private:
  // Start-up with COM1 open, the earlier texts in the two hex boxes and the
  // red image in front, so that every change a command makes shows.
  static void prepare(ControllerFixture& f) {
    f.load();
    QVERIFY(f.comm.PortOpen());
    f.window.txtCommand->setPlainText(kEarlierCommand);
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.imgNotConnected->raise();
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
  }

  // The frame that reached the device, and that nothing came after it.
  static void expectSent(ControllerFixture& f, const QString& frame) {
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), frame);
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }

  // Everything a command that got past its checks leaves behind.
  static void expectBuilt(ControllerFixture& f, const QString& frame, std::int16_t threshold,
                          std::int16_t kind, const QString& image) {
    const auto bytes = BytesOf(frame);
    QCOMPARE(f.comm.RThreshold(), threshold);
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
  // the pending kind and both hex boxes as they were.
  static void expectRejected(ControllerFixture& f, const QString& message) {
    QCOMPARE(f.boxes.texts(), QStringList{message});
    QCOMPARE(f.boxes.shown.front().title, QStringLiteral("Tesmo"));
    QCOMPARE(f.boxes.shown.front().exclamation, false);
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{0});
    QCOMPARE(f.comm.RThreshold(), std::int16_t{1});  // as start-up left it: nothing was prepared
    QCOMPARE(f.window.txtCommand->toPlainText(), kEarlierCommand);
    QCOMPARE(f.window.txtState->toPlainText(), kEarlierReply);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().HiByte.has_value());
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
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

    ControllerFixture f;
    prepare(f);
    setReadInputs(f.window, station, function, start, length);
    f.controller->comDoOnce_Click();

    expectSent(f, frame);
    expectBuilt(f, frame, static_cast<std::int16_t>(threshold), 1, QStringLiteral("ImgYellow"));
    QVERIFY(f.controller->state().PortReady);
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

    ControllerFixture f;
    prepare(f);
    setReadInputs(f.window, station, function, start, length);
    f.controller->comDoOnce_Click();

    expectRejected(f, message);
    QVERIFY(f.controller->state().PortReady);
  }

  // A device address that fits no byte is refused with the address message,
  // before the other boxes are looked at: sent as 0 it would be the broadcast
  // address that every sensor on the line obeys. A valid read sent next is
  // the first frame at the device.
  void singleReadRefusesAnAddressOutsideAByte_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::newRow("300") << "300" << "3";
    QTest::newRow("256") << "256" << "3";
    QTest::newRow("-0.5 (whole value -1)") << "-0.5" << "3";
    QTest::newRow("-1 with function 6 (a write to every sensor)") << "-1" << "6";
    QTest::newRow("1e10") << "1e10" << "3";
    QTest::newRow("300 before a function code of letters") << "300" << "x";
  }

  void singleReadRefusesAnAddressOutsideAByte() {
    QFETCH(QString, station);
    QFETCH(QString, function);

    ControllerFixture f;
    prepare(f);
    setReadInputs(f.window, station, function, QStringLiteral("0"), QStringLiteral("8"));
    f.controller->comDoOnce_Click();

    QCOMPARE(f.boxes.texts(), QStringList{kStationMessage});
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{0});
    QCOMPARE(f.comm.RThreshold(), std::int16_t{1});
    QCOMPARE(f.window.txtCommand->toPlainText(), kEarlierCommand);
    QCOMPARE(f.window.txtState->toPlainText(), kEarlierReply);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().HiByte.has_value());

    setReadInputs(f.window, QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("8"));
    f.controller->comDoOnce_Click();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), QStringLiteral("01 03 00 00 00 08 44 0C"));
    QCOMPARE(f.boxes.texts(), QStringList{kStationMessage});
  }

  void singleReadWithPortClosed_data() {
    QTest::addColumn<bool>("com1Present");
    QTest::newRow("closed by the button") << true;
    QTest::newRow("COM1 missing at start-up") << false;
  }

  void singleReadWithPortClosed() {
    QFETCH(bool, com1Present);

    ControllerFixture f(com1Present);
    f.load();
    QVERIFY(f.boxes.shown.empty());
    if (com1Present) QVERIFY(ClosePortByButton(*f.controller, f.comm));
    QVERIFY(!f.comm.PortOpen());
    QVERIFY(f.controller->state().PortReady);  // closing does not clear it; the single read does
    f.window.txtCommand->setPlainText(kEarlierCommand);
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.imgConnected->raise();

    f.controller->comDoOnce_Click();

    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.boxes.shown.front().title, QStringLiteral("Tesmo"));
    QCOMPARE(f.boxes.shown.front().exclamation, false);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().PortReady);
    QCOMPARE(f.window.txtState->toPlainText(), QString());
    QCOMPARE(f.window.txtCommand->toPlainText(), kEarlierCommand);
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{0});
    QVERIFY(!f.controller->state().HiByte.has_value());  // nothing was built
    QVERIFY(!f.comm.PortOpen());                         // the request never opens the port
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }

  // With the port closed, the input checks still come first: a bad input
  // gets its own message, and the port is not even looked at.
  void singleReadChecksInputsBeforePort() {
    ControllerFixture f;
    f.load();
    QVERIFY(ClosePortByButton(*f.controller, f.comm));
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

    ControllerFixture f;
    prepare(f);
    f.window.txtValue[index + 2]->setText(value);
    f.controller->cmdSet_Click(static_cast<std::int16_t>(index));

    if (frame.isEmpty()) {
      expectRejected(f, kValueMessage);
      return;
    }
    expectSent(f, frame);
    expectBuilt(f, frame, 6, 6, QStringLiteral("imgConnected"));
  }

  // Each button writes the box of its own slot: the other value boxes do not
  // count, however bad their texts.
  void parameterWriteReadsOnlyItsOwnBox() {
    ControllerFixture f;
    prepare(f);
    for (auto* box : f.window.txtValue) box->setText(QStringLiteral("abc"));
    f.window.txtValue[4]->setText(QStringLiteral("-1000"));
    f.controller->cmdSet_Click(2);
    expectSent(f, QStringLiteral("FA 06 0A 04 FC 18 9F 52"));
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // ---- address query ----

  void addressQuery() {
    ControllerFixture f;
    prepare(f);
    // The address boxes play no part: the query always goes to 250.
    f.window.txtStationID->setText(QStringLiteral("abc"));
    f.window.txtSetID[0]->setText(QStringLiteral("abc"));
    f.controller->cmdReadAdd_Click();
    expectSent(f, QStringLiteral("FA 03 00 00 00 01 91 81"));
    expectBuilt(f, QStringLiteral("FA 03 00 00 00 01 91 81"), 6, 6, QStringLiteral("imgConnected"));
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

    ControllerFixture f;
    prepare(f);
    f.window.txtSetID[0]->setText(oldAddress);
    f.window.txtSetID[1]->setText(newAddress);
    f.controller->cmdChangeID_Click();

    if (frame.isEmpty()) {
      expectRejected(f, message);
      return;
    }
    expectSent(f, frame);
    expectBuilt(f, frame, 6, 5, QStringLiteral("imgConnected"));
  }

  // ---- the three other requests with the port closed ----

  void requestWithPortClosed_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("kind");

    QTest::newRow("FA 06 0A 00 13 88 92 CF (parameter write)")
        << Command::ParameterWrite << "FA 06 0A 00 13 88 92 CF" << 6;
    QTest::newRow("FA 03 00 00 00 01 91 81 (address query)") << Command::AddressQuery << "FA 03 00 00 00 01 91 81" << 6;
    QTest::newRow("01 06 0B 00 00 02 0A 2F (address change)")
        << Command::AddressChange << "01 06 0B 00 00 02 0A 2F" << 5;
  }

  void requestWithPortClosed() {
    QFETCH(Command, command);
    QFETCH(QString, frame);
    QFETCH(int, kind);

    ControllerFixture f;
    f.load();
    QVERIFY(ClosePortByButton(*f.controller, f.comm));
    f.window.txtCommand->setPlainText(kEarlierCommand);
    f.window.txtState->setPlainText(kEarlierReply);
    f.window.imgConnected->raise();

    switch (command) {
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
      case Command::SingleRead:
        QFAIL("not a row of this table");
    }

    // The frame is built and shown, the kind and threshold are set, but
    // nothing goes out, and no message is shown.
    expectBuilt(f, frame, 6, static_cast<std::int16_t>(kind), QStringLiteral("imgNotConnected"));
    QVERIFY(f.controller->state().PortReady);
    QVERIFY(!f.comm.PortOpen());
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }

  // A refused request leaves the previous request's kind and text in place.
  void refusalKeepsThePreviousRequest() {
    ControllerFixture f;
    f.load();
    f.controller->cmdReadAdd_Click();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), QStringLiteral("FA 03 00 00 00 01 91 81"));
    const QString shown = f.window.txtCommand->toPlainText();

    f.window.txtSetID[1]->setText(QStringLiteral("251"));
    f.controller->cmdChangeID_Click();
    f.window.txtValue[3]->setText(QStringLiteral("6.6"));
    f.controller->cmdSet_Click(1);
    f.window.txtFunID->setText(QStringLiteral("x"));
    f.controller->comDoOnce_Click();

    QCOMPARE(f.boxes.texts(), (QStringList{kAddressRangeMessage, kValueMessage, kFunctionMessage}));
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{6});
    QCOMPARE(f.comm.RThreshold(), std::int16_t{6});
    QCOMPARE(f.window.txtCommand->toPlainText(), shown);
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }
};

QTEST_MAIN(RequestsTest)
#include "requests_test.moc"

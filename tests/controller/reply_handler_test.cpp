// SPDX-License-Identifier: MIT
// The serial port's communication event over the real window and serial
// component: the device side of a pseudo-terminal writes the replies. Each
// event is counted, its bytes shown, and the bytes decoded by the kind the
// last request left pending, into the parameter boxes or the address boxes.

#include <QtTest>

#include "tests/controller/controller_fixture.h"
#include "tests/controller/request_helpers.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

enum class Issued { None, BlockRead, AddressChange, AddressQuery, ParameterWrite };

const QString kFullReply = QStringLiteral("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1");

// Thirty bytes that are no Modbus reply: byte 2 (0x55) announces far more
// data than follows.
QString Garbage() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 30; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 37 + 11) & 0xFF));
  return HexOf(bytes);
}

QString ValueMark(int i) { return QStringLiteral("v%1").arg(i); }

}  // namespace

Q_DECLARE_METATYPE(Issued)

class ReplyHandlerTest : public QObject {
  Q_OBJECT

 private:
  // Issues the request and takes its frame off the line.
  static void issue(ControllerFixture& f, Issued request, const QString& length, const QString& start) {
    switch (request) {
      case Issued::None:
        return;
      case Issued::BlockRead:
        f.window.txtStationID->setText(QStringLiteral("1"));
        f.window.txtDataLength->setText(length);
        f.window.txtStartID->setText(start);
        f.controller->comDoOnce_Click();
        break;
      case Issued::AddressChange:
        f.window.txtSetID[0]->setText(QStringLiteral("1"));
        f.window.txtSetID[1]->setText(QStringLiteral("2"));
        f.controller->cmdChangeID_Click();
        break;
      case Issued::AddressQuery:
        f.controller->cmdReadAdd_Click();
        break;
      case Issued::ParameterWrite:
        f.window.txtValue[2]->setText(QStringLiteral("5000"));
        f.controller->cmdSet_Click(0);
        break;
    }
    QCOMPARE(ReadAtDevice(f.com1, 8).size(), std::size_t{8});
  }

  static void markBoxes(ControllerFixture& f) {
    for (int i = 0; i < 8; ++i) {
      f.window.txtValue[i]->setText(ValueMark(i));
      SetTextColour(f.window.txtValue[i], Qt::red);
    }
    f.window.txtSetID[0]->setText(QStringLiteral("old"));
    f.window.txtStationID->setText(QStringLiteral("station"));
    f.window.txtState->setPlainText(QStringLiteral("earlier reply"));
    f.window.imgNotConnected->raise();
  }

  // Writes the reply at the device side and waits for the event counter to
  // show the next event.
  static void deliver(ControllerFixture& f, const QString& reply) {
    const int next = f.window.lblErrCounter->text().toInt() + 1;
    f.com1.write(BytesOf(reply));
    QTRY_COMPARE_WITH_TIMEOUT(f.window.lblErrCounter->text(), QString::number(next), 5000);
  }

 private slots:
  void receiveEvent_data() {
    QTest::addColumn<Issued>("request");
    QTest::addColumn<QString>("length");        // data length of a block read
    QTest::addColumn<QString>("requestStart");  // start address the block read is sent with
    QTest::addColumn<bool>("rearm");            // choose COM1 again: threshold 1, for short replies
    QTest::addColumn<QString>("start");         // start address when the reply arrives
    QTest::addColumn<QString>("reply");
    // Per parameter box: its text after the event, "=" unchanged, "*" either
    // (a register whose bytes never arrived).
    QTest::addColumn<QStringList>("values");
    // Per parameter box: B black text, R still red, * either.
    QTest::addColumn<QString>("colours");
    QTest::addColumn<QString>("address");  // both address boxes; "=" unchanged

    const QStringList same{"=", "=", "=", "=", "=", "=", "=", "="};
    const QStringList any{"*", "*", "*", "*", "*", "*", "*", "*"};

    QTest::newRow("kind 0: 01 03 02 00 05 78 47 decodes nothing")
        << Issued::None << "" << "0" << false << "0" << "01 03 02 00 05 78 47" << same << "RRRRRRRR" << "=";

    QTest::newRow("01 03 02 00 05 78 47 start 0")
        << Issued::BlockRead << "1" << "0" << false << "0" << "01 03 02 00 05 78 47"
        << QStringList{"5", "=", "=", "=", "=", "=", "=", "="} << "BRRRRRRR" << "=";
    QTest::newRow("01 03 04 00 0A 00 14 DA 3E start 3: slots 4 and 5, colour on 0 and 1")
        << Issued::BlockRead << "2" << "3" << false << "3" << "01 03 04 00 0A 00 14 DA 3E"
        << QStringList{"=", "=", "=", "=", "10", "20", "=", "="} << "BBRRRRRR" << "=";
    QTest::newRow("full reply start 0")
        << Issued::BlockRead << "8" << "0" << false << "0" << kFullReply
        << QStringList{"10000", "2048", "5000", "1.0000", "-1000", "4", "4095", "0"} << "BBBBBBBB" << "=";
    QTest::newRow("full reply start 1")
        << Issued::BlockRead << "8" << "1" << false << "1" << kFullReply
        << QStringList{"10000", "2048", "5000", "1.0000", "-1000", "4", "4095", "0"} << "BBBBBBBB" << "=";
    QTest::newRow("full reply start abc (changed after the request)")
        << Issued::BlockRead << "8" << "0" << false << "abc" << kFullReply
        << QStringList{"10000", "2048", "5000", "1.0000", "-1000", "4", "4095", "0"} << "BBBBBBBB" << "=";
    QTest::newRow("full reply start 2 (changed after the request): slots 2 to 9")
        << Issued::BlockRead << "8" << "0" << false << "2" << kFullReply
        << QStringList{"=", "=", "11000", "0.2048", "5000", "10000", "64536", "4"} << "BBBBBBBB" << "=";
    QTest::newRow("full reply, sent with start 3, start 0 at the reply")
        << Issued::BlockRead << "8" << "3" << false << "0" << kFullReply
        << QStringList{"10000", "2048", "5000", "1.0000", "-1000", "4", "4095", "0"} << "BBBBBBBB" << "=";
    QTest::newRow("full reply start -1 (changed after the request): slots -4 to 3")
        << Issued::BlockRead << "8" << "0" << false << "-1" << kFullReply
        << QStringList{"10000", "4", "4095", "0.0000", "=", "=", "=", "="} << "BBBBBBBB" << "=";
    QTest::newRow("01 03 03 00 07 09 87 B8 odd count: one register")
        << Issued::BlockRead << "0" << "0" << false << "0" << "01 03 03 00 07 09 87 B8"
        << QStringList{"7", "=", "=", "=", "=", "=", "=", "="} << "BRRRRRRR" << "=";
    QTest::newRow("01 03 00 20 F0 count 0: no register")
        << Issued::BlockRead << "0" << "0" << false << "0" << "01 03 00 20 F0" << same << "RRRRRRRR" << "=";
    QTest::newRow("01 83 02 C0 F1 exception reply decoded as data")
        << Issued::BlockRead << "0" << "0" << false << "0" << "01 83 02 C0 F1"
        << QStringList{"10000", "=", "=", "=", "=", "=", "=", "="} << "BRRRRRRR" << "=";
    QTest::newRow("01 03 10 2A F8 announces 16 bytes, has 2")
        << Issued::BlockRead << "0" << "0" << false << "0" << "01 03 10 2A F8"
        << QStringList{"10000", "*", "*", "*", "*", "*", "*", "*"} << "B*******" << "=";
    QTest::newRow("01 03 02 00 announces 2 bytes, has 1")
        << Issued::BlockRead << "8" << "0" << true << "0" << "01 03 02 00"
        << QStringList{"*", "=", "=", "=", "=", "=", "=", "="} << "*RRRRRRR" << "=";
    QTest::newRow("01 03 no byte count") << Issued::BlockRead << "8" << "0" << true << "0" << "01 03" << any
                                         << "********" << "=";
    QTest::newRow("01 alone") << Issued::BlockRead << "8" << "0" << true << "0" << "01" << any << "********"
                              << "=";
    QTest::newRow("30 bytes of garbage")
        << Issued::BlockRead << "8" << "0" << false << "0" << Garbage()
        << QStringList{"10000", "50409", "3635", "2.2653", "-23865", "60433", "13915", "32933"} << "BBBBBBBB"
        << "=";

    QTest::newRow("kind 5: 01 06 0B 0C 00 02 CA 2C gives 12 (byte 3)")
        << Issued::AddressChange << "" << "0" << false << "0" << "01 06 0B 0C 00 02 CA 2C" << same << "RRRRRRRR"
        << "12";
    QTest::newRow("kind 5: 01 06 0B too short for byte 3")
        << Issued::AddressChange << "" << "0" << true << "0" << "01 06 0B" << same << "RRRRRRRR" << "=";
    QTest::newRow("kind 6: 02 03 02 00 01 3D 84 gives 2 (byte 0)")
        << Issued::AddressQuery << "" << "0" << false << "0" << "02 03 02 00 01 3D 84" << same << "RRRRRRRR"
        << "2";
    QTest::newRow("kind 6: FA 06 0A 00 13 88 92 CF write echo gives 250")
        << Issued::ParameterWrite << "" << "0" << false << "0" << "FA 06 0A 00 13 88 92 CF" << same << "RRRRRRRR"
        << "250";
    QTest::newRow("kind 6: 07 alone gives 7")
        << Issued::AddressQuery << "" << "0" << true << "0" << "07" << same << "RRRRRRRR" << "7";
  }

  void receiveEvent() {
    QFETCH(Issued, request);
    QFETCH(QString, length);
    QFETCH(QString, requestStart);
    QFETCH(bool, rearm);
    QFETCH(QString, start);
    QFETCH(QString, reply);
    QFETCH(QStringList, values);
    QFETCH(QString, colours);
    QFETCH(QString, address);

    ControllerFixture f;
    f.load();
    QVERIFY(f.comm.PortOpen());
    issue(f, request, length, requestStart);
    if (QTest::currentTestFailed()) return;
    const std::int16_t kind = f.controller->state().PendingKind;
    if (rearm) {
      f.controller->Combo1_Click();
      QCOMPARE(f.comm.RThreshold(), std::int16_t{1});
      QCOMPARE(f.controller->state().PendingKind, kind);
    }
    markBoxes(f);
    f.window.txtStartID->setText(start);
    f.boxes.shown.clear();

    deliver(f, reply);
    if (QTest::currentTestFailed()) return;

    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(reply));
    QCOMPARE(FrontName(f.window), QStringLiteral("imgConnected"));
    for (int i = 0; i < 8; ++i) {
      const QString want = values[i] == QLatin1String("=") ? ValueMark(i) : values[i];
      if (values[i] != QLatin1String("*")) QCOMPARE(f.window.txtValue[i]->text(), want);
      if (colours[i] == QLatin1Char('B')) QVERIFY2(HasBlackText(f.window.txtValue[i]), qPrintable(QString::number(i)));
      if (colours[i] == QLatin1Char('R')) QVERIFY2(!HasBlackText(f.window.txtValue[i]), qPrintable(QString::number(i)));
    }
    if (address == QLatin1String("=")) {
      QCOMPARE(f.window.txtSetID[0]->text(), QStringLiteral("old"));
      QCOMPARE(f.window.txtStationID->text(), QStringLiteral("station"));
    } else {
      QCOMPARE(f.window.txtSetID[0]->text(), address);
      QCOMPARE(f.window.txtStationID->text(), address);
    }
    // The handler never changes the pending kind, sends nothing and says
    // nothing.
    QCOMPARE(f.controller->state().PendingKind, kind);
    QCOMPARE(f.boxes.texts(), QStringList());
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }

  // The kind stays pending after a reply: a second reply to the same request
  // is decoded the same way and its text replaces the first.
  void secondReplyIsDecodedTheSameWay() {
    ControllerFixture f;
    f.load();
    issue(f, Issued::BlockRead, QStringLiteral("1"), QStringLiteral("0"));
    if (QTest::currentTestFailed()) return;

    deliver(f, QStringLiteral("01 03 02 00 05 78 47"));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(QStringLiteral("01 03 02 00 05 78 47")));

    deliver(f, QStringLiteral("01 03 02 00 09 78 42"));
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("9"));
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(QStringLiteral("01 03 02 00 09 78 42")));
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{1});
    QCOMPARE(f.comm.RThreshold(), std::int16_t{7});  // the handler leaves the request's threshold alone
  }

  // Every serial event counts; a start of polling sets the count to 1
  // without showing it, and the next event shows 2.
  void eventsAreCountedFromTheStartOfPolling() {
    ControllerFixture f;
    f.load();
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("0"));
    QVERIFY(RaiseEvents(f.com1, f.window, 3));
    QCOMPARE(f.controller->state().RecvCount, 3);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("3"));

    f.controller->cmdOneM_Click();
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("3"));

    QVERIFY(RaiseEvents(f.com1, f.window, 1));
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.controller->state().RecvCount, 2);
    f.controller->cmdStopOnce_Click();
  }

  // A receive event with nothing waiting shows an empty received text and
  // still ends green; the boxes keep their texts. The component raises no
  // such event by itself, so it is raised by hand after a real one has left
  // the receive code in place.
  void receiveEventWithNoBytes() {
    ControllerFixture f;
    f.load();
    issue(f, Issued::BlockRead, QStringLiteral("1"), QStringLiteral("0"));
    if (QTest::currentTestFailed()) return;
    deliver(f, QStringLiteral("01 03 02 00 05 78 47"));
    if (f.comm.CommEvent() != SerialComm::kEventReceive) QSKIP("the component's event code is gone after its event");
    f.window.imgNotConnected->raise();

    emit f.comm.OnComm();

    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.window.txtState->toPlainText(), QString());
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));
    QCOMPARE(FrontName(f.window), QStringLiteral("imgConnected"));
  }

  // An event that is not a receive event is counted and changes nothing
  // else. The component raises only receive events on a pseudo-terminal, so
  // the event is raised by hand while the component's event code is not 2.
  void otherEventOnlyCounts() {
    ControllerFixture f;
    f.load();
    if (f.comm.CommEvent() == SerialComm::kEventReceive) QSKIP("the component's event code reads 2 outside an event");
    f.window.txtState->setPlainText(QStringLiteral("earlier reply"));
    f.window.txtValue[0]->setText(QStringLiteral("v0"));
    f.window.ImgYellow->raise();

    emit f.comm.OnComm();

    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.window.txtState->toPlainText(), QStringLiteral("earlier reply"));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("v0"));
    QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
  }
};

QTEST_MAIN(ReplyHandlerTest)
#include "reply_handler_test.moc"

// SPDX-License-Identifier: MIT
// The reply handler over the real window and a scripted port: for each kind
// of request, what a good reply, a damaged, foreign, cut or joined one and
// an exception reply leave in the boxes, txtState, the counters and the
// indicator. Only a whole, verified reply fills the boxes, counts and turns
// the indicator green; every reply is shown as hex once its request is over.

#include <QtTest>

#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<ScriptedLine>;

enum class Issued { None, Read8, Read2, Read1, Read0, AddressChange, AddressQuery, ParameterWrite };

const QString kFullReply = QStringLiteral("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1");
const QStringList kFullTexts{"10000", "2048", "5000", "1.0000", "-1000", "4", "4095", "0"};

QByteArray Bytes(const QString& hex) { return ByteArrayOf(hex); }

// Thirty bytes that are no Modbus reply.
QByteArray Garbage() {
  QByteArray bytes;
  for (int i = 0; i < 30; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

QString ValueMark(int i) { return QStringLiteral("v%1").arg(i); }

// Issues the request with good inputs (station 1; the change from 1 to 2;
// the write of 5000 as the range maximum).
void Issue(Rig& f, Issued request, const QString& requestStart = QStringLiteral("0")) {
  f.window.txtStationID->setText(QStringLiteral("1"));
  f.window.txtStartID->setText(requestStart);
  const auto read = [&f](const char* length) {
    f.window.txtDataLength->setText(QString::fromLatin1(length));
    f.controller->comDoOnce_Click();
  };
  switch (request) {
    case Issued::None: return;
    case Issued::Read8: read("8"); break;
    case Issued::Read2: read("2"); break;
    case Issued::Read1: read("1"); break;
    case Issued::Read0: read("0"); break;
    case Issued::AddressChange:
      f.window.txtSetID[0]->setText(QStringLiteral("1"));
      f.window.txtSetID[1]->setText(QStringLiteral("2"));
      f.controller->cmdChangeID_Click();
      break;
    case Issued::AddressQuery: f.controller->cmdReadAdd_Click(); break;
    case Issued::ParameterWrite:
      f.window.txtValue[2]->setText(QStringLiteral("5000"));
      f.controller->cmdSet_Click(0);
      break;
  }
}

void MarkBoxes(Rig& f) {
  for (int i = 0; i < 8; ++i) {
    f.window.txtValue[i]->setText(ValueMark(i));
    SetTextColour(f.window.txtValue[i], Qt::red);
  }
  f.window.txtSetID[0]->setText(QStringLiteral("old"));
  f.window.txtStationID->setText(QStringLiteral("station"));
  f.window.txtState->setPlainText(QStringLiteral("earlier reply"));
  f.window.showIndicator(kv6240::FrmMain::Lamp::Yellow);
}

// The reply arrives; a request it does not complete ends once the line has
// been silent or its reply time is up.
void Deliver(Rig& f, const QByteArray& reply) {
  f.port.arrive(reply);
  if (f.controller->lineBusy()) QVERIFY(f.endOutstanding());
}

}  // namespace

Q_DECLARE_METATYPE(Issued)

class ReplyHandlerTest : public QObject {
  Q_OBJECT

 private slots:
  // One request, one reply: per kind of request, a good reply and each way
  // a reply can be wrong. "values" per parameter box ("=" unchanged) and
  // "address" for both address boxes ("=" unchanged) say what the boxes
  // show afterwards; only "verified" replies count, and turn it green.
  void replyToEachKindOfRequest_data() {
    QTest::addColumn<Issued>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("address");

    const QStringList same{"=", "=", "=", "=", "=", "=", "=", "="};
    const QByteArray full = Bytes(kFullReply);
    const QByteArray other = Sealed(QStringLiteral("01 03 10 00 05 00 06 13 88 27 10 00 00 00 04 0F FF 01 90"));

    // A read of eight registers from address 1 (a block read).
    QTest::newRow("read: good") << Issued::Read8 << full << true << kFullTexts << "=";
    QTest::newRow("read: bad checksum") << Issued::Read8 << full.left(20) + "\xC2" << false << same << "=";
    QTest::newRow("read: foreign address 02")
        << Issued::Read8 << Sealed(QStringLiteral("02 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF"))
        << false << same << "=";
    QTest::newRow("read: wrong function 04")
        << Issued::Read8 << Sealed(QStringLiteral("01 04 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF"))
        << false << same << "=";
    QTest::newRow("read: wrong byte count 0E")
        << Issued::Read8 << Sealed(QStringLiteral("01 03 0E 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF"))
        << false << same << "=";
    QTest::newRow("read: two replies joined (a tail, then a head)")
        << Issued::Read8 << full.mid(10) + other.left(10) << false << same << "=";
    QTest::newRow("read: cut short after 12 bytes") << Issued::Read8 << full.left(12) << false << same << "=";
    QTest::newRow("read: exception 02") << Issued::Read8 << Sealed(QStringLiteral("01 83 02")) << false << same
                                        << "=";
    QTest::newRow("read: 30 bytes of garbage") << Issued::Read8 << Garbage() << false << same << "=";
    // The frame is judged; what follows it is shown, not used.
    QTest::newRow("read: good, then the start of another") << Issued::Read8 << full + other.left(4) << true
                                                           << kFullTexts << "=";
    QTest::newRow("read of 0: good, no register") << Issued::Read0 << Sealed(QStringLiteral("01 03 00")) << true
                                                  << same << "=";
    QTest::newRow("read of 0: exception 02, as long as the reply")
        << Issued::Read0 << Sealed(QStringLiteral("01 83 02")) << false << same << "=";

    // The address query to 250 (device-address kind): any one device answers.
    QTest::newRow("query: good from 2") << Issued::AddressQuery << Bytes("02 03 02 00 01 3D 84") << true << same
                                        << "2";
    QTest::newRow("query: any address answers, 07") << Issued::AddressQuery << Sealed(QStringLiteral("07 03 02 00 07"))
                                                    << true << same << "7";
    QTest::newRow("query: bad checksum") << Issued::AddressQuery << Bytes("02 03 02 00 01 3D 85") << false << same
                                         << "=";
    QTest::newRow("query: wrong function 04") << Issued::AddressQuery << Sealed(QStringLiteral("02 04 02 00 01"))
                                              << false << same << "=";
    QTest::newRow("query: wrong byte count 04") << Issued::AddressQuery << Sealed(QStringLiteral("02 03 04 00 01"))
                                                << false << same << "=";
    QTest::newRow("query: two replies joined")
        << Issued::AddressQuery << Bytes("00 01 3D 84 02 03 02") << false << same << "=";
    QTest::newRow("query: cut short, 02 03 02 00") << Issued::AddressQuery << Bytes("02 03 02 00") << false << same
                                                  << "=";
    QTest::newRow("query: exception 01") << Issued::AddressQuery << Sealed(QStringLiteral("02 83 01")) << false
                                         << same << "=";

    // The write of 5000 to the range maximum, sent to 250 (device-address kind):
    // the echo's first byte is the address.
    QTest::newRow("write: echo from 250") << Issued::ParameterWrite << Bytes("FA 06 0A 00 13 88 92 CF") << true
                                          << same << "250";
    QTest::newRow("write: echo from the sensor's own address 01")
        << Issued::ParameterWrite << Sealed(QStringLiteral("01 06 0A 00 13 88")) << true << same << "1";
    QTest::newRow("write: bad checksum") << Issued::ParameterWrite << Bytes("FA 06 0A 00 13 88 92 CE") << false
                                         << same << "=";
    QTest::newRow("write: wrong function 03") << Issued::ParameterWrite << Sealed(QStringLiteral("FA 03 0A 00 13 88"))
                                              << false << same << "=";
    QTest::newRow("write: echo of another value")
        << Issued::ParameterWrite << Sealed(QStringLiteral("FA 06 0A 00 13 89")) << false << same << "=";
    QTest::newRow("write: two replies joined")
        << Issued::ParameterWrite << Bytes("13 88 92 CF FA 06 0A 00") << false << same << "=";
    QTest::newRow("write: cut short, FA 06 0A 00 13") << Issued::ParameterWrite << Bytes("FA 06 0A 00 13") << false
                                                      << same << "=";
    QTest::newRow("write: exception 03 from 01") << Issued::ParameterWrite << Sealed(QStringLiteral("01 86 03"))
                                                 << false << same << "=";

    // The change from address 1 to 2 (an address change).
    QTest::newRow("change: the sensor's reply, new address in byte 3")
        << Issued::AddressChange << Sealed(QStringLiteral("01 06 0B 02 00 02")) << true << same << "2";
    QTest::newRow("change: a plain echo, new address in byte 5")
        << Issued::AddressChange << Bytes("01 06 0B 00 00 02 0A 2F") << true << same << "2";
    QTest::newRow("change: answered from the new address")
        << Issued::AddressChange << Sealed(QStringLiteral("02 06 0B 02 00 02")) << true << same << "2";
    QTest::newRow("change: bad checksum") << Issued::AddressChange << Sealed(QStringLiteral("01 06 0B 02 00 02")).left(7) + QByteArray(1, '\0')
                                          << false << same << "=";
    QTest::newRow("change: foreign address 09") << Issued::AddressChange << Sealed(QStringLiteral("09 06 0B 02 00 02"))
                                                << false << same << "=";
    QTest::newRow("change: wrong function 03") << Issued::AddressChange << Sealed(QStringLiteral("01 03 0B 02 00 02"))
                                               << false << same << "=";
    QTest::newRow("change: confirms another address, 0C")
        << Issued::AddressChange << Sealed(QStringLiteral("01 06 0B 0C 00 0C")) << false << same << "=";
    QTest::newRow("change: two replies joined")
        << Issued::AddressChange << Bytes("00 02 0A 2F 01 06 0B 02") << false << same << "=";
    QTest::newRow("change: cut short, 01 06 0B") << Issued::AddressChange << Bytes("01 06 0B") << false << same << "=";
    QTest::newRow("change: exception 03") << Issued::AddressChange << Sealed(QStringLiteral("01 86 03")) << false
                                          << same << "=";
  }

  void replyToEachKindOfRequest() {
    QFETCH(Issued, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, verified);
    QFETCH(QStringList, values);
    QFETCH(QString, address);

    Rig f;
    f.load();
    Issue(f, request);
    QCOMPARE(f.port.written.size(), std::size_t{1});
    const PendingKind kind = f.controller->state().PendingKind;
    MarkBoxes(f);

    Deliver(f, reply);

    QVERIFY(!f.controller->lineBusy());
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(HexOf(reply)));
    QCOMPARE(f.controller->state().RecvCount, verified ? 1 : 0);
    QCOMPARE(f.window.lblErrCounter->text(), verified ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(FrontName(f.window), verified ? QStringLiteral("imgConnected") : QStringLiteral("ImgYellow"));
    for (int i = 0; i < 8; ++i) {
      const bool unchanged = values[i] == QLatin1String("=");
      QCOMPARE(f.window.txtValue[i]->text(), unchanged ? ValueMark(i) : values[i]);
    }
    const bool filled = verified && request == Issued::Read8;
    for (int i = 0; i < 8; ++i) QCOMPARE(HasBlackText(f.window.txtValue[i]), filled);
    QCOMPARE(f.window.txtSetID[0]->text(), address == QLatin1String("=") ? QStringLiteral("old") : address);
    QCOMPARE(f.window.txtStationID->text(), address == QLatin1String("=") ? QStringLiteral("station") : address);
    // The handler never changes the pending kind, sends nothing and says
    // nothing.
    QCOMPARE(f.controller->state().PendingKind, kind);
    QCOMPARE(f.port.written.size(), std::size_t{1});
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // A verified read fills the slots by the start address the box holds when
  // the reply comes, not the one sent, and colours the boxes by the
  // registers' positions in the reply, not their slots.
  void verifiedReadFillsTheSlotsOfTheStartAddressShownNow_data() {
    QTest::addColumn<Issued>("request");
    QTest::addColumn<QString>("requestStart");
    QTest::addColumn<QString>("start");  // in the box when the reply comes
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("values");  // "=" unchanged
    QTest::addColumn<QString>("colours");     // B black, R still red

    QTest::newRow("01 03 02 00 05 78 47 start 0")
        << Issued::Read1 << "0" << "0" << "01 03 02 00 05 78 47" << QStringList{"5", "=", "=", "=", "=", "=", "=", "="}
        << "BRRRRRRR";
    QTest::newRow("01 03 04 00 0A 00 14 DA 3E start 3: slots 4 and 5, colour on 0 and 1")
        << Issued::Read2 << "3" << "3" << "01 03 04 00 0A 00 14 DA 3E"
        << QStringList{"=", "=", "=", "=", "10", "20", "=", "="} << "BBRRRRRR";
    QTest::newRow("full reply start 0") << Issued::Read8 << "0" << "0" << kFullReply << kFullTexts << "BBBBBBBB";
    QTest::newRow("full reply start 1") << Issued::Read8 << "1" << "1" << kFullReply << kFullTexts << "BBBBBBBB";
    QTest::newRow("full reply start abc (changed after the request)")
        << Issued::Read8 << "0" << "abc" << kFullReply << kFullTexts << "BBBBBBBB";
    QTest::newRow("full reply start 2 (changed after the request): slots 2 to 9")
        << Issued::Read8 << "0" << "2" << kFullReply
        << QStringList{"=", "=", "11000", "0.2048", "5000", "10000", "64536", "4"} << "BBBBBBBB";
    QTest::newRow("full reply, sent with start 3, start 0 at the reply")
        << Issued::Read8 << "3" << "0" << kFullReply << kFullTexts << "BBBBBBBB";
    QTest::newRow("full reply start -1 (changed after the request): slots -4 to 3")
        << Issued::Read8 << "0" << "-1" << kFullReply << QStringList{"10000", "4", "4095", "0.0000", "=", "=", "=", "="}
        << "BBBBBBBB";
  }

  void verifiedReadFillsTheSlotsOfTheStartAddressShownNow() {
    QFETCH(Issued, request);
    QFETCH(QString, requestStart);
    QFETCH(QString, start);
    QFETCH(QString, reply);
    QFETCH(QStringList, values);
    QFETCH(QString, colours);

    Rig f;
    f.load();
    Issue(f, request, requestStart);
    MarkBoxes(f);
    f.window.txtStartID->setText(start);

    Deliver(f, ByteArrayOf(reply));

    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgConnected"));
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(f.window.txtValue[i]->text(), values[i] == QLatin1String("=") ? ValueMark(i) : values[i]);
      QVERIFY2(HasBlackText(f.window.txtValue[i]) == (colours[i] == QLatin1Char('B')), qPrintable(QString::number(i)));
    }
  }

  // Bytes that come while no request is outstanding (before the first
  // request, or after a request is over) are shown and change nothing else:
  // a second reply to a request is not taken for the first one's.
  void bytesWhileNothingIsOutstandingAreOnlyShown_data() {
    QTest::addColumn<Issued>("request");
    QTest::newRow("before any request") << Issued::None;
    QTest::newRow("a second reply after the read is over") << Issued::Read1;
  }

  void bytesWhileNothingIsOutstandingAreOnlyShown() {
    QFETCH(Issued, request);

    Rig f;
    f.load();
    Issue(f, request);
    if (request != Issued::None) Deliver(f, Bytes("01 03 02 00 05 78 47"));
    QVERIFY(!f.controller->lineBusy());
    f.port.setRThreshold(1);  // so that a single byte raises its event as well
    MarkBoxes(f);
    const std::int32_t count = f.controller->state().RecvCount;

    f.port.arrive(Bytes("01 03 02 00 09 78 42"));

    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(QStringLiteral("01 03 02 00 09 78 42")));
    QCOMPARE(f.window.txtValue[0]->text(), ValueMark(0));
    QCOMPARE(f.window.txtStationID->text(), QStringLiteral("station"));
    QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
    QCOMPARE(f.controller->state().RecvCount, count);
    QCOMPARE(f.port.InBufferCount(), std::int16_t{0});
  }

  // Verified replies are counted; a start of polling sets the count to 1
  // without showing it, and the next verified reply shows 2. Replies that
  // are not verified are not counted.
  void verifiedRepliesAreCountedFromTheStartOfPolling() {
    Rig f;
    f.load();
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("0"));
    for (int i = 0; i < 3; ++i) {
      Issue(f, Issued::Read1);
      Deliver(f, Bytes("01 03 02 00 05 78 47"));
    }
    Issue(f, Issued::Read1);
    Deliver(f, Bytes("01 03 02 00 05 78 48"));  // bad checksum
    QCOMPARE(f.controller->state().RecvCount, 3);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("3"));

    f.window.txtTimerSet->setText(QStringLiteral("1000"));
    f.controller->cmdOneM_Click();
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("3"));

    Issue(f, Issued::Read1);
    Deliver(f, Bytes("01 03 02 00 05 78 47"));
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.controller->state().RecvCount, 2);
  }

  // A receive event with nothing waiting shows an empty received text; one
  // of another kind changes nothing at all. Neither counts or turns green.
  void eventsWithoutAReply_data() {
    QTest::addColumn<int>("eventCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("receive event, no bytes") << 2 << "";
    QTest::newRow("another event") << 1 << "earlier reply";
  }

  void eventsWithoutAReply() {
    QFETCH(int, eventCode);
    QFETCH(QString, text);

    Rig f;
    f.load();
    MarkBoxes(f);
    f.port.raise(static_cast<std::int16_t>(eventCode));

    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("0"));
    QCOMPARE(f.controller->state().RecvCount, 0);
    QCOMPARE(f.window.txtState->toPlainText(), text);
    QCOMPARE(f.window.txtValue[0]->text(), ValueMark(0));
    QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
  }

  // A poll that repeats a box's value leaves the box as the operator has
  // it, selection and caret; a new value replaces its text.
  void aRepeatedValueLeavesTheOperatorsSelection() {
    const QString registers = QStringLiteral("01 03 10 2A F8 08 00 %1 27 10 FC 18 00 04 0F FF FF FF");
    Rig f;
    f.load();
    Issue(f, Issued::Read8);
    Deliver(f, Sealed(registers.arg(QStringLiteral("13 88"))));
    QCOMPARE(f.window.txtValue[2]->text(), QStringLiteral("5000"));
    f.window.txtValue[2]->setSelection(0, 2);

    Issue(f, Issued::Read8);
    Deliver(f, Sealed(registers.arg(QStringLiteral("13 88"))));
    QCOMPARE(f.controller->state().RecvCount, 2);
    QCOMPARE(f.window.txtValue[2]->selectedText(), QStringLiteral("50"));

    Issue(f, Issued::Read8);
    Deliver(f, Sealed(registers.arg(QStringLiteral("0F A0"))));
    QCOMPARE(f.controller->state().RecvCount, 3);
    QCOMPARE(f.window.txtValue[2]->text(), QStringLiteral("4000"));
    QCOMPARE(f.window.txtValue[2]->selectedText(), QString());
  }
};

QTEST_MAIN(ReplyHandlerTest)
#include "reply_handler_test.moc"

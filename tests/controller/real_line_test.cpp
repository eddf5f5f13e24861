// SPDX-License-Identifier: MIT
// The controller over the real serial component, with a pseudo-terminal as
// the device: what the scripted port stands in for holds on the real one.
// Replies are written at the device side; the clock is moved by hand, except
// in the one test of the real clock.

#include <QtTest>

#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<TerminalLine>;

constexpr int kWaitMs = 10000;

const QString kReadEight = QStringLiteral("01 03 00 00 00 08 44 0C");
const QString kFullReply = QStringLiteral("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1");

void Write(PtyPair& device, const QByteArray& bytes) {
  device.write(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

class RealLineTest : public QObject {
  Q_OBJECT

 private slots:
  // A reply that meets the threshold ends the request at once: in one piece,
  // or (the address query's threshold is 6, its reply 7 bytes) in two, the
  // event at the sixth byte leaving the bytes for the next.
  void wholeReplyEndsTheRequestAtOnce_data() {
    QTest::addColumn<bool>("query");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("read of eight, in one piece") << false << QStringList{kFullReply};
    QTest::newRow("query, 6 bytes then 1") << true << QStringList{"02 03 02 00 01 3D", "84"};
    QTest::newRow("query, byte by byte")
        << true << QStringList{"02", "03", "02", "00", "01", "3D", "84"};
  }

  void wholeReplyEndsTheRequestAtOnce() {
    QFETCH(bool, query);
    QFETCH(QStringList, pieces);

    Rig f;
    f.load();
    QVERIFY(f.comm.PortOpen());
    if (query) {
      f.controller->cmdReadAdd_Click();
    } else {
      f.controller->comDoOnce_Click();
    }
    QCOMPARE(ReadAtDevice(f.com1, 8).size(), std::size_t{8});

    QString all;
    for (const QString& piece : pieces) {
      // Each piece waits until the component counts the one before.
      const int before = f.comm.InBufferCount();
      Write(f.com1, ByteArrayOf(piece));
      all += (all.isEmpty() ? QString() : QStringLiteral(" ")) + piece;
      if (&piece != &pieces.last()) {
        QTRY_VERIFY_WITH_TIMEOUT(f.comm.InBufferCount() > before, kWaitMs);
      }
    }
    // The clock stands still: only the reply can end the request.
    QTRY_VERIFY_WITH_TIMEOUT(!f.controller->lineBusy(), kWaitMs);
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(all));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(FrontName(f.window), QStringLiteral("imgConnected"));
    if (query) {
      QCOMPARE(f.window.txtStationID->text(), QStringLiteral("2"));
    } else {
      QCOMPARE(f.window.txtValue[2]->text(), QStringLiteral("5000"));
    }
  }

  // An exception reply to a read of eight never meets its threshold of 21:
  // the component holds its five bytes back, still counting them, and once
  // the line has been silent the request is over and the reply shown.
  void exceptionReplyBelowTheThresholdIsShownOnceTheLineIsSilent() {
    Rig f;
    f.load();
    f.window.showIndicator(kv6240::FrmMain::Lamp::NotConnected);
    f.controller->comDoOnce_Click();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
    const QByteArray exception = Sealed(QStringLiteral("01 83 02"));
    Write(f.com1, exception);
    QTRY_COMPARE_WITH_TIMEOUT(f.comm.InBufferCount(), std::int16_t{5}, kWaitMs);

    // The first look, once a whole reply could have come and been silent
    // for a while, sees the five bytes.
    f.clock.advance(53);
    QVERIFY(f.controller->lineBusy());
    f.clock.advance(20);  // and that nothing came after them

    QVERIFY(!f.controller->lineBusy());
    QCOMPARE(f.window.txtState->toPlainText(), ReceivedText(HexOf(exception)));
    QCOMPARE(f.comm.InBufferCount(), std::int16_t{0});
    QCOMPARE(f.controller->state().RecvCount, 0);
    QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("0"));
  }

  // Ticks that fall due while the reply is coming send nothing; the poll
  // they owe follows the reply, and nothing else goes out.
  void ticksWhileTheReplyIsComingSendNothing() {
    Rig f;
    f.load();
    f.window.txtTimerSet->setText(QStringLiteral("50"));
    f.controller->cmdOneM_Click();
    f.timer.tick();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
    f.timer.tick();
    f.timer.tick();

    Write(f.com1, ByteArrayOf(kFullReply));
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);  // the owed poll, after the reply
    QCOMPARE(f.window.txtValue[2]->text(), QStringLiteral("5000"));
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("3"));
    f.controller->cmdStopOnce_Click();
    QCOMPARE(HexOf(SentBeforeMarker(f)), QString());
  }

  // With the real clock, a request nobody answers is over at its reply
  // time, and the click that waited goes out then.
  void realClockEndsASilentRequest() {
    ToolRig<TerminalLine, ManualPollTimer, SteadyLineClock> f;
    f.load();
    f.controller->comDoOnce_Click();
    f.controller->cmdReadAdd_Click();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
    QVERIFY(f.controller->lineBusy());
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8, std::chrono::milliseconds(kWaitMs))), HexOf(kMarkerFrame));
    QCOMPARE(f.window.txtCommand->toPlainText(), SentText(HexOf(kMarkerFrame)));
  }
};

QTEST_MAIN(RealLineTest)
#include "real_line_test.moc"

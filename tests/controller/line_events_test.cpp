// SPDX-License-Identifier: MIT
// What the controller tells the line's observers: each request once when
// its frame is written, once when it is over, with every byte that came for
// it and the verdict on them, and bytes that came while nothing was asked.
// Over a scripted port and a clock moved by hand, so that the times are
// exact.

#include <QtTest>
#include <vector>

#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<ScriptedLine>;

struct Sent {
  Request request;
  qint64 atMs;
};
struct Ended {
  Request request;
  QByteArray received;
  ReplyVerdict verdict;
  qint64 atMs;
};
struct Stray {
  QByteArray bytes;
  qint64 atMs;
};

// Everything the line's observers were told, in order.
struct Observer {
  explicit Observer(MainController& controller) {
    LineEvents& events = controller.lineEvents();
    QObject::connect(&events, &LineEvents::requestSent, &events,
                     [this](const Request& r, qint64 at) { sent.push_back({r, at}); });
    QObject::connect(&events, &LineEvents::requestEnded, &events,
                     [this](const Request& r, const QByteArray& bytes, const ReplyVerdict& v, qint64 at) {
                       ended.push_back({r, bytes, v, at});
                     });
    QObject::connect(&events, &LineEvents::strayBytes, &events,
                     [this](const QByteArray& bytes, qint64 at) { strays.push_back({bytes, at}); });
  }
  std::vector<Sent> sent;
  std::vector<Ended> ended;
  std::vector<Stray> strays;
};

}  // namespace

class LineEventsTest : public QObject {
  Q_OBJECT

 private slots:
  // A read of eight registers from address 1; the reply comes 30 ms after
  // the request; "endsAfterMs" is when the request is over, from the write.
  void eachRequestIsSentOnceAndEndsOnceWithItsVerdict_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("exceptionCode");
    QTest::addColumn<int>("endsAfterMs");

    const QByteArray full = ByteArrayOf(QStringLiteral("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1"));
    // A reply below its length is not announced: the line is first checked
    // 53 ms after the request (33 ms for both frames with no turnaround, and
    // a silence), then every 20 ms (3.5 characters and an adapter's latency
    // at 9600 baud); the request is over at the first check that finds the
    // count as it was 20 ms before.
    QTest::newRow("whole and verified: over when the reply is in")
        << full << int(ReplyFault::None) << 0 << 30;
    QTest::newRow("bad checksum: over when the reply is in")
        << full.left(20) + QByteArray(1, '\0') << int(ReplyFault::BadCrc) << 0 << 30;
    QTest::newRow("exception: over once the line has been silent")
        << Sealed(QStringLiteral("01 83 02")) << int(ReplyFault::Exception) << 2 << 73;
    QTest::newRow("cut short: over once the line has been silent")
        << full.left(9) << int(ReplyFault::CutShort) << 0 << 73;
    QTest::newRow("nothing: over when its reply time is up (234 ms)") << QByteArray() << int(ReplyFault::NoReply) << 0
                                                                      << 234;
  }

  void eachRequestIsSentOnceAndEndsOnceWithItsVerdict() {
    QFETCH(QByteArray, reply);
    QFETCH(int, fault);
    QFETCH(int, exceptionCode);
    QFETCH(int, endsAfterMs);

    Rig f;
    f.load();
    Observer seen(*f.controller);
    const qint64 t0 = f.clock.now;
    f.controller->comDoOnce_Click();
    QCOMPARE(seen.sent.size(), std::size_t{1});
    QCOMPARE(HexOf(QByteArray(reinterpret_cast<const char*>(seen.sent[0].request.frame.data()), 8)),
             QStringLiteral("01 03 00 00 00 08 44 0C"));
    QCOMPARE(seen.sent[0].request.kind, PendingKind::BlockRead);
    QCOMPARE(seen.sent[0].atMs, t0);

    f.clock.advance(30);
    f.port.arrive(reply);
    for (qint64 ms = 30; ms < 300 && f.controller->lineBusy(); ++ms) f.clock.advance(1);

    QVERIFY(!f.controller->lineBusy());
    QCOMPARE(seen.ended.size(), std::size_t{1});
    const Ended& e = seen.ended[0];
    QCOMPARE(e.request.frame, seen.sent[0].request.frame);
    QCOMPARE(HexOf(e.received), HexOf(reply));
    QCOMPARE(int(e.verdict.fault), fault);
    QCOMPARE(int(e.verdict.exceptionCode), exceptionCode);
    QCOMPARE(e.atMs - t0, qint64{endsAfterMs});
    QCOMPARE(seen.strays.size(), std::size_t{0});
    QCOMPARE(seen.sent.size(), std::size_t{1});
  }

  // A reply whose bytes stop for a while on their way: a local adapter's
  // line ends a reply after 20 ms of quiet (3.5 characters and the adapter's
  // latency), a device server's only after 104 ms, since the server and the
  // network may hold part of it back. The reply's first 9 bytes come 30 ms
  // after the request, the other 12 after the pause. The line is first
  // checked when a whole reply could have come and been silent for as long
  // (53 or 137 ms after the request), then every 20 or 104 ms; a reply is
  // over at the first check that finds the count as it was at the one
  // before, or at its reply time (234 ms).
  void aPauseInTheReplyEndsItOnlyWhenTheLineMayHoldNoMore_data() {
    QTest::addColumn<bool>("deviceServer");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("endsAfterMs");
    QTest::newRow("local adapter, 15 ms: whole") << false << 15 << int(ReplyFault::None) << 45;
    QTest::newRow("local adapter, 50 ms: cut short") << false << 50 << int(ReplyFault::CutShort) << 73;
    QTest::newRow("device server, 50 ms: whole") << true << 50 << int(ReplyFault::None) << 80;
    QTest::newRow("device server, 100 ms: whole") << true << 100 << int(ReplyFault::None) << 130;
    QTest::newRow("device server, 250 ms: cut short at the reply time")
        << true << 250 << int(ReplyFault::CutShort) << 234;
  }
  void aPauseInTheReplyEndsItOnlyWhenTheLineMayHoldNoMore() {
    QFETCH(bool, deviceServer);
    QFETCH(int, pauseMs);
    QFETCH(int, fault);
    QFETCH(int, endsAfterMs);
    const QByteArray full = ByteArrayOf(QStringLiteral("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1"));

    Rig f;
    f.port.deviceServer = deviceServer;
    f.load();
    Observer seen(*f.controller);
    const qint64 t0 = f.clock.now;
    f.controller->comDoOnce_Click();
    f.clock.advance(30);
    f.port.arrive(full.left(9));
    for (int ms = 0; ms < pauseMs && f.controller->lineBusy(); ++ms) f.clock.advance(1);
    if (f.controller->lineBusy()) f.port.arrive(full.mid(9));
    for (int ms = 0; ms < 300 && f.controller->lineBusy(); ++ms) f.clock.advance(1);

    QVERIFY(!f.controller->lineBusy());
    QCOMPARE(seen.ended.size(), std::size_t{1});
    QCOMPARE(int(seen.ended[0].verdict.fault), fault);
    QCOMPARE(seen.ended[0].atMs - t0, qint64{endsAfterMs});
  }

  // Bytes before any request raise their event (threshold 1) and are
  // passed on as they come; bytes left on the line after a request is over
  // are passed on when the next request clears the way; neither is taken
  // for a reply.
  void bytesNobodyAskedForArePassedOnAsStray() {
    Rig f;
    f.load();
    Observer seen(*f.controller);
    f.port.arrive(ByteArrayOf(QStringLiteral("5A")));
    QCOMPARE(seen.strays.size(), std::size_t{1});
    QCOMPARE(HexOf(seen.strays[0].bytes), QStringLiteral("5A"));
    QCOMPARE(seen.strays[0].atMs, f.clock.now);

    f.window.txtDataLength->setText(QStringLiteral("1"));
    f.controller->comDoOnce_Click();
    f.port.arrive(ByteArrayOf(QStringLiteral("01 03 02 00 05 78 47")));
    QCOMPARE(seen.ended.size(), std::size_t{1});
    f.port.arrive(ByteArrayOf(QStringLiteral("EE EE")));  // below the threshold of 7: no event
    QCOMPARE(seen.strays.size(), std::size_t{1});

    f.clock.advance(5);
    f.controller->comDoOnce_Click();
    QCOMPARE(seen.strays.size(), std::size_t{2});
    QCOMPARE(HexOf(seen.strays[1].bytes), QStringLiteral("EE EE"));
    QCOMPARE(seen.sent.size(), std::size_t{2});
    QCOMPARE(seen.ended.size(), std::size_t{1});
  }

  // A request on a port that is closed is over then, with what came for it.
  void closingThePortEndsTheRequestOnce() {
    Rig f;
    f.load();
    Observer seen(*f.controller);
    f.controller->comDoOnce_Click();
    f.port.arrive(ByteArrayOf(QStringLiteral("01 03 10")));
    f.controller->Combo1_Click();  // closes COM1 and opens it again

    QCOMPARE(seen.ended.size(), std::size_t{1});
    QCOMPARE(HexOf(seen.ended[0].received), QStringLiteral("01 03 10"));
    QCOMPARE(seen.ended[0].verdict.fault, ReplyFault::CutShort);
    f.clock.advance(1000);
    QCOMPARE(seen.ended.size(), std::size_t{1});
  }
};

QTEST_MAIN(LineEventsTest)
#include "line_events_test.moc"

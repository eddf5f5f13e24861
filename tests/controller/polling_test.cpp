// SPDX-License-Identifier: MIT
// The polling loop: start, stop and tick of the poll timer, over the real
// window and a scripted port, the timer ticked by hand; and one request
// outstanding at a time: a tick that finds the line busy sends nothing, and
// the poll it owes goes out as soon as the line is free. One test runs the
// real timer and the real serial component on a pseudo-terminal.

#include <QtTest>
#include <functional>

#include "tests/support/operator_messages.h"
#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

using Rig = ToolRig<ScriptedLine>;

const QString kReadEight = QStringLiteral("01 03 00 00 00 08 44 0C");
const QString kReadOne = QStringLiteral("01 03 00 00 00 01 84 0A");
const QString kQuery = QStringLiteral("FA 03 00 00 00 01 91 81");
const QString kReplyToReadOne = QStringLiteral("01 03 02 00 05 78 47");

// Message boxes that let a tick fall due while a box is open: inside Show,
// the test's action runs once (emitting the timer's tick or calling the tick
// handler), as the toolkit's nested event loop of a modal box would.
class ReentrantMessageBoxes : public RecordingMessageBoxes {
 public:
  void Show(const MessageBox& box) override {
    RecordingMessageBoxes::Show(box);
    if (depth_ > 0) ++nested;
    if (whileOpen && depth_ == 0) {
      ++depth_;
      whileOpen();
      --depth_;
    }
  }
  std::function<void()> whileOpen;
  int nested = 0;

 private:
  int depth_ = 0;
};

enum class Opener { TickMessage, WriteMessage, StartMessage };

// How the operator opens a port again that a poll found gone.
enum class Reopening { Button, List };

QStringList Written(const ScriptedPort& port) {
  QStringList frames;
  for (const QByteArray& frame : port.written) frames << HexOf(frame);
  return frames;
}

// A sensor at address 1 that answers every read of one or eight registers.
QByteArray AnswerReads(const QByteArray& request) {
  if (request == ByteArrayOf(kReadOne)) return ByteArrayOf(kReplyToReadOne);
  if (request == ByteArrayOf(kReadEight)) {
    return ByteArrayOf(QStringLiteral("01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1"));
  }
  return {};
}

}  // namespace

Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(Reopening)

class PollingTest : public QObject {
  Q_OBJECT

 private:
  static void start(Rig& f, const QString& interval) {
    f.window.txtTimerSet->setText(interval);
    f.controller->cmdOneM_Click();
  }

  // Two verified replies, counted and shown.
  static void twoReplies(Rig& f) {
    const std::int32_t before = f.controller->state().RecvCount;
    f.window.txtDataLength->setText(QStringLiteral("1"));
    for (int i = 0; i < 2; ++i) {
      f.controller->comDoOnce_Click();
      f.port.arrive(ByteArrayOf(kReplyToReadOne));
    }
    QCOMPARE(f.controller->state().RecvCount, before + 2);
    QCOMPARE(f.window.lblErrCounter->text(), QString::number(before + 2));
    f.settle();
  }

 private slots:
  void startAccepted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");
    QTest::newRow("1000") << "1000" << 1000;
    QTest::newRow("50") << "50" << 50;
    QTest::newRow("60000") << "60000" << 60000;
    QTest::newRow("60000.7 gives 60001") << "60000.7" << 60001;
    QTest::newRow("60000.5 gives 60000") << "60000.5" << 60000;
    QTest::newRow("50.5 gives 50") << "50.5" << 50;
    QTest::newRow("51.5 gives 52") << "51.5" << 52;
  }

  void startAccepted() {
    QFETCH(QString, text);
    QFETCH(int, interval);

    Rig f;
    f.load();
    twoReplies(f);
    f.window.lblCounter->setText(QStringLiteral("42"));
    f.timer.enabled = false;

    start(f, text);

    QCOMPARE(f.boxes.texts(), QStringList());
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));  // shown again only at the next reply
    QCOMPARE(f.timer.interval, interval);
    QVERIFY(f.timer.enabled);
    // Starting never touches the port.
    QVERIFY(f.port.PortOpen());
    QCOMPARE(f.port.opens, 1);
    QCOMPARE(f.port.RThreshold(), std::int16_t{7});
    QCOMPARE(f.controller->state().PendingKind, PendingKind::BlockRead);
    f.settle();
    QCOMPARE(Written(f.port).size(), 2);
  }

  void startRejected_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("before");  // dormant, running (at 777) or stopped (at 777)
    QTest::newRow("abc while running") << "abc" << kIntervalNotNumberMessage << "running";
    QTest::newRow("empty while running") << "" << kIntervalNotNumberMessage << "running";
    QTest::newRow("49.9 while running") << "49.9" << kIntervalRangeMessage << "running";
    QTest::newRow("60001 while running") << "60001" << kIntervalRangeMessage << "running";
    QTest::newRow("-50 while running") << "-50" << kIntervalRangeMessage << "running";
    QTest::newRow("abc while dormant") << "abc" << kIntervalNotNumberMessage << "dormant";
    QTest::newRow("49.9 while dormant") << "49.9" << kIntervalRangeMessage << "dormant";
    QTest::newRow("60001 while stopped") << "60001" << kIntervalRangeMessage << "stopped";
  }

  void startRejected() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, before);

    Rig f;
    f.load();
    if (before != QLatin1String("dormant")) start(f, QStringLiteral("777"));
    if (before == QLatin1String("stopped")) f.controller->cmdStopOnce_Click();
    const int interval = f.timer.interval;
    const bool enabled = f.timer.enabled;
    twoReplies(f);
    f.window.lblCounter->setText(QStringLiteral("42"));
    f.boxes.shown.clear();

    start(f, text);

    QCOMPARE(f.boxes.texts(), QStringList{message});
    QCOMPARE(f.boxes.shown.front().title, QStringLiteral("Tesmo"));
    QCOMPARE(f.boxes.shown.front().exclamation, false);
    // The counters are reset all the same; the timer keeps its state.
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.timer.interval, interval);
    QCOMPARE(f.timer.enabled, enabled);
    f.settle();
    QCOMPARE(Written(f.port).size(), 2);
  }

  // A stop only disables the timer: counters, interval, gate, threshold and
  // pending kind stay, and the reply to the last poll, which comes after
  // the stop, is still that request's reply.
  void stopKeepsEverythingElse() {
    Rig f;
    f.load();
    start(f, QStringLiteral("1000"));
    f.window.txtDataLength->setText(QStringLiteral("1"));
    f.timer.tick();
    QCOMPARE(Written(f.port), QStringList{kReadOne});
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));

    f.controller->cmdStopOnce_Click();

    QVERIFY(!f.timer.enabled);
    QCOMPARE(f.timer.interval, 1000);
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QVERIFY(f.controller->state().PortReady);
    QCOMPARE(f.controller->state().PendingKind, PendingKind::BlockRead);
    QCOMPARE(f.port.RThreshold(), std::int16_t{7});
    QVERIFY(f.port.PortOpen());
    QCOMPARE(f.boxes.texts(), QStringList());

    f.port.arrive(ByteArrayOf(kReplyToReadOne));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
    f.settle();
    QCOMPARE(Written(f.port), QStringList{kReadOne});
  }

  // The interval comes from the text at the moment of the start.
  void stopThenStartTakesTheNewText() {
    Rig f;
    f.load();
    start(f, QStringLiteral("1000"));
    f.controller->cmdStopOnce_Click();
    start(f, QStringLiteral("250"));
    QCOMPARE(f.timer.interval, 250);
    QVERIFY(f.timer.enabled);
    // A start while running applies the new interval and resets the counter.
    f.timer.tick();
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    start(f, QStringLiteral("300"));
    QCOMPARE(f.timer.interval, 300);
    QVERIFY(f.timer.enabled);
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("1"));
  }

  // Each tick that finds the line free sends one block read through the
  // single read.
  void eachTickSendsOneBlockRead() {
    Rig f;
    f.port.device = AnswerReads;
    f.load();
    start(f, QStringLiteral("1000"));
    for (int n = 2; n <= 4; ++n) {
      f.window.showIndicator(kv6240::FrmMain::Lamp::Connected);
      f.timer.tick();
      QCOMPARE(Written(f.port).size(), n - 1);
      QCOMPARE(Written(f.port).last(), kReadEight);
      QCOMPARE(f.window.lblCounter->text(), QString::number(n));
      QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
      QCOMPARE(f.controller->state().PendingKind, PendingKind::BlockRead);
      QCOMPARE(f.port.RThreshold(), std::int16_t{21});
      QCOMPARE(f.window.txtCommand->toPlainText(), SentText(kReadEight));
      f.settle();  // the sensor's reply comes in
      QCOMPARE(FrontName(f.window), QStringLiteral("imgConnected"));
      QCOMPARE(f.window.lblErrCounter->text(), QString::number(n));  // counted from the start's 1
    }
    QCOMPARE(Written(f.port).size(), 3);
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // A bad input makes the single read speak at every tick; the loop goes on
  // and keeps counting.
  void badInputSpeaksAtEveryTick() {
    Rig f;
    f.load();
    start(f, QStringLiteral("1000"));
    f.window.txtStationID->setText(QStringLiteral("x"));
    f.timer.tick();
    f.timer.tick();
    QCOMPARE(f.boxes.texts(), (QStringList{kStationMessage, kStationMessage}));
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("3"));
    QVERIFY(f.controller->state().PortReady);
    QCOMPARE(Written(f.port), QStringList());
    f.window.txtStationID->setText(QStringLiteral("1"));
    f.timer.tick();
    QCOMPARE(Written(f.port), QStringList{kReadEight});
  }

  void counterWraps_data() {
    QTest::addColumn<bool>("portReady");
    QTest::addColumn<QString>("afterSecondTick");
    QTest::newRow("port ready: 65535, 65536, 1") << true << "1";
    QTest::newRow("port closed: 65535, 65536, 0") << false << "0";
  }

  void counterWraps() {
    QFETCH(bool, portReady);
    QFETCH(QString, afterSecondTick);

    Rig f;
    f.port.device = AnswerReads;
    f.load();
    start(f, QStringLiteral("1000"));
    if (!portReady) {
      f.controller->cmdCom_Click();
      f.controller->cmdCom_Click();
      QVERIFY(!f.port.PortOpen());
    }
    f.window.lblCounter->setText(QStringLiteral("65535"));

    f.timer.tick();
    f.settle();
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("65536"));
    if (portReady) {
      QCOMPARE(Written(f.port), QStringList{kReadEight});
      QCOMPARE(f.boxes.texts(), QStringList());
    } else {
      // The first tick after the close still polls, and the single read
      // finds the port closed.
      QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
      QVERIFY(!f.controller->state().PortReady);
    }

    f.timer.tick();
    f.settle();
    QCOMPARE(f.window.lblCounter->text(), afterSecondTick);
    if (portReady) {
      QCOMPARE(Written(f.port), (QStringList{kReadEight, kReadEight}));
      QCOMPARE(f.boxes.texts(), QStringList());
    } else {
      QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
      QCOMPARE(Written(f.port), QStringList());
    }
  }

  // With the port closed, the first tick reports it once; later ticks idle:
  // no message, no frame, the poll counter stands still.
  void idleTicksWhilePortNotReady_data() {
    QTest::addColumn<Reopening>("reopening");
    QTest::newRow("reopened with the button") << Reopening::Button;
    QTest::newRow("chosen again in the list") << Reopening::List;
  }
  void idleTicksWhilePortNotReady() {
    Rig f;
    f.load();
    start(f, QStringLiteral("1000"));
    f.controller->cmdCom_Click();
    f.controller->cmdCom_Click();
    QVERIFY(!f.port.PortOpen());
    f.timer.tick();
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().PortReady);

    for (int i = 0; i < 3; ++i) f.timer.tick();
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QVERIFY(f.timer.enabled);

    // The port opened again, by the button or by a choice in the list, the
    // polls go on as they were.
    QFETCH(Reopening, reopening);
    if (reopening == Reopening::Button) {
      f.controller->cmdCom_Click();
    } else {
      f.controller->Combo1_Click();
    }
    QVERIFY(f.port.PortOpen());
    QVERIFY(f.controller->state().PortReady);
    f.timer.tick();
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("3"));
    QCOMPARE(Written(f.port), QStringList{kReadEight});
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
  }

  void dataLengthOfLettersIsRepaired_data() {
    QTest::addColumn<bool>("portReady");
    QTest::newRow("polling tick asks for one register") << true;
    QTest::newRow("idle tick repairs it too") << false;
  }

  void dataLengthOfLettersIsRepaired() {
    QFETCH(bool, portReady);

    Rig f;
    f.load();
    start(f, QStringLiteral("1000"));
    if (!portReady) {
      f.controller->cmdCom_Click();
      f.controller->cmdCom_Click();
      f.timer.tick();  // reports the closed port; ticks idle from here
      QVERIFY(!f.controller->state().PortReady);
      f.boxes.shown.clear();
    }
    f.window.txtDataLength->setText(QStringLiteral("abc"));

    f.timer.tick();

    QCOMPARE(f.window.txtDataLength->text(), QStringLiteral("1"));
    QCOMPARE(f.boxes.texts(), QStringList());
    QCOMPARE(Written(f.port), portReady ? QStringList{kReadOne} : QStringList());
    if (portReady) QCOMPARE(f.port.RThreshold(), std::int16_t{7});
  }

  // A tick that falls due while a message box is open is dropped: no second
  // box, no frame, no count; the next tick after the box polls as usual.
  void tickWhileBoxOpenIsDropped_data() {
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<bool>("bySignal");  // the timer's tick, or a direct call of the tick handler
    QTest::addColumn<QString>("counter");
    QTest::newRow("tick's own message, timer tick") << Opener::TickMessage << true << "2";
    QTest::newRow("tick's own message, handler call") << Opener::TickMessage << false << "2";
    QTest::newRow("write message while polling, timer tick") << Opener::WriteMessage << true << "1";
    QTest::newRow("write message while polling, handler call") << Opener::WriteMessage << false << "1";
    QTest::newRow("start message while polling, timer tick") << Opener::StartMessage << true << "1";
  }

  void tickWhileBoxOpenIsDropped() {
    QFETCH(Opener, opener);
    QFETCH(bool, bySignal);
    QFETCH(QString, counter);

    ToolRig<ScriptedLine, ManualPollTimer, ManualLineClock, ReentrantMessageBoxes> rig;
    rig.load();
    QVERIFY(rig.port.PortOpen());
    rig.window.txtTimerSet->setText(QStringLiteral("1000"));
    rig.controller->cmdOneM_Click();
    QVERIFY(rig.timer.enabled);
    rig.boxes.whileOpen = [&rig, bySignal] {
      if (bySignal) {
        rig.timer.tick();
      } else {
        rig.controller->Timer2_Timer();
      }
    };

    switch (opener) {
      case Opener::TickMessage:
        rig.window.txtStationID->setText(QStringLiteral("x"));
        rig.timer.tick();
        QCOMPARE(rig.boxes.texts(), QStringList{kStationMessage});
        break;
      case Opener::WriteMessage:
        rig.window.txtValue[2]->setText(QStringLiteral("abc"));
        rig.controller->cmdSet_Click(0);
        QCOMPARE(rig.boxes.texts(), QStringList{kValueMessage});
        break;
      case Opener::StartMessage:
        rig.window.txtTimerSet->setText(QStringLiteral("abc"));
        rig.controller->cmdOneM_Click();
        QCOMPARE(rig.boxes.texts(), QStringList{kIntervalNotNumberMessage});
        QVERIFY(rig.timer.enabled);
        break;
    }
    rig.settle();
    QCOMPARE(rig.boxes.nested, 0);
    QCOMPARE(rig.window.lblCounter->text(), counter);
    QCOMPARE(rig.controller->state().PendingKind, PendingKind::None);
    QCOMPARE(Written(rig.port), QStringList());

    // Once the box is closed, ticks poll again.
    rig.boxes.whileOpen = nullptr;
    rig.window.txtStationID->setText(QStringLiteral("1"));
    rig.timer.tick();
    QCOMPARE(Written(rig.port), QStringList{kReadEight});
    QCOMPARE(rig.window.lblCounter->text(), QString::number(counter.toInt() + 1));
  }

  // ---- one request outstanding ----

  // Ticks that fall due while the poll's reply is still coming send
  // nothing and count nothing; the poll they owe goes out once the reply is
  // in, one poll however many ticks fell due.
  void ticksWhileTheReplyIsComingOweOnePoll() {
    Rig f;
    f.load();
    start(f, QStringLiteral("50"));
    f.window.txtDataLength->setText(QStringLiteral("1"));
    f.timer.tick();
    QCOMPARE(Written(f.port), QStringList{kReadOne});

    f.port.arrive(ByteArrayOf(QStringLiteral("01 03")));  // the reply has begun
    for (int i = 0; i < 3; ++i) f.timer.tick();
    f.settle();
    QCOMPARE(Written(f.port), QStringList{kReadOne});
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.port.RThreshold(), std::int16_t{7});  // nothing prepared the port anew

    f.port.arrive(ByteArrayOf(QStringLiteral("02 00 05 78 47")));
    QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));  // the whole reply, not cut by a poll
    QCOMPARE(Written(f.port), QStringList{kReadOne});            // not from inside the reply handler
    f.settle();
    QCOMPARE(Written(f.port), (QStringList{kReadOne, kReadOne}));
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("3"));
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
  }

  // A sensor that never answers: the poll is over at its reply time, and
  // the poll owed goes out then; a stop meanwhile cancels the owed poll.
  void silentSensorIsPolledOncePerReplyTime_data() {
    QTest::addColumn<bool>("stopMeanwhile");
    QTest::newRow("polling") << false;
    QTest::newRow("stopped while the poll was outstanding") << true;
  }

  void silentSensorIsPolledOncePerReplyTime() {
    QFETCH(bool, stopMeanwhile);

    Rig f;
    f.load();
    start(f, QStringLiteral("50"));
    f.timer.tick();
    f.timer.tick();
    if (stopMeanwhile) f.controller->cmdStopOnce_Click();

    f.clock.advance(233);  // a read of eight at 9600 baud: 234 ms
    f.settle();
    QVERIFY(f.controller->lineBusy());
    QCOMPARE(Written(f.port).size(), 1);
    f.clock.advance(1);
    f.settle();
    QCOMPARE(Written(f.port).size(), stopMeanwhile ? 1 : 2);
    QCOMPARE(f.window.lblCounter->text(), stopMeanwhile ? QStringLiteral("2") : QStringLiteral("3"));
    QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
    QCOMPARE(f.window.txtState->toPlainText(), QString());
  }

  // The operator's click that waits for the line goes before the poll the
  // loop owes.
  void operatorsClickGoesBeforeTheOwedPoll() {
    Rig f;
    f.load();
    start(f, QStringLiteral("50"));
    f.window.txtDataLength->setText(QStringLiteral("1"));
    f.timer.tick();
    f.controller->cmdReadAdd_Click();
    f.timer.tick();

    f.port.arrive(ByteArrayOf(kReplyToReadOne));
    f.settle();
    QCOMPARE(Written(f.port), (QStringList{kReadOne, kQuery}));
    f.port.arrive(ByteArrayOf(QStringLiteral("01 03 02 00 01 79 84")));
    f.settle();
    QCOMPARE(Written(f.port), (QStringList{kReadOne, kQuery, kReadOne}));
    QCOMPARE(f.window.txtStationID->text(), QStringLiteral("1"));
  }

  // The real timer at 50 ms and the real serial component, with no sensor on
  // the terminal: each poll is outstanding for its reply time, so polls go
  // out one reply time apart, never over each other, until the stop; none
  // after it.
  void realTimerPollsUntilStopped() {
    ToolRig<TerminalLine, PrecisePollTimer, SteadyLineClock> rig;
    rig.load();
    QVERIFY(rig.comm.PortOpen());
    rig.window.txtTimerSet->setText(QStringLiteral("50"));
    rig.controller->cmdOneM_Click();
    QCOMPARE(rig.timer.Interval(), 50);
    QVERIFY(rig.timer.Enabled());

    std::vector<std::uint8_t> got = ReadAtDevice(rig.com1, 24, std::chrono::milliseconds(20000));
    QCOMPARE(got.size(), std::size_t{24});

    rig.controller->cmdStopOnce_Click();
    QVERIFY(!rig.timer.Enabled());
    const int polls = rig.window.lblCounter->text().toInt() - 1;  // the counter runs one ahead of the polls
    QVERIFY(polls >= 3);
    // Everything before the marker: the polls made, and nothing else.
    const auto rest = SentBeforeMarker(rig);
    got.insert(got.end(), rest.begin(), rest.end());

    QCOMPARE(rig.window.lblCounter->text().toInt() - 1, polls);
    QCOMPARE(got.size(), static_cast<std::size_t>(polls) * 8);
    for (std::size_t i = 0; i < got.size(); i += 8) {
      const auto from = got.begin() + static_cast<std::ptrdiff_t>(i);
      QCOMPARE(HexOf(std::vector<std::uint8_t>(from, from + 8)), kReadEight);
    }
    QCOMPARE(rig.boxes.texts(), QStringList());
  }
};

QTEST_MAIN(PollingTest)
#include "polling_test.moc"

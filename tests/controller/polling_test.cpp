// SPDX-License-Identifier: MIT
// The polling loop: start, stop and tick of the poll timer, over the real
// window and serial component with a pseudo-terminal as the device. The
// timer is ticked by hand, except in one test that runs the real timer.

#include <QtTest>
#include <functional>

#include "tests/controller/controller_fixture.h"
#include "tests/controller/operator_messages.h"
#include "tests/controller/request_helpers.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

const QString kReadEight = QStringLiteral("01 03 00 00 00 08 44 0C");
const QString kReadOne = QStringLiteral("01 03 00 00 00 01 84 0A");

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

}  // namespace

Q_DECLARE_METATYPE(Opener)

class PollingTest : public QObject {
  Q_OBJECT

 private:
  static void start(ControllerFixture& f, const QString& interval) {
    f.window.txtTimerSet->setText(interval);
    f.controller->cmdOneM_Click();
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

    ControllerFixture f;
    f.load();
    QVERIFY(RaiseEvents(f.com1, f.window, 2));
    f.window.lblCounter->setText(QStringLiteral("42"));
    f.timer.enabled = false;

    start(f, text);

    QCOMPARE(f.boxes.texts(), QStringList());
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));  // shown again only at the next event
    QCOMPARE(f.timer.interval, interval);
    QVERIFY(f.timer.enabled);
    // Starting never touches the port.
    QVERIFY(f.comm.PortOpen());
    QCOMPARE(f.comm.RThreshold(), std::int16_t{1});
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{0});
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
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

    ControllerFixture f;
    f.load();
    if (before != QLatin1String("dormant")) start(f, QStringLiteral("777"));
    if (before == QLatin1String("stopped")) f.controller->cmdStopOnce_Click();
    const int interval = f.timer.interval;
    const bool enabled = f.timer.enabled;
    QVERIFY(RaiseEvents(f.com1, f.window, 3));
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
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }

  // A stop only disables the timer: counters, interval, gate, threshold and
  // pending kind stay, so a late reply is still decoded.
  void stopKeepsEverythingElse() {
    ControllerFixture f;
    f.load();
    start(f, QStringLiteral("1000"));
    f.window.txtDataLength->setText(QStringLiteral("1"));
    f.timer.tick();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadOne);
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));

    f.controller->cmdStopOnce_Click();

    QVERIFY(!f.timer.enabled);
    QCOMPARE(f.timer.interval, 1000);
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(f.controller->state().RecvCount, 1);
    QVERIFY(f.controller->state().PortReady);
    QCOMPARE(f.controller->state().PendingKind, std::int16_t{1});
    QCOMPARE(f.comm.RThreshold(), std::int16_t{7});
    QVERIFY(f.comm.PortOpen());
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
    QCOMPARE(f.boxes.texts(), QStringList());

    // The reply to the last poll arrives after the stop and is decoded.
    f.com1.write(BytesOf(QStringLiteral("01 03 02 00 05 78 47")));
    QTRY_COMPARE_WITH_TIMEOUT(f.window.txtValue[0]->text(), QStringLiteral("5"), 5000);
    QCOMPARE(f.window.lblErrCounter->text(), QStringLiteral("2"));
  }

  // The interval comes from the text at the moment of the start.
  void stopThenStartTakesTheNewText() {
    ControllerFixture f;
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

  // Each tick that polls sends one block read through the single read.
  void eachTickSendsOneBlockRead() {
    ControllerFixture f;
    f.load();
    start(f, QStringLiteral("1000"));
    for (int n = 2; n <= 4; ++n) {
      f.window.imgConnected->raise();
      f.timer.tick();
      QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
      QCOMPARE(f.window.lblCounter->text(), QString::number(n));
      QCOMPARE(FrontName(f.window), QStringLiteral("ImgYellow"));
      QCOMPARE(f.controller->state().PendingKind, std::int16_t{1});
      QCOMPARE(f.comm.RThreshold(), std::int16_t{21});
      QCOMPARE(f.window.txtCommand->toPlainText(), SentText(kReadEight));
    }
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
    QCOMPARE(f.boxes.texts(), QStringList());
  }

  // A bad input makes the single read speak at every tick; the loop goes on
  // and keeps counting.
  void badInputSpeaksAtEveryTick() {
    ControllerFixture f;
    f.load();
    start(f, QStringLiteral("1000"));
    f.window.txtStationID->setText(QStringLiteral("x"));
    f.timer.tick();
    f.timer.tick();
    QCOMPARE(f.boxes.texts(), (QStringList{kStationMessage, kStationMessage}));
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("3"));
    QVERIFY(f.controller->state().PortReady);
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
    f.window.txtStationID->setText(QStringLiteral("1"));
    f.timer.tick();
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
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

    ControllerFixture f;
    f.load();
    start(f, QStringLiteral("1000"));
    if (!portReady) QVERIFY(ClosePortByButton(*f.controller, f.comm));
    f.window.lblCounter->setText(QStringLiteral("65535"));

    f.timer.tick();
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("65536"));
    if (portReady) {
      QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
      QCOMPARE(f.boxes.texts(), QStringList());
    } else {
      // The first tick after the close still polls, and the single read
      // finds the port closed.
      QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
      QVERIFY(!f.controller->state().PortReady);
    }

    f.timer.tick();
    QCOMPARE(f.window.lblCounter->text(), afterSecondTick);
    if (portReady) {
      QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
      QCOMPARE(f.boxes.texts(), QStringList());
    } else {
      QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    }
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
  }

  // With the port closed, the first tick reports it once; later ticks idle:
  // no message, no frame, the poll counter stands still.
  void idleTicksWhilePortNotReady() {
    ControllerFixture f;
    f.load();
    start(f, QStringLiteral("1000"));
    QVERIFY(ClosePortByButton(*f.controller, f.comm));
    f.timer.tick();
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(FrontName(f.window), QStringLiteral("imgNotConnected"));
    QVERIFY(!f.controller->state().PortReady);

    for (int i = 0; i < 3; ++i) f.timer.tick();
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QVERIFY(f.timer.enabled);

    // Opening with the button does not resume the polls; choosing a port in
    // the list does.
    f.controller->cmdCom_Click();
    QVERIFY(f.comm.PortOpen());
    f.timer.tick();
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());

    f.controller->Combo1_Click();
    QVERIFY(f.controller->state().PortReady);
    f.timer.tick();
    QCOMPARE(f.window.lblCounter->text(), QStringLiteral("3"));
    QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadEight);
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
  }

  void dataLengthOfLettersIsRepaired_data() {
    QTest::addColumn<bool>("portReady");
    QTest::newRow("polling tick asks for one register") << true;
    QTest::newRow("idle tick repairs it too") << false;
  }

  void dataLengthOfLettersIsRepaired() {
    QFETCH(bool, portReady);

    ControllerFixture f;
    f.load();
    start(f, QStringLiteral("1000"));
    if (!portReady) {
      QVERIFY(ClosePortByButton(*f.controller, f.comm));
      f.timer.tick();  // reports the closed port; ticks idle from here
      QVERIFY(!f.controller->state().PortReady);
      f.boxes.shown.clear();
    }
    f.window.txtDataLength->setText(QStringLiteral("abc"));

    f.timer.tick();

    QCOMPARE(f.window.txtDataLength->text(), QStringLiteral("1"));
    QCOMPARE(f.boxes.texts(), QStringList());
    if (portReady) {
      QCOMPARE(HexOf(ReadAtDevice(f.com1, 8)), kReadOne);
      QCOMPARE(f.comm.RThreshold(), std::int16_t{7});
    }
    QCOMPARE(HexOf(ArrivingAtDevice(f.com1)), QString());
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

    ControllerRig<ReentrantMessageBoxes, ManualPollTimer> rig;
    rig.load();
    QVERIFY(rig.comm.PortOpen());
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
    QCOMPARE(rig.boxes.nested, 0);
    QCOMPARE(rig.window.lblCounter->text(), counter);
    QCOMPARE(rig.controller->state().PendingKind, std::int16_t{0});
    QCOMPARE(HexOf(ArrivingAtDevice(rig.com1)), QString());

    // Once the box is closed, ticks poll again.
    rig.boxes.whileOpen = nullptr;
    rig.window.txtStationID->setText(QStringLiteral("1"));
    rig.timer.tick();
    QCOMPARE(HexOf(ReadAtDevice(rig.com1, 8)), kReadEight);
    QCOMPARE(rig.window.lblCounter->text(), QString::number(counter.toInt() + 1));
  }

  // The real timer at 50 ms: requests go out at the device side until the
  // stop, and none after it (beyond the one that may be on its way).
  void realTimerPollsUntilStopped() {
    ControllerRig<RecordingMessageBoxes, PrecisePollTimer> rig;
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
    const int sent = rig.window.lblCounter->text().toInt() - 1;  // the counter runs one ahead of the requests
    QVERIFY(sent >= 3);
    QTest::qWait(300);  // ticks would fall due meanwhile if the stop had not held
    auto rest = ArrivingAtDevice(rig.com1, std::chrono::milliseconds(300));
    got.insert(got.end(), rest.begin(), rest.end());

    QCOMPARE(rig.window.lblCounter->text().toInt() - 1, sent);
    QCOMPARE(got.size(), static_cast<std::size_t>(sent) * 8);
    for (std::size_t i = 0; i < got.size(); i += 8) {
      const auto from = got.begin() + static_cast<std::ptrdiff_t>(i);
      QCOMPARE(HexOf(std::vector<std::uint8_t>(from, from + 8)), kReadEight);
    }
    QCOMPARE(rig.boxes.texts(), QStringList());
  }
};

QTEST_MAIN(PollingTest)
#include "polling_test.moc"

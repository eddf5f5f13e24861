// SPDX-License-Identifier: MIT
// A sensor that misbehaves while the tool polls it: pulled out and plugged
// back in, flooding the line, replies cut into single bytes, too long, too
// short, damaged, from another address, exception replies. Nothing may crash
// or hang, the polls go on, and every serial event is handled by the reply
// handler's rules: it is counted, the received text shows exactly the bytes
// read, the boxes are decoded by the pending kind, the indicator turns green.
//
// An audit connected after the controller checks every event against a model
// of the boxes it keeps itself, so a test only needs to let events happen.

#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <random>
#include <vector>

#include "tests/controller/controller_fixture.h"
#include "protocol/hex_text.h"
#include "tests/controller/operator_messages.h"
#include "tests/support/reply_model.h"
#include "tests/controller/request_helpers.h"
#include "tests/support/sim_process.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

constexpr int kWaitMs = 30000;

// Checks each serial event after the controller has handled it. The first
// fault found is kept for the test to report.
class ReplyAudit : public QObject {
 public:
  ReplyAudit(FrmMain& window, SerialComm& comm, MainController& controller)
      : window_(window), comm_(comm), controller_(controller) {
    model_.take(window);
    connect(&comm, &SerialComm::OnComm, this, [this] { check(); });
  }

  // Text boxes the test itself changes are taken into the model.
  void resync() { model_.take(window_); }

  int events = 0;
  int receiveEvents = 0;
  std::size_t bytesReceived = 0;
  QString failure;

 private:
  void fail(const QString& what) {
    if (failure.isEmpty()) failure = QStringLiteral("event %1: %2").arg(events).arg(what);
  }

  void check() {
    ++events;
    const auto& state = controller_.state();
    // A start of polling resets the count between events, so the label is
    // compared with the count rather than with the audit's own.
    if (window_.lblErrCounter->text() != QString::number(state.RecvCount)) fail(QStringLiteral("count label"));
    if (comm_.CommEvent() != SerialComm::kEventReceive) return;
    ++receiveEvents;

    const QString text = window_.txtState->toPlainText();
    const auto bytes = BytesOfReceivedText(text);
    if (text != Latin1(ReceivedText(bytes))) fail(QStringLiteral("received text \"%1\"").arg(text.left(60)));
    if (static_cast<std::int16_t>(bytes.size()) < comm_.RThreshold()) {
      fail(QStringLiteral("%1 bytes handed over below the threshold %2").arg(bytes.size()).arg(comm_.RThreshold()));
    }
    bytesReceived += bytes.size();

    model_.apply(bytes, state.PendingKind, window_.txtStartID->text());
    for (int slot = 0; slot < 8; ++slot) {
      const QString& expected = model_.values[static_cast<std::size_t>(slot)];
      if (window_.txtValue[slot]->text() != expected) {
        fail(QStringLiteral("txtValue(%1) \"%2\", decoding gives \"%3\"")
                 .arg(slot)
                 .arg(window_.txtValue[slot]->text(), expected));
      }
    }
    if (window_.txtSetID[0]->text() != model_.oldAddress || window_.txtStationID->text() != model_.station) {
      fail(QStringLiteral("address boxes \"%1\", \"%2\", decoding gives \"%3\"")
               .arg(window_.txtSetID[0]->text(), window_.txtStationID->text(), model_.oldAddress));
    }
    if (window_.frontImage() != window_.imgConnected) fail(QStringLiteral("indicator not green"));
  }

  FrmMain& window_;
  SerialComm& comm_;
  MainController& controller_;
  BoxModel model_;
};

// The whole tool with its real poll timer, COM1 on `com1Path`, every other
// port on a path that does not exist.
struct PollingTool {
  explicit PollingTool(const QString& com1Path) {
    env.mapOnlyCom1(com1Path);
    controller = std::make_unique<MainController>(window, comm, timer, boxes);
    audit = std::make_unique<ReplyAudit>(window, comm, *controller);
  }

  // Start-up sets the address box; the audit's model starts from there.
  void load() {
    controller->Form_Load();
    audit->resync();
  }

  void startPolling(const QString& interval = QStringLiteral("50")) {
    window.txtTimerSet->setText(interval);
    controller->cmdOneM_Click();
  }
  int polls() const { return window.lblCounter->text().toInt() - 1; }

  PortEnvironment env;
  FrmMain window;
  SerialComm comm;
  PrecisePollTimer timer;
  RecordingMessageBoxes boxes;
  std::unique_ptr<MainController> controller;
  std::unique_ptr<ReplyAudit> audit;
};

// Runs `open` as the user nobody when the test runs as the superuser (who
// may open any device): the effective user changes for the call only.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() {
    if (::geteuid() == 0) switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~AsOrdinaryUser() {
    if (switched_) {
      (void)::seteuid(0);
      (void)::setegid(0);
    }
  }
  bool ordinary() const { return ::geteuid() != 0; }

 private:
  bool switched_ = false;
};

}  // namespace

class DeviceFaultsTest : public QObject {
  Q_OBJECT

 private slots:
  void pollingGoesOnThroughEveryFault_data();
  void pollingGoesOnThroughEveryFault();
  void pulledOutAndPluggedBackInAtTheSamePath();
  void aMegabyteFloodIsHandledAndNothingPilesUp();
  void cutAndForeignRepliesAreDecodedAsTheyCome_data();
  void cutAndForeignRepliesAreDecodedAsTheyCome();
  void deviceThatMayNotBeOpenedGivesTheUsualMessages();
};

void DeviceFaultsTest::pollingGoesOnThroughEveryFault_data() {
  QTest::addColumn<QStringList>("simArgs");
  QTest::addColumn<QString>("station");
  QTest::addColumn<QString>("length");
  QTest::addColumn<bool>("replyReachesThreshold");

  QTest::newRow("clean replies") << QStringList{} << "1" << "8" << true;
  QTest::newRow("replies byte by byte with pauses") << QStringList{"--fault-split"} << "1" << "8" << true;
  QTest::newRow("paced at 9600 baud") << QStringList{"--pace"} << "1" << "3" << true;
  QTest::newRow("wrong checksum") << QStringList{"--fault-bad-crc"} << "1" << "8" << true;
  QTest::newRow("too long: 9 bytes of garbage after each")
      << QStringList{"--fault-trailing-garbage", "9"} << "1" << "8" << true;
  QTest::newRow("too long: 200 bytes after two registers")
      << QStringList{"--fault-trailing-garbage", "200"} << "1" << "2" << true;
  QTest::newRow("noise before each reply") << QStringList{"--fault-noise"} << "1" << "8" << true;
  QTest::newRow("every fault at once on every other reply")
      << QStringList{"--fault-split", "--fault-bad-crc", "--fault-noise", "--fault-trailing-garbage", "3",
                     "--fault-every", "2"}
      << "1" << "8" << true;
  QTest::newRow("from another address (polled at 250, answers as 7)")
      << QStringList{"--address", "7"} << "250" << "8" << true;
  QTest::newRow("exception replies to a read of 0 registers") << QStringList{} << "1" << "0" << true;
  QTest::newRow("exception code 4 instead of every reply, 0 registers")
      << QStringList{"--fault-exception", "4"} << "1" << "0" << true;
  // Five bytes never reach the threshold of 21: no event at all, and the
  // polls go on.
  QTest::newRow("too short: exception replies to a read of 8")
      << QStringList{"--fault-exception", "2"} << "1" << "8" << false;
}

void DeviceFaultsTest::pollingGoesOnThroughEveryFault() {
  QFETCH(QStringList, simArgs);
  QFETCH(QString, station);
  QFETCH(QString, length);
  QFETCH(bool, replyReachesThreshold);

  SimProcess sim(QStringList{"--seed", "7"} + simArgs);
  QVERIFY2(sim.ready(), qPrintable(sim.error()));
  PollingTool tool(sim.path());
  tool.load();
  QVERIFY(tool.comm.PortOpen());
  tool.window.txtStationID->setText(station);
  tool.window.txtDataLength->setText(length);
  tool.audit->resync();
  tool.startPolling();

  if (replyReachesThreshold) {
    QTRY_VERIFY_WITH_TIMEOUT(tool.audit->receiveEvents >= 5, kWaitMs);
  } else {
    QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 20, kWaitMs);
  }
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 10, kWaitMs);
  tool.controller->cmdStopOnce_Click();
  QVERIFY2(tool.audit->failure.isEmpty(), qPrintable(tool.audit->failure));
  QCOMPARE(tool.boxes.texts(), QStringList());
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(sim.running());
  if (!replyReachesThreshold) QCOMPARE(tool.audit->receiveEvents, 0);
}

// The adapter goes away while polling (the simulator hangs its terminal up
// after a few frames and ends); the next poll says the port cannot be used,
// the ticks then idle without further messages; a new simulator at the same
// link path and a choice of COM1 in the port list bring the polls back.
void DeviceFaultsTest::pulledOutAndPluggedBackInAtTheSamePath() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("COM1"));

  auto first = std::make_unique<SimProcess>(QStringList{"--link", link, "--fault-close-after", "6"});
  QVERIFY2(first->ready(), qPrintable(first->error()));
  PollingTool tool(link);
  tool.load();
  QVERIFY(tool.comm.PortOpen());
  tool.startPolling();

  QTRY_VERIFY_WITH_TIMEOUT(!first->running(), kWaitMs);
  QCOMPARE(first->exitCode(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(tool.boxes.texts(), QStringList{kPortMessage}, kWaitMs);
  QVERIFY(!tool.comm.PortOpen());
  QVERIFY(!tool.controller->state().PortReady);
  QCOMPARE(tool.window.frontImage(), tool.window.imgNotConnected);
  const int pollsWhileOut = tool.polls();
  const int eventsWhileOut = tool.audit->events;
  QVERIFY(eventsWhileOut >= 1);  // at least one reply came before the line went
  // Idle ticks: neither a poll nor another message.
  QTest::qWait(300);
  QCOMPARE(tool.polls(), pollsWhileOut);
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});

  SimProcess second(QStringList{"--link", link, "--seed", "3"});
  QVERIFY2(second.ready(), qPrintable(second.error()));
  ChoosePort(tool.window, 0);  // COM1
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(tool.controller->state().PortReady);
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= pollsWhileOut + 5, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(tool.audit->receiveEvents >= eventsWhileOut + 3, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.window.txtValue[2]->text(), QStringLiteral("5000"), kWaitMs);
  tool.controller->cmdStopOnce_Click();
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});
  QVERIFY2(tool.audit->failure.isEmpty(), qPrintable(tool.audit->failure));
}

// A megabyte of random bytes at the device side while a block read waits.
// The tool keeps taking events, and what waits in the serial component stays
// small: every event takes all waiting bytes. Afterwards a request and its
// reply go through as usual.
void DeviceFaultsTest::aMegabyteFloodIsHandledAndNothingPilesUp() {
  ControllerFixture f;
  // Opened before the tool opens the terminal exclusively.
  TerminalQueue queue(f.com1.path());
  QVERIFY(queue.waiting() >= 0);
  f.load();
  QVERIFY(f.comm.PortOpen());
  ReplyAudit audit(f.window, f.comm, *f.controller);
  f.controller->comDoOnce_Click();
  QCOMPARE(ToHex(f.sent(8)), std::string("01 03 00 00 00 08 44 0C"));

  constexpr std::size_t kFlood = 1 << 20;
  std::mt19937 rng(20240601);
  std::vector<std::uint8_t> chunk(4096);
  std::size_t written = 0;
  int largestWaiting = 0;
  while (written < kFlood) {
    for (auto& b : chunk) b = static_cast<std::uint8_t>(rng());
    const ssize_t n = ::write(f.com1.deviceFd(), chunk.data(), std::min(chunk.size(), kFlood - written));
    if (n > 0) written += static_cast<std::size_t>(n);
    QCoreApplication::processEvents();
    largestWaiting = std::max<int>(largestWaiting, f.comm.InBufferCount());
  }

  // Settled: the terminal holds nothing for the tool any more, or only the
  // start of a reply, which the serial component leaves there until the
  // threshold of 21 is met.
  int quietChecks = 0;
  for (int i = 0; i < 3000 && quietChecks < 5; ++i) {
    QTest::qWait(10);
    const bool settled = TerminalSettled(queue.waiting(), f.comm.InBufferCount(), 21);
    quietChecks = settled ? quietChecks + 1 : 0;
    largestWaiting = std::max<int>(largestWaiting, f.comm.InBufferCount());
  }
  QCOMPARE(quietChecks, 5);
  qInfo("flood: %d events took %zu of %zu bytes (the rest dropped after each read); at most %d bytes waited",
        audit.events, audit.bytesReceived, written, largestWaiting);
  QVERIFY(audit.events >= 1);
  QVERIFY2(audit.failure.isEmpty(), qPrintable(audit.failure));
  QVERIFY(audit.bytesReceived <= written);
  // Below the threshold of 21 between events; a page is a generous bound.
  QVERIFY2(largestWaiting < 4096, qPrintable(QString::number(largestWaiting)));
  QVERIFY(f.comm.InBufferCount() < 21);
  QCOMPARE(f.controller->state().RecvCount, audit.events);
  QVERIFY(f.comm.PortOpen());

  f.controller->comDoOnce_Click();
  QCOMPARE(ToHex(f.sent(8)), std::string("01 03 00 00 00 08 44 0C"));
  f.com1.write(Hex("01 03 10 00 05 00 06 13 88 27 10 00 00 00 04 0F FF 01 90 00 00"));
  QTRY_COMPARE_WITH_TIMEOUT(f.window.txtValue[7]->text(), QStringLiteral("400"), kWaitMs);
  QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));
  QCOMPARE(f.window.txtValue[3]->text(), QStringLiteral("1.0000"));
  QVERIFY2(audit.failure.isEmpty(), qPrintable(audit.failure));
  QCOMPARE(f.boxes.texts(), QStringList());
}

enum class Ask { Read8, Read2, Read0, AddressQuery, AddressChange };
Q_DECLARE_METATYPE(Ask)

void DeviceFaultsTest::cutAndForeignRepliesAreDecodedAsTheyCome_data() {
  QTest::addColumn<Ask>("ask");
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QStringList>("values");  // txtValue(0) to (7) afterwards
  QTest::addColumn<QString>("address");     // txtSetID(0) and txtStationID afterwards

  const QStringList unchanged{"0", "0", "0", "0", "0", "0", "0", "0"};
  QTest::newRow("01 03 FF ...: a byte count far beyond the 21 bytes")
      << Ask::Read8 << "01 03 FF 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09"
      << QStringList{"1", "2", "3", "0.0004", "5", "6", "7", "8"} << "1";
  QTest::newRow("01 03 10 ...: 8 registers announced, 3 received")
      << Ask::Read2 << "01 03 10 00 05 00 06 AA BB"
      << QStringList{"5", "6", "43707", "0", "0", "0", "0", "0"} << "1";
  QTest::newRow("01 03 00 ...: no register announced")
      << Ask::Read8 << "01 03 00 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 0C 00 0D" << unchanged << "1";
  QTest::newRow("01 83 03 01 31: exception reply to a read of 0")
      << Ask::Read0 << "01 83 03 01 31" << QStringList{"305", "0", "0", "0", "0", "0", "0", "0"} << "1";
  QTest::newRow("07 03 02 00 07 xx: query answered by 7, checksum cut")
      << Ask::AddressQuery << "07 03 02 00 07 44" << unchanged << "7";
  QTest::newRow("01 83 02 C0 F1 00: exception reply to the query")
      << Ask::AddressQuery << "01 83 02 C0 F1 00" << unchanged << "1";
  QTest::newRow("09 06 0B 0C 00 0C: change answered from another device")
      << Ask::AddressChange << "09 06 0B 0C 00 0C" << unchanged << "12";
  QTest::newRow("01 86 03 02 61 00: exception reply to the change")
      << Ask::AddressChange << "01 86 03 02 61 00" << unchanged << "2";
}

// A reply is not verified: whatever comes is shown and decoded by the kind
// the request left.
void DeviceFaultsTest::cutAndForeignRepliesAreDecodedAsTheyCome() {
  QFETCH(Ask, ask);
  QFETCH(QString, reply);
  QFETCH(QStringList, values);
  QFETCH(QString, address);

  ControllerFixture f;
  f.load();
  QVERIFY(f.comm.PortOpen());
  f.window.txtStationID->setText(QStringLiteral("1"));
  f.window.txtSetID[0]->setText(QStringLiteral("1"));
  f.window.txtSetID[1]->setText(QStringLiteral("2"));
  switch (ask) {
    case Ask::Read8: break;
    case Ask::Read2: f.window.txtDataLength->setText(QStringLiteral("2")); break;
    case Ask::Read0: f.window.txtDataLength->setText(QStringLiteral("0")); break;
    default: break;
  }
  ReplyAudit audit(f.window, f.comm, *f.controller);
  switch (ask) {
    case Ask::AddressQuery: f.controller->cmdReadAdd_Click(); break;
    case Ask::AddressChange: f.controller->cmdChangeID_Click(); break;
    default: f.controller->comDoOnce_Click(); break;
  }
  QCOMPARE(f.sent(8).size(), std::size_t{8});

  const auto bytes = Hex(reply.toStdString());
  f.com1.write(bytes);
  QTRY_COMPARE_WITH_TIMEOUT(audit.events, 1, kWaitMs);
  QCOMPARE(f.window.txtState->toPlainText(), Latin1(ReceivedText(bytes)));
  QStringList shown;
  for (int slot = 0; slot < 8; ++slot) shown << f.window.txtValue[slot]->text();
  QCOMPARE(shown, values);
  QCOMPARE(f.window.txtSetID[0]->text(), address);
  QCOMPARE(f.window.txtStationID->text(), address);
  QCOMPARE(f.window.frontImage(), f.window.imgConnected);
  QVERIFY2(audit.failure.isEmpty(), qPrintable(audit.failure));
  QCOMPARE(f.boxes.texts(), QStringList());
}

// A device the user may not open (no permission on the terminal) is a port
// that stays closed: start-up says nothing, the single read and the button
// say what they say for any port that cannot be opened.
void DeviceFaultsTest::deviceThatMayNotBeOpenedGivesTheUsualMessages() {
  ControllerFixture f;
  QCOMPARE(::chmod(f.com1.path().c_str(), 0), 0);
  {
    AsOrdinaryUser user;
    if (!user.ordinary()) QSKIP("cannot leave the superuser's rights here");
    f.load();
    QVERIFY(!f.comm.PortOpen());
    QVERIFY2(f.comm.errorString().contains(QStringLiteral("ermission")), qPrintable(f.comm.errorString()));
    QCOMPARE(f.boxes.texts(), QStringList());

    f.controller->comDoOnce_Click();
    QCOMPARE(f.boxes.texts(), QStringList{kPortMessage});
    QCOMPARE(f.window.frontImage(), f.window.imgNotConnected);

    f.controller->cmdCom_Click();  // the caption says "打开串口": it tries to open
    QCOMPARE(f.boxes.shown.size(), std::size_t{2});
    QCOMPARE(f.boxes.shown[1],
             (MessageBox{kButtonOpenFailedMessage, QStringLiteral("出错提示"), true}));
    QVERIFY(!f.comm.PortOpen());
  }
  QCOMPARE(ToHex(f.com1.read(std::chrono::milliseconds(0))), std::string());
}

QTEST_MAIN(DeviceFaultsTest)
#include "device_faults_test.moc"

// SPDX-License-Identifier: MIT
// A sensor that misbehaves while the tool polls it: pulled out and plugged
// back in, flooding the line, replies cut into single bytes, too long, too
// short, damaged, from another address, exception replies. Nothing may crash
// or hang, the polls go on, and every request is handled by the reply
// handler's rules once it is over: the received text shows exactly the
// bytes that came for it, and only a verified reply fills the boxes, counts
// and turns the indicator green.
//
// An audit (LineAudit) checks every request as it ends against a model of
// the boxes it keeps itself, so a test only needs to let requests happen.

#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <random>
#include <vector>

#include "protocol/hex_text.h"
#include "tests/support/operator_messages.h"
#include "tests/support/reply_model.h"
#include "tests/support/sim_process.h"
#include "tests/support/tool_rig.h"
#include "tests/support/window_checks.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

constexpr int kWaitMs = 30000;

// The whole tool with its real poll timer and clock, COM1 on a path, every
// other port on a path that does not exist, and the audit.
struct PollingTool : ToolRig<DeviceLine, PrecisePollTimer, SteadyLineClock> {
  explicit PollingTool(const QString& com1Path)
      : ToolRig<DeviceLine, PrecisePollTimer, SteadyLineClock>(com1Path), audit(window, *controller) {}

  // Start-up sets the address box; the audit's model starts from there.
  void start() {
    load();
    audit.resync();
  }
  void startPolling(const QString& interval = QStringLiteral("50")) {
    window.txtTimerSet->setText(interval);
    controller->cmdOneM_Click();
  }
  int polls() const { return window.lblCounter->text().toInt() - 1; }

  LineAudit audit;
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
  void cutAndForeignRepliesAreShownAndFillNothing_data();
  void cutAndForeignRepliesAreShownAndFillNothing();
  void deviceThatMayNotBeOpenedGivesTheUsualMessages();
};

enum class Verified { All, Some, None };
Q_DECLARE_METATYPE(Verified)

void DeviceFaultsTest::pollingGoesOnThroughEveryFault_data() {
  QTest::addColumn<QStringList>("simArgs");
  QTest::addColumn<QString>("station");
  QTest::addColumn<QString>("length");
  QTest::addColumn<Verified>("verified");  // of the replies

  QTest::newRow("clean replies") << QStringList{} << "1" << "8" << Verified::All;
  QTest::newRow("replies byte by byte with pauses") << QStringList{"--fault-split"} << "1" << "8" << Verified::All;
  QTest::newRow("paced at 9600 baud") << QStringList{"--pace"} << "1" << "3" << Verified::All;
  QTest::newRow("wrong checksum") << QStringList{"--fault-bad-crc"} << "1" << "8" << Verified::None;
  // The frame comes first and is whole; what follows is shown, not used.
  QTest::newRow("too long: 9 bytes of garbage after each")
      << QStringList{"--fault-trailing-garbage", "9"} << "1" << "8" << Verified::All;
  QTest::newRow("too long: 200 bytes after two registers")
      << QStringList{"--fault-trailing-garbage", "200"} << "1" << "2" << Verified::All;
  QTest::newRow("noise before each reply") << QStringList{"--fault-noise"} << "1" << "8" << Verified::None;
  QTest::newRow("every fault at once on every other reply")
      << QStringList{"--fault-split", "--fault-bad-crc", "--fault-noise", "--fault-trailing-garbage", "3",
                     "--fault-every", "2"}
      << "1" << "8" << Verified::Some;
  QTest::newRow("from another address (polled at 250, answers as 7)")
      << QStringList{"--address", "7"} << "250" << "8" << Verified::All;
  QTest::newRow("exception replies to a read of 0 registers") << QStringList{} << "1" << "0" << Verified::None;
  QTest::newRow("exception code 4 instead of every reply, 0 registers")
      << QStringList{"--fault-exception", "4"} << "1" << "0" << Verified::None;
  // Five bytes never reach the threshold of 21: the requests end once the
  // line is silent, and show the exception replies.
  QTest::newRow("too short: exception replies to a read of 8")
      << QStringList{"--fault-exception", "2"} << "1" << "8" << Verified::None;
}

void DeviceFaultsTest::pollingGoesOnThroughEveryFault() {
  QFETCH(QStringList, simArgs);
  QFETCH(QString, station);
  QFETCH(QString, length);
  QFETCH(Verified, verified);

  SimProcess sim(QStringList{"--seed", "7"} + simArgs);
  QVERIFY2(sim.ready(), qPrintable(sim.error()));
  PollingTool tool(sim.path());
  tool.start();
  QVERIFY(tool.comm.PortOpen());
  tool.window.txtStationID->setText(station);
  tool.window.txtDataLength->setText(length);
  tool.audit.resync();
  tool.startPolling();

  QTRY_VERIFY_WITH_TIMEOUT(tool.audit.ended >= 10, kWaitMs);
  tool.controller->cmdStopOnce_Click();
  QVERIFY(tool.endOutstanding());
  QVERIFY2(tool.audit.failure.isEmpty(), qPrintable(tool.audit.failure));
  QCOMPARE(tool.boxes.texts(), QStringList());
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(sim.running());
  // Every poll made is a request that ended.
  QCOMPARE(tool.audit.ended, tool.polls());
  switch (verified) {
    case Verified::All: QCOMPARE(tool.audit.verified, tool.audit.ended); break;
    case Verified::Some: QVERIFY(tool.audit.verified > 0 && tool.audit.verified < tool.audit.ended); break;
    case Verified::None: QCOMPARE(tool.audit.verified, 0); break;
  }
  if (verified == Verified::None) QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::Yellow);
  if (length == QLatin1String("8") && verified == Verified::None) {
    // Whatever came, the boxes show what start-up left.
    for (int slot = 0; slot < 8; ++slot) QCOMPARE(tool.window.txtValue[slot]->text(), QStringLiteral("0"));
  }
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
  tool.start();
  QVERIFY(tool.comm.PortOpen());
  tool.startPolling();

  QTRY_VERIFY_WITH_TIMEOUT(!first->running(), kWaitMs);
  QCOMPARE(first->exitCode(), 0);
  QTRY_COMPARE_WITH_TIMEOUT(tool.boxes.texts(), QStringList{kPortMessage}, kWaitMs);
  QVERIFY(!tool.comm.PortOpen());
  QVERIFY(!tool.controller->state().PortReady);
  QCOMPARE(tool.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);
  const int pollsWhileOut = tool.polls();
  QVERIFY(tool.audit.verified >= 1);  // at least one reply came before the line went
  const int verifiedWhileOut = tool.audit.verified;
  // Idle ticks: the timer goes on ticking, with neither a poll nor another
  // message.
  QSignalSpy ticks(&tool.timer, &PollTimer::Timer);
  QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 5, kWaitMs);
  QCOMPARE(tool.polls(), pollsWhileOut);
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});

  SimProcess second(QStringList{"--link", link, "--seed", "3"});
  QVERIFY2(second.ready(), qPrintable(second.error()));
  ChoosePort(tool.window, 0);  // COM1
  QVERIFY(tool.comm.PortOpen());
  QVERIFY(tool.controller->state().PortReady);
  QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= pollsWhileOut + 5, kWaitMs);
  QTRY_VERIFY_WITH_TIMEOUT(tool.audit.verified >= verifiedWhileOut + 3, kWaitMs);
  QTRY_COMPARE_WITH_TIMEOUT(tool.window.txtValue[2]->text(), QStringLiteral("5000"), kWaitMs);
  tool.controller->cmdStopOnce_Click();
  QCOMPARE(tool.boxes.texts(), QStringList{kPortMessage});
  QVERIFY2(tool.audit.failure.isEmpty(), qPrintable(tool.audit.failure));
}

// A megabyte of random bytes at the device side while a block read waits.
// The read ends with the first 21 of them (not verified); the rest come
// while nothing is asked and are only shown, and what waits in the serial
// component stays small: every event takes all waiting bytes. Afterwards a
// request and its reply go through as usual.
void DeviceFaultsTest::aMegabyteFloodIsHandledAndNothingPilesUp() {
  ToolRig<TerminalLine> f;
  // Opened before the tool opens the terminal exclusively.
  TerminalQueue queue(f.com1.path());
  QVERIFY(queue.waiting() >= 0);
  f.load();
  QVERIFY(f.comm.PortOpen());
  LineAudit audit(f.window, *f.controller);
  f.controller->comDoOnce_Click();
  QCOMPARE(ToHex(ReadAtDevice(f.com1, 8)), std::string("01 03 00 00 00 08 44 0C"));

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
  QTRY_VERIFY_WITH_TIMEOUT(TerminalSettled(queue.waiting(), f.comm.InBufferCount(), 21), kWaitMs);
  largestWaiting = std::max<int>(largestWaiting, f.comm.InBufferCount());
  qInfo("flood: the read took %zu bytes, %d stray events %zu more of %zu (the rest dropped after each read); "
        "at most %d bytes waited",
        audit.bytesReceived, audit.strays, audit.strayBytes, written, largestWaiting);
  QCOMPARE(audit.ended, 1);
  QCOMPARE(audit.verified, 0);
  QVERIFY(audit.strays >= 1);
  QVERIFY2(audit.failure.isEmpty(), qPrintable(audit.failure));
  QVERIFY(audit.bytesReceived + audit.strayBytes <= written);
  // Below the threshold of 21 between events; a page is a generous bound.
  QVERIFY2(largestWaiting < 4096, qPrintable(QString::number(largestWaiting)));
  // The terminal can look empty while the last bytes the device wrote are
  // still on their way through the pseudo-terminal (its kernel worker runs
  // late on a loaded machine); they raise an event of their own when they
  // come, so this is a state to wait for. A component that held them
  // without an event would stay above the threshold.
  QTRY_VERIFY_WITH_TIMEOUT(f.comm.InBufferCount() < 21, kWaitMs);
  QCOMPARE(f.controller->state().RecvCount, 0);
  QVERIFY(f.comm.PortOpen());
  QVERIFY(!f.controller->lineBusy());

  f.controller->comDoOnce_Click();
  QCOMPARE(ToHex(ReadAtDevice(f.com1, 8)), std::string("01 03 00 00 00 08 44 0C"));
  f.com1.write(HexBytes("01 03 10 00 05 00 06 13 88 27 10 00 00 00 04 0F FF 01 90 D0 AD"));
  QTRY_COMPARE_WITH_TIMEOUT(f.window.txtValue[7]->text(), QStringLiteral("400"), kWaitMs);
  QCOMPARE(f.window.txtValue[0]->text(), QStringLiteral("5"));
  QCOMPARE(f.window.txtValue[3]->text(), QStringLiteral("1.0000"));
  QCOMPARE(audit.verified, 1);
  QVERIFY2(audit.failure.isEmpty(), qPrintable(audit.failure));
  QCOMPARE(f.boxes.texts(), QStringList());
}

enum class Ask { Read8, Read2, Read0, AddressQuery, AddressChange };
Q_DECLARE_METATYPE(Ask)

void DeviceFaultsTest::cutAndForeignRepliesAreShownAndFillNothing_data() {
  QTest::addColumn<Ask>("ask");
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QString>("fault");  // ReplyFaultName of the verdict

  QTest::newRow("01 03 FF ...: a byte count far beyond the 21 bytes")
      << Ask::Read8 << "01 03 FF 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00 09" << "crc";
  QTest::newRow("01 03 10 ...: 8 registers announced to a read of 2, 9 bytes")
      << Ask::Read2 << "01 03 10 00 05 00 06 AA BB" << "crc";
  QTest::newRow("01 03 00 ...: no register announced")
      << Ask::Read8 << "01 03 00 00 05 00 06 00 07 00 08 00 09 00 0A 00 0B 00 0C 00 0D" << "crc";
  QTest::newRow("01 83 03 01 31: exception reply to a read of 0") << Ask::Read0 << "01 83 03 01 31" << "exception";
  QTest::newRow("07 03 02 00 07 xx: query answered by 7, checksum cut")
      << Ask::AddressQuery << "07 03 02 00 07 44" << "short-frame";
  QTest::newRow("01 83 02 C0 F1 00: exception reply to the query, a byte after it")
      << Ask::AddressQuery << "01 83 02 C0 F1 00" << "exception";
  QTest::newRow("09 06 0B 0C 00 0C: change answered from another device, cut")
      << Ask::AddressChange << "09 06 0B 0C 00 0C" << "short-frame";
  QTest::newRow("01 86 03 02 61 00: exception reply to the change, a byte after it")
      << Ask::AddressChange << "01 86 03 02 61 00" << "exception";
}

// A reply that is not whole and verified is shown as it came, once its
// request is over, and decodes into nothing.
void DeviceFaultsTest::cutAndForeignRepliesAreShownAndFillNothing() {
  QFETCH(Ask, ask);
  QFETCH(QString, reply);
  QFETCH(QString, fault);

  ToolRig<TerminalLine> f;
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
  LineAudit audit(f.window, *f.controller);
  QString verdict;
  connect(&f.controller->lineEvents(), &LineEvents::requestEnded, this,
          [&verdict](const Request&, const QByteArray&, const ReplyVerdict& v, qint64) {
            verdict = Latin1(std::string(ReplyFaultName(v.fault)));
          });
  switch (ask) {
    case Ask::AddressQuery: f.controller->cmdReadAdd_Click(); break;
    case Ask::AddressChange: f.controller->cmdChangeID_Click(); break;
    default: f.controller->comDoOnce_Click(); break;
  }
  QCOMPARE(ReadAtDevice(f.com1, 8).size(), std::size_t{8});

  const auto bytes = HexBytes(reply.toStdString());
  f.com1.write(bytes);
  // Counted by the component (or taken by the reply handler) before the
  // line is looked at.
  QTRY_VERIFY_WITH_TIMEOUT(audit.ended == 1 || f.comm.InBufferCount() == std::int16_t(bytes.size()), kWaitMs);
  QVERIFY(f.endOutstanding());
  QCOMPARE(audit.ended, 1);
  QCOMPARE(verdict, fault);
  QCOMPARE(f.window.txtState->toPlainText(), Latin1(ReceivedText(bytes)));
  for (int slot = 0; slot < 8; ++slot) QCOMPARE(f.window.txtValue[slot]->text(), QStringLiteral("0"));
  QCOMPARE(f.window.txtSetID[0]->text(), QStringLiteral("1"));
  QCOMPARE(f.window.txtStationID->text(), QStringLiteral("1"));
  QCOMPARE(f.window.indicator(), ask == Ask::Read8 || ask == Ask::Read2 || ask == Ask::Read0
                                     ? kv6240::FrmMain::Lamp::Yellow
                                     : kv6240::FrmMain::Lamp::Connected);  // the short requests' own green, from sending
  QCOMPARE(f.controller->state().RecvCount, 0);
  QVERIFY2(audit.failure.isEmpty(), qPrintable(audit.failure));
  QCOMPARE(f.boxes.texts(), QStringList());
}

// A device the user may not open (no permission on the terminal) is a port
// that stays closed: start-up says nothing, the single read and the button
// say what they say for any port that cannot be opened.
void DeviceFaultsTest::deviceThatMayNotBeOpenedGivesTheUsualMessages() {
  ToolRig<TerminalLine> f;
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
    QCOMPARE(f.window.indicator(), kv6240::FrmMain::Lamp::NotConnected);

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

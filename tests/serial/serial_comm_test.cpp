// SPDX-License-Identifier: MIT
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <memory>
#include <vector>

#include "tests/serial/receive_threshold_rows.h"
#include "tests/support/pty_pair.h"
#include "tests/support/table_rows.h"
#include "serial/serial_comm.h"

using kv6240::SerialComm;
using kv6240::test::AddReceiveThresholdRows;
using kv6240::test::ByteByByte;
using kv6240::test::HexBytes;
using kv6240::test::kAddressReply;
using kv6240::test::kBlockReply;
using kv6240::test::PtyPair;

namespace {

constexpr int kWaitMs = 5000;

QByteArray Bytes(const std::string& hex) {
  const std::vector<std::uint8_t> v = HexBytes(hex);
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

std::vector<std::uint8_t> Vector(const QByteArray& bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// COM1 on a pseudo-terminal whose device side the test plays. The component
// handles its events as the reply handler does: note the event code, take
// the input, empty the buffer.
struct Line {
  PtyPair pty;
  SerialComm comm;
  QList<int> events;
  QByteArray received;
  bool drainInHandler = true;

  Line() {
    qputenv("KV6240_COM1", QByteArray::fromStdString(pty.path()));
    comm.setCommPort(1);
    QObject::connect(&comm, &SerialComm::OnComm, &comm, [this] {
      events << comm.CommEvent();
      if (!drainInHandler) return;
      received += comm.Input();
      comm.setInBufferCount(0);
    });
  }
  bool open() { return comm.setPortOpen(true); }
  void send(const QByteArray& bytes) { pty.write(Vector(bytes)); }
};

// Every byte sent has reached the component and none is left in the
// driver: from here on no arrival can come, so what has not happened will
// not happen without a new byte.
bool AllTakenIn(Line& line, qsizetype sent) {
  return line.pty.waitingAtTerminal() == 0 && line.received.size() + line.comm.InBufferCount() == sent;
}

// Waits, without running the event loop (so the component takes nothing in),
// until the driver holds n bytes for the component.
bool DriverHolds(PtyPair& pty, int n) { return pty.waitUntilTerminalHolds(n, std::chrono::milliseconds(kWaitMs)); }

// Runs the work the component has queued (its wake-up count); after
// AllTakenIn, nothing else is left to come.
void RunQueuedWork() { QCoreApplication::processEvents(); }

const QByteArray kMarker = Bytes("FA 03 00 00 00 01 91 81");

}  // namespace

class SerialCommTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    qunsetenv("KV6240_COM1");
    qunsetenv("KV6240_COM2");
  }

  // The receive-threshold table, over a pseudo-terminal.
  void receiveThreshold_data() { AddReceiveThresholdRows(); }
  void receiveThreshold() {
    QFETCH(int, threshold);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QList<int>, eventsAfterPiece);

    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(static_cast<std::int16_t>(threshold));

    QByteArray sent;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      line.send(pieces[i]);
      sent += pieces[i];
      QTRY_COMPARE_WITH_TIMEOUT(line.received.size() + line.comm.InBufferCount(), sent.size(), kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), eventsAfterPiece[i], kWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, sent.size()), kWaitMs);
    RunQueuedWork();
    QCOMPARE(line.events.size(), eventsAfterPiece.last());
    for (int code : line.events) QCOMPARE(code, int{SerialComm::kEventReceive});
    QCOMPARE(line.received, sent);
    QCOMPARE(line.comm.InBufferCount(), 0);
  }

  // A reply that trickles in at 9600 baud wakes the window's thread once,
  // when the threshold is reached, not once a byte; without a threshold, or
  // with one of 1, every piece is taken in as it comes. The column gives the
  // times QSerialPort was woken to read, once each piece has arrived.
  void wakeUpsWhileAReplyArrives_data() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<bool>("settingsAppliedWhileOpen");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QList<int>>("wakeUpsAfterPiece");

    const ByteByByte block(kBlockReply);
    const QByteArrayList threePieces{Bytes("FA"), Bytes("03 02"), Bytes("00 01 5D")};

    QTest::newRow("threshold 21: block reply byte by byte, one wake-up")
        << 21 << false << block.pieces << block.noneThenOne;
    QTest::newRow("threshold 21, settings applied while open: byte by byte, one wake-up")
        << 21 << true << block.pieces << block.noneThenOne;
    QTest::newRow("threshold 6: FA | 03 02 | 00 01 5D, one wake-up")
        << 6 << false << threePieces << QList<int>{0, 0, 1};
    QTest::newRow("threshold 1: FA | 03 02 | 00 01 5D, a wake-up each")
        << 1 << false << threePieces << QList<int>{1, 2, 3};
    QTest::newRow("threshold 0: FA | 03 02 | 00 01 5D, a wake-up each")
        << 0 << false << threePieces << QList<int>{1, 2, 3};
  }
  void wakeUpsWhileAReplyArrives() {
    QFETCH(int, threshold);
    QFETCH(bool, settingsAppliedWhileOpen);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QList<int>, wakeUpsAfterPiece);

    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setInBufferCount(0);
    line.comm.setRThreshold(static_cast<std::int16_t>(threshold));
    if (settingsAppliedWhileOpen) QVERIFY(line.comm.setSettings(QStringLiteral("9600,N,8,1")));
    // As after a request: the event loop runs before the reply comes.
    QCoreApplication::processEvents();
    auto* port = line.comm.findChild<QSerialPort*>();
    QVERIFY(port != nullptr);
    QSignalSpy wakeUps(port, &QSerialPort::readyRead);

    QByteArray sent;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      line.send(pieces[i]);
      sent += pieces[i];
      // Bytes the driver holds back still count as waiting.
      QTRY_COMPARE_WITH_TIMEOUT(line.received.size() + line.comm.InBufferCount(), sent.size(), kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(int(wakeUps.size()), wakeUpsAfterPiece[i], kWaitMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, sent.size()), kWaitMs);
    RunQueuedWork();
    QCOMPARE(int(wakeUps.size()), wakeUpsAfterPiece.last());
    QCOMPARE(line.received + line.comm.Input(), sent);
  }

  // A request is made from inside the event loop (a timer's tick); the
  // count it makes due is in the driver before the loop next waits for the
  // port, or the reply would wake the thread byte by byte, or not at all.
  void aCountDueIsSetBeforeTheLoopWaits() {
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    auto* port = line.comm.findChild<QSerialPort*>();
    QVERIFY(port != nullptr);
    QEventLoop loop;
    int countWhenWaiting = -1;
    QTimer::singleShot(0, &line.comm, [&] {
      line.comm.setInBufferCount(0);
      line.comm.setRThreshold(21);
    });
    // Connected after the component's own connection, so it runs after it.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
      if (line.comm.RThreshold() != 21) return;
      termios modes{};
      if (::tcgetattr(port->handle(), &modes) == 0) countWhenWaiting = modes.c_cc[VMIN];
      loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(countWhenWaiting, 21);
  }

  void noEventAtThresholdZero() {
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(0);
    line.send(Bytes("01 03 02"));
    QTRY_COMPARE_WITH_TIMEOUT(line.comm.InBufferCount(), 3, kWaitMs);
    line.send(Bytes("00 64 B9 AF"));
    QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, 7), kWaitMs);
    RunQueuedWork();
    QVERIFY(line.events.isEmpty());
    QCOMPARE(line.comm.Input(), Bytes("01 03 02 00 64 B9 AF"));
  }

  // Arming the threshold over bytes that wait raises nothing by itself.
  // Bytes already taken in raise their event only with the next arrival;
  // bytes the driver still holds are taken in afterwards, and that arrival
  // raises it. InBufferCount() counts both kinds, so each row waits for the
  // state it needs on the terminal itself: nothing left in the driver, or
  // all six bytes still there.
  void thresholdSetOverWaitingBytes_data() {
    QTest::addColumn<bool>("takenIn");
    QTest::addColumn<int>("eventsBeforeNextByte");
    QTest::newRow("taken in: the next arrival raises it") << true << 0;
    QTest::newRow("still in the driver: taking them in raises it") << false << 1;
  }
  void thresholdSetOverWaitingBytes() {
    QFETCH(bool, takenIn);
    QFETCH(int, eventsBeforeNextByte);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    RunQueuedWork();  // the port's modes are settled before the bytes come
    line.send(kAddressReply);
    if (takenIn) {
      QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, 6), kWaitMs);
    } else {
      QVERIFY(DriverHolds(line.pty, 6));
    }
    QCOMPARE(line.comm.InBufferCount(), 6);  // the same count either way

    line.comm.setRThreshold(6);
    line.drainInHandler = false;
    QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, 6), kWaitMs);
    RunQueuedWork();
    QCOMPARE(line.events.size(), eventsBeforeNextByte);

    line.send(Bytes("EE"));
    QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), eventsBeforeNextByte + 1, kWaitMs);
    QCOMPARE(line.comm.Input(), Bytes("FA 03 02 00 01 5D EE"));
  }

  void inputLen_data() {
    QTest::addColumn<int>("inputLen");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::newRow("InputLen 0: all six bytes") << 0 << QByteArrayList{Bytes("01 02 03 04 05 06"), {}};
    QTest::newRow("InputLen 4: four, then two")
        << 4 << QByteArrayList{Bytes("01 02 03 04"), Bytes("05 06"), {}};
    QTest::newRow("InputLen 10: all six") << 10 << QByteArrayList{Bytes("01 02 03 04 05 06"), {}};
  }
  void inputLen() {
    QFETCH(int, inputLen);
    QFETCH(QByteArrayList, reads);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.send(Bytes("01 02 03 04 05 06"));
    QTRY_COMPARE_WITH_TIMEOUT(line.comm.InBufferCount(), 6, kWaitMs);
    line.comm.setInputLen(static_cast<std::int16_t>(inputLen));
    for (const QByteArray& expected : reads) QCOMPARE(line.comm.Input(), expected);
  }

  // Input() hands over bytes that InBufferCount() counts but that have not
  // been taken in yet: the start of a reply that the driver holds until the
  // threshold is met, or bytes that came while no event loop ran. The port
  // stays usable afterwards: the next reply raises its event.
  void inputTakesBytesTheDriverHolds_data() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<bool>("runEventLoop");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("threshold 6, FA 03 02 held back") << 6 << true << Bytes("FA 03 02");
    QTest::newRow("threshold 21, 20 bytes held back") << 21 << true << kBlockReply.left(20);
    QTest::newRow("threshold 0, 01 02 03 04 05 06 not yet taken in")
        << 0 << false << Bytes("01 02 03 04 05 06");
  }
  void inputTakesBytesTheDriverHolds() {
    QFETCH(int, threshold);
    QFETCH(bool, runEventLoop);
    QFETCH(QByteArray, bytes);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(static_cast<std::int16_t>(threshold));
    QCoreApplication::processEvents();
    line.send(bytes);
    if (runEventLoop) {
      QTRY_COMPARE_WITH_TIMEOUT(int{line.comm.InBufferCount()}, int(bytes.size()), kWaitMs);
      RunQueuedWork();
    }
    // With the threshold unmet the driver holds them back although the
    // event loop runs; without an event loop nothing takes them in.
    QVERIFY(DriverHolds(line.pty, int(bytes.size())));
    QCOMPARE(int{line.comm.InBufferCount()}, int(bytes.size()));
    QCOMPARE(line.comm.Input(), bytes);
    QCOMPARE(line.comm.InBufferCount(), 0);
    QCOMPARE(line.pty.waitingAtTerminal(), 0);
    RunQueuedWork();
    QVERIFY(line.events.isEmpty());
    QVERIFY(line.comm.PortOpen());

    line.comm.setRThreshold(6);
    line.send(kAddressReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), 1, kWaitMs);
    QCOMPARE(line.received, kAddressReply);
    QVERIFY(line.comm.PortOpen());
  }

  // Dropped bytes never come back: not from Input(), not as an event, not
  // mixed into the next reply.
  void inBufferCountZeroDropsWaitingBytes_data() {
    QTest::addColumn<bool>("readByComponent");
    QTest::newRow("bytes already taken in by the component") << true;
    QTest::newRow("bytes still in the operating system's buffer") << false;
  }
  void inBufferCountZeroDropsWaitingBytes() {
    QFETCH(bool, readByComponent);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.send(Bytes("01 03 02 00 64 B9 AF"));
    if (readByComponent) {
      QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, 7), kWaitMs);
    } else {
      QVERIFY(DriverHolds(line.pty, 7));  // no event loop runs here
    }
    line.comm.setRThreshold(1);
    line.comm.setInBufferCount(0);
    QCOMPARE(line.comm.InBufferCount(), 0);
    QCOMPARE(line.pty.waitingAtTerminal(), 0);
    RunQueuedWork();
    QVERIFY(line.events.isEmpty());
    QCOMPARE(line.comm.Input(), QByteArray());

    line.send(Bytes("FA"));
    QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), 1, kWaitMs);
    QCOMPARE(line.received, Bytes("FA"));
  }

  void outputReachesTheDevice_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("01 03 00 00 00 08 44 0C") << Bytes("01 03 00 00 00 08 44 0C");
    QTest::newRow("FA 06 0B 00 00 02 1D 5F") << Bytes("FA 06 0B 00 00 02 1D 5F");
    // Line ends, XON/XOFF and NUL go out untouched.
    QTest::newRow("0D 0A 11 13 00 FF 7F 03") << Bytes("0D 0A 11 13 00 FF 7F 03");
  }
  void outputReachesTheDevice() {
    QFETCH(QByteArray, bytes);
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setOutput(bytes));
    QVERIFY(line.comm.setOutput(kMarker));
    // The bytes, untouched, and nothing else before the marker.
    QCOMPARE(line.pty.readExactly(static_cast<std::size_t>(bytes.size() + kMarker.size())), Vector(bytes + kMarker));
  }

  // More than the terminal has room for (its device side reads nothing
  // meanwhile): the rest goes out once there is room, every byte once and in
  // order, and the port stays open, for a full terminal is not a lost device.
  // An output meanwhile is refused, not kept to go out late; once the rest is
  // out, the next output arrives next.
  void outputLargerThanTheTerminalHoldsArrivesInOrder() {
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QByteArray bytes(256 * 1024, '\0');
    // A pattern in which a gap or a repeated piece shows.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    QVERIFY(line.comm.setOutput(bytes));
    QVERIFY(!line.comm.setOutput(Bytes("01 03 00 00 00 08 44 0C")));
    QVERIFY2(line.comm.errorString().contains(QLatin1String("buffer is full")), qPrintable(line.comm.errorString()));
    const std::vector<std::uint8_t> expected = Vector(bytes);
    std::vector<std::uint8_t> arrived;
    const auto readNow = [&] {
      const std::vector<std::uint8_t> now = line.pty.read(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
      arrived.insert(arrived.end(), now.begin(), now.end());
      return (arrived.size() >= expected.size() && line.comm.OutBufferCount() == 0) || !line.comm.PortOpen();
    };
    QTRY_VERIFY_WITH_TIMEOUT(readNow(), kWaitMs);
    QVERIFY(line.comm.PortOpen());
    QCOMPARE(arrived.size(), expected.size());
    QVERIFY(arrived == expected);
    QVERIFY(line.comm.setOutput(kMarker));
    QCOMPARE(line.pty.readExactly(static_cast<std::size_t>(kMarker.size())), Vector(kMarker));
  }

  void outputWithPortClosedIsRefused() {
    Line line;
    QVERIFY(!line.comm.setOutput(Bytes("01 03 00 00 00 08 44 0C")));
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setPortOpen(false));
    QVERIFY(!line.comm.setOutput(Bytes("01 03 00 00 00 08 44 0C")));
    // Open again, the marker is the first thing the device sees.
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setOutput(kMarker));
    QCOMPARE(line.pty.readExactly(8), Vector(kMarker));
  }

  void openFails_data() {
    QTest::addColumn<QString>("device");
    QTest::newRow("missing device") << QStringLiteral("/dev/kv6240-no-such-device");
    QTest::newRow("a directory") << QDir::tempPath();
    QTest::newRow("a file that is not a terminal") << QStringLiteral("<plain file>");
  }
  void openFails() {
    QFETCH(QString, device);
    QTemporaryFile plain;
    if (device == QLatin1String("<plain file>")) {
      QVERIFY(plain.open());
      device = plain.fileName();
    }
    qputenv("KV6240_COM1", device.toLocal8Bit());
    SerialComm comm;
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.PortOpen());
    QVERIFY(!comm.errorString().isEmpty());
    QCOMPARE(comm.deviceName(), device);
  }

  void openFailsWithoutPermission() {
    if (::geteuid() == 0) QSKIP("the superuser opens any device");
    PtyPair pty;
    QCOMPARE(::chmod(pty.path().c_str(), 0), 0);
    qputenv("KV6240_COM1", QByteArray::fromStdString(pty.path()));
    SerialComm comm;
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.PortOpen());
    QVERIFY(!comm.errorString().isEmpty());
  }

  // A second component cannot take a port another one holds; once the first
  // lets it go, it can.
  void openFailsWhileInUse() {
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    qputenv("KV6240_COM2", QByteArray::fromStdString(line.pty.path()));
    SerialComm second;
    second.setCommPort(2);
    QVERIFY(!second.setPortOpen(true));
    QVERIFY(!second.PortOpen());
    QVERIFY(!second.errorString().isEmpty());
    QVERIFY(line.comm.PortOpen());

    QVERIFY(line.comm.setOutput(Bytes("01 03 00 00 00 08 44 0C")));
    QCOMPARE(line.pty.readExactly(8), HexBytes("01 03 00 00 00 08 44 0C"));

    QVERIFY(line.comm.setPortOpen(false));
    QVERIFY2(second.setPortOpen(true), qPrintable(second.errorString()));
    QVERIFY(second.errorString().isEmpty());
  }

  // One line under two names (a link such as /dev/serial/by-id/... and the
  // device it points at) is one line: whichever name the first component
  // took it by, a second is refused under the other, also as the superuser,
  // whom the terminal's exclusive mode does not hold back. "<pty>" is the
  // terminal, "<link>" a symbolic link to it, "COM2" the port mapped to the
  // link.
  void oneLineUnderTwoNames_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("the device, then a link to it") << "<pty>" << "<link>";
    QTest::newRow("a link, then the device") << "<link>" << "<pty>";
    QTest::newRow("COMn mapped to a link, then the device") << "COM2" << "<pty>";
    QTest::newRow("the device, then COMn mapped to a link") << "<pty>" << "COM2";
  }
  void oneLineUnderTwoNames() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    PtyPair pty;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("usb-sensor-line"));
    QVERIFY(QFile::link(QString::fromStdString(pty.path()), link));
    qputenv("KV6240_COM2", link.toLocal8Bit());
    const auto aim = [&](SerialComm& comm, const QString& name) {
      if (name == QLatin1String("COM2")) {
        comm.setCommPort(2);
      } else {
        comm.setDeviceOverride(name == QLatin1String("<link>") ? link : QString::fromStdString(pty.path()));
      }
    };

    SerialComm holder;
    aim(holder, first);
    QCOMPARE(holder.lineDevice(), QString::fromStdString(pty.path()));
    QVERIFY2(holder.setPortOpen(true), qPrintable(holder.errorString()));
    SerialComm intruder;
    aim(intruder, second);
    QCOMPARE(intruder.lineDevice(), QString::fromStdString(pty.path()));
    QVERIFY(!intruder.setPortOpen(true));
    QVERIFY(!intruder.PortOpen());
    QVERIFY2(intruder.errorString().startsWith(QString::fromStdString(pty.path())),
             qPrintable(intruder.errorString()));

    // The holder keeps the line: its marker is the first thing the device sees.
    QVERIFY(holder.PortOpen());
    QVERIFY(holder.setOutput(kMarker));
    QCOMPARE(pty.readExactly(8), Vector(kMarker));
    QVERIFY(holder.setPortOpen(false));
    QVERIFY2(intruder.setPortOpen(true), qPrintable(intruder.errorString()));
  }

  // RS-485 direction control asked of a port that has none (a
  // pseudo-terminal, like a plain RS-232 port) keeps it closed and says why;
  // without it the same port opens, its mode untouched.
  void rs485OnAPortWithoutIt_data() {
    QTest::addColumn<bool>("rs485");
    QTest::newRow("asked: refused") << true;
    QTest::newRow("not asked: opens") << false;
  }
  void rs485OnAPortWithoutIt() {
    QFETCH(bool, rs485);
    PtyPair pty;
    SerialComm comm;
    comm.setDeviceOverride(QString::fromStdString(pty.path()));
    comm.setRs485(rs485);
    QCOMPARE(comm.setPortOpen(true), !rs485);
    QCOMPARE(comm.PortOpen(), !rs485);
    if (rs485) {
      QVERIFY2(comm.errorString().contains(QStringLiteral("RS-485")), qPrintable(comm.errorString()));
      // Closed again: another component takes the terminal at once.
      SerialComm other;
      other.setDeviceOverride(QString::fromStdString(pty.path()));
      QVERIFY2(other.setPortOpen(true), qPrintable(other.errorString()));
    }
  }

  void commPort_data() {
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("inEffect");
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("25") << 25 << 25;
    QTest::newRow("0 refused") << 0 << 7;
    QTest::newRow("26 refused") << 26 << 7;
    QTest::newRow("-1 refused") << -1 << 7;
  }
  void commPort() {
    QFETCH(int, requested);
    QFETCH(int, inEffect);
    SerialComm comm;
    comm.setCommPort(7);
    comm.setCommPort(static_cast<std::int16_t>(requested));
    QCOMPARE(int{comm.CommPort()}, inEffect);
  }

  void commPortRefusedWhileOpen() {
    Line line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setCommPort(2);
    QCOMPARE(int{line.comm.CommPort()}, 1);
    QCOMPARE(line.comm.deviceName(), QString::fromStdString(line.pty.path()));
    QVERIFY(line.comm.setPortOpen(false));
    line.comm.setCommPort(2);
    QCOMPARE(int{line.comm.CommPort()}, 2);
  }

  // A device named by the caller is opened in place of COM1's, whatever
  // CommPort() says; an empty name leaves the mapping in charge. "<line>"
  // and "<com1>" stand for two pseudo-terminals, the second one COM1's.
  void deviceOverride_data() {
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a pseudo-terminal in place of COM1's device") << "<line>" << "<line>" << true;
    QTest::newRow("empty: COM1 as the mapping gives it") << "" << "<com1>" << true;
    QTest::newRow("a missing device: refused, naming it")
        << "/dev/kv6240-no-such-device" << "/dev/kv6240-no-such-device" << false;
  }
  void deviceOverride() {
    QFETCH(QString, override);
    QFETCH(QString, opened);
    QFETCH(bool, opens);
    PtyPair line;
    PtyPair com1;
    const auto resolve = [&](const QString& name) {
      if (name == QLatin1String("<line>")) return QString::fromStdString(line.path());
      if (name == QLatin1String("<com1>")) return QString::fromStdString(com1.path());
      return name;
    };
    qputenv("KV6240_COM1", QByteArray::fromStdString(com1.path()));
    SerialComm comm;
    comm.setCommPort(1);
    comm.setDeviceOverride(resolve(override));
    QCOMPARE(comm.deviceOverride(), resolve(override));
    QCOMPARE(comm.deviceName(), resolve(opened));

    QCOMPARE(comm.setPortOpen(true), opens);
    if (!opens) {
      QVERIFY(!comm.PortOpen());
      QVERIFY2(comm.errorString().contains(resolve(opened)), qPrintable(comm.errorString()));
      return;
    }
    QCOMPARE(comm.deviceName(), resolve(opened));
    QCOMPARE(int{comm.CommPort()}, 1);
    QVERIFY(comm.setOutput(Bytes("01 03 00 00 00 08 44 0C")));
    PtyPair& reached = opened == QLatin1String("<line>") ? line : com1;
    PtyPair& other = opened == QLatin1String("<line>") ? com1 : line;
    QCOMPARE(reached.readExactly(8), HexBytes("01 03 00 00 00 08 44 0C"));
    // Nothing reached the other terminal: opened on it, the marker is the
    // first thing it sees.
    QVERIFY(comm.setPortOpen(false));
    comm.setDeviceOverride(QString::fromStdString(other.path()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(comm.setOutput(kMarker));
    QCOMPARE(other.readExactly(8), Vector(kMarker));
  }

  void deviceOverrideIgnoredWhileOpen() {
    PtyPair line;
    PtyPair later;
    SerialComm comm;
    comm.setDeviceOverride(QString::fromStdString(line.path()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    comm.setDeviceOverride(QString::fromStdString(later.path()));
    QCOMPARE(comm.deviceOverride(), QString::fromStdString(line.path()));
    QCOMPARE(comm.deviceName(), QString::fromStdString(line.path()));
    QVERIFY(comm.setPortOpen(false));
    comm.setDeviceOverride(QString::fromStdString(later.path()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QCOMPARE(comm.deviceName(), QString::fromStdString(later.path()));
  }

  // The start-up sequence sets everything with the port closed; it all holds
  // once the port opens.
  void propertiesSetWhileClosedTakeEffectOnOpen() {
    Line line;
    SerialComm& comm = line.comm;
    comm.setCommPort(1);
    comm.setInputMode(1);
    comm.setInputLen(0);
    comm.setInBufferCount(0);
    comm.setOutBufferCount(0);
    comm.setSThreshold(0);
    comm.setRThreshold(6);
    QVERIFY(comm.setSettings(QStringLiteral("9600,N,8,1")));
    QVERIFY(!comm.PortOpen());
    QCOMPARE(comm.InBufferCount(), 0);
    QCOMPARE(comm.OutBufferCount(), 0);

    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QCOMPARE(int{comm.CommPort()}, 1);
    QCOMPARE(comm.InputMode(), 1);
    QCOMPARE(int{comm.InputLen()}, 0);
    QCOMPARE(int{comm.SThreshold()}, 0);
    QCOMPARE(int{comm.RThreshold()}, 6);
    QCOMPARE(comm.Settings(), QStringLiteral("9600,N,8,1"));

    line.send(Bytes("FA 03 02 00 01 5D"));
    QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), 1, kWaitMs);
    QCOMPARE(line.received, Bytes("FA 03 02 00 01 5D"));
  }

  // What the terminal ends up with, read from the pseudo-terminal itself.
  void settingsApplied_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("whileOpen");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<bool>("twoStopBits");
    QTest::newRow("9600,N,8,1 on open") << "9600,N,8,1" << false << int{B9600} << 8 << "N" << false;
    QTest::newRow("19200,E,7,2 on open") << "19200,E,7,2" << false << int{B19200} << 7 << "E" << true;
    QTest::newRow("4800,o,5,1 on open") << "4800,o,5,1" << false << int{B4800} << 5 << "O" << false;
    QTest::newRow("19200,N,8,1 while open") << "19200,N,8,1" << true << int{B19200} << 8 << "N" << false;
  }
  void settingsApplied() {
    QFETCH(QString, settings);
    QFETCH(bool, whileOpen);
    QFETCH(int, speed);
    QFETCH(int, dataBits);
    QFETCH(QString, parity);
    QFETCH(bool, twoStopBits);

    Line line;
    if (whileOpen) QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setSettings(settings));
    if (!whileOpen) QVERIFY2(line.open(), qPrintable(line.comm.errorString()));

    // The controlling side reports the terminal side's modes. A
    // pseudo-terminal keeps 8 data bits without parity whatever it is asked
    // for, so those two are read from the port the component drives.
    termios t{};
    QCOMPARE(tcgetattr(line.pty.deviceFd(), &t), 0);
    QCOMPARE(static_cast<int>(cfgetispeed(&t)), speed);
    QCOMPARE(static_cast<int>(cfgetospeed(&t)), speed);
    QCOMPARE((t.c_cflag & CSTOPB) != 0, twoStopBits);
    QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t{0});
    QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t{0});

    const auto* port = line.comm.findChild<QSerialPort*>();
    QVERIFY(port != nullptr);
    QCOMPARE(int{port->dataBits()}, dataBits);
    const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                            QSerialPort::OddParity};
    QCOMPARE(port->parity(), parities[QStringLiteral("NEO").indexOf(parity)]);
    QCOMPARE(port->stopBits(), twoStopBits ? QSerialPort::TwoStop : QSerialPort::OneStop);
    QCOMPARE(port->flowControl(), QSerialPort::NoFlowControl);
  }

  void badSettingsRefused_data() {
    QTest::addColumn<QString>("settings");
    QTest::newRow("empty") << "";
    QTest::newRow("9600,N,8") << "9600,N,8";
    QTest::newRow("9600,N,8,1,0") << "9600,N,8,1,0";
    QTest::newRow("abc,N,8,1") << "abc,N,8,1";
    QTest::newRow("0,N,8,1") << "0,N,8,1";
    QTest::newRow("9600,X,8,1") << "9600,X,8,1";
    QTest::newRow("9600,N,9,1") << "9600,N,9,1";
    QTest::newRow("9600,N,4,1") << "9600,N,4,1";
    QTest::newRow("9600,N,8,3") << "9600,N,8,3";
  }
  void badSettingsRefused() {
    QFETCH(QString, settings);
    Line line;
    QVERIFY(line.comm.setSettings(QStringLiteral("19200,N,8,1")));
    QVERIFY(!line.comm.setSettings(settings));
    QCOMPARE(line.comm.Settings(), QStringLiteral("19200,N,8,1"));
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    termios t{};
    QCOMPARE(tcgetattr(line.pty.deviceFd(), &t), 0);
    QCOMPARE(cfgetospeed(&t), speed_t{B19200});
  }

  // The adapter is pulled out: the port closes by itself and says so once.
  void deviceLostWhileOpen_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("requestAfterLoss");
    QTest::newRow("idle port") << QByteArray() << false;
    QTest::newRow("bytes waiting unread") << Bytes("01 03 02") << false;
    // The write is where the loss is first met.
    QTest::newRow("a request written before the loss is seen") << QByteArray() << true;
  }
  void deviceLostWhileOpen() {
    QFETCH(QByteArray, before);
    QFETCH(bool, requestAfterLoss);
    Line line;
    QSignalSpy lost(&line.comm, &SerialComm::deviceLost);
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    if (!before.isEmpty()) {
      line.send(before);
      QTRY_COMPARE_WITH_TIMEOUT(int{line.comm.InBufferCount()}, int(before.size()), kWaitMs);
    }

    line.pty.closeDevice();
    if (requestAfterLoss) line.comm.setOutput(Bytes("01 03 00 00 00 08 44 0C"));
    QTRY_VERIFY_WITH_TIMEOUT(!line.comm.PortOpen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, kWaitMs);
    QVERIFY(!lost.first().first().toString().isEmpty());
    RunQueuedWork();  // a second loss would have been queued behind the first
    QCOMPARE(lost.size(), 1);
    QVERIFY(line.events.isEmpty());
    QVERIFY(!line.comm.setOutput(Bytes("01 03 00 00 00 08 44 0C")));
    QCOMPARE(line.comm.InBufferCount(), 0);
  }

  // A handler that runs an event loop (a message box) while more bytes come
  // in is not entered again; the bytes are looked at once it returns.
  void noEventFromInsideAHandler() {
    Line line;
    line.drainInHandler = false;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(1);
    int depth = 0;
    int deepest = 0;
    QObject::connect(&line.comm, &SerialComm::OnComm, &line.comm, [&] {
      ++depth;
      deepest = std::max(deepest, depth);
      if (line.events.size() == 1) {
        // As a message box would: the event loop runs until the two bytes
        // are taken in, while the handler has not returned.
        line.send(Bytes("02 03"));
        QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, 3), kWaitMs);
      } else {
        line.received += line.comm.Input();
      }
      --depth;
    });
    line.send(Bytes("01"));
    QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllTakenIn(line, 3), kWaitMs);
    RunQueuedWork();
    QCOMPARE(line.events.size(), 2);
    QCOMPARE(deepest, 1);
    QCOMPARE(line.received, Bytes("01 02 03"));
  }
};

int RunSerialCommTests(int argc, char** argv) {
  SerialCommTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "serial_comm_test.moc"

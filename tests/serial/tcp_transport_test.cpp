// SPDX-License-Identifier: MIT
// The serial component over a TCP connection to a serial device server
// (tcp://HOST:PORT): the contract it keeps over a local port (receive
// thresholds, the bytes the system holds, writes, open failures, a lost
// device, reopening) against a device server the test plays on loopback, and
// against kv6240-sim --listen, killed as a powered-off server would be.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include "serial/serial_comm.h"
#include "tests/serial/receive_threshold_rows.h"
#include "tests/support/event_loop_wake_ups.h"
#include "tests/support/sim_process.h"

using kv6240::SerialComm;
using kv6240::test::AddReceiveThresholdRows;
using kv6240::test::kAddressReply;

namespace {

// Every wait for something that must happen; generous, so that a loaded
// machine only makes the test slower.
constexpr int kWaitMs = 10000;

QByteArray Bytes(const char* hex) { return QByteArray::fromHex(hex); }

const QByteArray kBlockRead = Bytes("01 03 00 00 00 08 44 0C");

// A device server played by the test on a loopback port, and the component
// connected to it. The component is pointed at it through KV6240_COM1 (the
// window's way) or its device override (kv6240ctl's). Its handler does
// what the reply handler does: note the event, take the input, empty the
// buffer.
struct ServerLine {
  enum class Naming { Override, Variable };

  QTcpServer server;
  SerialComm comm;
  QPointer<QTcpSocket> peer;  // the server's side of the connection
  QList<int> events;
  QByteArray received;

  explicit ServerLine(Naming naming = Naming::Override) {
    server.listen(QHostAddress::LocalHost, 0);
    if (naming == Naming::Variable) {
      qputenv("KV6240_COM1", device().toUtf8());
      comm.setCommPort(1);
    } else {
      comm.setDeviceOverride(device());
    }
    QObject::connect(&comm, &SerialComm::OnComm, &comm, [this] {
      events << comm.CommEvent();
      received += comm.Input();
      comm.setInBufferCount(0);
    });
  }
  ~ServerLine() { qunsetenv("KV6240_COM1"); }

  QString device() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }

  // Opens the port and takes the server's side of the new connection.
  bool open() {
    if (!comm.setPortOpen(true)) return false;
    if (!server.waitForNewConnection(kWaitMs)) return false;
    peer = server.nextPendingConnection();
    return peer != nullptr;
  }
  void send(const QByteArray& bytes) {
    peer->write(bytes);
    peer->flush();
  }
  // The next n bytes the component sent; fewer when they do not come.
  QByteArray sent(qsizetype n) {
    (void)QTest::qWaitFor([&] { return peer->bytesAvailable() >= n; }, kWaitMs);
    return peer->read(n);
  }
};

// Waits, with no event loop running, until the system holds n bytes for the
// component: they have not been taken in.
bool HeldWithoutEventLoop(const SerialComm& comm, int n) {
  QElapsedTimer clock;
  clock.start();
  while (comm.InBufferCount() < n && clock.elapsed() < kWaitMs) ::poll(nullptr, 0, 1);
  return comm.InBufferCount() == n;
}

// A loopback port whose connections never complete: the listener's queue
// holds one connection that nobody accepts, and the system drops the
// handshake of every further one.
class HangingPort {
 public:
  HangingPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd connected{filler_, POLLOUT, 0};
    if (::poll(&connected, 1, kWaitMs) == 1) port_ = ntohs(address.sin_port);
  }
  ~HangingPort() {
    ::close(filler_);
    ::close(listener_);
  }
  quint16 port() const { return port_; }  // 0 when it could not be made

 private:
  int listener_ = -1;
  int filler_ = -1;
  quint16 port_ = 0;
};

int IntOption(int fd, int level, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, level, option, &value, &length) == 0 ? value : -1;
}

}  // namespace

class TcpTransportTest : public QObject {
  Q_OBJECT

 private slots:
  // The receive-threshold table, over a device server. A marker byte at
  // threshold 1 closes each row: its event comes next, so no other was
  // still to come.
  void receiveThreshold_data() { AddReceiveThresholdRows(); }
  void receiveThreshold() {
    QFETCH(int, threshold);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QList<int>, eventsAfterPiece);

    ServerLine line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(static_cast<std::int16_t>(threshold));
    QByteArray sent;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      line.send(pieces[i]);
      sent += pieces[i];
      QTRY_COMPARE_WITH_TIMEOUT(line.received.size() + line.comm.InBufferCount(), sent.size(), kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), eventsAfterPiece[i], kWaitMs);
    }

    line.comm.setRThreshold(1);
    line.send(Bytes("EE"));
    QTRY_COMPARE_WITH_TIMEOUT(line.received, sent + Bytes("EE"), kWaitMs);
    QCOMPARE(line.events.size(), eventsAfterPiece.last() + 1);
    for (int code : line.events) QCOMPARE(code, int{SerialComm::kEventReceive});
  }

  // Bytes that came while no event loop ran are still with the system:
  // InBufferCount() counts them, Input() hands them over and
  // setInBufferCount(0) drops them, and none of them comes back later.
  void bytesTheSystemHolds_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("Input() hands them over") << false;
    QTest::newRow("setInBufferCount(0) drops them") << true;
  }
  void bytesTheSystemHolds() {
    QFETCH(bool, dropped);
    ServerLine line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    const QByteArray held = Bytes("01 03 02 00 64 B9 AF");
    line.send(held);
    QVERIFY(HeldWithoutEventLoop(line.comm, int(held.size())));
    if (dropped) {
      line.comm.setInBufferCount(0);
      QCOMPARE(line.comm.InBufferCount(), 0);
      QCOMPARE(line.comm.Input(), QByteArray());
    } else {
      QCOMPARE(line.comm.Input(), held);
      QCOMPARE(line.comm.InBufferCount(), 0);
    }

    line.comm.setRThreshold(6);
    line.send(kAddressReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.events.size(), 1, kWaitMs);
    QCOMPARE(line.received, kAddressReply);
    QVERIFY(line.comm.PortOpen());
  }

  // Each frame reaches the server as it is, and nothing else goes with it:
  // the marker frame written after it arrives right behind it.
  void outputReachesTheServer_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("01 03 00 00 00 08 44 0C") << kBlockRead;
    QTest::newRow("FA 06 0B 00 00 02 1D 5F") << Bytes("FA 06 0B 00 00 02 1D 5F");
    // Line ends, XON/XOFF, NUL and what telnet would take for a command go
    // out untouched.
    QTest::newRow("0D 0A 11 13 00 FF 7F 03") << Bytes("0D 0A 11 13 00 FF 7F 03");
  }
  void outputReachesTheServer() {
    QFETCH(QByteArray, frame);
    ServerLine line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setOutput(frame));
    QVERIFY(line.comm.setOutput(kBlockRead));
    QCOMPARE(line.sent(frame.size() + kBlockRead.size()), frame + kBlockRead);
  }

  // The device server sets the line: the settings are taken and read back,
  // but nothing of them goes over the connection, and bad ones are still
  // refused.
  void settingsAreKeptNotSent() {
    ServerLine line;
    QVERIFY(line.comm.setSettings(QStringLiteral("19200,E,7,2")));
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setSettings(QStringLiteral("4800,N,8,1")));
    QVERIFY(!line.comm.setSettings(QStringLiteral("9600,X,8,1")));
    QCOMPARE(line.comm.Settings(), QStringLiteral("4800,N,8,1"));
    QVERIFY(line.comm.setOutput(kBlockRead));
    QCOMPARE(line.sent(kBlockRead.size()), kBlockRead);
    QVERIFY(line.comm.PortOpen());
  }

  // KV6240_COM1=tcp://... (the window) and the device override (kv6240ctl
  // --port) both reach the device server.
  void eitherNamingReachesTheServer_data() {
    QTest::addColumn<bool>("byVariable");
    QTest::newRow("KV6240_COM1") << true;
    QTest::newRow("device override") << false;
  }
  void eitherNamingReachesTheServer() {
    QFETCH(bool, byVariable);
    ServerLine line(byVariable ? ServerLine::Naming::Variable : ServerLine::Naming::Override);
    QCOMPARE(line.comm.deviceName(), line.device());
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QCOMPARE(line.comm.deviceName(), line.device());
    QVERIFY(line.comm.setOutput(kBlockRead));
    QCOMPARE(line.sent(kBlockRead.size()), kBlockRead);
  }

  // A device server that cannot be reached is an open failure with a
  // message that names the device and the reason. "<refused>" stands for a
  // loopback port that nothing listens on, "<hanging>" for one whose
  // connections never complete (the 3 s connect timeout ends the wait).
  void openFails_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("reason");
    QTest::newRow("connection refused") << "<refused>" << "Connection refused";
    QTest::newRow("no connection within the timeout") << "<hanging>" << "no connection within 3 s";
    QTest::newRow("an unknown host") << "tcp://kv6240-no-such-host.invalid:502"
                                     << "host kv6240-no-such-host.invalid not found";
    QTest::newRow("no port") << "tcp://127.0.0.1" << "tcp://HOST:PORT";
    QTest::newRow("port 0") << "tcp://127.0.0.1:0" << "tcp://HOST:PORT";
    QTest::newRow("port 65536") << "tcp://127.0.0.1:65536" << "tcp://HOST:PORT";
    QTest::newRow("no host") << "tcp://:502" << "tcp://HOST:PORT";
    QTest::newRow("a path after the port") << "tcp://127.0.0.1:502/line" << "tcp://HOST:PORT";
  }
  void openFails() {
    QFETCH(QString, device);
    QFETCH(QString, reason);
    // Bound, never listening: the port stays ours, and a connection to it
    // is refused.
    QTcpSocket reserved;
    std::unique_ptr<HangingPort> hanging;
    if (device == QLatin1String("<refused>")) {
      QVERIFY(reserved.bind(QHostAddress::LocalHost, 0));
      device = QStringLiteral("tcp://127.0.0.1:%1").arg(reserved.localPort());
    } else if (device == QLatin1String("<hanging>")) {
      hanging = std::make_unique<HangingPort>();
      QVERIFY(hanging->port() != 0);
      device = QStringLiteral("tcp://127.0.0.1:%1").arg(hanging->port());
    }
    SerialComm comm;
    QSignalSpy lost(&comm, &SerialComm::deviceLost);
    comm.setDeviceOverride(device);
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY(!comm.PortOpen());
    QVERIFY2(comm.errorString().startsWith(device + QStringLiteral(": ")), qPrintable(comm.errorString()));
    QVERIFY2(comm.errorString().contains(reason), qPrintable(comm.errorString()));
    QCOMPARE(comm.deviceName(), device);
    QVERIFY(!comm.setOutput(kBlockRead));
    QCOMPARE(lost.size(), 0);
  }

  // The server ends the connection: the port closes by itself and says so
  // once, raises no event, and the thread's event loop goes idle. Opening
  // again makes a new connection, and the line works as before.
  void deviceLostWhenTheServerEndsTheConnection_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the server closes it") << "close";
    QTest::newRow("the server resets it") << "reset";
    QTest::newRow("the server closes it with bytes waiting unread") << "close with bytes waiting";
  }
  void deviceLostWhenTheServerEndsTheConnection() {
    QFETCH(QString, how);
    ServerLine line;
    QSignalSpy lost(&line.comm, &SerialComm::deviceLost);
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(6);  // as while a request waits for its reply
    if (how == QLatin1String("close with bytes waiting")) {
      line.send(Bytes("01 03 02"));
      QTRY_COMPARE_WITH_TIMEOUT(int{line.comm.InBufferCount()}, 3, kWaitMs);
    }
    if (how == QLatin1String("reset")) {
      const linger now{1, 0};  // closing with a zero linger sends a reset
      QCOMPARE(::setsockopt(static_cast<int>(line.peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now,
                            sizeof now),
               0);
      line.peer->abort();
    } else {
      line.peer->disconnectFromHost();
    }

    QTRY_VERIFY_WITH_TIMEOUT(!line.comm.PortOpen(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, kWaitMs);
    QVERIFY2(lost.first().first().toString().startsWith(line.device() + QStringLiteral(": ")),
             qPrintable(lost.first().first().toString()));
    const int wakeUps =
        kv6240::test::WakeUpsWhileAProcessRuns(QStringLiteral(KV6240_SIM_PATH), {QStringLiteral("--version")});
    QVERIFY2(wakeUps >= 0 && wakeUps <= kv6240::test::kIdleWakeUpsAtMost, qPrintable(QString::number(wakeUps)));
    QCOMPARE(lost.size(), 1);
    QVERIFY(line.events.isEmpty());
    QVERIFY(!line.comm.setOutput(kBlockRead));
    QCOMPARE(line.comm.InBufferCount(), 0);

    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.comm.setOutput(kBlockRead));
    QCOMPARE(line.sent(kBlockRead.size()), kBlockRead);
    line.send(kAddressReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.received, kAddressReply, kWaitMs);
    QCOMPARE(lost.size(), 1);
  }

  // Closing the port ends the connection at the server; opening it again
  // connects anew.
  void closeAndReopen() {
    ServerLine line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QPointer<QTcpSocket> first = line.peer;
    QVERIFY(line.comm.setPortOpen(false));
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == QAbstractSocket::UnconnectedState, kWaitMs);
    QVERIFY(!line.comm.setOutput(kBlockRead));

    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QVERIFY(line.peer != first);
    line.comm.setRThreshold(6);
    line.send(kAddressReply);
    QTRY_COMPARE_WITH_TIMEOUT(line.received, kAddressReply, kWaitMs);
  }

  // The simulated sensor behind its own TCP port answers a block read with
  // one event at the reply's threshold; killed, as a device server loses its
  // power, it is a lost device; the port stays closed while nothing listens
  // and reaches the next server once opened again.
  void deviceLostWhenTheSimulatorIsKilled() {
    auto sim = std::make_unique<kv6240::test::SimProcess>(QStringList{QStringLiteral("--listen"), QStringLiteral("0")});
    QVERIFY2(sim->ready(), qPrintable(sim->error()));
    SerialComm comm;
    QSignalSpy lost(&comm, &SerialComm::deviceLost);
    QByteArrayList replies;
    QObject::connect(&comm, &SerialComm::OnComm, &comm, [&] {
      replies << comm.Input();
      comm.setInBufferCount(0);
    });
    const auto readBlock = [&comm] {
      comm.setInBufferCount(0);
      comm.setRThreshold(0);
      comm.setRThreshold(21);
      return comm.setOutput(kBlockRead);
    };
    comm.setDeviceOverride(sim->path());
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(readBlock());
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, kWaitMs);
    QCOMPARE(replies.first().size(), 21);
    QVERIFY(replies.first().startsWith(Bytes("01 03 10")));

    const QString gone = sim->path();
    sim->kill();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, kWaitMs);
    QVERIFY(!comm.PortOpen());
    const int wakeUps =
        kv6240::test::WakeUpsWhileAProcessRuns(QStringLiteral(KV6240_SIM_PATH), {QStringLiteral("--version")});
    QVERIFY2(wakeUps >= 0 && wakeUps <= kv6240::test::kIdleWakeUpsAtMost, qPrintable(QString::number(wakeUps)));
    QCOMPARE(lost.size(), 1);
    QCOMPARE(replies.size(), 1);

    // Nothing listens there now: opening again tries anew and is refused.
    QVERIFY(!comm.setPortOpen(true));
    QVERIFY2(comm.errorString().contains(QStringLiteral("Connection refused")), qPrintable(comm.errorString()));

    sim = std::make_unique<kv6240::test::SimProcess>(QStringList{QStringLiteral("--listen"), QStringLiteral("0")});
    QVERIFY2(sim->ready(), qPrintable(sim->error()));
    comm.setDeviceOverride(sim->path());
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(readBlock());
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 2, kWaitMs);
    QCOMPARE(replies.last().size(), 21);
    QCOMPARE(lost.size(), 1);
  }

  // A server that went away without a word (powered off, cable pulled) is
  // found by the connection's own timers: keepalive probes after 5 s idle,
  // every 3 s, and a 10 s limit on unacknowledged data or probes; so within
  // 20 s. Requests leave at once, not gathered for a later segment.
  void theConnectionWatchesForADeadServer() {
    ServerLine line;
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    const auto* socket = line.comm.findChild<QTcpSocket*>();
    QVERIFY(socket != nullptr);
    const int fd = static_cast<int>(socket->socketDescriptor());
    QCOMPARE(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    const int idle = IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
    const int unacknowledgedMs = IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
    QVERIFY2(idle > 0 && interval > 0 && probes > 0 && unacknowledgedMs > 0,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(idle).arg(interval).arg(probes).arg(unacknowledgedMs)));
    QVERIFY2(idle + interval * probes <= 20, qPrintable(QStringLiteral("%1 + %2 x %3").arg(idle).arg(interval).arg(probes)));
    QVERIFY2(unacknowledgedMs <= 20000, qPrintable(QString::number(unacknowledgedMs)));
  }

  void isNetworkDevice_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("network");
    QTest::newRow("tcp://127.0.0.1:5020") << "tcp://127.0.0.1:5020" << true;
    QTest::newRow("TCP://server:4001") << "TCP://server:4001" << true;
    QTest::newRow("tcp://[::1]:5020") << "tcp://[::1]:5020" << true;
    QTest::newRow("/dev/ttyUSB0") << "/dev/ttyUSB0" << false;
    QTest::newRow("COM3") << "COM3" << false;
    QTest::newRow("tcp:/x") << "tcp:/x" << false;
    QTest::newRow("empty") << "" << false;
  }
  void isNetworkDevice() {
    QFETCH(QString, device);
    QFETCH(bool, network);
    QCOMPARE(kv6240::IsNetworkDevice(device), network);
  }
};

QTEST_GUILESS_MAIN(TcpTransportTest)
#include "tcp_transport_test.moc"

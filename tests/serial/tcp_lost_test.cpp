// SPDX-License-Identifier: MIT
// Why a connection to a device server that stood has failed, as the serial
// component tells it: a server that closes or resets the connection closed
// it; one that stops taking what is sent, so that the system gives up on
// the connection, stopped answering. The second is staged on loopback with
// a server that never reads: the tool's requests fill its receive window,
// and the limit on unacknowledged data ends the connection.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>

#include "serial/serial_comm.h"
#include "serial/socket_link.h"
#include "serial/tcp_transport.h"

using kv6240::ConnectionFailure;
using kv6240::ConnectionTimers;
using kv6240::SerialComm;

namespace {

constexpr int kWaitMs = 10000;
const QString kClosed = QStringLiteral("the device server closed the connection");
const QString kStoppedAnswering = QStringLiteral("the device server stopped answering (the connection timed out)");

// A loopback listener with a small receive buffer whose one connection is
// accepted and never read.
class DeafServer {
 public:
  DeafServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    (void)::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~DeafServer() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  QString device() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
  bool accept() {
    peer_ = ::accept(listener_, nullptr, nullptr);
    return peer_ >= 0;
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  quint16 port_ = 0;
};

}  // namespace

class TcpLostTest : public QObject {
  Q_OBJECT

 private slots:
  void connectionFailure_data() {
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<QString>("reason");
    using E = QAbstractSocket::SocketError;
    // What the socket reads after the system timed the connection out is an
    // end of file.
    QTest::newRow("timed out, then an end of file") << ETIMEDOUT << E::RemoteHostClosedError << kStoppedAnswering;
    QTest::newRow("timed out, then a network error") << ETIMEDOUT << E::NetworkError << kStoppedAnswering;
    QTest::newRow("an end of file") << 0 << E::RemoteHostClosedError << kClosed;
    QTest::newRow("reset") << ECONNRESET << E::RemoteHostClosedError << kClosed;
    QTest::newRow("another error: the socket's text") << EHOSTUNREACH << E::NetworkError
                                                      << QStringLiteral("the socket's text");
  }
  void connectionFailure() {
    QFETCH(int, systemError);
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(QString, reason);
    QCOMPARE(ConnectionFailure(systemError, error, QStringLiteral("the socket's text")), reason);
  }

  // The server ends the connection itself.
  void aServerThatEndsTheConnectionClosedIt_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed") << false;
    QTest::newRow("reset") << true;
  }
  void aServerThatEndsTheConnectionClosedIt() {
    QFETCH(bool, reset);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    SerialComm comm;
    QSignalSpy lost(&comm, &SerialComm::deviceLost);
    comm.setDeviceOverride(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(server.waitForNewConnection(kWaitMs));
    QTcpSocket* peer = server.nextPendingConnection();
    if (reset) {
      const linger now{1, 0};  // closing with a zero linger sends a reset
      QCOMPARE(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
      peer->abort();
    } else {
      peer->disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, kWaitMs);
    QVERIFY2(lost.first().first().toString().endsWith(QStringLiteral(": ") + kClosed),
             qPrintable(lost.first().first().toString()));
  }

  // The server takes nothing more: once the requests fill what it and the
  // system hold, the system gives up after the limit on unacknowledged data
  // (10 s, shortened here), and the port is lost as a server that stopped
  // answering.
  void aServerThatStopsTakingDataStoppedAnswering() {
    DeafServer server;
    SerialComm comm;
    ConnectionTimers timers;
    timers.unacknowledgedLimitMs = 1000;
    comm.setConnectionTimers(timers);
    QSignalSpy lost(&comm, &SerialComm::deviceLost);
    comm.setDeviceOverride(server.device());
    QVERIFY2(comm.setPortOpen(true), qPrintable(comm.errorString()));
    QVERIFY(server.accept());
    const QByteArray piece(64 * 1024, '\x01');
    // Written until the socket keeps some back: the system holds no more.
    QTRY_VERIFY_WITH_TIMEOUT(comm.OutBufferCount() > 0 || !comm.setOutput(piece), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, kWaitMs);
    QVERIFY2(lost.first().first().toString().endsWith(QStringLiteral(": ") + kStoppedAnswering),
             qPrintable(lost.first().first().toString()));
    QVERIFY(!comm.PortOpen());
  }
};

QTEST_GUILESS_MAIN(TcpLostTest)
#include "tcp_lost_test.moc"

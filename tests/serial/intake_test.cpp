// SPDX-License-Identifier: MIT
// What the serial component takes in, over a pseudo-terminal and over TCP:
// the bytes it hands over are arrays of their own size (a consumer that
// keeps them, as the monitor keeps a reply for each row, keeps no more),
// and a device that floods the line costs a bounded amount of memory and of
// work a wake-up: the excess is dropped and counted, queued work still runs,
// and once the flood stops the line answers as before.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "serial/serial_comm.h"
#include "tests/support/pty_pair.h"

using kv6240::SerialComm;
using kv6240::Transport;

namespace {

constexpr int kWaitMs = 10000;

const QByteArray kBlockReply = QByteArray::fromHex("01 03 10 00 64 00 0A 03 E8 00 01 00 00 00 10 0F A0 00 00 9A 3B");

enum class Over { Pty, Tcp };

// The device side of the line: a pseudo-terminal's controlling side, or the
// server's side of a loopback connection. Both descriptors are non-blocking.
class DeviceSide {
 public:
  explicit DeviceSide(Over over) : over_(over) {
    if (over_ == Over::Pty) {
      pty_ = std::make_unique<kv6240::test::PtyPair>();
    } else {
      server_.listen(QHostAddress::LocalHost, 0);
    }
  }

  QString device() const {
    return over_ == Over::Pty ? QString::fromStdString(pty_->path())
                              : QStringLiteral("tcp://127.0.0.1:%1").arg(server_.serverPort());
  }

  // After the component opened the device.
  bool connected() {
    if (over_ == Over::Pty) {
      fd_ = pty_->deviceFd();
      return true;
    }
    if (!server_.waitForNewConnection(kWaitMs)) return false;
    peer_ = server_.nextPendingConnection();
    if (peer_ == nullptr) return false;
    fd_ = static_cast<int>(peer_->socketDescriptor());
    return true;
  }

  int fd() const { return fd_; }

  // Writes all of `bytes`, waiting for room as the line's reader takes them;
  // false when `stop` was set first.
  bool write(const char* bytes, std::size_t size, const std::atomic<bool>& stop) const {
    while (size > 0) {
      const ssize_t n = over_ == Over::Pty ? ::write(fd(), bytes, size) : ::send(fd(), bytes, size, MSG_NOSIGNAL);
      if (n > 0) {
        bytes += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (stop) return false;
      pollfd room{fd(), POLLOUT, 0};
      (void)::poll(&room, 1, 50);
    }
    return true;
  }

  // Bytes the component has not taken in yet: those still in the system.
  bool systemHoldsNothing() const {
    if (over_ == Over::Pty) return pty_->waitingAtTerminal() == 0;
    return true;  // the component's own count covers the socket's
  }

 private:
  Over over_;
  std::unique_ptr<kv6240::test::PtyPair> pty_;
  QTcpServer server_;
  QPointer<QTcpSocket> peer_;
  int fd_ = -1;
};

// A thread that writes garbage at the device side in 64 KiB pieces, as fast
// as the line takes it, until stopped.
class Flood {
 public:
  explicit Flood(const DeviceSide& side) {
    thread_ = std::thread([this, &side] {
      const QByteArray piece(64 * 1024, '\x55');
      while (!stop_ && side.write(piece.constData(), static_cast<std::size_t>(piece.size()), stop_)) {
        sent_ += static_cast<std::uint64_t>(piece.size());
      }
    });
  }
  ~Flood() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

// The component on the device, handling its events as the window does with
// bytes no request asked for: note them and take them.
struct Line {
  DeviceSide side;
  SerialComm comm;
  QByteArrayList handed;
  qsizetype largestHanded = 0;
  qsizetype mostTakenInByTheTransport = 0;
  bool keepHanded = true;

  explicit Line(Over over) : side(over) {
    comm.setDeviceOverride(side.device());
    QObject::connect(&comm, &SerialComm::OnComm, &comm, [this] {
      noteTransport();
      const QByteArray bytes = comm.Input();
      largestHanded = std::max(largestHanded, bytes.size());
      if (keepHanded) handed << bytes;
    });
  }

  bool open() { return comm.setPortOpen(true) && side.connected(); }

  // What the serial port or the socket under the component holds unread.
  void noteTransport() {
    qint64 held = 0;
    if (const auto* port = comm.findChild<QSerialPort*>(); port != nullptr && port->isOpen()) {
      held = port->bytesAvailable();
    }
    if (const auto* socket = comm.findChild<QTcpSocket*>(); socket != nullptr && socket->isOpen()) {
      held = std::max(held, socket->bytesAvailable());
    }
    mostTakenInByTheTransport = std::max(mostTakenInByTheTransport, held);
  }
};

void AddTransportRows() {
  QTest::addColumn<Over>("over");
  QTest::newRow("pseudo-terminal") << Over::Pty;
  QTest::newRow("TCP") << Over::Tcp;
}

}  // namespace

class IntakeTest : public QObject {
  Q_OBJECT

 private slots:
  // Each array handed over is about the size of the bytes in it, however
  // large the buffers they were read through.
  void handedBytesAreCompact_data() { AddTransportRows(); }
  void handedBytesAreCompact() {
    QFETCH(Over, over);
    Line line(over);
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(static_cast<std::int16_t>(kBlockReply.size()));
    const std::atomic<bool> never{false};
    for (int reply = 0; reply < 3; ++reply) {
      QVERIFY(line.side.write(kBlockReply.constData(), static_cast<std::size_t>(kBlockReply.size()), never));
      QTRY_COMPARE_WITH_TIMEOUT(line.handed.size(), reply + 1, kWaitMs);
    }
    for (const QByteArray& bytes : line.handed) {
      QCOMPARE(bytes, kBlockReply);
      QVERIFY2(bytes.capacity() <= bytes.size() + 16,
               qPrintable(QStringLiteral("%1 bytes in an array of %2").arg(bytes.size()).arg(bytes.capacity())));
    }
  }

  // A device that sends without pause: the component keeps at most its
  // limit, hands over at most that much an event, drops the rest and counts
  // it, and the transport under it holds no more than it may. Queued work
  // runs within a few events of being queued. Once the flood stops and what
  // is left is dropped, a reply comes through whole.
  void aFloodIsBoundedAndCounted_data() { AddTransportRows(); }
  void aFloodIsBoundedAndCounted() {
    QFETCH(Over, over);
    Line line(over);
    line.keepHanded = false;
    QSignalSpy dropped(&line.comm, &SerialComm::inputDropped);
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(1);
    std::int16_t mostCounted = 0;
    int events = 0;
    QObject::connect(&line.comm, &SerialComm::OnComm, &line.comm, [&] {
      ++events;
      mostCounted = std::max(mostCounted, line.comm.InBufferCount());
    });

    auto flood = std::make_unique<Flood>(line.side);
    QTRY_VERIFY_WITH_TIMEOUT(line.comm.droppedInput() > 16 * SerialComm::kInputLimit, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dropped.isEmpty(), kWaitMs);
    QVERIFY(dropped.last().first().value<std::uint64_t>() <= line.comm.droppedInput());

    // Work queued meanwhile (a click) still runs.
    for (int marker = 0; marker < 5; ++marker) {
      bool ran = false;
      QMetaObject::invokeMethod(&line.comm, [&] { ran = true; }, Qt::QueuedConnection);
      QTRY_VERIFY_WITH_TIMEOUT(ran, kWaitMs);
    }
    QVERIFY(events > 0);
    flood->stop();
    QVERIFY(flood->sent() > line.comm.droppedInput() / 2);

    QVERIFY2(line.largestHanded <= SerialComm::kInputLimit, qPrintable(QString::number(line.largestHanded)));
    QVERIFY2(mostCounted <= SerialComm::kInputLimit, qPrintable(QString::number(mostCounted)));
    QVERIFY2(line.mostTakenInByTheTransport <= Transport::kTakenInAtMost,
             qPrintable(QString::number(line.mostTakenInByTheTransport)));

    // What the flood left in the system is dropped, a piece a call.
    line.comm.setRThreshold(0);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          line.comm.setInBufferCount(0);
          return line.comm.InBufferCount() == 0 && line.side.systemHoldsNothing();
        }(),
        kWaitMs);
    line.keepHanded = true;
    line.comm.setRThreshold(static_cast<std::int16_t>(kBlockReply.size()));
    const std::atomic<bool> never{false};
    QVERIFY(line.side.write(kBlockReply.constData(), static_cast<std::size_t>(kBlockReply.size()), never));
    QTRY_COMPARE_WITH_TIMEOUT(line.handed.size(), 1, kWaitMs);
    QCOMPARE(line.handed.first(), kBlockReply);
    QVERIFY(line.comm.PortOpen());
  }

  // The count starts again with each open.
  void theDropCountIsPerOpen() {
    Line line(Over::Tcp);
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    line.comm.setRThreshold(1);
    {
      Flood flood(line.side);
      QTRY_VERIFY_WITH_TIMEOUT(line.comm.droppedInput() > 0, kWaitMs);
    }
    QVERIFY(line.comm.setPortOpen(false));
    QVERIFY2(line.open(), qPrintable(line.comm.errorString()));
    QCOMPARE(line.comm.droppedInput(), std::uint64_t{0});
  }
};

QTEST_GUILESS_MAIN(IntakeTest)
#include "intake_test.moc"

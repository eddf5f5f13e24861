// SPDX-License-Identifier: MIT
// What the serial component takes in, over a pseudo-terminal and over TCP:
// the bytes it hands over are arrays of their own size (a consumer that
// keeps them, as the monitor keeps a reply for each row, keeps no more),
// and a device that floods the line costs a bounded amount of memory and of
// work a wake-up: the excess is dropped and counted, queued work still runs,
// and once the flood stops the line answers as before.

#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>

#include "serial/serial_comm.h"
#include "tests/support/flooding_device.h"

using kv6240::SerialComm;
using kv6240::Transport;
using kv6240::test::DeviceSide;
using kv6240::test::Flood;
using Over = kv6240::test::DeviceSide::Over;

namespace {

constexpr int kWaitMs = 10000;

const QByteArray kBlockReply = QByteArray::fromHex("01 03 10 00 64 00 0A 03 E8 00 01 00 00 00 10 0F A0 00 00 9A 3B");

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
    for (int reply = 0; reply < 3; ++reply) {
      QVERIFY(line.side.write(kBlockReply));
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
    QVERIFY(line.side.write(kBlockReply));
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

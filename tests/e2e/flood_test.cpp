// SPDX-License-Identifier: MIT
// The whole tool (controller, window offscreen, serial component, poll
// timer, clock) on a device that floods the line with garbage in 64 KiB
// pieces, over a pseudo-terminal and over a device server's TCP port:
// while it polls, a click on 停止 queued as the operator's would be is
// handled and the polling stops; the window shows no more than the serial
// component keeps, which drops and counts the rest; and once the flood ends
// a read is answered and shown as over a quiet line.

#include <QtTest>

#include <span>

#include "protocol/crc16.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/flooding_device.h"

using namespace kv6240;
using kv6240::e2e::kWaitMs;
using kv6240::test::DeviceSide;
using kv6240::test::Flood;
using Over = kv6240::test::DeviceSide::Over;

namespace {

const QByteArray kBlockRead = QByteArray::fromHex("01 03 00 00 00 08 44 0C");
const QByteArray kAddressQuery = QByteArray::fromHex("FA 03 00 00 00 01 91 81");
// Smoke 100 and seven more registers, with the checksum.
QByteArray BlockReply() {
  QByteArray reply = QByteArray::fromHex("01 03 10 0064 0800 1388 2710 0000 0004 0FFF 0190 0000");
  SealCrc16(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(reply.data()), static_cast<std::size_t>(reply.size())));
  return reply;
}

struct FloodedTool : test::ToolRig<test::DeviceLine, PrecisePollTimer, SteadyLineClock> {
  explicit FloodedTool(const QString& device)
      : test::ToolRig<test::DeviceLine, PrecisePollTimer, SteadyLineClock>(device) {}
  int polls() const { return window.lblCounter->text().toInt() - 1; }
};

// Every frame the tool sends from now until `frame` has come, `frame` last.
QByteArray SentUpTo(DeviceSide& side, const QByteArray& frame) {
  QByteArray sent;
  (void)QTest::qWaitFor(
      [&] {
        sent += side.takeSent();
        return sent.endsWith(frame);
      },
      kWaitMs);
  return sent;
}

}  // namespace

class FloodTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowAnswersThroughAFlood_data() {
    QTest::addColumn<Over>("over");
    QTest::newRow("pseudo-terminal") << Over::Pty;
    QTest::newRow("TCP") << Over::Tcp;
  }
  void theWindowAnswersThroughAFlood() {
    QFETCH(Over, over);
    DeviceSide side(over);
    FloodedTool tool(side.device());
    tool.load();
    tool.window.show();
    QVERIFY(side.connected());
    QVERIFY(tool.comm.PortOpen());

    tool.window.txtTimerSet->setText(QStringLiteral("50"));
    tool.controller->cmdOneM_Click();
    QVERIFY(tool.timer.running());
    auto flood = std::make_unique<Flood>(side);
    QTRY_VERIFY_WITH_TIMEOUT(tool.polls() >= 3 && tool.comm.droppedInput() > 16 * SerialComm::kInputLimit,
                             kWaitMs);
    // What the window shows of the garbage is bounded by what the component
    // keeps: three characters a byte.
    QVERIFY2(tool.window.txtState->toPlainText().size() <= 3 * SerialComm::kInputLimit,
             qPrintable(QString::number(tool.window.txtState->toPlainText().size())));

    QMetaObject::invokeMethod(tool.window.cmdStopOnce, "click", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!tool.timer.running(), kWaitMs);
    QVERIFY(tool.endOutstanding());
    const int pollsAtTheStop = tool.polls();
    // No poll goes out after the stop: the next frame is the address query.
    (void)side.takeSent();
    tool.controller->cmdReadAdd_Click();
    QCOMPARE(SentUpTo(side, kAddressQuery), kAddressQuery);
    QVERIFY(tool.endOutstanding());
    QCOMPARE(tool.polls(), pollsAtTheStop);

    // The flood ends; what it left is taken in and dropped as it comes, all
    // but a tail shorter than the last request's threshold, which waits as
    // any stray bytes do for the next request to drop it.
    flood->stop();
    QTRY_VERIFY_WITH_TIMEOUT(tool.comm.InBufferCount() < tool.comm.RThreshold(), kWaitMs);
    (void)side.takeSent();
    tool.controller->comDoOnce_Click();
    QCOMPARE(SentUpTo(side, kBlockRead), kBlockRead);
    QVERIFY(side.write(BlockReply()));
    QTRY_COMPARE_WITH_TIMEOUT(tool.window.txtValue[0]->text(), QStringLiteral("100"), kWaitMs);
    QVERIFY(tool.comm.PortOpen());
    QCOMPARE(tool.boxes.shown.size(), std::size_t{0});
  }
};

QTEST_MAIN(FloodTest)
#include "flood_test.moc"

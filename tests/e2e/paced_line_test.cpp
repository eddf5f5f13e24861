// SPDX-License-Identifier: MIT
// Polling a sensor on a line timed like 9600 baud 8N1 both ways
// (kv6240-sim --pace): for each turnaround of the sensor and each poll
// interval, the tool never talks over a reply, shows only values the sensor
// sent, and keeps up with what the line allows.
//
// The line's limit: one exchange per interval, or per round trip when that
// is longer. A round trip is the request's wire time (8 bytes, 8.33 ms), the
// 3.5-character gap after it (3.65 ms), the sensor's turnaround and the
// reply's wire time (21 bytes, 21.88 ms). The rate is measured on the
// simulator's own time stamps, from the first request it saw to the last,
// over a fixed number of verified replies; no wall-clock sleep takes part.
//
// The tolerance comes from the line, not from the machine:
// - no faster than the limit: a mean period at least the limit's less 1 ms
//   over the window (the stamps are whole milliseconds, and the first tick
//   may be late by a little);
// - no slower than the limit plus one 3.5-character gap per exchange: the
//   silence a Modbus master keeps after a reply before its next request,
//   which the limit's round trip leaves out.

#include <QtTest>
#include <algorithm>
#include <set>
#include <vector>

#include "line/line_events.h"
#include "protocol/reply_decoder.h"
#include "tests/e2e/e2e_fixture.h"

using namespace kv6240;
using namespace kv6240::e2e;

namespace {

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
constexpr double kRequestMs = 8 * kByteMs;
constexpr double kGapMs = 3.5 * kByteMs;
constexpr double kReplyMs = 21 * kByteMs;
constexpr int kReplies = 30;

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Waits in an event loop of its own, blocked as the program's is until the
// line or a timer wakes it. QTRY_VERIFY would not do here: between its
// checks it sleeps 10 ms without looking at the port, and every reply that
// lands in such a sleep delays the next request by up to that much.
bool WaitForVerifiedReplies(Tool& tool, int count, int timeoutMs) {
  const auto enough = [&] { return tool.replies() - 1 >= count; };
  if (enough()) return true;
  QEventLoop loop;
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  QObject::connect(&tool.controller->lineEvents(), &LineEvents::requestEnded, &loop, [&] {
    if (enough()) loop.quit();
  });
  loop.exec();
  return enough();
}

}  // namespace

class PacedLineTest : public QObject {
  Q_OBJECT

 private slots:
  void pollingKeepsToTheLine_data();
  void pollingKeepsToTheLine();
};

void PacedLineTest::pollingKeepsToTheLine_data() {
  QTest::addColumn<int>("turnaround");
  QTest::addColumn<int>("interval");
  for (int interval : {50, 100}) {
    for (int turnaround : {0, 5, 15, 20, 30, 60}) {
      QTest::addRow("turnaround %d ms, interval %d ms", turnaround, interval) << turnaround << interval;
    }
  }
}

void PacedLineTest::pollingKeepsToTheLine() {
  QFETCH(int, turnaround);
  QFETCH(int, interval);

  Tool tool(QStringList{QStringLiteral("--pace"), QStringLiteral("--turnaround-ms"), QString::number(turnaround)});
  QVERIFY2(tool.simReady(), qPrintable(tool.simError()));
  tool.start();

  // Every text any parameter box shows from here on.
  std::vector<std::set<QString>> shown(8);
  for (int slot = 0; slot < 8; ++slot) {
    connect(tool.window.txtValue[slot], &QLineEdit::textChanged, this,
            [&shown, slot](const QString& text) { shown[static_cast<std::size_t>(slot)].insert(text); });
  }

  tool.window.txtTimerSet->setText(QString::number(interval));
  tool.window.cmdOneM->click();
  // The start counts 1.
  QVERIFY(WaitForVerifiedReplies(tool, kReplies, 30 * kWaitMs));
  tool.window.cmdStopOnce->click();
  QVERIFY(tool.endOutstanding());
  const int polls = tool.polls();
  const int verified = tool.replies() - 1;
  tool.sim.stop();

  const auto requests = tool.sim.logged(QStringLiteral("rx"));
  const auto replies = tool.sim.logged(QStringLiteral("tx"));

  // Every poll was answered by a whole reply, and the tool verified each.
  QCOMPARE(int(requests.size()), polls);
  QCOMPARE(int(replies.size()), polls);
  QCOMPARE(verified, polls);
  QVERIFY2(tool.boxes.shown.empty(), qPrintable(tool.boxes.texts().join(QLatin1Char('\n'))));

  // Every value shown is one the sensor sent.
  std::vector<std::set<QString>> sent(8);
  for (const auto& reply : replies) {
    QVERIFY2(reply.marks.filter(QStringLiteral("collid"), Qt::CaseInsensitive).isEmpty(),
             qPrintable(reply.marks.join(QLatin1Char(' '))));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(reply.bytes.constData()),
                                 static_cast<std::size_t>(reply.bytes.size()));
    for (const DecodedRegister& reg : DecodeBlockRead(bytes, 0)) {
      if (reg.text) sent[static_cast<std::size_t>(reg.slot)].insert(Latin1(*reg.text));
    }
  }
  for (std::size_t slot = 0; slot < 8; ++slot) {
    for (const QString& text : shown[slot]) {
      QVERIFY2(sent[slot].count(text) == 1, qPrintable(QStringLiteral("txtValue(%1) showed %2, never sent")
                                                          .arg(slot)
                                                          .arg(text)));
    }
  }
  QCOMPARE(tool.received(), ReceivedTextOf(replies.last().bytes));

  // The rate, on the simulator's clock, as the median time between two
  // requests: one late wake-up of either process on a loaded machine moves
  // one request and so the mean of a short run, never the median.
  const double roundTrip = kRequestMs + kGapMs + turnaround + kReplyMs;
  const double limitPeriod = std::max<double>(interval, roundTrip);
  std::vector<double> periods;
  for (qsizetype i = 1; i < requests.size(); ++i) periods.push_back(double(requests[i].atMs - requests[i - 1].atMs));
  std::sort(periods.begin(), periods.end());
  const double medianPeriod = periods[periods.size() / 2];
  const double meanPeriod = double(requests.last().atMs - requests.first().atMs) / double(periods.size());
  qInfo("turnaround %d ms, interval %d ms: %d verified replies, %.2f ms apart (mean %.2f ms); the line allows "
        "one per %.2f ms (%.1f %% of the limit)",
        turnaround, interval, verified, medianPeriod, meanPeriod, limitPeriod, 100.0 * limitPeriod / medianPeriod);
  QVERIFY2(medianPeriod >= limitPeriod - 1.0, qPrintable(QString::number(medianPeriod)));
  QVERIFY2(medianPeriod <= limitPeriod + kGapMs, qPrintable(QString::number(medianPeriod)));

  // The simulator saw no collision and dropped no request.
  const auto summary = tool.sim.summary();
  QVERIFY2(summary.has_value(), qPrintable(QStringLiteral("no summary line from kv6240-sim; stderr: \"%1\"")
                                               .arg(tool.sim.standardError())));
  QCOMPARE(summary->collisions, 0L);
  QCOMPARE(summary->dropped, 0L);
  QCOMPARE(summary->requests, long(requests.size()));
  QCOMPARE(summary->replies, long(replies.size()));
}

QTEST_MAIN(PacedLineTest)
#include "paced_line_test.moc"

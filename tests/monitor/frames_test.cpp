// SPDX-License-Identifier: MIT
// How the monitor names what the line carried: each frame received for each
// kind of request the tool sends, judged as the controller judges it and
// turned into the log's rows; the readings a verified read gives; the
// counters by cause; and the monitor taking the controller's events.

#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

#include "line/line_events.h"
#include "monitor/frame_record.h"
#include "monitor/line_counters.h"
#include "monitor/line_monitor.h"
#include "protocol/reply_check.h"
#include "tests/monitor/monitor_support.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

// The requests the verdict table is run against, one for each shape of reply the checks must tell
// apart. A row stores only the kind; RequestOf() turns it into the request, VerifyReply() judges
// the received bytes against that request, and EndedRecords() makes the judgement into log rows.
enum class Kind { ReadEightFrom1, ReadTwoFrom250, AddressQuery, ParameterWrite, AddressChange };

// The optional from BuildParameterWrite() is dereferenced unchecked, so the value here must stay
// one it accepts; 5000 is 0x1388, the last two bytes of the frame noted beside it. The switch has
// no default, so a compiler that warns about unhandled enumerators can point at a new kind.
Request RequestOf(Kind kind) {
  switch (kind) {
    case Kind::ReadEightFrom1: return BuildBlockRead(1, 3, 0, 8);
    case Kind::ReadTwoFrom250: return BuildBlockRead(250, 3, 0, 2);
    case Kind::AddressQuery: return BuildAddressQuery();
    case Kind::ParameterWrite: return *BuildParameterWrite(0, 5000);  // FA 06 0A 00 13 88
    case Kind::AddressChange: return BuildAddressChange(1, 2);        // 01 06 0B 00 00 02
  }
  return {};
}

// A view, not a copy: the array must outlive the span and stay unmodified while it is in use.
std::span<const std::uint8_t> Span(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Flips the lowest bit of the last byte, which belongs to the checksum, so the content stays right
// and only the checksum fails. The frame is taken by value, leaving the caller's intact, and must
// not be empty.
QByteArray Spoiled(QByteArray frame) {
  frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x01);
  return frame;
}

// The 27 ms between the two are the reply time the rows have to report.
constexpr qint64 kSentAt = 1'000'000;
constexpr qint64 kEndedAt = kSentAt + 27;

}  // namespace

// Lets these types travel in a QVariant, which addColumn() and QFETCH need. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(kv6240::Request)
Q_DECLARE_METATYPE(FrameVerdict)

class FramesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs each test slot once per row of the slot with the same name plus _data; renaming
  // one without the other breaks the pair.
  void eachReplyGetsItsVerdict_data();
  void eachReplyGetsItsVerdict();
  void verifiedReadsGiveReadings_data();
  void verifiedReadsGiveReadings();
  void recordsKeepArraysOfTheirOwnSize_data();
  void recordsKeepArraysOfTheirOwnSize();
  void countersCountEachCauseAndThePollRate();
  void monitorTakesTheControllersEvents();
};

// Except in the checksum and cut-short rows, the frames are sealed with a right checksum, so that
// the one field a row changes decides the verdict. Column names and types must match the QFETCH
// lines of the test.
void FramesTest::eachReplyGetsItsVerdict_data() {
  QTest::addColumn<Kind>("kind");
  QTest::addColumn<QByteArray>("received");
  QTest::addColumn<FrameVerdict>("verdict");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("stray");  // the bytes after the judged frame

  const QByteArray read = Sealed(kEightRegisters);
  // A row that leaves out the stray bytes expects exactly one log row.
  const auto row = [](const char* name, Kind kind, const QByteArray& received, FrameVerdict verdict,
                      const QString& text, const QByteArray& stray = {}) {
    QTest::newRow(name) << kind << received << verdict << text << stray;
  };
  using V = FrameVerdict;
  row("read: whole and verified", Kind::ReadEightFrom1, read, V::Ok, QStringLiteral("正常"));
  // A reply with eight registers ends after 3 + 16 + 2 = 21 bytes; AA BB lie beyond that and must
  // go to a row of their own.
  row("read: bytes after the reply are stray", Kind::ReadEightFrom1, read + Hex("AA BB"), V::Ok,
      QStringLiteral("正常"), Hex("AA BB"));
  row("read: checksum wrong", Kind::ReadEightFrom1, Spoiled(read), V::BadCrc, QStringLiteral("校验错误"));
  row("read: from another device", Kind::ReadEightFrom1,
      Sealed("02 03 10 0064 0800 1388 2710 FC18 0004 0FFF 0190"), V::WrongAddress, QStringLiteral("地址不符"));
  row("read: another function", Kind::ReadEightFrom1, Sealed("01 04 10 0064 0800 1388 2710 FC18 0004 0FFF 0190"),
      V::WrongFunction, QStringLiteral("功能码不符"));
  // All sixteen data bytes are there and the checksum is right; only the count is wrong, 0x0E = 14
  // where eight registers need 0x10 = 16.
  row("read: byte count of seven registers", Kind::ReadEightFrom1,
      Sealed("01 03 0E 0064 0800 1388 2710 FC18 0004 0FFF 0190"), V::WrongLength, QStringLiteral("长度不符"));
  row("read: exception 2", Kind::ReadEightFrom1, Sealed("01 83 02"), V::Exception,
      QStringLiteral("异常 2（非法数据地址）"));
  // The checksum outranks the exception: a code from a damaged frame is not reported.
  row("read: exception with a wrong checksum", Kind::ReadEightFrom1, Spoiled(Sealed("01 83 02")), V::BadCrc,
      QStringLiteral("校验错误"));
  row("read: cut short", Kind::ReadEightFrom1, read.left(10), V::CutShort, QStringLiteral("应答不完整"));
  row("read: no reply", Kind::ReadEightFrom1, QByteArray(), V::NoReply, QStringLiteral("无应答（超时）"));
  row("read at 250: any device may answer", Kind::ReadTwoFrom250, Sealed("07 03 04 0005 0006"), V::Ok,
      QStringLiteral("正常"));
  row("query: the reply names the device", Kind::AddressQuery, Sealed("07 03 02 0007"), V::Ok,
      QStringLiteral("正常"));
  row("query: exception with an unknown code", Kind::AddressQuery, Sealed("07 83 0C"), V::Exception,
      QStringLiteral("异常 12（未知异常码）"));
  row("query: cut short", Kind::AddressQuery, Hex("07 03 02 00"), V::CutShort, QStringLiteral("应答不完整"));
  row("write: the echo", Kind::ParameterWrite, Sealed("FA 06 0A 00 13 88"), V::Ok, QStringLiteral("正常"));
  // 0x1389 is 5001 where 5000 was written; address, function and register all agree, so the value
  // alone makes the mismatch.
  row("write: an echo of another value", Kind::ParameterWrite, Sealed("FA 06 0A 00 13 89"), V::Mismatch,
      QStringLiteral("回显不符"));
  // The write went to FA but the exception comes from 01, and it still counts as an exception, not
  // as a wrong address.
  row("write: exception 3", Kind::ParameterWrite, Sealed("01 86 03"), V::Exception,
      QStringLiteral("异常 3（非法数据值）"));
  row("write: no reply", Kind::ParameterWrite, QByteArray(), V::NoReply, QStringLiteral("无应答（超时）"));
  row("change: the plain echo", Kind::AddressChange, Sealed("01 06 0B 00 00 02"), V::Ok, QStringLiteral("正常"));
  // An address change has three accepted answers: the plain echo, this one, and an echo sent from
  // the new address. The rows after them mark the limits, a third address and another register.
  row("change: the new address in byte 3", Kind::AddressChange, Sealed("01 06 0B 02 00 02"), V::Ok,
      QStringLiteral("正常"));
  row("change: answered from the new address", Kind::AddressChange, Sealed("02 06 0B 00 00 02"), V::Ok,
      QStringLiteral("正常"));
  row("change: answered from a third address", Kind::AddressChange, Sealed("03 06 0B 00 00 02"),
      V::WrongAddress, QStringLiteral("地址不符"));
  row("change: a wrong register", Kind::AddressChange, Sealed("01 06 0A 00 00 02"), V::Mismatch,
      QStringLiteral("回显不符"));
  row("change: exception 1", Kind::AddressChange, Sealed("01 86 01"), V::Exception,
      QStringLiteral("异常 1（非法功能）"));
}

// Judges the bytes with VerifyReply() first and builds the rows from that verdict, so a failure
// here may come from either step.
void FramesTest::eachReplyGetsItsVerdict() {
  QFETCH(Kind, kind);
  QFETCH(QByteArray, received);
  QFETCH(FrameVerdict, verdict);
  QFETCH(QString, text);
  QFETCH(QByteArray, stray);

  const Request request = RequestOf(kind);
  const ReplyVerdict judged = VerifyReply(ExpectReplyTo(request), Span(received));
  const std::vector<FrameRecord> rows = EndedRecords(received, judged, kEndedAt, kSentAt);

  QCOMPARE(rows.size(), std::size_t{stray.isEmpty() ? 1u : 2u});
  // The size check above returns on a mismatch, so there is a first row, even when nothing was
  // received: a missing reply is logged as a row without bytes.
  const FrameRecord& reply = rows.front();
  QCOMPARE(reply.verdict, verdict);
  QCOMPARE(FrameTexts::verdict(reply.verdict, reply.exceptionCode), text);
  QCOMPARE(reply.direction, FrameDirection::Received);
  QCOMPARE(reply.bytes + stray, received);  // every byte is logged, once
  QCOMPARE(reply.sinceRequestMs, kEndedAt - kSentAt);
  QCOMPARE(reply.atMs, kEndedAt);
  QCOMPARE(IsFault(reply.verdict), verdict != FrameVerdict::Ok);
  if (!stray.isEmpty()) {
    QCOMPARE(rows.back().verdict, FrameVerdict::Stray);
    QCOMPARE(FrameTexts::verdict(FrameVerdict::Stray, 0), QStringLiteral("无请求时收到的字节"));
    QCOMPARE(rows.back().bytes, stray);
    // A time of -1 means the row belongs to no request.
    QCOMPARE(rows.back().sinceRequestMs, qint64{-1});
  }
}

void FramesTest::verifiedReadsGiveReadings_data() {
  QTest::addColumn<Request>("request");
  QTest::addColumn<QByteArray>("received");
  // One value per slot, NaN for none; an empty list: no readings at all.
  QTest::addColumn<QList<double>>("values");

  // NaN stands for an empty slot because a list of doubles cannot hold an absence. It compares
  // unequal even to itself, so the test must ask isnan().
  const double none = std::numeric_limits<double>::quiet_NaN();
  const QByteArray eight = Sealed(kEightRegisters);
  QTest::newRow("eight from 0: every slot, signed and scaled")
      << BuildBlockRead(1, 3, 0, 8) << eight << QList<double>{100, 2048, 5000, 1.0, -1000, 4, 4095, 400};
  QTest::newRow("start 1 also begins at slot 0")
      << BuildBlockRead(1, 3, 1, 2) << Sealed("01 03 04 0064 0800")
      << QList<double>{100, 2048, none, none, none, none, none, none};
  // 0xFC18 is 64536 unsigned; read as a signed 16-bit value it is 64536 - 65536 = -1000.
  QTest::newRow("start 3 begins at slot 4: no smoke, no DA")
      << BuildBlockRead(1, 3, 3, 2) << Sealed("01 03 04 FC18 0004")
      << QList<double>{none, none, none, none, -1000, 4, none, none};
  // 0x2AF8 is 11000, and it must come through as it is.
  QTest::newRow("a smoke register above 10000 is not capped")
      << BuildBlockRead(1, 3, 0, 1) << Sealed("01 03 02 2AF8") << QList<double>{11000, none, none, none, none, none, none, none};
  QTest::newRow("checksum wrong: nothing") << BuildBlockRead(1, 3, 0, 8) << Spoiled(eight) << QList<double>{};
  QTest::newRow("cut short: nothing") << BuildBlockRead(1, 3, 0, 8) << eight.left(20) << QList<double>{};
  QTest::newRow("another function code than 3: nothing")
      << BuildBlockRead(1, 4, 0, 1) << Sealed("01 04 02 0064") << QList<double>{};
  // The reply looks just like a read of one register holding 100. Only the request tells them
  // apart, which is why ReadingsOf() is given it.
  QTest::newRow("the address query: nothing") << BuildAddressQuery() << Sealed("07 03 02 0064") << QList<double>{};
}

void FramesTest::verifiedReadsGiveReadings() {
  QFETCH(Request, request);
  QFETCH(QByteArray, received);
  QFETCH(QList<double>, values);

  const ReplyVerdict judged = VerifyReply(ExpectReplyTo(request), Span(received));
  const std::optional<Readings> readings = ReadingsOf(request, received, judged, kEndedAt);
  QCOMPARE(readings.has_value(), !values.isEmpty());
  // The comparison before has shown that no readings were expected either; going on would index an
  // empty list.
  if (!readings) return;
  QCOMPARE(readings->atMs, kEndedAt);
  for (int slot = 0; slot < kParameterCount; ++slot) {
    const auto& got = readings->values[static_cast<std::size_t>(slot)];
    const double want = values[slot];
    QVERIFY2(got.has_value() == !std::isnan(want), qPrintable(QStringLiteral("slot %1").arg(slot)));
    if (got) QCOMPARE(*got, want);
  }
}

// The bytes come as a port hands them on, in an array far larger than
// they are; each row keeps no more than its own bytes.
void FramesTest::recordsKeepArraysOfTheirOwnSize_data() {
  QTest::addColumn<QByteArray>("received");
  QTest::addColumn<bool>("stray");
  QTest::newRow("a whole reply") << Sealed("01 03 02 00 64") << false;
  QTest::newRow("a reply with bytes after it") << Sealed("01 03 02 00 64") + Hex("55 55 55") << false;
  QTest::newRow("bytes no request asked for") << Hex("55 AA 55") << true;
}

void FramesTest::recordsKeepArraysOfTheirOwnSize() {
  QFETCH(QByteArray, received);
  QFETCH(bool, stray);
  QByteArray roomy;
  // Reserved before the append, so the few bytes sit in a 64 KiB array. QByteArray copies share
  // their array, so a row that merely copied this one would keep all of it alive.
  roomy.reserve(64 * 1024);
  roomy.append(received);

  const Request request = BuildBlockRead(1, 3, 0, 1);
  std::vector<FrameRecord> rows;
  if (stray) {
    rows.push_back(StrayRecord(roomy, kEndedAt));
  } else {
    rows = EndedRecords(roomy, VerifyReply(ExpectReplyTo(request), Span(roomy)), kEndedAt, kSentAt);
  }
  QByteArray logged;
  for (const FrameRecord& row : rows) {
    // The 16 bytes of slack leave room for an allocation rounded up a little, yet are far below
    // the reserved size.
    QVERIFY2(row.bytes.capacity() <= row.bytes.size() + 16,
             qPrintable(QStringLiteral("%1 bytes in an array of %2").arg(row.bytes.size()).arg(row.bytes.capacity())));
    logged += row.bytes;
  }
  QCOMPARE(logged, received);
}

void FramesTest::countersCountEachCauseAndThePollRate() {
  LineCounters counters;
  const Request read = BuildBlockRead(1, 3, 0, 8);
  // Twenty polls 50 ms apart, every fifth unanswered.
  for (int i = 0; i < 20; ++i) {
    const qint64 at = 10'000 + 50 * i;
    counters.count(SentRecord(read, at));
    // True for i = 4, 9, 14 and 19: four polls unanswered and sixteen answered, the counts
    // expected below.
    const ReplyFault fault = i % 5 == 4 ? ReplyFault::NoReply : ReplyFault::None;
    for (const FrameRecord& r : EndedRecords(QByteArray(), ReplyVerdict{fault, 0, {}, 0}, at + 30, at)) {
      counters.count(r);
    }
  }
  counters.count(StrayRecord(Hex("00"), 11'000));
  QCOMPARE(counters.of(FrameVerdict::Request), std::uint64_t{20});
  QCOMPARE(counters.of(FrameVerdict::Ok), std::uint64_t{16});
  QCOMPARE(counters.of(FrameVerdict::NoReply), std::uint64_t{4});
  QCOMPARE(counters.of(FrameVerdict::Stray), std::uint64_t{1});
  QCOMPARE(counters.of(FrameVerdict::BadCrc), std::uint64_t{0});

  const qint64 last = 10'000 + 50 * 19;
  // Twenty requests from 10000 to 10950 ms make 19 intervals in 950 ms, which is 20 a second.
  // Dividing by the whole five-second window would give 4.
  QCOMPARE(counters.pollRate(last), 20.0);
  // The rate goes by the requests of the last five seconds: once polling
  // stops, it falls to nothing.
  QCOMPARE(counters.pollRate(last + LineCounters::kRateWindowMs + 1), 0.0);
  // With no request counted the rate is zero, not a division by nothing.
  QCOMPARE(LineCounters().pollRate(last), 0.0);
}

void FramesTest::monitorTakesTheControllersEvents() {
  LineEvents events;
  LineMonitor monitor(100);
  const Request read = BuildBlockRead(1, 3, 0, 8);
  const QByteArray reply = Sealed(kEightRegisters);

  // Not attached: nothing is taken.
  emit events.requestSent(read, kSentAt);
  QCOMPARE(monitor.log().held(), std::size_t{0});

  monitor.attach(events);
  QVERIFY(ObservesTheLine(events));
  // Set up before the first event it has to count, since a spy records only signals emitted after
  // it was made.
  QSignalSpy readingsTaken(&monitor, &LineMonitor::readingsTaken);
  emit events.requestSent(read, kSentAt);
  emit events.requestEnded(read, reply, VerifyReply(ExpectReplyTo(read), Span(reply)), kEndedAt);
  emit events.strayBytes(Hex("55"), kEndedAt + 100);
  // A reply whose request is not the last one written has no time to its request.
  const Request query = BuildAddressQuery();
  emit events.requestEnded(query, QByteArray(), ReplyVerdict{ReplyFault::NoReply, 0, {}, 0}, kEndedAt + 200);

  FrameLogModel& log = monitor.log();
  // The rows are read only after publish(), while held() is asked without it, both before this
  // point and at the end.
  log.publish();
  QCOMPARE(log.rowCount(), 4);
  QCOMPARE(log.recordAt(0).bytes, BytesOf(read));
  QCOMPARE(log.recordAt(0).direction, FrameDirection::Sent);
  QCOMPARE(log.recordAt(1).bytes, reply);
  QCOMPARE(log.recordAt(1).sinceRequestMs, qint64{27});
  QCOMPARE(log.recordAt(2).verdict, FrameVerdict::Stray);
  QCOMPARE(log.recordAt(3).verdict, FrameVerdict::NoReply);
  QCOMPARE(log.recordAt(3).sinceRequestMs, qint64{-1});

  // One request, though two were emitted and two ended: the first came before attaching, and the
  // address query was ended without ever being announced as sent.
  QCOMPARE(monitor.counters().of(FrameVerdict::Request), std::uint64_t{1});
  QCOMPARE(monitor.counters().of(FrameVerdict::Ok), std::uint64_t{1});
  // Of the two ended requests only the verified read gives readings, so there is one signal and
  // one trend point.
  QCOMPARE(readingsTaken.count(), 1);
  QCOMPARE(monitor.trend().points().size(), std::size_t{1});
  QCOMPARE(monitor.trend().points().front().atMs, kEndedAt);
  QCOMPARE(monitor.trend().points().front().smoke, 100.0);
  QCOMPARE(monitor.trend().points().front().daOutput, 2048.0);
  QVERIFY(monitor.latest());

  // Detached, it lets go of the events altogether.
  monitor.detach();
  QVERIFY(!ObservesTheLine(events));
  emit events.requestSent(read, kSentAt + 1000);
  QCOMPARE(log.held(), std::size_t{4});
}

// Runs on a QCoreApplication, without a display; a test that needs widgets would need QTEST_MAIN.
QTEST_GUILESS_MAIN(FramesTest)
#include "frames_test.moc"

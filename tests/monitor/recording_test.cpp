// SPDX-License-Identifier: MIT
// The recording: its lines as docs/monitor.md documents them, the ISO 8601
// times with their offset, each line in the file as soon as it is written,
// and a failing write (a removed file, a full disk) that stops it and is
// shown in the monitor. Run with TZ=CST-8 (UTC+8, no daylight saving), the
// zone of the documented example.

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <span>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "line/line_events.h"
#include "monitor/frame_recorder.h"
#include "monitor/monitor_window.h"
#include "tests/monitor/monitor_support.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

// The span only points into `bytes`, so the array must outlive its use and stay unchanged
// meanwhile; a temporary is good only to the end of its full expression.
std::span<const std::uint8_t> Span(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// Text that ends on a line end leaves an empty last entry, so a header and n whole lines give n +
// 2 entries. A file that cannot be opened gives an empty list, which fails the callers' size
// checks.
QStringList LinesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The text carries its own offset, so the moment is the same in any zone; only the lines the
// recorder formats in local time depend on TZ.
qint64 At(const char* iso) {
  return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Depends on `i` alone, so a test can write Frame(i) and later build the same record again to get
// the expected line. Frame(3) is stamped 12:00:00.150.
FrameRecord Frame(int i) {
  return SentRecord(BuildBlockRead(1, 3, 0, 8), At("2026-05-01T12:00:00.000+08:00") + 50 * i);
}

}  // namespace

// Nothing is kept in the class between tests: each makes the files, folders and recorders it
// needs.
class RecordingTest : public QObject {
  Q_OBJECT

 private slots:
  void linesAreTheDocumentedOnes();
  void timesCarryTheirOffset_data();
  void timesCarryTheirOffset();
  void eachLineIsInTheFileOnceWritten();
  void fileThatCannotBeMadeSaysWhy();
  void goneFileStopsTheRecording_data();
  void goneFileStopsTheRecording();
  void fullDiskStopsTheRecording();
  void deviceThatIsAlwaysFullSaysSo();
  void monitorShowsTheFailureAndKeepsLogging();
};

void RecordingTest::linesAreTheDocumentedOnes() {
  QFile doc(QStringLiteral(KV6240_SOURCE_DIR "/docs/monitor.md"));
  QVERIFY2(doc.open(QIODevice::ReadOnly), qPrintable(doc.fileName()));
  QStringList indented;
  for (const QString& line : QString::fromUtf8(doc.readAll()).split(QLatin1Char('\n'))) {
    // Markdown shows text indented by four spaces as code. The checks below take the first three
    // such lines by position, so an indented line placed earlier in the document would shift them.
    if (line.startsWith(QStringLiteral("    "))) indented << line.mid(4);
  }

  const Request read = BuildBlockRead(1, 3, 0, 8);
  const QByteArray reply = Sealed(kEightRegisters);
  const qint64 sentAt = At("2026-05-01T12:34:56.789+08:00");
  // 12:34:56.789 and 28 ms give the reply the time 12:34:56.817.
  const qint64 endedAt = sentAt + 28;
  const ReplyVerdict verdict = VerifyReply(ExpectReplyTo(read), Span(reply));
  const auto readings = ReadingsOf(read, reply, verdict, endedAt);
  QVERIFY(readings);

  // value() gives an empty string when the document has too few indented lines, so the comparison
  // fails instead of reading past the list.
  QCOMPARE(indented.value(0), FrameRecorder::header());
  QCOMPARE(indented.value(1), FrameRecorder::line(SentRecord(read, sentAt), nullptr));
  QCOMPARE(indented.value(2),
           FrameRecorder::line(EndedRecords(reply, verdict, endedAt, sentAt).front(), &*readings));

  // An exception names its code and its standard name.
  const ReplyVerdict exception{ReplyFault::Exception, 2, {}, 5};
  // In the reply, 83 is function 03 with its high bit set, which marks an exception, and 02 is the
  // code. Without readings (nullptr) the columns after the 28 ms stay empty, but their commas
  // remain.
  QCOMPARE(FrameRecorder::line(EndedRecords(Sealed("01 83 02"), exception, endedAt, sentAt).front(), nullptr),
           QStringLiteral("2026-05-01T12:34:56.817+08:00,rx,01 83 02 C0 F1,5,exception,2,illegal data address,28,,,,,,,,"));
}

// Offsets are in seconds east of UTC, negative to the west.
void RecordingTest::timesCarryTheirOffset_data() {
  QTest::addColumn<qint64>("ms");
  QTest::addColumn<int>("offset");
  QTest::addColumn<QString>("text");
  QTest::newRow("UTC is +00:00, not Z") << qint64{0} << 0 << QStringLiteral("1970-01-01T00:00:00.000+00:00");
  QTest::newRow("east") << qint64{999} << 8 * 3600 << QStringLiteral("1970-01-01T08:00:00.999+08:00");
  // The offset is -19800 s: 00:00:01 UTC less 5 h 30 min is 18:30:01 on the day before, so the
  // date has to move with the time.
  QTest::newRow("west, into the day before")
      << qint64{1000} << -(5 * 3600 + 30 * 60) << QStringLiteral("1969-12-31T18:30:01.000-05:30");
  QTest::newRow("a quarter hour") << qint64{86'400'000} << 5 * 3600 + 45 * 60
                                  << QStringLiteral("1970-01-02T05:45:00.000+05:45");
}

void RecordingTest::timesCarryTheirOffset() {
  QFETCH(qint64, ms);
  QFETCH(int, offset);
  QFETCH(QString, text);
  QCOMPARE(FrameRecorder::isoTime(ms, offset), text);
  // Read back, the text is the same moment.
  QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
}

void RecordingTest::eachLineIsInTheFileOnceWritten() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("frames.csv"));
  // The inner scope closes the old file, which puts its text on disk before the recorder starts on
  // the same path.
  QFile::remove(path);
  {
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an earlier recording\n");
  }
  FrameRecorder recorder;
  QVERIFY(recorder.start(path));
  QVERIFY(recorder.recording());
  // The header is there before any frame, and nothing of the earlier recording is left.
  QCOMPARE(LinesOf(path), (QStringList{FrameRecorder::header(), QString()}));
  for (int i = 0; i < 3; ++i) {
    QVERIFY(recorder.write(Frame(i)));
    // Read while the recording goes on: the line is there, whole.
    const QStringList lines = LinesOf(path);
    // After frame i there are the header, i + 1 lines and the empty entry behind the last line
    // end: 3 entries for i = 0.
    QCOMPARE(lines.size(), i + 3);
    QCOMPARE(lines[i + 1], FrameRecorder::line(Frame(i), nullptr));
    QCOMPARE(lines.last(), QString());
  }
  recorder.stop();
  QVERIFY(!recorder.recording());
  QVERIFY(!recorder.write(Frame(3)));
  QCOMPARE(LinesOf(path).size(), 5);
}

void RecordingTest::fileThatCannotBeMadeSaysWhy() {
  QTemporaryDir dir;
  FrameRecorder recorder;
  QVERIFY(!recorder.start(dir.filePath(QStringLiteral("no such folder/frames.csv"))));
  QVERIFY(!recorder.recording());
  // Only the beginning is compared, as the reason that follows may differ between systems.
  QVERIFY2(recorder.error().startsWith(QStringLiteral("无法创建记录文件：")), qPrintable(recorder.error()));
}

// The two messages part the cases by what stands at the path afterwards: nothing, or a file other
// than the one being recorded.
void RecordingTest::goneFileStopsTheRecording_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("error");
  const QString gone = QStringLiteral("记录文件已被删除或移走");
  const QString replaced = QStringLiteral("记录文件已被另一个文件替换");
  QTest::newRow("file removed") << QStringLiteral("remove file") << gone;
  QTest::newRow("folder removed") << QStringLiteral("remove folder") << gone;
  QTest::newRow("file moved") << QStringLiteral("move file") << gone;
  QTest::newRow("removed, an empty file made in its place") << QStringLiteral("remove and touch") << replaced;
  QTest::newRow("another file renamed over it") << QStringLiteral("rename over") << replaced;
}

void RecordingTest::goneFileStopsTheRecording() {
  QFETCH(QString, how);
  QFETCH(QString, error);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("records")));
  const QString folder = dir.filePath(QStringLiteral("records"));
  const QString path = folder + QStringLiteral("/frames.csv");
  FrameRecorder recorder;
  QVERIFY(recorder.start(path));
  QVERIFY(recorder.write(Frame(0)));

  // On Unix an open file outlives its name, so writing to it can still succeed after each of these
  // steps. The result of the write alone would not reveal the loss.
  if (how == QStringLiteral("remove file")) QVERIFY(QFile::remove(path));
  if (how == QStringLiteral("remove folder")) QVERIFY(QDir(folder).removeRecursively());
  if (how == QStringLiteral("move file")) QVERIFY(QFile::rename(path, dir.filePath(QStringLiteral("moved.csv"))));
  if (how == QStringLiteral("remove and touch")) {
    QVERIFY(QFile::remove(path));
    QFile touched(path);
    QVERIFY(touched.open(QIODevice::WriteOnly));
  }
  if (how == QStringLiteral("rename over")) {
    const QString other = folder + QStringLiteral("/other.csv");
    QFile made(other);
    QVERIFY(made.open(QIODevice::WriteOnly));
    made.close();
    // std::rename replaces an existing target on Unix, whereas QFile::rename refuses to.
    QVERIFY(std::rename(qPrintable(other), qPrintable(path)) == 0);
  }

  // The loss is reported by the first write after it. The next write fails too, so the recorder
  // does not take up the path again by itself.
  QVERIFY(!recorder.write(Frame(1)));
  QVERIFY(!recorder.recording());
  QCOMPARE(recorder.error(), error);
  QVERIFY(!recorder.write(Frame(2)));
  // What now stands at the path got nothing of the recording.
  if (QFile::exists(path)) QCOMPARE(QFileInfo(path).size(), qint64{0});
}

void RecordingTest::fullDiskStopsTheRecording() {
#ifdef Q_OS_UNIX
  if (geteuid() != 0) QSKIP("mounting a 16 KiB tmpfs to fill needs root");
  QTemporaryDir dir;
  const QString mountPoint = dir.filePath(QStringLiteral("tiny"));
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tiny")));
  QProcess mount;
  mount.start(QStringLiteral("mount"),
              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=16k"),
               QStringLiteral("kv6240-test"), mountPoint});
  // Even root may lack the right to mount, as in a container, so this skips the test instead of
  // failing it.
  if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
    QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1")
                         .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed())));
  }
  // Unmounts on every way out, a failed check included. Locals are destroyed in reverse order: the
  // recorder goes first, so that no open file keeps the mount busy, and the temporary folder last,
  // once nothing is mounted in it.
  struct Unmount {
    QString point;
    ~Unmount() { QProcess::execute(QStringLiteral("umount"), {point}); }
  } unmount{mountPoint};

  FrameRecorder recorder;
  QVERIFY(recorder.start(mountPoint + QStringLiteral("/frames.csv")));
  // Counts the lines that were written and is also the index of the next frame. The limit in the
  // loop ends the test if no write ever fails.
  int written = 0;
  while (recorder.write(Frame(written)) && written < 100000) ++written;
  QVERIFY2(written > 0 && written < 100000, qPrintable(QString::number(written)));
  QVERIFY(!recorder.recording());
  QCOMPARE(recorder.error(), QStringLiteral("写入记录文件失败：磁盘已满（没有剩余空间）"));
  // The file holds the header and every line before the failing one, each
  // whole, and ends on a line end: nothing of the line that did not fit.
  const QStringList lines = LinesOf(mountPoint + QStringLiteral("/frames.csv"));
  // The header, the written lines and the empty last entry; a fragment of the failing line would
  // show up as a last entry that is not empty.
  QCOMPARE(lines.size(), written + 2);
  QCOMPARE(lines.first(), FrameRecorder::header());
  for (int i = 0; i < written; ++i) QCOMPARE(lines[i + 1], FrameRecorder::line(Frame(i), nullptr));
  QCOMPARE(lines.last(), QString());
#else
  QSKIP("a tiny filesystem is mounted on Unix only");
#endif
}

void RecordingTest::deviceThatIsAlwaysFullSaysSo() {
  // No root needed: every write to this device fails as a full disk does.
  if (!QFileInfo::exists(QStringLiteral("/dev/full"))) QSKIP("this system has no /dev/full");
  FrameRecorder recorder;
  // The device can be opened, but starting writes the header at once, so start() itself fails,
  // with the same message as a disk that fills up later.
  QVERIFY(!recorder.start(QStringLiteral("/dev/full")));
  QVERIFY(!recorder.recording());
  QCOMPARE(recorder.error(), QStringLiteral("写入记录文件失败：磁盘已满（没有剩余空间）"));
}

void RecordingTest::monitorShowsTheFailureAndKeepsLogging() {
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("records")));
  const QString folder = dir.filePath(QStringLiteral("records"));
  // Declared before the window, so that it outlives the window that listens to it.
  LineEvents events;
  MonitorWindow window(events, 100);
  window.show();
  QVERIFY(window.startRecording(folder + QStringLiteral("/frames.csv")));
  QCOMPARE(window.recordButton->text(), QStringLiteral("停止记录"));
  QVERIFY(window.recordStatus->text().startsWith(QStringLiteral("正在记录：")));

  QVERIFY(QDir(folder).removeRecursively());
  // No event loop runs between this signal and the checks, so the window has to handle the failure
  // before the emit returns.
  emit events.requestSent(BuildBlockRead(1, 3, 0, 8), At("2026-05-01T12:00:00.000+08:00"));

  QCOMPARE(window.recordStatus->text(), QStringLiteral("记录已停止：记录文件已被删除或移走"));
  QCOMPARE(window.recordButton->text(), QStringLiteral("记录到文件"));
  QVERIFY(!window.monitor().recorder().recording());
  // The frame that could not be recorded is in the log all the same.
  QCOMPARE(window.monitor().log().held(), std::size_t{1});
  // A file that cannot be made is said too, and nothing starts.
  QVERIFY(!window.startRecording(folder + QStringLiteral("/frames.csv")));
  QVERIFY(window.recordStatus->text().startsWith(QStringLiteral("记录已停止：无法创建记录文件：")));
  QCOMPARE(window.recordButton->text(), QStringLiteral("记录到文件"));
}

// The window is made of widgets, which need a QApplication; the guiless main would not provide
// one.
QTEST_MAIN(RecordingTest)
#include "recording_test.moc"

// SPDX-License-Identifier: MIT
// The English translation file: every entry it holds is translated (none
// unfinished, none empty, none left over from a text the sources no longer
// have) and keeps its source's placeholders; and lupdate, run over the
// sources, finds nothing the file lacks.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>

namespace {

struct Entry {
  QString context;
  QString source;
  QString translation;
  QString type;  // "" for a finished entry; unfinished, vanished or obsolete
  bool hasTranslation = false;
};

// The entries of a .ts file in their order; `error` is set when it is no
// well-formed .ts file.
QList<Entry> ReadTs(const QString& path, QString* error) {
  QList<Entry> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read %1").arg(path);
    return entries;
  }
  QXmlStreamReader xml(&file);
  QString context;
  Entry entry;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto name = xml.name();
      if (name == QLatin1String("name")) {
        context = xml.readElementText();
      } else if (name == QLatin1String("message")) {
        entry = Entry{context, {}, {}, {}, false};
      } else if (name == QLatin1String("source")) {
        entry.source = xml.readElementText();
      } else if (name == QLatin1String("translation")) {
        entry.type = xml.attributes().value(QLatin1String("type")).toString();
        entry.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        entry.hasTranslation = true;
      }
    } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
      entries.append(entry);
    }
  }
  if (xml.hasError()) *error = xml.errorString();
  return entries;
}

QString Describe(const Entry& e) { return e.context + QStringLiteral(": \"") + e.source + QLatin1Char('"'); }

// The placeholders of a text, %1 to %99, in ascending order.
QList<int> Placeholders(const QString& text) {
  static const QRegularExpression kPlaceholder(QStringLiteral("%(\\d{1,2})"));
  QList<int> numbers;
  for (const QRegularExpressionMatch& m : kPlaceholder.globalMatch(text)) {
    numbers << m.captured(1).toInt();
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The entries that are not ready to ship, one line each.
QStringList Unready(const QList<Entry>& entries) {
  QStringList problems;
  for (const Entry& e : entries) {
    if (e.type == QLatin1String("unfinished")) {
      problems << QStringLiteral("unfinished: ") + Describe(e);
    } else if (e.type == QLatin1String("vanished") || e.type == QLatin1String("obsolete")) {
      problems << QStringLiteral("no longer in the sources: ") + Describe(e);
    } else if (!e.hasTranslation || e.translation.trimmed().isEmpty()) {
      problems << QStringLiteral("empty translation: ") + Describe(e);
    } else if (Placeholders(e.translation) != Placeholders(e.source)) {
      problems << QStringLiteral("placeholders differ: ") + Describe(e) +
                  QStringLiteral(" -> \"") + e.translation + QLatin1Char('"');
    }
  }
  return problems;
}

}  // namespace

class TranslationFileTest : public QObject {
  Q_OBJECT

 private slots:
  void everyEntryIsTranslated() {
    QString error;
    const QList<Entry> entries = ReadTs(QStringLiteral(KV6240_TS_FILE), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!entries.isEmpty());
    const QStringList problems = Unready(entries);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // One entry for each text of each context.
    QSet<QString> seen;
    for (const Entry& e : entries) {
      const QString key = e.context + QChar(0) + e.source;
      QVERIFY2(!seen.contains(key), qPrintable(QStringLiteral("twice: ") + Describe(e)));
      seen.insert(key);
    }
  }

  // The checker itself: each kind of unready entry is found.
  void unreadyEntriesAreFound_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("problem");
    QTest::newRow("finished") << QStringLiteral("<source>停止</source><translation>Stop</translation>")
                              << QString();
    QTest::newRow("unfinished")
        << QStringLiteral("<source>停止</source><translation type=\"unfinished\">Stop</translation>")
        << QStringLiteral("unfinished");
    QTest::newRow("vanished")
        << QStringLiteral("<source>停止</source><translation type=\"vanished\">Stop</translation>")
        << QStringLiteral("no longer in the sources");
    QTest::newRow("empty") << QStringLiteral("<source>停止</source><translation> </translation>")
                           << QStringLiteral("empty translation");
    QTest::newRow("no translation") << QStringLiteral("<source>停止</source>")
                                    << QStringLiteral("empty translation");
    QTest::newRow("a placeholder lost")
        << QStringLiteral("<source>COM%1：%2</source><translation>COM%1:</translation>")
        << QStringLiteral("placeholders differ");
  }
  void unreadyEntriesAreFound() {
    QFETCH(QString, message);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("one.ts"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><!DOCTYPE TS>"
                              "<TS version=\"2.1\" language=\"en\"><context><name>kv6240::FrmMain</name>"
                              "<message>%1</message></context></TS>")
                   .arg(message)
                   .toUtf8());
    file.close();
    QString error;
    const QStringList problems = Unready(ReadTs(path, &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (problem.isEmpty()) {
      QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    } else {
      QCOMPARE(problems.size(), 1);
      QVERIFY2(problems.first().startsWith(problem), qPrintable(problems.first()));
    }
  }

  // lupdate merges the texts it finds in the sources into a copy of the
  // file: a text the file lacks comes back unfinished, one the sources no
  // longer have comes back vanished.
  void theSourcesHoldNoTextTheFileLacks() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("kv6240-tool_en.ts"));
    QVERIFY(QFile::copy(QStringLiteral(KV6240_TS_FILE), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

    QStringList arguments{QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none"),
                          QStringLiteral("-I"), QStringLiteral(KV6240_SOURCE_ROOT)};
    arguments << QStringLiteral(KV6240_TRANSLATED_SOURCES).split(QLatin1Char('|'));
    arguments << QStringLiteral("-ts") << copy;
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(KV6240_LUPDATE), arguments);
    QVERIFY2(lupdate.waitForFinished(120000), "lupdate did not finish");
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAll().constData());

    QString error;
    const QList<Entry> before = ReadTs(QStringLiteral(KV6240_TS_FILE), &error);
    const QList<Entry> after = ReadTs(copy, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList problems = Unready(after);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QCOMPARE(after.size(), before.size());
  }
};

QTEST_GUILESS_MAIN(TranslationFileTest)
#include "translation_file_test.moc"

// SPDX-License-Identifier: MIT
// The network module is found beside the program that needs it, in
// lib/kv6240-tool/ next to the program's bin/, in the build tree and once
// installed; a program without it refuses a tcp:// device with the reason,
// and connects to nothing. A helper that opens a device as the window does
// runs from its own place and as copies in other places.

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 20000;

struct Outcome {
  QString said;
  bool finished = false;
};

Outcome Run(const QString& program, const QString& device) {
  QProcess helper;
  helper.start(program, {device});
  Outcome outcome;
  outcome.finished = helper.waitForFinished(kWaitMs);
  outcome.said = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
  return outcome;
}

// A copy of the helper in `root`/bin, with the module in
// `root`/lib/kv6240-tool when `withModule`.
QString Placed(const QTemporaryDir& root, bool withModule) {
  QDir(root.path()).mkpath(QStringLiteral("bin"));
  const QString program = root.filePath(QStringLiteral("bin/open_device"));
  if (!QFile::copy(QStringLiteral(KV6240_OPEN_DEVICE_PATH), program)) return {};
  if (withModule) {
    QDir(root.path()).mkpath(QStringLiteral("lib/kv6240-tool"));
    const QString module = QStringLiteral(KV6240_NETWORK_MODULE_PATH);
    if (!QFile::copy(module, root.filePath(QStringLiteral("lib/kv6240-tool/")) + QFileInfo(module).fileName())) {
      return {};
    }
  }
  return program;
}

}  // namespace

class NetworkModuleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(server_.listen(QHostAddress::LocalHost));
    device_ = QStringLiteral("tcp://127.0.0.1:%1").arg(server_.serverPort());
  }

  void foundBesideTheProgram_data() {
    QTest::addColumn<QString>("place");  // "build": the program where it was built
    QTest::addColumn<bool>("withModule");
    QTest::addColumn<QString>("said");
    QTest::newRow("the program in the build tree") << QStringLiteral("build") << true << QStringLiteral("open");
    QTest::newRow("a copy with the module in lib/kv6240-tool beside bin") << QStringLiteral("copy") << true
                                                                           << QStringLiteral("open");
    QTest::newRow("a copy without the module")
        << QStringLiteral("copy") << false
        << QStringLiteral("refused: %1: the program's network module could not be loaded");
  }

  void foundBesideTheProgram() {
    QFETCH(QString, place);
    QFETCH(bool, withModule);
    QFETCH(QString, said);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = place == QLatin1String("build") ? QStringLiteral(KV6240_OPEN_DEVICE_PATH)
                                                            : Placed(root, withModule);
    QVERIFY(!program.isEmpty());

    const Outcome outcome = Run(program, device_);
    QVERIFY(outcome.finished);
    const QString expected = said.contains(QLatin1String("%1")) ? said.arg(device_) : said;
    QVERIFY2(outcome.said.startsWith(expected), qPrintable(outcome.said));

    // The connection the helper made, if any, is the next the server has;
    // a marker connected after it comes next, so a refused helper made none.
    QTcpSocket marker;
    marker.connectToHost(QHostAddress::LocalHost, server_.serverPort());
    QVERIFY(marker.waitForConnected(kWaitMs));
    QVERIFY(server_.waitForNewConnection(kWaitMs) || server_.hasPendingConnections());
    QTcpSocket* first = server_.nextPendingConnection();
    QVERIFY(first != nullptr);
    const bool firstIsMarker = first->peerPort() == marker.localPort();
    QCOMPARE(firstIsMarker, !withModule);
    while (QTcpSocket* rest = server_.nextPendingConnection()) delete rest;
    delete first;
  }

 private:
  QTcpServer server_;
  QString device_;
};

QTEST_GUILESS_MAIN(NetworkModuleTest)
#include "network_module_test.moc"

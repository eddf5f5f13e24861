// SPDX-License-Identifier: MIT
#pragma once
// A real serial device server for the tests that reach the sensor over TCP:
// Debian's ser2net in front of the simulator's pseudo-terminal, started on a
// free loopback port with a configuration the test writes, and stopped when
// the test is done.
//
// Header-only, on Qt Core and Network. Linux only: the check that ser2net
// listens reads /proc.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

namespace kv6240::test {

class Ser2net {
 public:
  static constexpr int kWaitMs = 10000;

  // Where Debian puts it; /usr/sbin is not on every user's PATH.
  static QString Program() {
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("ser2net"));
    return onPath.isEmpty()
               ? QStandardPaths::findExecutable(QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin")})
               : onPath;
  }

  // Serves `terminal` at 9600 8N1, ignoring modem lines, on a free loopback
  // port. A port probed free may be taken by someone else before ser2net
  // binds it; then another is tried.
  explicit Ser2net(const QString& terminal) {
    if (Program().isEmpty()) {
      error_ = QStringLiteral("ser2net is not installed (scripts/install-deps installs it)");
      return;
    }
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) start(terminal);
  }
  ~Ser2net() { kill(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  bool ready() const { return port_ != 0; }
  QString error() const { return error_; }
  QString device() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }

  // Ends it at once, as a power cut does.
  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(kWaitMs);
  }

 private:
  void start(const QString& terminal) {
    quint16 port = 0;
    {
      QTcpServer probe;
      if (!probe.listen(QHostAddress::LocalHost, 0)) {
        error_ = QStringLiteral("no free loopback port: ") + probe.errorString();
        return;
      }
      port = probe.serverPort();
    }
    const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      error_ = QStringLiteral("cannot write ") + config;
      return;
    }
    // Raw TCP (no telnet), one connection, no mDNS announcement: nothing
    // leaves loopback.
    file.write(QStringLiteral("%YAML 1.1\n"
                              "---\n"
                              "connection: &kv6240\n"
                              "  accepter: tcp,127.0.0.1,%1\n"
                              "  connector: serialdev,%2,9600n81,local\n"
                              "  options:\n"
                              "    max-connections: 1\n"
                              "    mdns: false\n")
                   .arg(port)
                   .arg(terminal)
                   .toUtf8());
    file.close();

    kill();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // -n: stay in the foreground; -u: no UUCP lock files left behind.
    process_.start(Program(), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config});
    if (!process_.waitForStarted(kWaitMs)) {
      error_ = QStringLiteral("ser2net did not start: ") + process_.errorString();
      return;
    }
    QElapsedTimer clock;
    clock.start();
    while (process_.state() == QProcess::Running && clock.elapsed() < kWaitMs) {
      if (Listens(process_.processId(), port)) {
        port_ = port;
        return;
      }
      process_.waitForFinished(20);  // returns at once should it end
    }
    error_ = QStringLiteral("ser2net does not listen on 127.0.0.1:%1 (%2)")
                 .arg(port)
                 .arg(QString::fromUtf8(process_.readAll()).trimmed());
    kill();
  }

  // Whether process `pid` holds a socket listening on 127.0.0.1:port: the
  // system's table of TCP sockets names the listening socket's inode, and
  // the process's descriptors show whether it is one of them.
  static bool Listens(qint64 pid, quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    QString inode;
    table.readLine();  // the header
    while (!table.atEnd()) {
      const QStringList fields = QString::fromLatin1(table.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (fields.size() > 9 && fields[1] == local && fields[3] == QLatin1String("0A")) inode = fields[9];
    }
    if (inode.isEmpty()) return false;
    const QString socket = QStringLiteral("socket:[%1]").arg(inode);
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
      if (QFile::symLinkTarget(descriptors.filePath(fd)).endsWith(socket)) return true;
    }
    return false;
  }

  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace kv6240::test

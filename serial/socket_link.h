// SPDX-License-Identifier: MIT
#pragma once
// The connection to a serial device server, on a TCP socket: see
// serial/tcp_transport.h for what the line does over it. A server that
// closes or resets the connection fails the link; so does one that stops
// answering (powered off, cable pulled): TCP keepalive probes an idle
// connection, and TCP_USER_TIMEOUT ends a connection whose data or probes
// have gone unacknowledged (ConnectionTimers: 5 s idle, every 3 s, 10 s
// unacknowledged by default). Either way a dead server is found about 15 s
// after its last sign of life, at most 20 s, and reported as a server that
// stopped answering, not as one that closed the connection.

#include <QTcpSocket>

#include "serial/network_link.h"

namespace kv6240 {

// Why a connection that stood has failed, for the operator: from the error
// the system gave the socket (an errno value, 0 for none), and what the
// socket reported with its text.
QString ConnectionFailure(int systemError, QAbstractSocket::SocketError error, const QString& errorText);

class SocketLink : public QObject, public NetworkLink {
 public:
  // The most dropInput() drops in one call.
  static constexpr qint64 kDroppedAtMost = 1 << 20;

  SocketLink(qint64 takenInAtMost, QObject* parent);
  ~SocketLink() override;

  void setHandlers(std::function<void()> arrived, std::function<void(const QString& reason)> failed) override;
  void setConnectionTimers(const ConnectionTimers& timers) override { timers_ = timers; }
  bool open(const QString& host, quint16 port, QString& error) override;
  void close() override;
  bool isOpen() const override { return open_; }
  qint64 bytesReadable() const override { return socket_.bytesAvailable(); }
  qint64 read(char* into, qint64 most) override;
  qint64 bytesHeld() const override;
  void takeHeldBytes() override;
  void dropInput() override;
  qint64 bytesToWrite() const override { return socket_.bytesToWrite(); }
  bool write(const QByteArray& bytes) override;

 private:
  void fail(QAbstractSocket::SocketError error);
  // Sees the socket's notifiers fire, to keep the system's error for the
  // connection before the socket's own reading turns it into an end of file.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Keeps the error the system holds for the connection, if any; reading
  // it clears it, as the socket's own read or write would.
  void takeSystemError(qintptr descriptor);

  QTcpSocket socket_;
  ConnectionTimers timers_;
  std::function<void()> arrived_;
  std::function<void(const QString&)> failed_;
  bool open_ = false;
  bool takingHeldBytes_ = false;
  int systemError_ = 0;  // the last error the system gave the open connection
};

NetworkLink* MakeSocketLink(qint64 takenInAtMost, QObject* parent);

}  // namespace kv6240

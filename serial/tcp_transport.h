// SPDX-License-Identifier: MIT
#pragma once
// The line reached through a serial device server: a TCP connection that
// carries the line's raw bytes both ways (Modbus RTU frames with their
// checksum, not Modbus TCP's framing), as ser2net's raw TCP ports and most
// device servers' "TCP server" mode do. The device is named
// tcp://HOST:PORT, HOST a name, an IPv4 address or an IPv6 address in
// brackets.
//
// Opening connects, blocking for at most kConnectTimeoutMs, name lookup
// included. Line settings belong to the device server and are not sent.
// Requests leave at once (TCP_NODELAY). A connection that the server closes
// or resets is a failed device; so is one whose server stops answering
// (powered off, cable pulled): TCP keepalive probes an idle connection, and
// TCP_USER_TIMEOUT ends a connection whose data or probes have gone
// unacknowledged (ConnectionTimers below: 5 s idle, every 3 s, 10 s
// unacknowledged by default). Either way a dead server is
// found about 15 s after its last sign of life, at most 20 s, and reported
// as a server that stopped answering, not as one that closed the
// connection.

#include <QTcpSocket>

#include <optional>

#include "serial/transport.h"

namespace kv6240 {

// tcp://HOST:PORT split into its parts; nothing when the text is not one.
struct NetworkAddress {
  QString host;
  quint16 port = 0;
};
std::optional<NetworkAddress> ParseNetworkDevice(const QString& device);

// Why a connection that stood has failed, for the operator: from the error
// the system gave the socket (an errno value, 0 for none), and what the
// socket reported with its text.
QString ConnectionFailure(int systemError, QAbstractSocket::SocketError error, const QString& errorText);

// How a connection watches for a server that stopped answering: keepalive
// probes after `keepAliveIdleS` idle, every `keepAliveIntervalS`, and a
// limit on unacknowledged data or probes.
struct ConnectionTimers {
  int keepAliveIdleS = 5;
  int keepAliveIntervalS = 3;
  int keepAliveProbes = 3;
  unsigned unacknowledgedLimitMs = 10000;
};

class TcpTransport : public Transport {
  Q_OBJECT

 public:
  static constexpr int kConnectTimeoutMs = 3000;
  // The most dropInput() drops in one call.
  static constexpr qint64 kDroppedAtMost = 1 << 20;

  explicit TcpTransport(QObject* parent = nullptr);
  ~TcpTransport() override;

  bool open(const QString& device, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return open_; }
  QString errorString() const override { return errorString_; }
  // The device server holds the line settings: nothing to do.
  bool applySettings(const LineSettings&) override { return true; }

  qint64 bytesReadable() const override { return socket_.bytesAvailable(); }
  qint64 read(char* into, qint64 most) override;
  qint64 bytesHeld() const override;
  void takeHeldBytes() override;
  void dropInput() override;

  qint64 bytesToWrite() const override { return socket_.bytesToWrite(); }
  // Bytes handed to the network cannot be called back; the component hands
  // them over at once, so there is nothing of its own to drop.
  void dropOutput() override {}
  bool write(const QByteArray& bytes) override;

  // A reply over TCP comes in one or two segments, not a byte at a time.
  void setWakeUpCount(int) override {}

  // For the connections opened from now on. Tests shorten them to stage a
  // dead server in a few seconds; the program keeps the defaults.
  void setConnectionTimers(const ConnectionTimers& timers) { timers_ = timers; }

 private:
  bool connectTo(const NetworkAddress& address, int timeoutMs);
  void fail(QAbstractSocket::SocketError error);
  // Sees the socket's notifiers fire, to keep the system's error for the
  // connection before the socket's own reading turns it into an end of file.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Keeps the error the system holds for the connection, if any; reading
  // it clears it, as the socket's own read or write would.
  void takeSystemError(qintptr descriptor);

  QTcpSocket socket_;
  ConnectionTimers timers_;
  QString errorString_;
  bool open_ = false;
  bool takingHeldBytes_ = false;
  int systemError_ = 0;  // the last error the system gave the open connection
};

}  // namespace kv6240

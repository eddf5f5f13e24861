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
// Requests leave at once (TCP_NODELAY). How a connection that fails or a
// server that stops answering is found: serial/socket_link.h. The
// connection is a NetworkLink, made at the first opening (see
// serial/network_link.h).

#include <memory>
#include <optional>

#include "serial/network_link.h"
#include "serial/transport.h"

namespace kv6240 {

// tcp://HOST:PORT split into its parts; nothing when the text is not one.
struct NetworkAddress {
  QString host;
  quint16 port = 0;
};
std::optional<NetworkAddress> ParseNetworkDevice(const QString& device);

class TcpTransport : public Transport {
  Q_OBJECT

 public:
  explicit TcpTransport(QObject* parent = nullptr);
  ~TcpTransport() override;

  bool open(const QString& device, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return link_ && link_->isOpen(); }
  QString errorString() const override { return errorString_; }
  // The device server holds the line settings: nothing to do.
  bool applySettings(const LineSettings&) override { return true; }

  qint64 bytesReadable() const override { return link_ ? link_->bytesReadable() : 0; }
  qint64 read(char* into, qint64 most) override;
  qint64 bytesHeld() const override { return link_ ? link_->bytesHeld() : 0; }
  void takeHeldBytes() override;
  void dropInput() override;

  qint64 bytesToWrite() const override { return link_ ? link_->bytesToWrite() : 0; }
  // Bytes handed to the network cannot be called back; the component hands
  // them over at once, so there is nothing of its own to drop.
  void dropOutput() override {}
  bool write(const QByteArray& bytes) override;

  // A reply over TCP comes in one or two segments, not a byte at a time.
  void setWakeUpCount(int) override {}

  // For the connections opened from now on. Tests shorten them to stage a
  // dead server in a few seconds; the program keeps the defaults.
  void setConnectionTimers(const ConnectionTimers& timers);

 private:
  std::unique_ptr<NetworkLink> link_;
  ConnectionTimers timers_;
  QString errorString_;
};

}  // namespace kv6240

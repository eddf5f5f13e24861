// SPDX-License-Identifier: MIT
#pragma once
// The connection under a tcp:// line, behind an interface of its own so that
// the program loads the network library only when it first opens a tcp://
// device: the window of a technician on a local port never needs it.
// SocketLink (serial/socket_link.h) is the connection; programs that always
// may need it link it in and name it with UseLinkedNetworkLinks(), the
// others find it in the network module (serial/network_module.cpp) beside
// the program. TcpTransport makes the transport of it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kv6240 {

// How a connection watches for a server that stopped answering: keepalive
// probes after `keepAliveIdleS` idle, every `keepAliveIntervalS`, and a
// limit on unacknowledged data or probes.
struct ConnectionTimers {
  int keepAliveIdleS = 5;
  int keepAliveIntervalS = 3;
  int keepAliveProbes = 3;
  unsigned unacknowledgedLimitMs = 10000;
};

// Opening connects, blocking for at most this long, name lookup included.
constexpr int kConnectTimeoutMs = 3000;

// A connection to a device server. Its handlers run from the event loop of
// the thread that made it; the failure handler only while it is open.
class NetworkLink {
 public:
  virtual ~NetworkLink() = default;
  virtual void setHandlers(std::function<void()> arrived, std::function<void(const QString& reason)> failed) = 0;
  virtual void setConnectionTimers(const ConnectionTimers& timers) = 0;
  // Connects to HOST and PORT; false, with `error` for the operator, when
  // it cannot.
  virtual bool open(const QString& host, quint16 port, QString& error) = 0;
  virtual void close() = 0;
  // From a successful open() to close(); a failure leaves it open.
  virtual bool isOpen() const = 0;
  virtual qint64 bytesReadable() const = 0;
  virtual qint64 read(char* into, qint64 most) = 0;
  virtual qint64 bytesHeld() const = 0;
  virtual void takeHeldBytes() = 0;
  virtual void dropInput() = 0;
  virtual qint64 bytesToWrite() const = 0;
  virtual bool write(const QByteArray& bytes) = 0;
};

// What the network module exports, by this name, to make a link that takes
// in at most `takenInAtMost` bytes not handed over (Transport::kTakenInAtMost),
// a child of `parent` (it moves to another thread with it).
using NetworkLinkMaker = NetworkLink* (*)(qint64 takenInAtMost, QObject* parent);
inline constexpr char kNetworkLinkMakerName[] = "kv6240_make_network_link";

// From now on, links are made by `maker` (a program that links SocketLink
// in) instead of the module's. Call before the first tcp:// device opens.
void UseLinkedNetworkLinks(NetworkLinkMaker maker);

// A new link, from the maker named above or else from the network module,
// loaded at the first call; nothing, with `error` saying why, when the module
// is not there.
std::unique_ptr<NetworkLink> MakeNetworkLink(qint64 takenInAtMost, QObject* parent, QString& error);

}  // namespace kv6240

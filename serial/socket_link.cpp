// SPDX-License-Identifier: MIT
#include "serial/socket_link.h"

#include <QChildEvent>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace kv6240 {

namespace {

const QString kServerClosed = QStringLiteral("the device server closed the connection");

// Names under .invalid never resolve (RFC 6761); they are answered here,
// without a query to the resolver.
bool NeverResolves(const QString& host) {
  return host.compare(QLatin1String("invalid"), Qt::CaseInsensitive) == 0 ||
         host.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

// The addresses of `host`, looked up within `deadline`. QHostInfo::fromName
// blocks for as long as the resolver takes (a resolver that does not answer
// can take half a minute), so it runs on a thread of its own; one that
// outlasts the deadline is left to finish by itself.
QList<QHostAddress> LookUp(const QString& host, QDeadlineTimer deadline, QString& error) {
  if (const QHostAddress numeric(host); !numeric.isNull()) return {numeric};
  if (NeverResolves(host)) {
    error = QStringLiteral("host %1 not found (a name under .invalid never resolves)").arg(host);
    return {};
  }
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<QHostInfo> info;
  };
  auto pending = std::make_shared<Pending>();
  std::thread([pending, host] {
    QHostInfo info = QHostInfo::fromName(host);
    const std::lock_guard lock(pending->mutex);
    pending->info = std::move(info);
    pending->done.notify_all();
  }).detach();

  std::unique_lock lock(pending->mutex);
  const auto waitFor = std::chrono::milliseconds(deadline.remainingTime());
  if (!pending->done.wait_for(lock, waitFor, [&] { return pending->info.has_value(); })) {
    error = QStringLiteral("looking up host %1 took longer than %2 s")
                .arg(host)
                .arg(kConnectTimeoutMs / 1000);
    return {};
  }
  const QHostInfo& info = *pending->info;
  if (info.error() == QHostInfo::HostNotFound || (info.error() == QHostInfo::NoError && info.addresses().isEmpty())) {
    error = QStringLiteral("host %1 not found").arg(host);
    return {};
  }
  if (info.error() != QHostInfo::NoError) {
    error = QStringLiteral("looking up host %1 failed: %2").arg(host, info.errorString());
    return {};
  }
  return info.addresses();
}

// Keepalive and a limit on unacknowledged data, so that a server that went
// away without a word is noticed; a request leaves without waiting for more.
void TuneConnection(QTcpSocket& socket, const ConnectionTimers& timers) {
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef __linux__
  const auto fd = static_cast<int>(socket.socketDescriptor());
  const auto set = [fd](int option, auto value) {
    (void)::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value);
  };
  set(TCP_KEEPIDLE, timers.keepAliveIdleS);
  set(TCP_KEEPINTVL, timers.keepAliveIntervalS);
  set(TCP_KEEPCNT, timers.keepAliveProbes);
  set(TCP_USER_TIMEOUT, timers.unacknowledgedLimitMs);
#else
  (void)timers;
#endif
}

}  // namespace

QString ConnectionFailure(int systemError, QAbstractSocket::SocketError error, const QString& errorText) {
  // The system ends a connection whose data or keepalive probes went
  // unacknowledged with a timeout; the socket then reads an end of file and
  // would call it a close.
  if (systemError == ETIMEDOUT) {
    return QStringLiteral("the device server stopped answering (the connection timed out)");
  }
  if (error == QAbstractSocket::RemoteHostClosedError) return kServerClosed;
  return errorText;
}

SocketLink::SocketLink(qint64 takenInAtMost, QObject* parent) : QObject(parent), socket_(this) {
  // Left unbounded, the socket reads everything the system holds at each
  // wake-up: after one slow pass of the event loop under a flood, megabytes.
  socket_.setReadBufferSize(takenInAtMost);
  connect(&socket_, &QTcpSocket::readyRead, this, [this] {
    if (!takingHeldBytes_ && arrived_) arrived_();
  });
  connect(&socket_, &QTcpSocket::disconnected, this, [this] { fail(QAbstractSocket::RemoteHostClosedError); });
  connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    // A wait of our own that found nothing; the connection stands.
    if (error == QAbstractSocket::SocketTimeoutError && socket_.state() == QAbstractSocket::ConnectedState) {
      return;
    }
    fail(error);
  });
  // The socket's engine and its notifiers are made as it connects, as its
  // children and theirs; each is watched from the moment it is added.
  socket_.installEventFilter(this);
}

bool SocketLink::eventFilter([[maybe_unused]] QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
  } else if (event->type() == QEvent::SockAct) {
#ifdef Q_OS_UNIX
    // Reading the error clears it, as the socket's own read would: the
    // socket then sees the end of the connection, and fail() says why.
    if (const auto* notifier = qobject_cast<QSocketNotifier*>(watched); notifier != nullptr && open_) {
      takeSystemError(notifier->socket());
    }
#endif
  }
  return false;
}

void SocketLink::takeSystemError([[maybe_unused]] qintptr descriptor) {
#ifdef Q_OS_UNIX
  int error = 0;
  socklen_t length = sizeof error;
  if (descriptor >= 0 && ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
      error != 0) {
    systemError_ = error;
  }
#endif
}

SocketLink::~SocketLink() {
  socket_.disconnect(this);
  socket_.abort();
}

void SocketLink::setHandlers(std::function<void()> arrived, std::function<void(const QString& reason)> failed) {
  arrived_ = std::move(arrived);
  failed_ = std::move(failed);
}

bool SocketLink::open(const QString& hostName, quint16 port, QString& error) {
  const QDeadlineTimer deadline(kConnectTimeoutMs);
  error.clear();
  const QList<QHostAddress> hosts = LookUp(hostName, deadline, error);
  // A name may stand for several addresses (localhost: ::1 and 127.0.0.1);
  // the first that takes the connection is used.
  for (const QHostAddress& host : hosts) {
    if (deadline.hasExpired()) break;
    socket_.connectToHost(host, port);
    if (socket_.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      TuneConnection(socket_, timers_);
      systemError_ = 0;
      open_ = true;
      error.clear();
      return true;
    }
    error = socket_.error() == QAbstractSocket::SocketTimeoutError
                ? QStringLiteral("no connection within %1 s").arg(kConnectTimeoutMs / 1000)
                : socket_.errorString();
    socket_.abort();
  }
  if (error.isEmpty()) error = QStringLiteral("no connection within %1 s").arg(kConnectTimeoutMs / 1000);
  return false;
}

void SocketLink::close() {
  // Closed by us: what the socket says while it goes is no failure.
  open_ = false;
  socket_.abort();
}

void SocketLink::fail(QAbstractSocket::SocketError error) {
  if (!open_) return;
  if (failed_) failed_(ConnectionFailure(systemError_, error, socket_.errorString()));
}

qint64 SocketLink::read(char* into, qint64 most) {
  if (!open_) return 0;
  return std::max<qint64>(socket_.read(into, most), 0);
}

qint64 SocketLink::bytesHeld() const {
#ifdef Q_OS_UNIX
  int count = 0;
  if (open_ && socket_.socketDescriptor() >= 0 &&
      ::ioctl(static_cast<int>(socket_.socketDescriptor()), FIONREAD, &count) == 0) {
    return count;
  }
#endif
  return 0;
}

void SocketLink::takeHeldBytes() {
  if (!open_ || bytesHeld() <= 0) return;
  takingHeldBytes_ = true;
  // Ready at once: the system holds bytes. It reads them in even when the
  // socket is inside its own readyRead already and so would not emit it.
  socket_.waitForReadyRead(0);
  takingHeldBytes_ = false;
}

// What the system holds is taken in and dropped a buffer at a time, up to
// kDroppedAtMost a call: a device server that floods the connection would
// otherwise keep the call going for as long as it sends.
void SocketLink::dropInput() {
  if (!open_) return;
  qint64 dropped = 0;
  do {
    dropped += std::max<qint64>(socket_.skip(socket_.bytesAvailable()), 0);
    takeHeldBytes();
  } while (socket_.bytesAvailable() > 0 && dropped < kDroppedAtMost);
  (void)socket_.skip(socket_.bytesAvailable());
}

bool SocketLink::write(const QByteArray& bytes) {
  if (!open_ || socket_.state() != QAbstractSocket::ConnectedState) return false;
  if (socket_.write(bytes) != bytes.size()) return false;
  // The flush below writes to the system at once, and a write returns the
  // connection's pending error (a timeout) and clears it, so the socket
  // would see only a dead descriptor: the error is taken first.
  takeSystemError(socket_.socketDescriptor());
  // Hands the bytes to the system now rather than at the next event loop pass.
  socket_.flush();
  return true;
}

NetworkLink* MakeSocketLink(qint64 takenInAtMost, QObject* parent) { return new SocketLink(takenInAtMost, parent); }

}  // namespace kv6240

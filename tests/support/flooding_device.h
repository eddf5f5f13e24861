// SPDX-License-Identifier: MIT
#pragma once
// A device for the tool to open that the test or benchmark plays: the
// controlling side of a pseudo-terminal, or the server's side of a loopback
// TCP connection (a serial device server's raw port). It writes what the
// sensor would, reads what the tool sent, and can flood the line from a
// thread of its own, as a broken device or a misconfigured server does.
//
// Header-only, on Qt Network; POSIX.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

#include "tests/support/pty_pair.h"

namespace kv6240::test {

class DeviceSide {
 public:
  enum class Over { Pty, Tcp };
  static constexpr int kWaitMs = 10000;

  explicit DeviceSide(Over over) : over_(over) {
    if (over_ == Over::Pty) {
      pty_ = std::make_unique<PtyPair>();
    } else {
      server_.listen(QHostAddress::LocalHost, 0);
    }
  }

  // The name the tool opens it by: a terminal's path or tcp://127.0.0.1:PORT.
  QString device() const {
    return over_ == Over::Pty ? QString::fromStdString(pty_->path())
                              : QStringLiteral("tcp://127.0.0.1:%1").arg(server_.serverPort());
  }

  // Once the tool has opened the device: takes the connection over TCP.
  bool connected() {
    if (over_ == Over::Pty) {
      fd_ = pty_->deviceFd();
      return true;
    }
    if (!server_.waitForNewConnection(kWaitMs)) return false;
    peer_ = server_.nextPendingConnection();
    if (peer_ == nullptr) return false;
    fd_ = static_cast<int>(peer_->socketDescriptor());
    return true;
  }

  // Writes all of `bytes`, waiting for room as the tool takes them in;
  // false when `stop` was set first or the line failed. Safe from another
  // thread: it writes to the descriptor itself (both are non-blocking).
  bool write(const char* bytes, std::size_t size, const std::atomic<bool>& stop) const {
    while (size > 0) {
      const ssize_t n = over_ == Over::Pty ? ::write(fd_, bytes, size) : ::send(fd_, bytes, size, MSG_NOSIGNAL);
      if (n > 0) {
        bytes += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (stop) return false;
      pollfd room{fd_, POLLOUT, 0};
      (void)::poll(&room, 1, 50);
    }
    return true;
  }
  bool write(const QByteArray& bytes) const {
    const std::atomic<bool> never{false};
    return write(bytes.constData(), static_cast<std::size_t>(bytes.size()), never);
  }

  // What the tool has sent and the device has not read yet; in the event
  // loop's thread.
  QByteArray takeSent() {
    if (over_ == Over::Tcp) {
      if (peer_ == nullptr) return {};
      (void)peer_->waitForReadyRead(0);
      return peer_->readAll();
    }
    QByteArray sent;
    char piece[512];
    for (ssize_t n; (n = ::read(fd_, piece, sizeof piece)) > 0;) sent.append(piece, n);
    return sent;
  }

  // Nothing sent waits in the system for the tool to take in (over TCP the
  // tool's own count covers what the system holds).
  bool systemHoldsNothing() const { return over_ == Over::Tcp || pty_->waitingAtTerminal() == 0; }

 private:
  Over over_;
  std::unique_ptr<PtyPair> pty_;
  QTcpServer server_;
  QPointer<QTcpSocket> peer_;
  int fd_ = -1;
};

// A thread that writes 0x55 at the device side in 64 KiB pieces, as fast as
// the line takes them, until stopped.
class Flood {
 public:
  static constexpr char kByte = '\x55';

  explicit Flood(const DeviceSide& side) {
    thread_ = std::thread([this, &side] {
      const QByteArray piece(64 * 1024, kByte);
      while (!stop_ && side.write(piece.constData(), static_cast<std::size_t>(piece.size()), stop_)) {
        sent_ += static_cast<std::uint64_t>(piece.size());
      }
    });
  }
  ~Flood() { stop(); }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Whole pieces written so far.
  std::uint64_t sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace kv6240::test

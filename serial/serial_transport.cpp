// SPDX-License-Identifier: MIT
#include "serial/serial_transport.h"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kv6240 {

namespace {

// A reply of a few bytes should not sit in the adapter's buffer for a timer
// tick; where the driver offers low-latency delivery, ask for it. Drivers
// without it (a pseudo-terminal among them) refuse, which changes nothing.
void RequestLowLatency([[maybe_unused]] QSerialPort& port) {
#ifdef __linux__
  const int fd = port.handle();
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) == 0) {
    info.flags |= static_cast<int>(ASYNC_LOW_LATENCY);
    (void)::ioctl(fd, TIOCSSERIAL, &info);
  }
#endif
}

// Errors after which the device cannot be used any more. A vanished device is
// not always reported as ResourceError (a read of nothing can come back as
// ReadError with a stale text), and a port left open after such an error
// keeps raising it, so every one of them closes the port.
bool EndsTheDevice(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
    case QSerialPort::OpenError:
    case QSerialPort::UnsupportedOperationError:
      return false;
    default:
      return true;
  }
}

}  // namespace

SerialTransport::SerialTransport(QObject* parent) : Transport(parent), port_(this) {
  // QSerialPort stops reading the device while this much waits unread.
  port_.setReadBufferSize(kTakenInAtMost);
  connect(&port_, &QSerialPort::readyRead, this, [this] {
    // takeHeldBytes() is taking the bytes in itself.
    if (!takingHeldBytes_) emit bytesArrived();
  });
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport() {
  port_.disconnect(this);
  port_.close();
}

bool SerialTransport::open(const QString& device, const LineSettings& settings) {
  port_.setPortName(device);
  // With the port closed QSerialPort keeps these and applies them on open.
  if (!applySettings(settings)) return false;
  // QSerialPort opens exclusively: a lock file and TIOCEXCL keep a second
  // user out.
  if (!port_.open(QIODevice::ReadWrite)) {
    errorString_ = port_.errorString();
    port_.clearError();
    return false;
  }
  RequestLowLatency(port_);
  errorString_.clear();
  wakeUpCount_ = kWakeUpCountUnknown;
  return true;
}

void SerialTransport::close() {
  if (port_.isOpen()) {
    // Restoring a vanished device's modes on close fails; that is no news.
    quiet_ = true;
    port_.close();
    quiet_ = false;
  }
  port_.clearError();
}

bool SerialTransport::applySettings(const LineSettings& settings) {
  quiet_ = true;
  const bool ok = port_.setBaudRate(settings.rate) && port_.setParity(settings.parity) &&
                  port_.setDataBits(settings.dataBits) && port_.setStopBits(settings.stopBits) &&
                  port_.setFlowControl(QSerialPort::NoFlowControl);
  quiet_ = false;
  // QSerialPort writes its own terminal modes, VMIN among them.
  wakeUpCount_ = kWakeUpCountUnknown;
  if (!ok) errorString_ = QStringLiteral("settings refused: %1").arg(port_.errorString());
  return ok;
}

void SerialTransport::onError(QSerialPort::SerialPortError error) {
  if (!EndsTheDevice(error) || quiet_ || !port_.isOpen()) return;
  errorString_ = port_.errorString();
  emit failed(errorString_);
}

qint64 SerialTransport::read(char* into, qint64 most) {
  if (!port_.isOpen()) return 0;
  return std::max<qint64>(port_.read(into, most), 0);
}

qint64 SerialTransport::bytesHeld() const {
#ifdef __linux__
  int count = 0;
  if (port_.isOpen() && ::ioctl(port_.handle(), FIONREAD, &count) == 0) return count;
#endif
  return 0;
}

// The held bytes are read through QSerialPort, never from the descriptor
// behind its back: its notifier would then find nothing to read and report
// that as a read error.
void SerialTransport::takeHeldBytes() {
  if (!port_.isOpen() || bytesHeld() <= 0) return;
  setWakeUpCount(1);
  takingHeldBytes_ = true;
  // Ready at once: the driver holds at least the one byte now asked for.
  if (!port_.waitForReadyRead(0) && port_.error() == QSerialPort::TimeoutError) port_.clearError();
  takingHeldBytes_ = false;
}

void SerialTransport::dropInput() {
  if (port_.isOpen()) port_.clear(QSerialPort::Input);
}

void SerialTransport::dropOutput() {
  if (port_.isOpen()) port_.clear(QSerialPort::Output);
}

bool SerialTransport::refuseForNoRoom() {
  errorString_ = QStringLiteral("the line takes no more output for now (its buffer is full)");
  return false;
}

bool SerialTransport::write(const QByteArray& bytes) {
#ifdef __linux__
  // A request is a few bytes and the terminal's buffer holds kilobytes, so
  // the driver takes it whole at once. Through QSerialPort each write would
  // also arm its write notifier for a pass of the event loop that only
  // disarms it again.
  if (port_.isOpen()) {
    // The rest of an earlier output still waits for room: the terminal is
    // full, and this one would only pile up behind it, to go out late.
    if (port_.bytesToWrite() > 0) return refuseForNoRoom();
    const ssize_t n = ::write(port_.handle(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (n == bytes.size()) return true;
    if (n > 0) {
      // The port sends the rest once the terminal has room. Pushed at once
      // it would fail (EAGAIN), which reads as a write error: the device's
      // loss.
      const QByteArray rest = bytes.sliced(n);
      return port_.write(rest) == rest.size();
    }
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return refuseForNoRoom();  // nothing went out
  }
#endif
  // Any other failure is the port's to report, as before.
  if (port_.write(bytes) != bytes.size()) {
    errorString_ = port_.errorString();
    return false;
  }
  // Hands the bytes to the driver now, without waiting for them to go out.
  port_.flush();
  return true;
}

// With VTIME 0, Linux's terminal layer reports the descriptor readable only
// once VMIN bytes are in (on pseudo-terminals, on-board ports and USB
// adapters alike). Each change is a call into the driver, and on some USB
// adapters a control transfer, so an unchanged count is not set again.
void SerialTransport::setWakeUpCount([[maybe_unused]] int count) {
#ifdef __linux__
  if (!port_.isOpen() || count == wakeUpCount_) return;
  termios modes{};
  if (::tcgetattr(port_.handle(), &modes) != 0) return;
  modes.c_cc[VMIN] = static_cast<cc_t>(count);
  modes.c_cc[VTIME] = 0;
  if (::tcsetattr(port_.handle(), TCSANOW, &modes) == 0) wakeUpCount_ = count;
#endif
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "serial/serial_comm.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "serial/port_mapping.h"

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace kv6240 {

namespace {

struct LineSettings {
  qint32 rate = 9600;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

std::optional<LineSettings> ParseSettings(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4) return std::nullopt;
  LineSettings s;

  bool ok = false;
  const int rate = parts[0].trimmed().toInt(&ok);
  if (!ok || rate <= 0) return std::nullopt;
  s.rate = rate;

  const QString parity = parts[1].trimmed().toUpper();
  if (parity == QLatin1String("N")) {
    s.parity = QSerialPort::NoParity;
  } else if (parity == QLatin1String("E")) {
    s.parity = QSerialPort::EvenParity;
  } else if (parity == QLatin1String("O")) {
    s.parity = QSerialPort::OddParity;
  } else if (parity == QLatin1String("M")) {
    s.parity = QSerialPort::MarkParity;
  } else if (parity == QLatin1String("S")) {
    s.parity = QSerialPort::SpaceParity;
  } else {
    return std::nullopt;
  }

  const int data = parts[2].trimmed().toInt(&ok);
  if (!ok || data < 5 || data > 8) return std::nullopt;
  s.dataBits = static_cast<QSerialPort::DataBits>(data);

  const QString stop = parts[3].trimmed();
  if (stop == QLatin1String("1")) {
    s.stopBits = QSerialPort::OneStop;
  } else if (stop == QLatin1String("1.5")) {
    s.stopBits = QSerialPort::OneAndHalfStop;
  } else if (stop == QLatin1String("2")) {
    s.stopBits = QSerialPort::TwoStop;
  } else {
    return std::nullopt;
  }
  return s;
}

std::int16_t ClampToInt16(qint64 n) {
  return static_cast<std::int16_t>(std::clamp<qint64>(n, 0, std::numeric_limits<std::int16_t>::max()));
}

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

SerialComm::SerialComm(QObject* parent) : QObject(parent), port_(this) {
  connect(&port_, &QSerialPort::readyRead, this, &SerialComm::onReadyRead);
  connect(&port_, &QSerialPort::errorOccurred, this, &SerialComm::onError);
}

SerialComm::~SerialComm() {
  port_.disconnect(this);
  port_.close();
}

void SerialComm::setCommPort(std::int16_t n) {
  if (port_.isOpen() || n < kFirstPort || n > kLastPort) return;
  commPort_ = n;
}

void SerialComm::setDeviceOverride(const QString& device) {
  if (port_.isOpen()) return;
  deviceOverride_ = device;
}

bool SerialComm::setSettings(const QString& settings) {
  if (!ParseSettings(settings)) return false;
  settings_ = settings;
  if (port_.isOpen()) applySettings();
  return true;
}

bool SerialComm::applySettings() {
  const std::optional<LineSettings> s = ParseSettings(settings_);
  if (!s) return false;
  // With the port closed QSerialPort keeps these and applies them on open.
  quiet_ = true;
  const bool ok = port_.setBaudRate(s->rate) && port_.setParity(s->parity) &&
                  port_.setDataBits(s->dataBits) && port_.setStopBits(s->stopBits) &&
                  port_.setFlowControl(QSerialPort::NoFlowControl);
  quiet_ = false;
  // QSerialPort writes its own terminal modes, VMIN among them.
  wakeUpCount_ = kWakeUpCountUnknown;
  scheduleWakeUpCount();
  if (!ok) errorString_ = QStringLiteral("settings %1 refused: %2").arg(settings_, port_.errorString());
  return ok;
}

bool SerialComm::PortOpen() const { return port_.isOpen() && !lossPending_; }

QString SerialComm::deviceName() const {
  if (port_.isOpen()) return openDevice_;
  return deviceOverride_.isEmpty() ? HostDeviceForPort(commPort_) : deviceOverride_;
}

bool SerialComm::setPortOpen(bool open) {
  if (!open) {
    closePort();
    return true;
  }
  if (lossPending_) loseDevice(openGeneration_, QString(errorString_));
  if (port_.isOpen()) return true;

  const QString device = deviceName();
  if (device.isEmpty()) {
    errorString_ = QStringLiteral("COM%1: no such port").arg(commPort_);
    return false;
  }
  port_.setPortName(device);
  if (!applySettings()) return false;
  // QSerialPort opens exclusively: a lock file and TIOCEXCL keep a second
  // user out.
  if (!port_.open(QIODevice::ReadWrite)) {
    errorString_ = QStringLiteral("%1: %2").arg(device, port_.errorString());
    port_.clearError();
    return false;
  }
  ++openGeneration_;
  openDevice_ = device;
  RequestLowLatency(port_);
  inBuffer_.clear();
  arrived_ = false;
  errorString_.clear();
  wakeUpCount_ = kWakeUpCountUnknown;
  scheduleWakeUpCount();
  return true;
}

void SerialComm::closePort() {
  lossPending_ = false;
  ++openGeneration_;
  if (port_.isOpen()) {
    // Restoring a vanished device's modes on close fails; that is no news.
    quiet_ = true;
    port_.close();
    quiet_ = false;
  }
  port_.clearError();
  openDevice_.clear();
  inBuffer_.clear();
  arrived_ = false;
}

void SerialComm::onError(QSerialPort::SerialPortError error) {
  if (!EndsTheDevice(error) || quiet_ || lossPending_ || !port_.isOpen()) return;
  lossPending_ = true;
  const QString reason = QStringLiteral("%1: %2").arg(openDevice_, port_.errorString());
  errorString_ = reason;
  // This runs inside QSerialPort's own notifier handling; closing here would
  // delete the notifier under it, so the close waits for the next pass.
  const quint64 generation = openGeneration_;
  QMetaObject::invokeMethod(
      this, [this, generation, reason] { loseDevice(generation, reason); }, Qt::QueuedConnection);
}

void SerialComm::loseDevice(quint64 generation, const QString& reason) {
  if (generation != openGeneration_ || !lossPending_) return;
  closePort();
  errorString_ = reason;
  emit deviceLost(reason);
}

std::int16_t SerialComm::InBufferCount() const {
  return ClampToInt16(inBuffer_.size() + port_.bytesAvailable() + bytesInDriver());
}

qint64 SerialComm::bytesInDriver() const {
#ifdef __linux__
  int count = 0;
  if (port_.isOpen() && ::ioctl(port_.handle(), FIONREAD, &count) == 0) return count;
#endif
  return 0;
}

// At 9600 baud a reply arrives about a byte a millisecond, and each byte
// would wake the thread for a check that can only say "not yet". With VTIME
// 0, Linux's terminal layer reports the descriptor readable only once VMIN
// bytes are in (on pseudo-terminals, on-board ports and USB adapters alike),
// so VMIN is kept at the number of bytes the threshold still lacks: one
// wake-up a reply instead of one a byte. The bytes held back meanwhile are
// counted by InBufferCount() and dropped by setInBufferCount(0) all the same.
// VMIN is 1 once the threshold is reached, so that every arrival is looked
// at, and QSerialPort's own 0 without a threshold.
//
// Each change of the modes is a call into the driver, and on some USB
// adapters a control transfer to the device. A request moves the threshold
// to 0 and back to its own, and a handler takes the reply in and drops the
// rest, so the count is worked out once the caller is back in the event
// loop, where those steps have cancelled out: a poll then costs no terminal
// call at all. Until then the count may be stale; a stale count only moves a
// wake-up, never an event, which is decided on the bytes that wait, and it is
// made up to date before the event loop next waits for the port.
void SerialComm::scheduleWakeUpCount() {
  if (wakeUpCountDue_) return;
  wakeUpCountDue_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        wakeUpCountDue_ = false;
        updateWakeUpCount();
      },
      Qt::QueuedConnection);
}

void SerialComm::updateWakeUpCount() {
  if (!port_.isOpen()) return;
  // A handler still running (one that opened a message box) is followed by
  // a new count when it returns.
  if (delivering_) return;
  const qint64 lacking = rThreshold_ - inBuffer_.size() - port_.bytesAvailable();
  setWakeUpCount(rThreshold_ < 1 ? 0 : static_cast<int>(std::clamp<qint64>(lacking, 1, 255)));
}

void SerialComm::setWakeUpCount([[maybe_unused]] int count) {
#ifdef __linux__
  if (count == wakeUpCount_) return;
  termios modes{};
  if (::tcgetattr(port_.handle(), &modes) != 0) return;
  modes.c_cc[VMIN] = static_cast<cc_t>(count);
  modes.c_cc[VTIME] = 0;
  if (::tcsetattr(port_.handle(), TCSANOW, &modes) == 0) wakeUpCount_ = count;
#endif
}

// Input() hands over every waiting byte, those the driver still holds back
// included. They are read through QSerialPort, never from the descriptor
// behind its back: its notifier would then find nothing to read and report
// that as a read error.
void SerialComm::takeHeldBytes() {
  if (!port_.isOpen() || bytesInDriver() <= 0) return;
  setWakeUpCount(1);
  takingHeldBytes_ = true;
  // Ready at once: the driver holds at least the one byte now asked for.
  if (!port_.waitForReadyRead(0) && port_.error() == QSerialPort::TimeoutError) port_.clearError();
  takingHeldBytes_ = false;
  scheduleWakeUpCount();
}

void SerialComm::setInBufferCount(std::int16_t count) {
  if (count != 0) return;
  inBuffer_.clear();
  arrived_ = false;
  // Also what the driver holds, so that a late reply to an earlier request
  // cannot count towards the next one.
  if (port_.isOpen()) port_.clear(QSerialPort::Input);
  scheduleWakeUpCount();
}

std::int16_t SerialComm::OutBufferCount() const { return ClampToInt16(port_.bytesToWrite()); }

void SerialComm::setOutBufferCount(std::int16_t count) {
  if (count != 0) return;
  if (port_.isOpen()) port_.clear(QSerialPort::Output);
}

void SerialComm::setRThreshold(std::int16_t n) {
  rThreshold_ = n < 0 ? std::int16_t{0} : n;
  scheduleWakeUpCount();
}

bool SerialComm::setOutput(const QByteArray& bytes) {
  if (!PortOpen()) return false;
  if (bytes.isEmpty()) return true;
  if (port_.write(bytes) != bytes.size()) return false;
  // Hands the bytes to the driver now, without waiting for them to go out.
  port_.flush();
  return true;
}

QByteArray SerialComm::Input() {
  takeHeldBytes();
  takeWaitingBytes();
  if (inputLen_ == 0 || inputLen_ >= inBuffer_.size()) {
    QByteArray all = std::exchange(inBuffer_, QByteArray());
    scheduleWakeUpCount();
    return all;
  }
  QByteArray head = inBuffer_.left(inputLen_);
  inBuffer_.remove(0, inputLen_);
  scheduleWakeUpCount();
  return head;
}

qint64 SerialComm::takeWaitingBytes() {
  if (!port_.isOpen()) return 0;
  const QByteArray bytes = port_.readAll();
  inBuffer_.append(bytes);
  return bytes.size();
}

void SerialComm::onReadyRead() {
  // Input() is taking the bytes itself.
  if (takingHeldBytes_) return;
  if (takeWaitingBytes() > 0) arrived_ = true;
  raiseReceiveIfDue();
}

void SerialComm::raiseReceiveIfDue() {
  // A handler that runs an event loop (a message box) lets bytes come in
  // while it runs; they are looked at here once it has returned.
  if (delivering_) return;
  QPointer<SerialComm> alive(this);
  for (;;) {
    if (takeWaitingBytes() > 0) arrived_ = true;
    if (!arrived_) break;
    arrived_ = false;
    if (rThreshold_ < 1 || inBuffer_.size() < rThreshold_ || !PortOpen()) break;
    delivering_ = true;
    commEvent_ = kEventReceive;
    emit OnComm();
    if (!alive) return;
    delivering_ = false;
  }
  scheduleWakeUpCount();
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "serial/serial_comm.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSerialPort>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "serial/line_settings.h"
#include "serial/port_mapping.h"
#include "serial/rs485.h"

namespace kv6240 {

namespace {

std::int16_t ClampToInt16(qint64 n) {
  return static_cast<std::int16_t>(std::clamp<qint64>(n, 0, std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

bool IsNetworkDevice(const QString& device) {
  return device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive);
}

void LogPortTroubles(SerialComm& comm) {
  QObject::connect(&comm, &SerialComm::openFailed, &comm,
                   [](const QString& reason) { qWarning("cannot open the port: %s", qPrintable(reason)); });
  QObject::connect(&comm, &SerialComm::deviceLost, &comm,
                   [](const QString& reason) { qWarning("port lost: %s", qPrintable(reason)); });
}

SerialComm::SerialComm(QObject* parent) : LinePort(parent), serialLine_(this), networkLine_(this) {
  for (Transport* line : {static_cast<Transport*>(&serialLine_), static_cast<Transport*>(&networkLine_)}) {
    connect(line, &Transport::bytesArrived, this, &SerialComm::onBytesArrived);
    connect(line, &Transport::failed, this, &SerialComm::onFailed);
  }
}

SerialComm::~SerialComm() {
  serialLine_.disconnect(this);
  networkLine_.disconnect(this);
  if (line_ != nullptr) line_->close();
}

void SerialComm::setCommPort(std::int16_t n) {
  if (line_ != nullptr || n < kFirstPort || n > kLastPort) return;
  commPort_ = n;
}

void SerialComm::setDeviceOverride(const QString& device) {
  if (line_ != nullptr) return;
  deviceOverride_ = device;
}

bool SerialComm::setSettings(const QString& settings) {
  if (!ParseLineSettings(settings)) return false;
  settings_ = settings;
  if (line_ != nullptr) applySettings();
  return true;
}

bool SerialComm::applySettings() {
  const std::optional<LineSettings> s = ParseLineSettings(settings_);
  if (!s || line_ == nullptr) return false;
  const bool ok = line_->applySettings(*s);
  // Setting the line may have reset what the transport was told to wait for.
  scheduleWakeUpCount();
  if (!ok) errorString_ = QStringLiteral("%1: %2").arg(settings_, line_->errorString());
  return ok;
}

bool SerialComm::PortOpen() const { return line_ != nullptr && !lossPending_; }

QString SerialComm::deviceName() const {
  if (line_ != nullptr) return openDevice_;
  return deviceOverride_.isEmpty() ? HostDeviceForPort(commPort_) : deviceOverride_;
}

QString SerialComm::lineDevice() const {
  const QString device = deviceName();
  if (device.isEmpty() || IsNetworkDevice(device)) return device;
  const QString real = QFileInfo(device).canonicalFilePath();
  return real.isEmpty() ? device : real;
}

bool SerialComm::setPortOpen(bool open) {
  if (!open) {
    closePort();
    return true;
  }
  if (lossPending_) loseDevice(openGeneration_, QString(errorString_));
  if (line_ != nullptr) return true;

  refusedRs485_ = false;
  const QString device = lineDevice();
  if (device.isEmpty()) {
    return refuseOpen(QStringLiteral("COM%1: no such port").arg(commPort_));
  }
  Transport& line = IsNetworkDevice(device) ? static_cast<Transport&>(networkLine_)
                                            : static_cast<Transport&>(serialLine_);
  // setSettings() takes only texts that parse.
  const std::optional<LineSettings> settings = ParseLineSettings(settings_);
  if (!line.open(device, settings.value_or(LineSettings{}))) {
    return refuseOpen(QStringLiteral("%1: %2").arg(device, line.errorString()));
  }
  if (rs485_) {
    QString refusal = QStringLiteral("RS-485 mode is for a local port; a device server drives its line itself");
    const auto* port = &line == &serialLine_ ? serialLine_.findChild<QSerialPort*>() : nullptr;
    if (port == nullptr || !EnableRs485(port->handle(), refusal)) {
      line.close();
      refusedRs485_ = true;
      return refuseOpen(QStringLiteral("%1: %2").arg(device, refusal));
    }
  }
  lastOpenFailure_.clear();
  ++openGeneration_;
  line_ = &line;
  openDevice_ = device;
  inBuffer_.clear();
  arrived_ = false;
  errorString_.clear();
  scheduleWakeUpCount();
  return true;
}

bool SerialComm::refuseOpen(const QString& reason) {
  errorString_ = reason;
  if (reason != lastOpenFailure_) {
    lastOpenFailure_ = reason;
    emit openFailed(reason);
  }
  return false;
}

void SerialComm::closePort() {
  lossPending_ = false;
  ++openGeneration_;
  if (line_ != nullptr) line_->close();
  line_ = nullptr;
  openDevice_.clear();
  inBuffer_.clear();
  arrived_ = false;
}

void SerialComm::onFailed(const QString& failure) {
  if (lossPending_ || line_ == nullptr || sender() != line_) return;
  lossPending_ = true;
  const QString reason = QStringLiteral("%1: %2").arg(openDevice_, failure);
  errorString_ = reason;
  // This runs inside the transport's own notifier handling; closing here
  // would delete the notifier under it, so the close waits for the next pass.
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
  if (line_ == nullptr) return ClampToInt16(inBuffer_.size());
  return ClampToInt16(inBuffer_.size() + line_->bytesReadable() + line_->bytesHeld());
}

// At 9600 baud a reply arrives about a byte a millisecond, and each byte
// would wake the thread for a check that can only say "not yet". A transport
// that can hold bytes back (a local port on Linux, through VMIN) is told how
// many the threshold still lacks: one wake-up a reply instead of one a byte.
// The bytes held back meanwhile are counted by InBufferCount() and dropped
// by setInBufferCount(0) all the same. The count is 1 once the threshold is
// reached, so that every arrival is looked at, and 0 without a threshold.
//
// A request moves the threshold to 0 and back to its own, and a handler
// takes the reply in and drops the rest, so the count is worked out once the
// caller is back in the event loop, where those steps have cancelled out: a
// poll then costs no call into the driver at all. Until then the count may
// be stale; a stale count only moves a wake-up, never an event, which is
// decided on the bytes that wait, and it is made up to date before the event
// loop next waits for the port.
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
  if (line_ == nullptr) return;
  // A handler still running (one that opened a message box) is followed by
  // a new count when it returns.
  if (delivering_) return;
  const qint64 lacking = rThreshold_ - inBuffer_.size() - line_->bytesReadable();
  line_->setWakeUpCount(rThreshold_ < 1 ? 0 : static_cast<int>(std::clamp<qint64>(lacking, 1, 255)));
}

void SerialComm::setInBufferCount(std::int16_t count) {
  if (count != 0) return;
  inBuffer_.clear();
  arrived_ = false;
  // Also what the driver holds, so that a late reply to an earlier request
  // cannot count towards the next one.
  if (line_ != nullptr) line_->dropInput();
  scheduleWakeUpCount();
}

std::int16_t SerialComm::OutBufferCount() const {
  return line_ == nullptr ? std::int16_t{0} : ClampToInt16(line_->bytesToWrite());
}

void SerialComm::setOutBufferCount(std::int16_t count) {
  if (count != 0) return;
  if (line_ != nullptr) line_->dropOutput();
}

void SerialComm::setRThreshold(std::int16_t n) {
  rThreshold_ = n < 0 ? std::int16_t{0} : n;
  scheduleWakeUpCount();
}

bool SerialComm::setOutput(const QByteArray& bytes) {
  if (!PortOpen()) return false;
  if (bytes.isEmpty()) return true;
  return line_->write(bytes);
}

// Input() hands over every waiting byte, those the driver still holds back
// included.
QByteArray SerialComm::Input() {
  if (line_ != nullptr) line_->takeHeldBytes();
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
  if (line_ == nullptr) return 0;
  const QByteArray bytes = line_->readAll();
  inBuffer_.append(bytes);
  return bytes.size();
}

void SerialComm::onBytesArrived() {
  if (sender() != line_) return;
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

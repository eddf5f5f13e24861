// SPDX-License-Identifier: MIT
#include "serial/serial_comm.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSerialPort>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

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
  // A device that floods the line would fill the log with a line for each
  // drop: the first is told, then each time the count has doubled.
  auto logged = std::make_shared<std::uint64_t>(0);
  QObject::connect(&comm, &SerialComm::inputDropped, &comm, [logged](std::uint64_t droppedSoFar) {
    if (droppedSoFar < *logged) *logged = 0;  // counted anew since an open
    if (droppedSoFar == 0 || droppedSoFar < 2 * *logged) return;
    *logged = droppedSoFar;
    qWarning("the line brought more bytes at once than are kept (%lld); %llu dropped since the port opened",
             static_cast<long long>(SerialComm::kInputLimit), static_cast<unsigned long long>(droppedSoFar));
  });
}

SerialComm::SerialComm(QObject* parent) : LinePort(parent), serialLine_(this), networkLine_(this) {
  for (Transport* line : {static_cast<Transport*>(&serialLine_), static_cast<Transport*>(&networkLine_)}) {
    connect(line, &Transport::bytesArrived, this, &SerialComm::onBytesArrived);
    connect(line, &Transport::failed, this, &SerialComm::onFailed);
  }
  // The event loop says when it is about to wait (or, when it is only
  // looking, that it is about to look): the count is worked out there,
  // without an event of its own twice a poll.
  if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
    connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &SerialComm::applyDueWakeUpCount);
    connect(loop, &QAbstractEventDispatcher::awake, this, &SerialComm::applyDueWakeUpCount);
    countedByTheLoop_ = true;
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
  dropBuffered();
  droppedInput_ = 0;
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
  dropBuffered();
}

void SerialComm::dropBuffered() {
  inCount_ = 0;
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
  if (line_ == nullptr) return ClampToInt16(inCount_);
  return ClampToInt16(std::min<qint64>(inCount_ + line_->bytesReadable() + line_->bytesHeld(), kInputLimit));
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
  if (countedByTheLoop_) return;
  QMetaObject::invokeMethod(this, &SerialComm::applyDueWakeUpCount, Qt::QueuedConnection);
}

void SerialComm::applyDueWakeUpCount() {
  if (!wakeUpCountDue_) return;
  wakeUpCountDue_ = false;
  updateWakeUpCount();
}

void SerialComm::updateWakeUpCount() {
  if (line_ == nullptr) return;
  // A handler still running (one that opened a message box) is followed by
  // a new count when it returns.
  if (delivering_) return;
  const qint64 lacking = rThreshold_ - inCount_ - line_->bytesReadable();
  line_->setWakeUpCount(rThreshold_ < 1 ? 0 : static_cast<int>(std::clamp<qint64>(lacking, 1, 255)));
}

void SerialComm::setInBufferCount(std::int16_t count) {
  if (count != 0) return;
  dropBuffered();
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
  if (line_->write(bytes)) return true;
  // A loss already seen keeps its own reason.
  if (!lossPending_) errorString_ = QStringLiteral("%1: %2").arg(openDevice_, line_->errorString());
  return false;
}

// Input() hands over every waiting byte, those the driver still holds back
// included.
QByteArray SerialComm::Input() {
  if (line_ != nullptr) line_->takeHeldBytes();
  takeWaitingBytes();
  const qsizetype count = inputLen_ == 0 ? inCount_ : std::min<qsizetype>(inputLen_, inCount_);
  // A copy of the bytes' own size: every consumer may keep what it is given
  // (the monitor keeps a reply for each of its rows).
  QByteArray handed(inBuffer_.data(), count);
  std::memmove(inBuffer_.data(), inBuffer_.data() + count, static_cast<std::size_t>(inCount_ - count));
  inCount_ -= count;
  scheduleWakeUpCount();
  return handed;
}

qint64 SerialComm::takeWaitingBytes() {
  if (line_ == nullptr) return 0;
  qint64 kept = 0;
  qint64 dropped = 0;
  // Room for all the transport takes in, so that the last read asks for
  // more than there is: the transport then reads from the system again.
  char discarded[Transport::kTakenInAtMost + 1];
  while (line_->bytesReadable() > 0) {
    const qsizetype room = kInputLimit - inCount_;
    const qint64 n = room > 0 ? line_->read(inBuffer_.data() + inCount_, room)
                              : line_->read(discarded, sizeof discarded);
    if (n == 0) break;
    if (room > 0) {
      inCount_ += static_cast<qsizetype>(n);
      kept += n;
    } else {
      dropped += n;
    }
  }
  if (dropped > 0) {
    droppedInput_ += static_cast<std::uint64_t>(dropped);
    reportDrops();
  }
  // Dropped bytes are an arrival too: a handler that left its bytes waiting
  // hears of the next ones even when there was no room for them.
  return kept + dropped;
}

// Bytes are taken in inside the caller's calls too (Input()), where no
// signal may come back at it; the count is reported from the event loop.
void SerialComm::reportDrops() {
  if (dropReportDue_) return;
  dropReportDue_ = true;
  const quint64 generation = openGeneration_;
  QMetaObject::invokeMethod(
      this,
      [this, generation] {
        dropReportDue_ = false;
        if (generation == openGeneration_) emit inputDropped(droppedInput_);
      },
      Qt::QueuedConnection);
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
    if (rThreshold_ < 1 || inCount_ < rThreshold_ || !PortOpen()) break;
    delivering_ = true;
    commEvent_ = kEventReceive;
    emit OnComm();
    if (!alive) return;
    delivering_ = false;
  }
  scheduleWakeUpCount();
}

}  // namespace kv6240

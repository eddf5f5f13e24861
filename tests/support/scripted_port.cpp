// SPDX-License-Identifier: MIT
#include "tests/support/scripted_port.h"

#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <utility>

namespace kv6240::test {

// Plays a serial line in memory: each frame written is recorded, and bytes from the device side
// queue in waiting_ until Input() takes them. With a device model set, setOutput() posts the
// model's answer to arrive(), which raises OnComm once rThreshold_ bytes wait. Opening a closed
// port and closing it both empty the queue.
void ScriptedPort::setCommPort(std::int16_t n) {
  if (open_ || n < 1 || n > 25) return;
  commPort_ = n;
}

bool ScriptedPort::setSettings(const QString& settings) {
  if (settings.split(QLatin1Char(',')).size() != 4) return false;
  settings_ = settings;
  return true;
}

bool ScriptedPort::setPortOpen(bool open) {
  if (!open) {
    open_ = false;
    waiting_.clear();
    return true;
  }
  if (open_) return true;
  if (present.count(commPort_) == 0) return false;
  open_ = true;
  ++opens;
  waiting_.clear();
  return true;
}

void ScriptedPort::setInBufferCount(std::int16_t count) {
  if (count == 0) waiting_.clear();
}

bool ScriptedPort::setOutput(const QByteArray& bytes) {
  if (!open_) return false;
  written.push_back(bytes);
  if (device) {
    const QByteArray answer = device(bytes);
    if (!answer.isEmpty()) {
      // Queued, so the writer returns from setOutput() before OnComm can fire for the answer.
      QMetaObject::invokeMethod(
          this, [self = QPointer<ScriptedPort>(this), answer] { if (self) self->arrive(answer); },
          Qt::QueuedConnection);
    }
  }
  return true;
}

QByteArray ScriptedPort::Input() {
  if (inputLen_ <= 0 || inputLen_ >= waiting_.size()) return std::exchange(waiting_, QByteArray());
  QByteArray head = waiting_.left(inputLen_);
  waiting_.remove(0, inputLen_);
  return head;
}

void ScriptedPort::arrive(const QByteArray& bytes) {
  if (!open_ || bytes.isEmpty()) return;
  waiting_ += bytes;
  // While a handler runs, further arrivals only join waiting_, so OnComm never nests from here.
  // With rThreshold_ 4, three waiting bytes raise nothing.
  if (delivering_ || rThreshold_ < 1 || waiting_.size() < rThreshold_) return;
  delivering_ = true;
  commEvent_ = kEventReceive;
  emit OnComm();
  delivering_ = false;
}

void ScriptedPort::raise(std::int16_t eventCode) {
  commEvent_ = eventCode;
  emit OnComm();
}

}  // namespace kv6240::test

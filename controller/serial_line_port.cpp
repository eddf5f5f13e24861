// SPDX-License-Identifier: MIT
#include "controller/serial_line_port.h"

#include <QtGlobal>

namespace kv6240 {

SerialLinePort::SerialLinePort(SerialComm& comm, QObject* parent) : LinePort(parent), comm_(comm) {
  static_assert(SerialComm::kEventReceive == LinePort::kEventReceive);
  connect(&comm_, &SerialComm::OnComm, this, &LinePort::OnComm);
  connect(&comm_, &SerialComm::deviceLost, this,
          [](const QString& reason) { qWarning("port lost: %s", qPrintable(reason)); });
  connect(&comm_, &SerialComm::inputDropped, this, &SerialLinePort::noteDroppedInput);
}

// A device that floods the line would fill the log with a line for each
// drop: the first is told, then each time the count has doubled.
void SerialLinePort::noteDroppedInput(std::uint64_t droppedSoFar) {
  if (droppedSoFar < droppedLogged_) droppedLogged_ = 0;  // counted anew since an open
  if (droppedSoFar < 2 * droppedLogged_ || droppedSoFar == 0) return;
  droppedLogged_ = droppedSoFar;
  qWarning("the line brought more bytes at once than are kept (%lld); %llu dropped since the port opened",
           static_cast<long long>(SerialComm::kInputLimit), static_cast<unsigned long long>(droppedSoFar));
}

bool SerialLinePort::setPortOpen(bool open) {
  const bool wasOpen = comm_.PortOpen();
  const bool done = comm_.setPortOpen(open);
  // A failed open is reported once, not at each of the ticks that retry it
  // while polling.
  const QString failure = done ? QString() : comm_.errorString();
  if (!done && failure != lastFailure_ && !wasOpen) {
    qWarning("cannot open the port: %s", qPrintable(failure));
  }
  lastFailure_ = failure;
  return done;
}

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#include "controller/serial_line_port.h"

#include <QtGlobal>

namespace kv6240 {

SerialLinePort::SerialLinePort(SerialComm& comm, QObject* parent) : LinePort(parent), comm_(comm) {
  static_assert(SerialComm::kEventReceive == LinePort::kEventReceive);
  connect(&comm_, &SerialComm::OnComm, this, &LinePort::OnComm);
  connect(&comm_, &SerialComm::deviceLost, this,
          [](const QString& reason) { qWarning("port lost: %s", qPrintable(reason)); });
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

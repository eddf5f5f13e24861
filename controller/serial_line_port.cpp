// SPDX-License-Identifier: MIT
#include "controller/serial_line_port.h"

namespace kv6240 {

SerialLinePort::SerialLinePort(SerialComm& comm, QObject* parent) : LinePort(parent), comm_(comm) {
  static_assert(SerialComm::kEventReceive == LinePort::kEventReceive);
  connect(&comm_, &SerialComm::OnComm, this, &LinePort::OnComm);
}

}  // namespace kv6240

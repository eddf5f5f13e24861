// SPDX-License-Identifier: MIT
#include "serial/rs485.h"

#ifdef __linux__
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#endif

namespace kv6240 {

// Switches the port's driver to RS-485 with one ioctl; the kernel's refusal reaches the caller as
// errno's text.
bool EnableRs485(qintptr handle, QString& error) {
#ifdef __linux__
  // Zeroed so that both RTS delays are 0 and no flag beyond the two below is set.
  serial_rs485 mode{};
  mode.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  if (::ioctl(static_cast<int>(handle), TIOCSRS485, &mode) == 0) return true;
  error = QStringLiteral("the port refuses RS-485 mode: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
  return false;
#else
  (void)handle;
  error = QStringLiteral("RS-485 mode is not supported on this system");
  return false;
#endif
}

}  // namespace kv6240

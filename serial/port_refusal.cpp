// SPDX-License-Identifier: MIT
#include "serial/port_refusal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kv6240 {

PortRefusal ProbePortRefusal([[maybe_unused]] const QString& device) {
#ifdef _WIN32
  return PortRefusal::Unknown;
#else
  const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENXIO:
      case ENODEV: return PortRefusal::Missing;
      case EACCES:
      case EPERM: return PortRefusal::PermissionDenied;
      case EBUSY: return PortRefusal::Exclusive;
      default: return PortRefusal::Unknown;
    }
  }
  const bool terminal = ::isatty(fd) == 1;
  ::close(fd);
  // The system lets it be opened, yet QSerialPort did not: what it checks
  // beyond the system is its lock file.
  return terminal ? PortRefusal::Locked : PortRefusal::Unknown;
#endif
}

}  // namespace kv6240

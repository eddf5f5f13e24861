// SPDX-License-Identifier: MIT
#pragma once
// Why a serial device would not open, found out by asking the system once
// more after the refusal. QSerialPort reports a lock held by another program,
// a device another program holds exclusively and a missing permission all as
// a permission error; the advice for each differs.

#include <QString>

#include <cstdint>

namespace kv6240 {

enum class PortRefusal : std::uint8_t {
  Unknown,           // none of those below, or not to be found out here
  Missing,           // no such device
  PermissionDenied,  // the user may not open it (EACCES)
  Exclusive,         // another program holds it exclusively (TIOCEXCL: EBUSY)
  Locked,            // it opens as a terminal: so its lock file is held
};

// Opens `device` without becoming its controlling terminal and without
// waiting for a carrier, and closes it at once. Call only after an open of
// the device failed.
PortRefusal ProbePortRefusal(const QString& device);

}  // namespace kv6240

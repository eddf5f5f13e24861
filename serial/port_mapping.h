#pragma once
// Which host device stands behind COMn.
//
// On Windows, COMn is the device "COMn". Elsewhere the environment variable
// KV6240_COMn names the device (KV6240_COM1=/dev/ttyUSB0); without it,
// COM1, COM2, ... are given in order to the USB serial adapters
// (/dev/ttyUSB0, /dev/ttyUSB1, ..., then /dev/ttyACM0, ...), then to the
// on-board ports /dev/ttyS0, /dev/ttyS1, ..., in numeric order of each
// family, among the devices that exist when the mapping is asked for.

#include <QString>

namespace kv6240 {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 25;

// The device for port n (1 to 25), or an empty text when none.
QString HostDeviceForPort(int n);

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// Which host device stands behind COMn.
//
// On Windows, COMn is the device "COMn". Elsewhere:
// - A port n whose environment variable KV6240_COMn is set and not empty uses
//   the device it names (KV6240_COM1=/dev/ttyUSB0; a symbolic link such as
//   /dev/serial/by-id/... is fine).
// - The remaining port numbers, in ascending order, take the default sequence
//   in order: the USB serial adapters /dev/ttyUSB0, /dev/ttyUSB1, ..., then
//   /dev/ttyACM0, /dev/ttyACM1, ..., then the on-board ports /dev/ttyS0,
//   /dev/ttyS1, ..., in numeric order within each family, counting only the
//   device files that exist when the mapping is asked for, and leaving out
//   every device that a variable already names (also when the variable names
//   it through a symbolic link).
//   Example: with /dev/ttyUSB0, /dev/ttyUSB1 and /dev/ttyS0 present and only
//   KV6240_COM2=/dev/ttyUSB1 set, COM1 is /dev/ttyUSB0, COM2 /dev/ttyUSB1,
//   COM3 /dev/ttyS0, and COM4 to COM25 have no device.
// The kernel creates /dev/ttyS0 and up whether or not a port is fitted; such
// a device exists here but fails to open.

#include <QMap>
#include <QString>
#include <QStringList>

namespace kv6240 {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 25;

// The device for port n (1 to 25), or an empty text when none.
QString HostDeviceForPort(int n);

// The devices of COM1 to COM25 in order, read off the host once.
QStringList HostDevicesForPorts();

// The rule above without the host: `named` holds the devices the variables
// give (port number to device), `existing` the device files present (full
// paths, any order; names outside the three families are ignored). A device
// of `existing` equal to one of `named` is left out of the default sequence.
QString DeviceForPort(int n, const QMap<int, QString>& named, const QStringList& existing);

}  // namespace kv6240

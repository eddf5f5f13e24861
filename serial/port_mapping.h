// SPDX-License-Identifier: MIT
#pragma once
// Which host device stands behind COMn, and what the port list's tool tip
// says about it.
//
// On Windows, COMn is the device "COMn". Elsewhere:
// - A port n whose environment variable KV6240_COMn is set and not empty uses
//   its value as the device name, verbatim: a device file, a symbolic link
//   such as /dev/serial/by-id/..., or any other name the serial component
//   opens (tcp://HOST:PORT).
// - The remaining port numbers, in ascending order, take the serial ports the
//   host reports (QSerialPortInfo, udev where there is one) in this order: the
//   USB serial adapters /dev/ttyUSB0, /dev/ttyUSB1, ..., then the USB modem
//   class adapters /dev/ttyACM0, ..., then the on-board ports /dev/ttyS0, ...
//   that have a UART behind them, in numeric order within each family, and
//   leaving out every port that a variable already names (also when the
//   variable names it through a symbolic link). Ports of other names (ttyAMA0,
//   rfcomm0, ...) are reached through a variable.
//   Example: with /dev/ttyUSB0, /dev/ttyUSB1 and a fitted /dev/ttyS0 and only
//   KV6240_COM2=/dev/ttyUSB1 set, COM1 is /dev/ttyUSB0, COM2 /dev/ttyUSB1,
//   COM3 /dev/ttyS0, and COM4 to COM25 have no device.
//
// The kernel creates /dev/ttyS0 and up (often 32 of them) whether or not a
// UART is fitted, and QSerialPortInfo lists them all on recent kernels, with
// no description either way. An on-board port counts as fitted unless the
// serial core says that no UART answered there: on Linux its
// /sys/class/tty/NAME/type reads 0 ("unknown"). Where that file cannot be
// read, the port is taken as the host lists it.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv6240 {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 25;

// One serial port as the host reports it.
struct HostSerialPort {
  QString location;      // its device file, "/dev/ttyUSB0"
  QString description;   // the adapter's product text; often empty
  QString manufacturer;
  QString serialNumber;
  QString stableName;    // the /dev/serial/by-id/ link to it, when there is one
  bool fitted = true;    // false: an on-board node with no UART behind it
};

// A device that a KV6240_COMn variable names.
struct NamedDevice {
  QString device;  // the variable's value, verbatim
  QString target;  // the file it resolves to through links; empty when it is no file
};

// What the mapping reads off the host.
struct HostPorts {
  QMap<int, NamedDevice> named;  // port number to device
  QList<HostSerialPort> found;   // any order
};

// COMn's device and, when the host reports that device, what it knows of it.
struct PortAssignment {
  QString device;  // empty: no device
  std::optional<HostSerialPort> port;
};

// The rule above without the host: the assignments of COM1 to COM25, in order.
QList<PortAssignment> AssignPorts(const HostPorts& host);

// The tool tip of port n's entry in the port list: "COMn：DEVICE", then a
// line for each thing the host knows of the device.
QString PortToolTip(int n, const PortAssignment& assignment);

// The host's state, read at each call: ports come and go (USB adapters).
HostPorts ReadHostPorts();

// The device for port n (1 to 25), or an empty text when none. A port that a
// variable names is answered without reading the host's ports.
QString HostDeviceForPort(int n);

// The devices of COM1 to COM25 in order, and their tool tips, read off the
// host once.
QStringList HostDevicesForPorts();
QStringList HostPortToolTips();

// Pieces of ReadHostPorts, given their directories so that they can be tried
// on others: the links in `byIdDirectory` by the file each resolves to, and
// whether the serial core under `ttyClassDirectory` (/sys/class/tty) reports
// a UART for `portName` (nothing when it does not say).
QMap<QString, QString> StableNames(const QString& byIdDirectory);
std::optional<bool> UartFitted(const QString& ttyClassDirectory, const QString& portName);

}  // namespace kv6240

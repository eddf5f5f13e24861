// SPDX-License-Identifier: MIT
#include "serial/port_mapping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <tuple>
#include <vector>

#include "serial/serial_comm.h"

namespace kv6240 {

namespace {

// The default sequence: the fitted ports of the three families, USB adapters
// first (on a technician's laptop the sensor line hangs on one), each family
// in numeric order (ttyUSB2 before ttyUSB10), each location once.
std::vector<const HostSerialPort*> DefaultSequence(const QList<HostSerialPort>& found) {
  // Capture 1 is the family, capture 2 the number: /dev/ttyUSB10 gives USB and 10. Windows names
  // such as COM3 do not match, so the sequence is empty there.
  static const QRegularExpression kFamily(QStringLiteral("^/dev/tty(USB|ACM|S)([0-9]+)$"));
  struct Entry {
    int family;
    qulonglong number;
    const HostSerialPort* port;
  };
  std::vector<Entry> entries;
  for (const HostSerialPort& port : found) {
    const QRegularExpressionMatch m = kFamily.match(port.location);
    if (!m.hasMatch() || !port.fitted) continue;
    const QString family = m.captured(1);
    const int rank = family == QLatin1String("USB") ? 0 : family == QLatin1String("ACM") ? 1 : 2;
    // The pointers refer into `found`, so that list must outlive the result and stay unchanged
    // while it is used.
    entries.push_back({rank, m.captured(2).toULongLong(), &port});
  }
  // Orders by family, then number: ttyS0 (2,0), ttyUSB10 (0,10), ttyACM0 (1,0) and ttyUSB2 (0,2)
  // become ttyUSB2, ttyUSB10, ttyACM0, ttyS0. Being stable, it keeps the host's order among
  // entries for one location, so the first listed survives the duplicate check below.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.family, a.number) < std::tie(b.family, b.number);
  });
  std::vector<const HostSerialPort*> out;
  for (const Entry& e : entries) {
    const bool seen = std::any_of(out.begin(), out.end(), [&](const HostSerialPort* p) {
      return p->location == e.port->location;
    });
    if (!seen) out.push_back(e.port);
  }
  return out;
}

bool NamesLocation(const NamedDevice& named, const QString& location) {
  return named.device == location || (!named.target.isEmpty() && named.target == location);
}

// Searches everything the host reports, not just the default sequence, so a named port of another
// family or without a UART still gets its details.
const HostSerialPort* FoundAt(const QList<HostSerialPort>& found, const NamedDevice& named) {
  for (const HostSerialPort& port : found) {
    if (NamesLocation(named, port.location)) return &port;
  }
  return nullptr;
}

#ifndef Q_OS_WIN
QString VariableName(int n) { return QStringLiteral("KV6240_COM%1").arg(n); }
#endif

}  // namespace

QList<PortAssignment> AssignPorts(const HostPorts& host) {
  std::vector<const HostSerialPort*> sequence = DefaultSequence(host.found);
  // Named devices leave the sequence before any number is served; otherwise COM1 could take the
  // device that a variable gives to COM5.
  std::erase_if(sequence, [&](const HostSerialPort* port) {
    return std::any_of(host.named.cbegin(), host.named.cend(),
                       [&](const NamedDevice& named) { return NamesLocation(named, port->location); });
  });

  QList<PortAssignment> out;
  std::size_t next = 0;  // the ports without a variable take the sequence in turn
  // With ttyUSB0 and ttyACM0 found and only port 3 named, as ttyUSB0, port 1 gets ttyACM0, port 2
  // nothing and port 3 ttyUSB0. A named port does not advance `next`.
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    PortAssignment assignment;
    const auto own = host.named.constFind(n);
    if (own != host.named.cend() && !own->device.isEmpty()) {
      assignment.device = own->device;
      if (const HostSerialPort* port = FoundAt(host.found, *own)) assignment.port = *port;
    } else if (next < sequence.size()) {
      assignment.device = sequence[next]->location;
      assignment.port = *sequence[next];
      ++next;
    }
    // Appended even when it has no device, so that port n stays at index n - kFirstPort, which the
    // callers below count on.
    out.append(assignment);
  }
  return out;
}

QString PortToolTip(int n, const PortAssignment& assignment) {
  // The tip speaks the window's language, so its words are translated like
  // the window's own texts.
  if (assignment.device.isEmpty()) {
    return QCoreApplication::translate("kv6240::PortList", "COM%1：无对应设备").arg(n);
  }
  // The device goes in last, so a percent sign in its name is not taken for a place marker.
  QStringList lines{
      QCoreApplication::translate("kv6240::PortList", "COM%1：%2").arg(n).arg(assignment.device)};
  if (IsNetworkDevice(assignment.device)) {
    lines << QCoreApplication::translate(
        "kv6240::PortList", "网络串口服务器：线路参数由服务器设定，此处的设置不起作用");
  }
  if (assignment.port) {
    const HostSerialPort& port = *assignment.port;
    const auto add = [&lines](const QString& label, const QString& value) {
      if (!value.isEmpty()) lines << label + value;
    };
    // A variable may name the device through a link: the file behind it.
    if (port.location != assignment.device) {
      add(QCoreApplication::translate("kv6240::PortList", "设备文件："), port.location);
    }
    add(QCoreApplication::translate("kv6240::PortList", "描述："), port.description);
    add(QCoreApplication::translate("kv6240::PortList", "制造商："), port.manufacturer);
    add(QCoreApplication::translate("kv6240::PortList", "序列号："), port.serialNumber);
    // Left out when the variable already names the device by this link, since the first line then
    // shows it.
    if (port.stableName != assignment.device) {
      add(QCoreApplication::translate("kv6240::PortList", "固定名称："), port.stableName);
    }
  }
  return lines.join(QLatin1Char('\n'));
}

QMap<QString, QString> StableNames(const QString& byIdDirectory) {
  QMap<QString, QString> byTarget;
  const QDir dir(byIdDirectory);
  // Sorted by name, so that of two links to one device the same one is shown
  // every time.
  const QFileInfoList links =
      dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& link : links) {
    if (!link.isSymLink()) continue;
    const QString target = link.canonicalFilePath();  // empty for a dangling link
    // The first link in name order wins; insert() alone would let a later one replace it. The
    // value is the path of the link itself, not of its target.
    if (!target.isEmpty() && !byTarget.contains(target)) byTarget.insert(target, link.filePath());
  }
  return byTarget;
}

std::optional<bool> UartFitted(const QString& ttyClassDirectory, const QString& portName) {
  QFile type(QDir(ttyClassDirectory).filePath(portName + QStringLiteral("/type")));
  if (!type.open(QIODevice::ReadOnly)) return std::nullopt;
  bool isNumber = false;
  // The text "4\n" gives 4 and so true, "0\n" gives false; an empty or non-numeric text gives no
  // answer.
  const int uart = QString::fromLatin1(type.read(32)).trimmed().toInt(&isNumber);
  if (!isNumber) return std::nullopt;
  return uart != 0;  // 0: no UART answered at the port's address
}

HostPorts ReadHostPorts() {
  HostPorts host;
#ifdef Q_OS_WIN
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    const QString name = QStringLiteral("COM%1").arg(n);
    // Every number is named here, so AssignPorts never draws on the default sequence, and the
    // reported ports only supply details for the tool tips.
    host.named.insert(n, {name, name});
  }
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // Filled by position in HostSerialPort's field order: the empty text is stableName and the
    // last value is fitted.
    host.found.append({info.portName(), info.description(), info.manufacturer(),
                       info.serialNumber(), QString(), true});
  }
#else
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    const QString device = qEnvironmentVariable(qPrintable(VariableName(n)));
    // The target is resolved now so that AssignPorts can compare names without touching the file
    // system.
    if (!device.isEmpty()) host.named.insert(n, {device, QFileInfo(device).canonicalFilePath()});
  }
#ifdef Q_OS_LINUX
  const QMap<QString, QString> stable = StableNames(QStringLiteral("/dev/serial/by-id"));
#else
  const QMap<QString, QString> stable;
#endif
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    HostSerialPort port;
    port.location = info.systemLocation();
    port.description = info.description();
    port.manufacturer = info.manufacturer();
    port.serialNumber = info.serialNumber();
    // Resolved to a canonical path because StableNames uses such paths as keys; a port without a
    // link gets an empty name.
    port.stableName = stable.value(QFileInfo(port.location).canonicalFilePath());
#ifdef Q_OS_LINUX
    // Only a definite "no UART" excludes a port; no answer counts as fitted.
    port.fitted = UartFitted(QStringLiteral("/sys/class/tty"), info.portName()).value_or(true);
#endif
    host.found.append(port);
  }
#endif
  return host;
}

QString HostDeviceForPort(int n) {
  // Also keeps the index passed to at() below within the list: 1 becomes 0 and 25 becomes 24.
  if (n < kFirstPort || n > kLastPort) return {};
#ifdef Q_OS_WIN
  return QStringLiteral("COM%1").arg(n);
#else
  // The variable decides alone, and reading the host's ports takes a while
  // (udev walks every terminal device).
  const QString own = qEnvironmentVariable(qPrintable(VariableName(n)));
  if (!own.isEmpty()) return own;
  return AssignPorts(ReadHostPorts()).at(n - kFirstPort).device;
#endif
}

// Takes its own reading of the host, as HostPortToolTips does, so the two lists agree only while
// the ports stay the same between the calls.
QStringList HostDevicesForPorts() {
  QStringList devices;
  for (const PortAssignment& assignment : AssignPorts(ReadHostPorts())) devices << assignment.device;
  return devices;
}

QStringList HostPortToolTips() {
  QStringList tips;
  const QList<PortAssignment> assignments = AssignPorts(ReadHostPorts());
  for (qsizetype i = 0; i < assignments.size(); ++i) {
    tips << PortToolTip(static_cast<int>(i) + kFirstPort, assignments.at(i));
  }
  return tips;
}

}  // namespace kv6240

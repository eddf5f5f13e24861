// SPDX-License-Identifier: MIT
#include "serial/port_mapping.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>
#include <utility>

namespace kv6240 {

namespace {

// The default sequence made of `existing`: the three families in their order,
// each in numeric order.
QStringList DefaultDeviceSequence(const QStringList& existing) {
  // USB adapters first: on a technician's laptop the sensor line hangs on one.
  static const QRegularExpression kFamily(QStringLiteral("^/dev/tty(USB|ACM|S)([0-9]+)$"));
  struct Entry {
    int family;
    qulonglong number;
    QString path;
  };
  std::vector<Entry> entries;
  for (const QString& path : existing) {
    const QRegularExpressionMatch m = kFamily.match(path);
    if (!m.hasMatch()) continue;
    const QString family = m.captured(1);
    const int rank = family == QLatin1String("USB") ? 0 : family == QLatin1String("ACM") ? 1 : 2;
    entries.push_back({rank, m.captured(2).toULongLong(), path});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::pair(a.family, a.number) < std::pair(b.family, b.number);
  });
  QStringList out;
  for (const Entry& e : entries) {
    if (!out.contains(e.path)) out.append(e.path);
  }
  return out;
}

}  // namespace

QString DeviceForPort(int n, const QMap<int, QString>& named, const QStringList& existing) {
  if (n < kFirstPort || n > kLastPort) return {};
  const QString own = named.value(n);
  if (!own.isEmpty()) return own;

  QStringList sequence = DefaultDeviceSequence(existing);
  for (const QString& device : named) sequence.removeAll(device);
  // Port n is the k-th port number without a variable; it takes the k-th
  // device of what is left of the sequence.
  qsizetype index = 0;
  for (int p = kFirstPort; p < n; ++p) {
    if (named.value(p).isEmpty()) ++index;
  }
  return index < sequence.size() ? sequence.at(index) : QString();
}

#ifndef Q_OS_WIN
namespace {

// What the mapping reads off the host: the devices the variables name, and
// the device files of the three families that no variable takes.
struct HostPorts {
  QMap<int, QString> named;
  QStringList existing;
};

HostPorts ReadHostPorts() {
  HostPorts host;
  QStringList namedTargets;
  for (int p = kFirstPort; p <= kLastPort; ++p) {
    const QString device = qEnvironmentVariable(qPrintable(QStringLiteral("KV6240_COM%1").arg(p)));
    if (device.isEmpty()) continue;
    host.named.insert(p, device);
    const QString target = QFileInfo(device).canonicalFilePath();
    if (!target.isEmpty()) namedTargets.append(target);
  }
  const QDir dev(QStringLiteral("/dev"));
  const QStringList names =
      dev.entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")},
                    QDir::System | QDir::Files | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString path = dev.filePath(name);
    // A variable that names this device through a link takes it too.
    if (namedTargets.contains(QFileInfo(path).canonicalFilePath())) continue;
    host.existing.append(path);
  }
  return host;
}

}  // namespace
#endif

QString HostDeviceForPort(int n) {
  if (n < kFirstPort || n > kLastPort) return {};
#ifdef Q_OS_WIN
  return QStringLiteral("COM%1").arg(n);
#else
  const HostPorts host = ReadHostPorts();
  return DeviceForPort(n, host.named, host.existing);
#endif
}

QStringList HostDevicesForPorts() {
  QStringList devices;
#ifdef Q_OS_WIN
  for (int p = kFirstPort; p <= kLastPort; ++p) devices.append(QStringLiteral("COM%1").arg(p));
#else
  const HostPorts host = ReadHostPorts();
  for (int p = kFirstPort; p <= kLastPort; ++p) devices.append(DeviceForPort(p, host.named, host.existing));
#endif
  return devices;
}

}  // namespace kv6240

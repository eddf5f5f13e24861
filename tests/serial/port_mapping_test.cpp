// SPDX-License-Identifier: MIT
#include <QMap>
#include <QStringList>
#include <QtTest>

#include "serial/port_mapping.h"

using kv6240::DeviceForPort;
using kv6240::HostDeviceForPort;
using kv6240::HostDevicesForPorts;

using NamedDevices = QMap<int, QString>;

class PortMappingTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    for (int n = kv6240::kFirstPort; n <= kv6240::kLastPort; ++n) {
      qunsetenv(qPrintable(QStringLiteral("KV6240_COM%1").arg(n)));
    }
  }

  // COM1 to COM5 for a set of variables and existing devices.
  void mapping_data() {
    QTest::addColumn<NamedDevices>("named");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("com1to5");

    QTest::newRow("USB before ACM before on-board")
        << NamedDevices{}
        << QStringList{"/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyS1"}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1"};
    QTest::newRow("ttyUSB2 before ttyUSB10 (numeric, not text order)")
        << NamedDevices{} << QStringList{"/dev/ttyUSB10", "/dev/ttyUSB2"}
        << QStringList{"/dev/ttyUSB2", "/dev/ttyUSB10", "", "", ""};
    QTest::newRow("other device names ignored")
        << NamedDevices{}
        << QStringList{"/dev/tty0", "/dev/ttyUSB", "/dev/ttyUSBx", "/dev/pts/3", "/dev/ttyS1", "ttyS0"}
        << QStringList{"/dev/ttyS1", "", "", "", ""};
    QTest::newRow("no devices, no variables")
        << NamedDevices{} << QStringList{} << QStringList{"", "", "", "", ""};
    QTest::newRow("COM1 named ttyUSB1: COM2 takes ttyUSB0")
        << NamedDevices{{1, "/dev/ttyUSB1"}} << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}
        << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "", "", ""};
    QTest::newRow("COM2 named ttyUSB1: COM1 ttyUSB0, COM3 ttyS0")
        << NamedDevices{{2, "/dev/ttyUSB1"}}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0", "", ""};
    QTest::newRow("COM2 named outside the families: the others keep the sequence")
        << NamedDevices{{2, "/dev/pts/5"}} << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}
        << QStringList{"/dev/ttyUSB0", "/dev/pts/5", "/dev/ttyUSB1", "", ""};
    QTest::newRow("COM1 and COM3 named: COM2 and COM4 take the sequence")
        << NamedDevices{{1, "/dev/a"}, {3, "/dev/b"}} << QStringList{"/dev/ttyACM0", "/dev/ttyS0"}
        << QStringList{"/dev/a", "/dev/ttyACM0", "/dev/b", "/dev/ttyS0", ""};
    QTest::newRow("a named device that does not exist still counts")
        << NamedDevices{{1, "/dev/ttyUSB7"}} << QStringList{"/dev/ttyUSB0"}
        << QStringList{"/dev/ttyUSB7", "/dev/ttyUSB0", "", "", ""};
  }
  void mapping() {
    QFETCH(NamedDevices, named);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, com1to5);
    QStringList got;
    for (int n = 1; n <= 5; ++n) got << DeviceForPort(n, named, existing);
    QCOMPARE(got, com1to5);
  }

  void portsOutsideOneTo25HaveNoDevice_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("26") << 26;
  }
  void portsOutsideOneTo25HaveNoDevice() {
    QFETCH(int, n);
    const QString all = QStringLiteral("/dev/ttyS%1");
    QStringList existing;
    for (int i = 0; i < 40; ++i) existing << all.arg(i);
    QVERIFY(DeviceForPort(n, {{n, "/dev/ttyUSB0"}}, existing).isEmpty());
    qputenv(qPrintable(QStringLiteral("KV6240_COM%1").arg(n)), "/dev/ttyUSB0");
    QVERIFY(HostDeviceForPort(n).isEmpty());
  }

  void port25IsTheLastOne() {
    QStringList existing;
    for (int i = 0; i < 40; ++i) existing << QStringLiteral("/dev/ttyS%1").arg(i);
    QCOMPARE(DeviceForPort(25, {}, existing), QStringLiteral("/dev/ttyS24"));
  }

  // On the host the variables come from the environment.
  void hostUsesTheVariable_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("device");
    QTest::newRow("KV6240_COM1=/dev/ttyUSB0") << 1 << "/dev/ttyUSB0";
    QTest::newRow("KV6240_COM25 names a link") << 25 << "/dev/serial/by-id/usb-adapter-port0";
    QTest::newRow("KV6240_COM3 names a pseudo-terminal") << 3 << "/dev/pts/9";
  }
  void hostUsesTheVariable() {
    QFETCH(int, n);
    QFETCH(QString, device);
    qputenv(qPrintable(QStringLiteral("KV6240_COM%1").arg(n)), device.toLocal8Bit());
    QCOMPARE(HostDeviceForPort(n), device);
    QCOMPARE(HostDevicesForPorts().value(n - 1), device);
  }

  // The host's own scan finds the device files that exist (looked up here
  // one by one, by name).
  void hostWithoutVariablesFollowsTheDevices() {
    QStringList existing;
    for (const char* family : {"ttyUSB", "ttyACM", "ttyS"}) {
      for (int i = 0; i < 64; ++i) {
        const QString path = QStringLiteral("/dev/%1%2").arg(QLatin1String(family)).arg(i);
        if (QFileInfo::exists(path)) existing << path;
      }
    }
    const QStringList all = HostDevicesForPorts();
    QCOMPARE(all.size(), kv6240::kLastPort);
    for (int n = kv6240::kFirstPort; n <= kv6240::kLastPort; ++n) {
      QCOMPARE(HostDeviceForPort(n), DeviceForPort(n, {}, existing));
      QCOMPARE(all.at(n - 1), DeviceForPort(n, {}, existing));
    }
  }
};

int RunPortMappingTests(int argc, char** argv) {
  PortMappingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "port_mapping_test.moc"

// SPDX-License-Identifier: MIT
// Which device stands behind COMn: the rule as a table over what a host may
// report, the two things read off the file system (by-id links and the
// serial core's UART type) on directories the test makes, and the host
// itself through the environment.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSerialPortInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "serial/port_mapping.h"

using kv6240::AssignPorts;
using kv6240::HostPorts;
using kv6240::HostSerialPort;
using kv6240::NamedDevice;
using kv6240::PortAssignment;
using kv6240::PortToolTip;

using NamedDevices = QMap<int, NamedDevice>;
using FoundPorts = QList<HostSerialPort>;
// Checks the COM1 to COM25 assignment from the rule outwards. Hand-built HostPorts values go
// through AssignPorts, and the entries it returns through PortToolTip, so those rows depend on no
// real port. StableNames and UartFitted then read temporary directories laid out like the system
// ones. The remaining cases ask the host functions, which take KV6240_COMn from the process
// environment; that state is shared by the whole run, so cleanup() clears it between rows.
Q_DECLARE_METATYPE(NamedDevices)
Q_DECLARE_METATYPE(FoundPorts)

namespace {

// A port the host reports with nothing known of it but its file.
HostSerialPort Bare(const char* location) { return {QString::fromLatin1(location), {}, {}, {}, {}, true}; }
// An on-board node with no UART behind it.
HostSerialPort Unfitted(const char* location) {
  // Starts as a fitted port, so a row using both helpers differs in the fitted flag alone.
  HostSerialPort port = Bare(location);
  port.fitted = false;
  return port;
}
// A variable naming a device file directly (it resolves to itself).
NamedDevice Direct(const char* device) { return {QString::fromLatin1(device), QString::fromLatin1(device)}; }

// The one port with every detail filled in, in field order: location, description, maker, serial
// number, by-id link, fitted. The tool tip rows draw each of their lines from it.
const HostSerialPort kFtdi{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FT232R USB UART"),
                           QStringLiteral("FTDI"), QStringLiteral("A50285BI"),
                           QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
                           true};
// Rows pair this name with an empty resolved file, because a network line has no device file to
// take out of the sequence.
const QString kTcp = QStringLiteral("tcp://127.0.0.1:47001");

// Reads by index, so count must not exceed the list; mapping() compares the size before it calls
// this.
QStringList FirstDevices(const QList<PortAssignment>& assignments, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << assignments.at(i).device;
  return out;
}

}  // namespace

class PortMappingTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this after each test function and each data row, also when a check has failed and
  // returned early, so a variable set by one row can't reach the next.
  void cleanup() {
    for (int n = kv6240::kFirstPort; n <= kv6240::kLastPort; ++n) {
      qunsetenv(qPrintable(QStringLiteral("KV6240_COM%1").arg(n)));
    }
  }

  // COM1 to COM5 for a set of variables and reported ports.
  void mapping_data() {
    QTest::addColumn<NamedDevices>("named");
    QTest::addColumn<FoundPorts>("found");
    // Always five entries; an empty string stands for a port number without a device.
    QTest::addColumn<QStringList>("com1to5");

    // The ports are listed out of order on purpose: the kind of port decides first, then the
    // number within the kind.
    QTest::newRow("USB before ACM before on-board")
        << NamedDevices{}
        << FoundPorts{Bare("/dev/ttyS0"), Bare("/dev/ttyACM0"), Bare("/dev/ttyUSB1"), Bare("/dev/ttyUSB0"),
                      Bare("/dev/ttyS1")}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1"};
    // As text, ttyUSB10 would come first, since '1' sorts before '2'.
    QTest::newRow("ttyUSB2 before ttyUSB10 (numeric, not text order)")
        << NamedDevices{} << FoundPorts{Bare("/dev/ttyUSB10"), Bare("/dev/ttyUSB2")}
        << QStringList{"/dev/ttyUSB2", "/dev/ttyUSB10", "", "", ""};
    // The three unfitted nodes leave no gaps: ttyS0 follows ttyUSB0 directly as COM2.
    QTest::newRow("on-board nodes without a UART are left out")
        << NamedDevices{}
        << FoundPorts{Bare("/dev/ttyS0"), Unfitted("/dev/ttyS1"), Unfitted("/dev/ttyS2"), Unfitted("/dev/ttyS3"),
                      Bare("/dev/ttyUSB0")}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS0", "", "", ""};
    QTest::newRow("only unfitted on-board nodes: no device at all")
        << NamedDevices{} << FoundPorts{Unfitted("/dev/ttyS0"), Unfitted("/dev/ttyS1")}
        << QStringList{"", "", "", "", ""};
    // Each name fails for its own reason: ttyAMA0, rfcomm0 and pts/3 are of other kinds, ttyUSB
    // has no number, and the last ttyS0 lacks its /dev/ directory. Only /dev/ttyS1 remains.
    QTest::newRow("other names left out")
        << NamedDevices{}
        << FoundPorts{Bare("/dev/ttyAMA0"), Bare("/dev/rfcomm0"), Bare("/dev/ttyUSB"), Bare("/dev/pts/3"),
                      Bare("/dev/ttyS1"), Bare("ttyS0")}
        << QStringList{"/dev/ttyS1", "", "", "", ""};
    QTest::newRow("a port reported twice counts once")
        << NamedDevices{} << FoundPorts{Bare("/dev/ttyUSB0"), Bare("/dev/ttyUSB0"), Bare("/dev/ttyS0")}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyS0", "", "", ""};
    QTest::newRow("no ports, no variables") << NamedDevices{} << FoundPorts{} << QStringList{"", "", "", "", ""};
    // A named device leaves the sequence, otherwise ttyUSB1 would turn up a second time as COM3.
    QTest::newRow("COM1 named ttyUSB1: COM2 takes ttyUSB0")
        << NamedDevices{{1, Direct("/dev/ttyUSB1")}} << FoundPorts{Bare("/dev/ttyUSB0"), Bare("/dev/ttyUSB1")}
        << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0", "", "", ""};
    QTest::newRow("COM2 named ttyUSB1: COM1 ttyUSB0, COM3 ttyS0")
        << NamedDevices{{2, Direct("/dev/ttyUSB1")}}
        << FoundPorts{Bare("/dev/ttyUSB0"), Bare("/dev/ttyUSB1"), Bare("/dev/ttyS0")}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0", "", ""};
    // The entry keeps the link as it was given, while the resolved file decides what leaves the
    // sequence. Matching on the link's own text would hand ttyUSB0 out again as COM2.
    QTest::newRow("COM1 named through a by-id link: its target leaves the sequence")
        << NamedDevices{{1, {QStringLiteral("/dev/serial/by-id/usb-X-port0"), QStringLiteral("/dev/ttyUSB0")}}}
        << FoundPorts{Bare("/dev/ttyUSB0"), Bare("/dev/ttyUSB1")}
        << QStringList{"/dev/serial/by-id/usb-X-port0", "/dev/ttyUSB1", "", "", ""};
    // Nothing leaves the sequence here, but COM2 is occupied, so ttyUSB1 moves on to COM3.
    QTest::newRow("COM2 named a network line, verbatim: the others keep the sequence")
        << NamedDevices{{2, {kTcp, QString()}}} << FoundPorts{Bare("/dev/ttyUSB0"), Bare("/dev/ttyUSB1")}
        << QStringList{"/dev/ttyUSB0", kTcp, "/dev/ttyUSB1", "", ""};
    QTest::newRow("COM1 and COM3 named: COM2 and COM4 take the sequence")
        << NamedDevices{{1, Direct("/dev/a")}, {3, Direct("/dev/b")}}
        << FoundPorts{Bare("/dev/ttyACM0"), Bare("/dev/ttyS0")}
        << QStringList{"/dev/a", "/dev/ttyACM0", "/dev/b", "/dev/ttyS0", ""};
    QTest::newRow("a named device that the host does not report still counts")
        << NamedDevices{{1, Direct("/dev/ttyUSB7")}} << FoundPorts{Bare("/dev/ttyUSB0")}
        << QStringList{"/dev/ttyUSB7", "/dev/ttyUSB0", "", "", ""};
    // The fitted flag filters the sequence only; a port named by a variable is taken regardless.
    QTest::newRow("a variable may name an on-board node without a UART")
        << NamedDevices{{1, Direct("/dev/ttyS5")}} << FoundPorts{Unfitted("/dev/ttyS5")}
        << QStringList{"/dev/ttyS5", "", "", "", ""};
  }
  void mapping() {
    QFETCH(NamedDevices, named);
    QFETCH(FoundPorts, found);
    QFETCH(QStringList, com1to5);
    const QList<PortAssignment> assignments = AssignPorts(HostPorts{named, found});
    // The list has one entry for each port number, however few ports were found.
    QCOMPARE(assignments.size(), kv6240::kLastPort);
    QCOMPARE(FirstDevices(assignments, 5), com1to5);
  }

  void port25IsTheLastOne() {
    FoundPorts found;
    // Forty fitted ports, ttyS0 to ttyS39, are more than the numbers available. COM25 is index 24
    // and gets ttyS24; ttyS25 and up get no number.
    for (int i = 0; i < 40; ++i) found << HostSerialPort{QStringLiteral("/dev/ttyS%1").arg(i), {}, {}, {}, {}, true};
    const QList<PortAssignment> assignments = AssignPorts(HostPorts{{}, found});
    QCOMPARE(assignments.size(), 25);
    QCOMPARE(assignments.last().device, QStringLiteral("/dev/ttyS24"));
  }

  // What the tool tip of COM1's entry says for one reported port.
  void toolTip_data() {
    QTest::addColumn<NamedDevices>("named");
    QTest::addColumn<FoundPorts>("found");
    QTest::addColumn<QString>("tip");

    QTest::newRow("USB adapter: description, maker, serial number, by-id name")
        << NamedDevices{} << FoundPorts{kFtdi}
        << QStringLiteral("COM1：/dev/ttyUSB0\n描述：FT232R USB UART\n制造商：FTDI\n序列号：A50285BI\n"
                          "固定名称：/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The name and the file differ here, so the file gets a line of its own, and the by-id line is
    // dropped because the heading already shows that link.
    QTest::newRow("named by its by-id link: the file behind it, no second by-id line")
        << NamedDevices{{1, {kFtdi.stableName, kFtdi.location}}} << FoundPorts{kFtdi}
        << (QStringLiteral("COM1：") + kFtdi.stableName +
            QStringLiteral("\n设备文件：/dev/ttyUSB0\n描述：FT232R USB UART\n制造商：FTDI\n序列号：A50285BI"));
    QTest::newRow("named directly: the same as found")
        << NamedDevices{{1, Direct("/dev/ttyUSB0")}} << FoundPorts{kFtdi}
        << QStringLiteral("COM1：/dev/ttyUSB0\n描述：FT232R USB UART\n制造商：FTDI\n序列号：A50285BI\n"
                          "固定名称：/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // An unknown detail leaves out its whole line, not just the text after the label.
    QTest::newRow("only what is known: a maker without a serial number")
        << NamedDevices{}
        << FoundPorts{{QStringLiteral("/dev/ttyACM0"), {}, QStringLiteral("Arduino (www.arduino.cc)"), {}, {}, true}}
        << QStringLiteral("COM1：/dev/ttyACM0\n制造商：Arduino (www.arduino.cc)");
    QTest::newRow("on-board port: its file alone")
        << NamedDevices{} << FoundPorts{Bare("/dev/ttyS0")} << QStringLiteral("COM1：/dev/ttyS0");
    // The USB adapter is reported as well, but it belongs to another port number, so none of its
    // details may appear under COM1.
    QTest::newRow("network line: the name, and that the server holds the line settings")
        << NamedDevices{{1, {kTcp, QString()}}} << FoundPorts{kFtdi}
        << (QStringLiteral("COM1：") + kTcp +
            QStringLiteral("\n网络串口服务器：线路参数由服务器设定，此处的设置不起作用"));
    QTest::newRow("no device") << NamedDevices{} << FoundPorts{Unfitted("/dev/ttyS0")}
                               << QStringLiteral("COM1：无对应设备");
  }
  void toolTip() {
    QFETCH(NamedDevices, named);
    QFETCH(FoundPorts, found);
    QFETCH(QString, tip);
    // The port number and the list index must agree: COM1 is entry 0.
    QCOMPARE(PortToolTip(1, AssignPorts(HostPorts{named, found}).at(0)), tip);
  }

  // The by-id links of a directory like /dev/serial/by-id, by the file each
  // resolves to.
  void stableNamesFollowTheLinks() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("by-id")));
    // Empty files are enough as link targets, but they must exist, since a link to a missing file
    // resolves to nothing.
    for (const char* device : {"ttyUSB0", "ttyACM0"}) {
      QFile file(dir.filePath(QString::fromLatin1(device)));
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    const auto link = [&](const char* name, const char* target) {
      return QFile::link(dir.filePath(QString::fromLatin1(target)), byId + QLatin1Char('/') + QString::fromLatin1(name));
    };
    QVERIFY(link("usb-FTDI_A-if00-port0", "ttyUSB0"));
    QVERIFY(link("usb-Arduino_B-if00", "ttyACM0"));
    QVERIFY(link("usb-Z-second-name-for-ttyACM0", "ttyACM0"));  // sorts after the first
    QVERIFY(link("usb-gone-if00-port0", "ttyUSB9"));             // dangling
    // An ordinary file among the links must not produce an entry; the comparison of the whole map
    // below would show it.
    QFile plain(byId + QStringLiteral("/not-a-link"));
    QVERIFY(plain.open(QIODevice::WriteOnly));

    // The temporary directory may itself lie behind a link, so the expected keys use its resolved
    // path. The values keep byId as it was passed in.
    const QString canonicalRoot = QFileInfo(root.path()).canonicalFilePath();
    const QMap<QString, QString> expected{
        {canonicalRoot + QStringLiteral("/ttyUSB0"), byId + QStringLiteral("/usb-FTDI_A-if00-port0")},
        {canonicalRoot + QStringLiteral("/ttyACM0"), byId + QStringLiteral("/usb-Arduino_B-if00")},
    };
    QCOMPARE(kv6240::StableNames(byId), expected);
    QVERIFY(kv6240::StableNames(dir.filePath(QStringLiteral("missing"))).isEmpty());
  }

  // The serial core's UART type of a port, from a directory like
  // /sys/class/tty: 0 means that no UART answered.
  void uartFitted_data() {
    QTest::addColumn<QByteArray>("typeFile");  // empty: no such file
    QTest::addColumn<int>("fitted");           // 1 yes, 0 no, -1 not said
    // The content ends in a newline, as in the real directory, and must still read as a number.
    QTest::newRow("16550A (4)") << QByteArray("4\n") << 1;
    QTest::newRow("unknown (0)") << QByteArray("0\n") << 0;
    QTest::newRow("no type file (not a serial-core port)") << QByteArray() << -1;
    QTest::newRow("unreadable content") << QByteArray("?\n") << -1;
  }
  void uartFitted() {
    QFETCH(QByteArray, typeFile);
    QFETCH(int, fitted);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The port's directory is made for every row, so the row without content tests a missing type
    // file and not a missing port.
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("ttyS3")));
    if (!typeFile.isEmpty()) {
      // The file object ends with this block, which writes out and closes the file before
      // UartFitted reads it.
      QFile type(root.filePath(QStringLiteral("ttyS3/type")));
      QVERIFY(type.open(QIODevice::WriteOnly));
      type.write(typeFile);
    }
    const std::optional<bool> said = kv6240::UartFitted(root.path(), QStringLiteral("ttyS3"));
    // Folds the three possible answers into one number, so that "not said" is told apart from "no
    // UART".
    QCOMPARE(said.has_value() ? int(*said) : -1, fitted);
  }

  void portsOutsideOneTo25HaveNoDevice_data() {
    QTest::addColumn<int>("n");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("26") << 26;
  }
  void portsOutsideOneTo25HaveNoDevice() {
    QFETCH(int, n);
    // The variable is set for the outside number too, so an empty answer shows that the range
    // decides and not a missing variable.
    qputenv(qPrintable(QStringLiteral("KV6240_COM%1").arg(n)), "/dev/ttyUSB0");
    QVERIFY(kv6240::HostDeviceForPort(n).isEmpty());
    QCOMPARE(kv6240::HostDevicesForPorts().size(), kv6240::kLastPort);
  }

  // On the host the variables come from the environment, verbatim.
  void hostUsesTheVariable_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("device");
    QTest::newRow("KV6240_COM1=/dev/ttyUSB0") << 1 << "/dev/ttyUSB0";
    QTest::newRow("KV6240_COM25 names a link") << 25 << "/dev/serial/by-id/usb-adapter-port0";
    QTest::newRow("KV6240_COM3 names a pseudo-terminal") << 3 << "/dev/pts/9";
    QTest::newRow("KV6240_COM2 names a network line") << 2 << kTcp;
  }
  void hostUsesTheVariable() {
    QFETCH(int, n);
    QFETCH(QString, device);
    // The named devices need not exist on the host, since the name is expected back unchanged.
    qputenv(qPrintable(QStringLiteral("KV6240_COM%1").arg(n)), device.toLocal8Bit());
    QCOMPARE(kv6240::HostDeviceForPort(n), device);
    QCOMPARE(kv6240::HostDevicesForPorts().value(n - 1), device);
    // Only the start is compared, because the lines after it depend on what the host knows of the
    // device. For COM3 it is "COM3：/dev/pts/9".
    QVERIFY(kv6240::HostPortToolTips().value(n - 1).startsWith(QStringLiteral("COM%1：%2").arg(n).arg(device)));
  }

  // Without variables the host's own ports fill the list: each one the host
  // reports, each once, the empty entries last, and no on-board node that
  // the serial core says has no UART.
  void hostWithoutVariablesTakesReportedPorts() {
    // Relies on cleanup() having run after the earlier rows; a variable still set could put in a
    // name the host does not report.
    QStringList reported;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) reported << info.systemLocation();
    const QStringList devices = kv6240::HostDevicesForPorts();
    QCOMPARE(devices.size(), kv6240::kLastPort);
    QStringList taken;
    bool emptySeen = false;
    for (const QString& device : devices) {
      if (device.isEmpty()) {
        emptySeen = true;
        continue;
      }
      // Once an empty entry has been seen, a later device means a gap in the list.
      QVERIFY2(!emptySeen, qPrintable(device));
      QVERIFY2(reported.contains(device), qPrintable(device));
      QVERIFY2(!taken.contains(device), qPrintable(device));
      taken << device;
      const QString name = QFileInfo(device).fileName();
      // No answer counts as fitted, as for USB ports outside the serial core; only a definite "no
      // UART" fails.
      QVERIFY2(kv6240::UartFitted(QStringLiteral("/sys/class/tty"), name).value_or(true), qPrintable(device));
    }
    for (int n = kv6240::kFirstPort; n <= kv6240::kLastPort; ++n) {
      // The query for one port and the list must agree for every number, with COMn at index n - 1.
      QCOMPARE(kv6240::HostDeviceForPort(n), devices.at(n - 1));
    }
  }
};

// Called from the shared main(), which has already created the application object. qExec returns
// the number of failed tests, zero when all pass, so the caller can add it to the other suite's
// result.
int RunPortMappingTests(int argc, char** argv) {
  PortMappingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "port_mapping_test.moc"

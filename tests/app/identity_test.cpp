// SPDX-License-Identifier: MIT
// The names the program gives the desktop are those of the desktop entry
// it is packaged with: the entry's file is named by the desktop file name
// (a Wayland desktop matches the window to its menu entry by it), and its
// StartupWMClass is the application's name (the window's class on X11).

#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QtTest>

#include "app/tool_assembly.h"

class IdentityTest : public QObject {
  Q_OBJECT

 private slots:
  void namesMatchTheDesktopEntry() {
    kv6240::NameTheApplication();
    const QString entry = QStringLiteral(KV6240_PACKAGING_DIR "/%1.desktop").arg(QGuiApplication::desktopFileName());
    QVERIFY2(QFile::exists(entry), qPrintable(entry));
    QSettings desktop(entry, QSettings::IniFormat);
    QCOMPARE(desktop.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString(),
             QGuiApplication::applicationName());
    QCOMPARE(desktop.value(QStringLiteral("Desktop Entry/Exec")).toString(), QGuiApplication::applicationName());
  }
};

QTEST_MAIN(IdentityTest)
#include "identity_test.moc"

// The yardstick of the start-up benchmark: an empty Qt window of the tool's
// window's size, reporting once it is shown and painted.

#include <QApplication>
#include <QWidget>

#include "frm_main.h"
#include "startup_probe.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(kv6240::FrmMain::px(9105), kv6240::FrmMain::px(6810));
  kv6240::bench::StartupProbe probe(window, [] { return true; });
  window.show();
  return QApplication::exec();
}

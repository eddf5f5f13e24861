// SPDX-License-Identifier: MIT
// The yardsticks of the start-up benchmark: an empty Qt window of the tool's
// window's size, reporting once it is shown and painted; with --label, the
// same window with one line of Chinese text (the tool's title), which makes
// the toolkit load its fonts as the tool must; with --texts FILE, the texts
// the tool's window shows (kv6240_startup_tool --list-texts) as plain labels
// at their places in their fonts, the least a window showing them costs.

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "window/frm_main.h"
#include "bench/startup_probe.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(kv6240::FrmMain::px(9105), kv6240::FrmMain::px(6810));
  if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
    auto* label = new QLabel(QStringLiteral("KV6240系列Velmar烟雾传感器工具软件"), &window);
    label->move(10, 10);
  } else if (argc > 2 && std::strcmp(argv[1], "--texts") == 0) {
    kv6240::bench::ShowTextsAsLabels(window, QString::fromLocal8Bit(argv[2]));
  }
  kv6240::bench::StartupProbe probe(window, [] { return true; });
  window.show();
  return QApplication::exec();
}

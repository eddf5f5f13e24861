// SPDX-License-Identifier: MIT
// kv6240-tool: the window with its controller. The tool takes no settings
// from outside; the command line answers --version and --help, and
// --monitor opens the line monitor beside the window.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "controller/tool_assembly.h"

#ifndef KV6240_VERSION
#define KV6240_VERSION "0"
#endif

int main(int argc, char* argv[]) {
  // Answered before the toolkit starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kv6240-tool " KV6240_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("Usage: kv6240-tool [--monitor | --version | --help]  (COMn is the device named by KV6240_COMn)\n"
                "  --monitor  open the line monitor (frames, counters, trend) beside the window; F2 opens it too");
      return 0;
    }
  }

  QApplication app(argc, argv);  // takes the toolkit's own options (-platform ...)
  QApplication::setApplicationName(QStringLiteral("kv6240-tool"));
  QApplication::setApplicationVersion(QStringLiteral(KV6240_VERSION));

  QStringList rest = QApplication::arguments().mid(1);
  const bool openMonitor = rest.removeAll(QStringLiteral("--monitor")) > 0;
  if (!rest.isEmpty()) {
    std::fprintf(stderr, "kv6240-tool: unknown argument '%s' (try --help)\n",
                 rest.first().toLocal8Bit().constData());
    return 2;
  }

  kv6240::Tool tool;
  tool.start();
  if (openMonitor) tool.openMonitor();
  return QApplication::exec();
}

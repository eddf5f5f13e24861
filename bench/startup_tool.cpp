// SPDX-License-Identifier: MIT
// The tool as its main() assembles it (kv6240::Tool, with modal message
// boxes), with a start-up probe on the window: it reports once the window is
// shown and painted with COM1 open. Run by kv6240_startup_bench.

#include <QApplication>

#include "bench/startup_probe.h"
#include "app/tool_assembly.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kv6240-tool"));

  kv6240::Tool tool;
  kv6240::bench::StartupProbe probe(tool.window, [&tool] { return tool.comm.PortOpen(); });
  tool.start();
  return QApplication::exec();
}

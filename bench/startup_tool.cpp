// SPDX-License-Identifier: MIT
// The tool as its main() assembles it (kv6240::Tool, with modal message
// boxes), with a start-up probe on the window: it reports once the window is
// shown and painted with COM1 open. Run by kv6240_startup_bench.
//
//   kv6240_startup_tool [--list-texts FILE]
// (--list-texts writes the texts the window shows, after the report, for
// kv6240_startup_empty --texts.)

#include <QApplication>
#include <cstring>

#include "bench/startup_probe.h"
#include "app/tool_assembly.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kv6240-tool"));

  kv6240::Tool tool;
  const QString textsFile =
      argc > 2 && std::strcmp(argv[1], "--list-texts") == 0 ? QString::fromLocal8Bit(argv[2]) : QString();
  kv6240::bench::StartupProbe probe(
      tool.window, [&tool] { return tool.comm.PortOpen(); },
      [&] {
        if (!textsFile.isEmpty()) kv6240::bench::WriteShownTexts(tool.window, textsFile);
      });
  tool.start();
  return QApplication::exec();
}

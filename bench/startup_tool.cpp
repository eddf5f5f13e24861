// SPDX-License-Identifier: MIT
// The tool as its main() assembles it (kv6240::Tool, with modal message
// boxes), with a start-up probe on the window: it reports once the window is
// shown and painted with COM1 open, then closes COM1 and ends. Run by
// kv6240_startup_bench.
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
        // The probe ends the process at once; the port is closed first, as
        // the tool closes it when it quits, so that its lock file goes too.
        // Left behind, it would send the next run down the path of a stale
        // lock (read, checked, removed, made anew: two syncs to the disk).
        tool.comm.setPortOpen(false);
      });
  tool.start();
  return QApplication::exec();
}

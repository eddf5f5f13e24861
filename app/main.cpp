// SPDX-License-Identifier: MIT
// kv6240-tool: the window with its controller. The command line answers
// --version and --help, chooses the window's language and may open the line
// monitor beside the window; the tool takes no other settings from outside.

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

#include "app/tool_assembly.h"

#ifndef KV6240_VERSION
#define KV6240_VERSION "0"
#endif

namespace {

void Complain(const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); }

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before the toolkit starts, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kv6240-tool " KV6240_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts(
          "Usage: kv6240-tool [--language en|zh] [--monitor] [--version | --help]\n"
          "--monitor opens the line monitor (frames, counters, trend) beside the\n"
          "window; F2 in the window opens it too.\n"
          "The window is Chinese unless --language or KV6240_LANGUAGE says en.\n"
          "COMn is the device named by KV6240_COMn.");
      return 0;
    }
  }

  QApplication app(argc, argv);  // takes the toolkit's own options (-platform ...)
  kv6240::NameTheApplication();
  QApplication::setApplicationVersion(QStringLiteral(KV6240_VERSION));

  const kv6240::ToolArguments arguments =
      kv6240::ParseToolArguments(QApplication::arguments().mid(1));
  if (!arguments.error.isEmpty()) {
    Complain(arguments.error);
    return 2;
  }
  const kv6240::LanguageChoice choice =
      kv6240::ChooseLanguage(arguments.language, qEnvironmentVariable("KV6240_LANGUAGE"));
  if (!choice.problem.isEmpty()) Complain(choice.problem);

  kv6240::Tool tool(choice.language);  // the translation is in place before the window is built
  if (!tool.translation().ok()) {
    Complain(QStringLiteral("kv6240-tool: this build lacks the English texts; the window stays Chinese"));
  }
  if (!tool.translation().toolkitTranslated()) {
    Complain(QStringLiteral("kv6240-tool: Qt's Chinese translations (qt6-translations-l10n) are not "
                            "installed; file dialogs and menus stay English"));
  }
  tool.start();
  if (arguments.monitor) tool.openMonitor();
  return QApplication::exec();
}

// SPDX-License-Identifier: MIT
// kv6240ctl: the sensor's requests from a script, with verified replies,
// timeouts, exit codes and machine-readable output.

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands/commands.h"
#include "cli/output.h"
#include "serial/network_link.h"
#include "serial/socket_link.h"

namespace {

// The flag's waiter (a monitor's wait between rounds) is woken as well.
extern "C" void OnInterrupt(int signal) {
  kv6240::cli::gInterruptSignal = signal;
  kv6240::cli::gInterrupted = true;
  kv6240::cli::gInterrupted.notify_all();
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const kv6240::cli::ParseResult parsed = kv6240::cli::ParseArguments(args);
  if (!parsed.options) {
    std::fprintf(stderr, "kv6240ctl: %s\n", kv6240::cli::EscapeControls(parsed.error).c_str());
    return 2;
  }
  const kv6240::cli::Options& options = *parsed.options;
  if (options.command == kv6240::cli::Command::Help) {
    std::fputs(kv6240::cli::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.command == kv6240::cli::Command::Version) {
    std::printf("kv6240ctl %s\n", KV6240_VERSION);
    return 0;
  }
  QCoreApplication app(argc, argv);
  // As the gateway of device servers, kv6240ctl carries its network part
  // in itself rather than loading the window's module for it.
  kv6240::UseLinkedNetworkLinks(&kv6240::MakeSocketLink);
  // Ctrl-C ends a monitor with its summary, a scan with what it found and
  // a restore with the state of each parameter, instead of killing them
  // mid-line; so does SIGTERM, with which a service manager stops a monitor.
  if (options.command == kv6240::cli::Command::Monitor || options.command == kv6240::cli::Command::Scan ||
      options.command == kv6240::cli::Command::Restore) {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
  }
  return kv6240::cli::RunCommand(options);
}

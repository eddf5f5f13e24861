// SPDX-License-Identifier: MIT
#include "cli/commands/commands.h"

namespace kv6240::cli {

namespace {

int Dispatch(Session& session) {
  switch (session.options().command) {
    case Command::Read: return RunRead(session);
    case Command::Write: return RunWrite(session);
    case Command::Address: return RunAddress(session);
    case Command::SetAddress: return RunSetAddress(session);
    case Command::Scan: return RunScan(session);
    case Command::Monitor: return RunMonitor(session);
    case Command::Save: return RunSave(session);
    case Command::Restore: return RunRestore(session);
    default: return 2;
  }
}

}  // namespace

int RunCommand(const Options& options) {
  Link link(options.trace ? Link::TraceSink(&Err) : Link::TraceSink());
  Session session(options, link);
  const int code = Dispatch(session);
  // A script that got nothing (or half) must not see success, nor mistake
  // it for a fault of the sensor.
  if (OutputFault()) {
    Err("kv6240ctl: cannot write to standard output: " + *OutputFault());
    return ExitCode(Cause::Output);
  }
  return code;
}

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// The commands of kv6240ctl on a line; each returns the process's exit code.

#include "cli/arguments.h"
#include "cli/commands/session.h"

namespace kv6240::cli {

int RunRead(Session& session);
int RunWrite(Session& session);
int RunAddress(Session& session);
int RunSetAddress(Session& session);
int RunScan(Session& session);
int RunMonitor(Session& session);
int RunSave(Session& session);
int RunRestore(Session& session);

// Runs the parsed command on a line of its own; the process's exit code.
int RunCommand(const Options& options);

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// The commands of kv6240ctl on an open line.

#include <atomic>

#include "cli/arguments.h"

namespace kv6240::cli {

// Set from the interrupt handler; a monitor or a scan ends before its next
// request.
extern std::atomic<bool> gInterrupted;

// Runs the parsed command; the process's exit code.
int RunCommand(const Options& options);

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// Standard error under systemd: when it is the journal's stream, each line
// starts with the syslog priority the journal reads ("<3>" an error, "<4>"
// a warning), so that `journalctl -p warning` finds what went wrong.
//
// systemd names the stream it connected in JOURNAL_STREAM as
// "DEVICE:INODE"; standard error is the journal only when that is its own
// device and inode (a shell redirect inside the unit would change them).

#include <cstdint>
#include <string>
#include <string_view>

namespace kv6240::cli {

enum class LogPriority : std::uint8_t { Error = 3, Warning = 4, Info = 6 };

// Whether JOURNAL_STREAM's text names the file with this device and inode.
bool JournalStreamNames(std::string_view journalStream, unsigned long long device, unsigned long long inode);

// Whether standard error is the journal's stream, from the environment and
// the descriptor itself; looked at once.
bool StderrIsJournal();

// The line as it is written to standard error: the priority's prefix first
// when `journal`.
std::string JournalLine(LogPriority priority, std::string_view line, bool journal);

}  // namespace kv6240::cli

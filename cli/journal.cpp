// SPDX-License-Identifier: MIT
#include "cli/journal.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace kv6240::cli {

// Decides whether standard error is the journal's stream and prefixes lines accordingly.
// StderrIsJournal passes the environment's text and the descriptor's device and inode to the
// strict parser here, and its answer is what callers hand to JournalLine.
bool JournalStreamNames(std::string_view text, unsigned long long device, unsigned long long inode) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long d = 0;
  unsigned long long i = 0;
  const std::string_view ds = text.substr(0, colon);
  const std::string_view is = text.substr(colon + 1);
  const auto [de, dec] = std::from_chars(ds.data(), ds.data() + ds.size(), d);
  const auto [ie, iec] = std::from_chars(is.data(), is.data() + is.size(), i);
  // from_chars stops at the first non-digit without an error, so the end pointers are compared
  // too: "8:12x" is refused, not read as 8 and 12.
  if (ds.empty() || is.empty() || dec != std::errc() || iec != std::errc() || de != ds.data() + ds.size() ||
      ie != is.data() + is.size()) {
    return false;
  }
  return d == device && i == inode;
}

bool StderrIsJournal() {
  // A static initialiser runs once, even with several threads calling.
  static const bool journal = [] {
#ifdef _WIN32
    return false;
#else
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat st {};
    if (stream == nullptr || ::fstat(fileno(stderr), &st) != 0) return false;
    return JournalStreamNames(stream, static_cast<unsigned long long>(st.st_dev),
                              static_cast<unsigned long long>(st.st_ino));
#endif
  }();
  return journal;
}

std::string JournalLine(LogPriority priority, std::string_view line, bool journal) {
  std::string out;
  // An error becomes "<3>" directly before the text.
  if (journal) out = "<" + std::to_string(static_cast<int>(priority)) + ">";
  out += line;
  return out;
}

}  // namespace kv6240::cli

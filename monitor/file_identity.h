// SPDX-License-Identifier: MIT
#pragma once
// Which file an open handle and a path stand for, to see that a path still
// names the file being written: a file removed and made anew, or another
// renamed over it, has the same name and is another file. On systems
// without device and inode numbers nothing is known, and only a path that
// names no file at all is seen.

#include <QString>

#include <optional>

namespace kv6240 {

struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file an open handle (QFile::handle()) stands for.
std::optional<FileIdentity> IdentityOfHandle(int handle);

// The file a path names now, following links.
std::optional<FileIdentity> IdentityOfPath(const QString& path);

}  // namespace kv6240

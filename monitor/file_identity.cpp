// SPDX-License-Identifier: MIT
#include "monitor/file_identity.h"

#include <QFile>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace kv6240 {

#ifdef Q_OS_UNIX

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> IdentityOfHandle(int handle) {
  struct stat info {};
  // A failed lookup gives nothing rather than an identity of zeros, which would compare equal to
  // another failed one.
  if (handle < 0 || fstat(handle, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> IdentityOfPath(const QString& path) {
  struct stat info {};
  // The encoded name is a temporary that lives until the whole condition is evaluated, so its
  // pointer holds for the call.
  if (stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

#else

// Two empty results compare equal, so a caller must check that there is a value before taking
// equality to mean the same file.
std::optional<FileIdentity> IdentityOfHandle(int) { return std::nullopt; }
std::optional<FileIdentity> IdentityOfPath(const QString&) { return std::nullopt; }

#endif

}  // namespace kv6240

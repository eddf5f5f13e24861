// SPDX-License-Identifier: MIT
// save: the sensor's parameters into a parameter file, or to standard
// output.
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/commands/commands.h"
#include "cli/output.h"
#include "cli/parameter_file.h"

namespace kv6240::cli {

namespace {

// Why a link at the target's name may not be followed. The save writes a
// temporary file and renames it over the link's target, so the system's
// protection of links in sticky folders (which stops an open through a
// link another user planted in /tmp) never applies: the same rule is kept
// here. A link is followed only when it is the caller's own and, in a
// world-writable sticky folder, also the folder owner's.
std::optional<std::string> PlantedLinkProblem(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return std::nullopt;
#else
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
  const std::string folderPath = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
  struct stat folder {};
  if (stat(folderPath.c_str(), &folder) != 0) return "its folder cannot be looked at";
  if (link.st_uid != geteuid()) {
    return "is a symbolic link owned by another user (uid " + std::to_string(link.st_uid) +
           "); it may have been planted to make this save overwrite its target";
  }
  const bool stickyForAll = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (stickyForAll && link.st_uid != folder.st_uid) {
    return "is a symbolic link in a folder anyone may write to, and not the folder owner's";
  }
  return std::nullopt;
#endif
}

}  // namespace

int RunSave(Session& session) {
  const Options& o = session.options();
  const bool toStdout = o.file == "-";
  const QString path = QString::fromStdString(o.file);
  // The file is saved by renaming a new one over it, which would put a
  // regular file in place of a device node or a FIFO (as root, in place
  // of /dev/null).
  if (!toStdout) {
    if (const std::optional<std::string> problem = PlantedLinkProblem(o.file)) {
      return session.fail(Cause::BadFile,
                          o.file + " " + *problem + "; nothing read or saved (give the target's own path)");
    }
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
      return session.fail(Cause::BadFile, o.file + " is not a regular file; nothing read or saved");
    }
  }
  // Opened before the sensor is read, so that a place that cannot take the
  // file is found before the line is used.
  QSaveFile file(path);
  if (!toStdout && !file.open(QIODevice::WriteOnly)) {
    return session.fail(Cause::Output, "cannot write " + o.file + ": " + file.errorString().toStdString());
  }
  int code = 0;
  if (!session.openPort(code)) return code;
  const Exchange ex = session.readAll(o.address);
  if (ex.verdict.cause != Cause::Ok) return session.fail("read" + Session::At(o.address), ex);
  const QByteArray text = ParameterFileText(o.address, *ReadingOf(ex.reply));
  if (toStdout) {
    return OutRaw(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))
               ? 0
               : ExitCode(Cause::Output);
  }
  // commit() sees only the writes that failed on their way into the file;
  // bytes still buffered when it flushes them itself may fail (a full
  // disk) and the short file is renamed over the old one all the same. So
  // the whole text is flushed and checked first.
  if (file.write(text) != text.size() || !file.flush() || file.error() != QFileDevice::NoError) {
    const std::string why = file.errorString().toStdString();
    file.cancelWriting();
    return session.fail(Cause::Output, "cannot write " + o.file + ": " + why + "; the file is unchanged");
  }
  if (!file.commit()) {
    return session.fail(Cause::Output,
                        "cannot write " + o.file + ": " + file.errorString().toStdString() + "; the file is unchanged");
  }
  session.print(Record().number("address", o.address).text("file", o.file),
                "saved the parameters of address " + std::to_string(o.address) + " to " + EscapeControls(o.file));
  return 0;
}

}  // namespace kv6240::cli

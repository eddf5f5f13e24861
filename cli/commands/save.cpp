// SPDX-License-Identifier: MIT
// save: the sensor's parameters into a parameter file, or to standard
// output.
#include <QFileInfo>
#include <QSaveFile>

#include <string_view>

#include "cli/commands/commands.h"
#include "cli/output.h"
#include "cli/parameter_file.h"

namespace kv6240::cli {

int RunSave(Session& session) {
  const Options& o = session.options();
  const bool toStdout = o.file == "-";
  const QString path = QString::fromStdString(o.file);
  // The file is saved by renaming a new one over it, which would put a
  // regular file in place of a device node or a FIFO (as root, in place
  // of /dev/null).
  if (!toStdout) {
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
  if (o.json) {
    Out("{\"address\":" + std::to_string(o.address) + ",\"file\":" + JsonString(o.file) + "}");
  } else {
    Out("saved the parameters of address " + std::to_string(o.address) + " to " + EscapeControls(o.file));
  }
  return 0;
}

}  // namespace kv6240::cli

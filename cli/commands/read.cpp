// SPDX-License-Identifier: MIT
// read: the eight registers of one sensor.
#include "cli/commands/commands.h"
#include "cli/output.h"

namespace kv6240::cli {

int RunRead(Session& session) {
  const Options& o = session.options();
  int code = 0;
  if (!session.openPort(code)) return code;
  const Exchange ex = session.readAll(o.address);
  if (ex.verdict.cause != Cause::Ok) return session.fail("read" + Session::At(o.address), ex);
  const Reading reading = *ReadingOf(ex.reply);
  session.print(ReadingRecord(o.address, reading), ReadingTable(reading));
  return 0;
}

}  // namespace kv6240::cli

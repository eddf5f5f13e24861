// SPDX-License-Identifier: MIT
// address: the address query, which every sensor answers.
#include "cli/commands/commands.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

int RunAddress(Session& session) {
  int code = 0;
  if (!session.openPort(code)) return code;
  const Exchange ex = session.request(ExpectAddressReply(BuildAddressQuery().frame));
  if (ex.verdict.cause != Cause::Ok) return session.fail("address query", ex);
  const std::uint8_t found = ex.reply[0];
  session.print(Record().number("address", found), std::to_string(found));
  return 0;
}

}  // namespace kv6240::cli

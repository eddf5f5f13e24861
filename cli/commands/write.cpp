// SPDX-License-Identifier: MIT
// write: one parameter, confirmed by reading it back.
#include "cli/commands/commands.h"
#include "cli/commands/parameter_write.h"
#include "cli/output.h"
#include "cli/parameters.h"

namespace kv6240::cli {

// Checks the value before the port is opened, so that a bad one costs no traffic, then leaves
// writing and reading back to WriteOne and reports success only for a confirmed outcome.
int RunWrite(Session& session) {
  const Options& o = session.options();
  // Dereferenced directly, so the name must already be that of a settable parameter.
  const Parameter& p = *FindSettable(o.name);
  const ValueCheck value = CheckValueText(p, o.value);
  if (!value.ok) return session.fail(Cause::Usage, value.message + "; nothing sent");
  int code = 0;
  if (!session.openPort(code)) return code;
  const WriteOutcome outcome = WriteOne(session, p, value);
  if (outcome.state != Written::Confirmed) {
    return session.fail(outcome.cause, outcome.message + "; " + p.key + " " + StateText(outcome.state));
  }
  Record record;
  record.number("address", o.address).text("parameter", p.key).number("value", outcome.shown).flag("verified", true);
  // The two addresses can differ: written at 250 and read back at 7, for instance.
  session.print(record, std::string(p.key) + " = " + outcome.shown + " (written" +
                            Session::At(o.writeAddress.value_or(o.address)) + ", read back" + Session::At(o.address) +
                            ")");
  return 0;
}

}  // namespace kv6240::cli

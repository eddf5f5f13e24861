// SPDX-License-Identifier: MIT
#include "cli/commands/parameter_write.h"

#include <optional>
#include <vector>

#include "cli/output.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

namespace {

// The cause comes straight from the exchange, so restore's exit code follows what went wrong on
// the line; `shown` stays empty.
WriteOutcome Failed(Written state, const std::string& what, const Exchange& exchange) {
  return WriteOutcome{state, {}, exchange.verdict.cause, ExchangeFailureText(what, exchange)};
}

}  // namespace

const char* WrittenName(Written w) {
  switch (w) {
    case Written::Confirmed: return "confirmed";
    case Written::Unknown: return "unknown";
    case Written::NotWritten: return "not-written";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

std::string StateText(Written state) {
  switch (state) {
    case Written::Confirmed: return "written and confirmed";
    case Written::Unknown: return "sent, not confirmed (state unknown)";
    case Written::NotWritten: return "not written";
  }
  return {};
}

// Confirmed takes two exchanges, the echo and then a full read; each earlier return carries a
// cause other than Ok, and restore stops there.
WriteOutcome WriteOne(Session& session, const Parameter& p, const ValueCheck& value) {
  const Options& o = session.options();
  const std::optional<Request> write = BuildParameterWrite(static_cast<std::int16_t>(p.writeIndex), value.value);
  // Nothing has been sent yet, so the state is certain.
  if (!write) return {Written::NotWritten, {}, Cause::Usage, std::string(p.key) + " cannot be encoded"};
  const std::uint8_t target = o.writeAddress.value_or(o.address);
  const RequestFrame frame = Readdressed(write->frame, target);
  // A sensor reached through the shared address 250 may answer under its own.
  std::vector<std::uint8_t> answering{target};
  // With target 250 and address 3, an echo from either passes; with target 3, only one from 3.
  if (target == kAnswerAllAddress && o.address != target) answering.push_back(o.address);
  const Exchange echo = session.request(ExpectEcho(frame, answering));
  if (echo.verdict.cause != Cause::Ok) {
    // A sensor that answers with an exception has refused the value; one
    // that was sent the frame and gave no proper echo may have taken it.
    const bool refused = echo.verdict.cause == Cause::Exception || !echo.sent;
    // A timeout after sending gives Unknown; an exception reply, or a frame that never went out,
    // gives NotWritten.
    return Failed(refused ? Written::NotWritten : Written::Unknown,
                  std::string("write ") + p.key + Session::At(target), echo);
  }
  const Exchange back = session.readAll(o.address);
  if (back.verdict.cause != Cause::Ok) {
    return Failed(Written::Unknown, std::string("read-back of ") + p.key + Session::At(o.address), back);
  }
  // Dereferenced unchecked, so this must stay below the test for an Ok verdict.
  const Reading reading = *ReadingOf(back.reply);
  const auto slot = static_cast<std::size_t>(p.slot);
  // Raw register values are compared, not their texts; the echo alone does not prove that the
  // sensor at `o.address` holds the value.
  if (reading.registers[slot] != value.registerValue) {
    return {Written::Unknown, {}, Cause::Mismatch,
            std::string("write ") + p.key + Session::At(o.address) + ": mismatch: wrote " +
                RealValueText(p, value.registerValue) + ", read back " + reading.texts[slot]};
  }
  return {Written::Confirmed, reading.texts[slot], Cause::Ok, {}};
}

}  // namespace kv6240::cli

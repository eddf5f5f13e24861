// SPDX-License-Identifier: MIT
// set-address: moves a sensor to a free address and confirms it there.
#include "cli/commands/commands.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

namespace {

// The report of a change the sensor answers to at its new address;
// `lostEcho` says why the echo did not count, when it did not.
int MovedTo(const Session& session, std::uint8_t from, std::uint8_t to, const std::string& lostEcho) {
  if (!lostEcho.empty()) {
    Err("kv6240ctl: address change " + std::to_string(from) + " -> " + std::to_string(to) + ": the echo was lost (" +
        lostEcho + "), but the sensor answers at " + std::to_string(to));
  }
  session.print(Record().number("old", from).number("address", to).flag("confirmed", true),
                "address " + std::to_string(from) + " -> " + std::to_string(to) + ", confirmed");
  return 0;
}

// Once the sensor does not answer at its new address: whether it still
// answers at the old one, for the message.
std::string WhereItAnswers(Session& session, std::uint8_t from, std::uint8_t to) {
  const Exchange atOld = session.probe(from);
  if (atOld.verdict.cause == Cause::Ok) return "; the sensor still answers at " + std::to_string(from);
  return "; neither " + std::to_string(from) + " nor " + std::to_string(to) +
         " answers, so where the sensor is is unknown";
}

}  // namespace

int RunSetAddress(Session& session) {
  const Options& o = session.options();
  const std::uint8_t from = o.address;
  const std::uint8_t to = o.newAddress;
  const std::string change = "address change " + std::to_string(from) + " -> " + std::to_string(to);
  if (from == to) return session.fail(Cause::Usage, change + ": the sensor has that address already; nothing sent");
  // Every sensor answers 250 as its own: a sensor moved there could not be
  // told from the others.
  if (to == kAnswerAllAddress && !o.force) {
    return session.fail(Cause::AddressInUse, change + ": every sensor answers 250; --force moves there all the same");
  }
  int code = 0;
  if (!session.openPort(code)) return code;
  // Two sensors at one address garble each other's replies, and no
  // request could then tell them apart: the new address must be free.
  if (!o.force && to != kAnswerAllAddress) {
    const Exchange probe = session.probe(to);
    if (probe.verdict.cause == Cause::Serial) return session.fail(change + ": read" + Session::At(to), probe);
    if (probe.verdict.cause != Cause::Timeout) {
      return session.fail(Cause::AddressInUse, change + ": address " + std::to_string(to) +
                                                   " already answers; nothing changed (--force moves there all the same)");
    }
  }
  // The sensor may echo under the address it had or the one it now has.
  const Exchange echo = session.request(ExpectAddressChangeReply(BuildAddressChange(from, to).frame));
  if (echo.verdict.cause == Cause::Ok) {
    const Exchange confirm = session.probe(to);
    if (confirm.verdict.cause != Cause::Ok) {
      return session.fail(confirm.verdict.cause,
                          ExchangeFailureText(change + " not confirmed: read" + Session::At(to), confirm) +
                              WhereItAnswers(session, from, to));
    }
    return MovedTo(session, from, to, {});
  }
  if (echo.verdict.cause == Cause::Exception || !echo.sent) return session.fail(change, echo);
  // The echo is lost or garbled, but the sensor may have moved: where it
  // answers now decides what is reported.
  const Exchange atNew = session.probe(to);
  if (atNew.verdict.cause == Cause::Ok) {
    return MovedTo(session, from, to, std::string(CauseName(echo.verdict.cause)) + ": " + echo.verdict.detail);
  }
  return session.fail(echo.verdict.cause, change + ": " + std::string(CauseName(echo.verdict.cause)) + ": " +
                                              echo.verdict.detail + WhereItAnswers(session, from, to));
}

}  // namespace kv6240::cli

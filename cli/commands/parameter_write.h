// SPDX-License-Identifier: MIT
#pragma once
// One parameter written and read back, for write and restore.

#include <cstdint>
#include <string>

#include "cli/cli_error.h"
#include "cli/commands/session.h"
#include "cli/parameters.h"

namespace kv6240::cli {

// What a parameter write left in the sensor, as far as the tool can know.
enum class Written : std::uint8_t {
  Confirmed,   // echoed and read back
  Unknown,     // the write went out, but no read-back shows the value
  NotWritten,  // never sent, or refused by the sensor
};

// "confirmed", "unknown", "not-written"
const char* WrittenName(Written w);

// "written and confirmed", ...
std::string StateText(Written state);

struct WriteOutcome {
  Written state = Written::NotWritten;
  std::string shown;  // the value read back, when confirmed
  Cause cause = Cause::Ok;
  std::string message;  // why not confirmed
};

// Writes one checked value to the write address (the sensor's own unless
// --write-address) and reads it back from the sensor's address.
WriteOutcome WriteOne(Session& session, const Parameter& p, const ValueCheck& value);

}  // namespace kv6240::cli

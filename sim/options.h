// SPDX-License-Identifier: MIT
#pragma once
// The command line of kv6240-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/reply_plan.h"

namespace kv6240::sim {

// Where --listen serves the line over TCP.
struct ListenAddress {
  std::string host = "127.0.0.1";  // an address or a name; loopback unless given
  std::uint16_t port = 0;          // 0: a free port the system picks
};

// A sensor that falls silent, as one unplugged from the line does.
struct Unplug {
  std::uint8_t address = 0;  // the sensor given with --address here
  std::uint64_t after = 0;   // frames it answers first; 0: silent from the start
};

inline constexpr std::uint64_t kDefaultLogMax = 64ull << 20;
inline constexpr std::uint64_t kMinimumLogMax = 4096;

struct Options {
  // One sensor on the line for each address, in the order given; {1} when
  // none is given. No address twice.
  std::vector<std::uint8_t> addresses;
  std::optional<std::uint32_t> seed;   // a random seed when not given
  std::string link;                    // symlink to the terminal, "" for none
  std::string device;                  // serve this serial device instead of a pty
  std::optional<ListenAddress> listen; // serve the line on a TCP port instead
  std::string log;                     // frame log file, "" for none
  // What one run appends to the log at most; then logging stops, and says
  // so, so that a master flooding the line cannot fill the disk.
  std::uint64_t logMax = kDefaultLogMax;
  LineTiming timing;
  Faults faults;
  std::optional<Unplug> unplug;
  bool help = false;
  bool version = false;
};

struct OptionError {
  std::string message;
};

std::variant<Options, OptionError> ParseOptions(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

}  // namespace kv6240::sim

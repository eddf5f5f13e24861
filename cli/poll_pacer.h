// SPDX-License-Identifier: MIT
#pragma once
// The monitor's pace for each address. A sensor that does not answer costs
// a whole --timeout at every poll, which would stretch every round of the
// line: after kMissesBeforeBackOff polls in a row without an answer, its
// address is polled only every 2nd round, then every 4th, 8th ... at most
// every kMaxRoundsApart-th, and again every round from its first verified
// reply. A reply that comes but fails its checks (CRC, a wrong address)
// shows a sensor there and does not back off.

#include <cstdint>
#include <map>

#include "cli/cli_error.h"

namespace kv6240::cli {

class PollPacer {
 public:
  static constexpr int kMissesBeforeBackOff = 3;
  static constexpr int kMaxRoundsApart = 32;

  // Whether `address` is polled in this round; called once a round for each.
  bool due(std::uint8_t address);

  // What its poll came to. True when the pace changed: it backs off for the
  // first time, or answers again after backing off.
  bool polled(std::uint8_t address, Cause cause);

  // Every how many rounds it is polled now: 1 at its pace.
  int roundsApart(std::uint8_t address) const;

 private:
  struct Pace {
    int misses = 0;       // in a row
    int roundsApart = 1;  // 1, 2, 4 ... kMaxRoundsApart
    int skip = 0;         // rounds left before the next poll
  };
  std::map<std::uint8_t, Pace> paces_;
};

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#include "cli/poll_pacer.h"

#include <algorithm>

namespace kv6240::cli {

// Rounds passed over are counted down here, so an extra call within a round would shorten the
// back-off.
bool PollPacer::due(std::uint8_t address) {
  Pace& p = paces_[address];
  if (p.skip == 0) return true;
  --p.skip;
  return false;
}

bool PollPacer::polled(std::uint8_t address, Cause cause) {
  Pace& p = paces_[address];
  if (cause != Cause::Timeout) {
    const bool wasBackedOff = p.roundsApart > 1;
    p = Pace{};
    return wasBackedOff;
  }
  // The misses are not cleared on backing off, so each further timeout doubles the distance again.
  if (++p.misses < kMissesBeforeBackOff) return false;
  const bool first = p.roundsApart == 1;
  p.roundsApart = std::min(p.roundsApart * 2, kMaxRoundsApart);
  // The third miss gives roundsApart 2 and skip 1, the fourth 4 and 3.
  p.skip = p.roundsApart - 1;
  return first;
}

int PollPacer::roundsApart(std::uint8_t address) const {
  const auto it = paces_.find(address);
  return it == paces_.end() ? 1 : it->second.roundsApart;
}

}  // namespace kv6240::cli

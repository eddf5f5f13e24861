// SPDX-License-Identifier: MIT
#pragma once
// This build's kv6240-sim as a child process of a simulator test.

#include <string>
#include <vector>

#include "tests/support/sim_child.h"

namespace kv6240::sim::test {

class SimChild : public kv6240::test::SimChild {
 public:
  explicit SimChild(const std::vector<std::string>& args) : kv6240::test::SimChild(KV6240_SIM_PATH, args) {}
};

}  // namespace kv6240::sim::test

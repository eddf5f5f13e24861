// SPDX-License-Identifier: MIT
// The monitor's pace per address: a silent sensor is polled ever less
// often, up to the cap, and at its pace again from its first answer; an
// answer that fails its checks is still an answer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/poll_pacer.h"

namespace kv6240::cli {
namespace {

// Runs `rounds` rounds for one address whose poll in round r (from 1) comes
// to `cause(r)`; the rounds in which it was polled.
template <typename CauseOf>
std::vector<int> PolledRounds(PollPacer& pacer, int rounds, CauseOf cause) {
  std::vector<int> polled;
  for (int r = 1; r <= rounds; ++r) {
    if (!pacer.due(7)) continue;
    polled.push_back(r);
    pacer.polled(7, cause(r));
  }
  return polled;
}

TEST(PollPacer, ASilentAddressBacksOffDoublingUpToTheCap) {
  PollPacer pacer;
  EXPECT_EQ(PolledRounds(pacer, 130, [](int) { return Cause::Timeout; }),
            (std::vector<int>{1, 2, 3, 5, 9, 17, 33, 65, 97, 129}));
  EXPECT_EQ(pacer.roundsApart(7), PollPacer::kMaxRoundsApart);
}

TEST(PollPacer, TheFirstAnswerBringsBackThePace) {
  PollPacer pacer;
  // Silent until round 17, when it answers; polled every round after.
  const std::vector<int> polled = PolledRounds(pacer, 20, [](int r) { return r < 17 ? Cause::Timeout : Cause::Ok; });
  EXPECT_EQ(polled, (std::vector<int>{1, 2, 3, 5, 9, 17, 18, 19, 20}));
  EXPECT_EQ(pacer.roundsApart(7), 1);
}

TEST(PollPacer, AGarbledAnswerIsAnAnswer) {
  PollPacer pacer;
  const Cause causes[] = {Cause::Timeout, Cause::Timeout, Cause::BadCrc, Cause::Timeout, Cause::Timeout,
                          Cause::WrongAddress};
  const std::vector<int> polled = PolledRounds(pacer, 6, [&](int r) { return causes[r - 1]; });
  EXPECT_EQ(polled, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(PollPacer, SaysWhenThePaceChanges) {
  PollPacer pacer;
  EXPECT_FALSE(pacer.polled(3, Cause::Timeout));
  EXPECT_FALSE(pacer.polled(3, Cause::Timeout));
  EXPECT_TRUE(pacer.polled(3, Cause::Timeout));   // backs off
  EXPECT_FALSE(pacer.polled(3, Cause::Timeout));  // further, said once
  EXPECT_TRUE(pacer.polled(3, Cause::Ok));        // answers again
  EXPECT_FALSE(pacer.polled(3, Cause::Ok));
  // The others keep their pace meanwhile.
  EXPECT_TRUE(pacer.due(4));
  EXPECT_EQ(pacer.roundsApart(4), 1);
}

}  // namespace
}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
// The simulator's command line: what each option sets, and clear messages for
// bad input.

#include "sim/options.h"

#include <gtest/gtest.h>

namespace kv6240::sim {
namespace {

using namespace std::chrono_literals;

// Parses argument lists without starting a simulator and checks either the resulting Options or
// the error text. ParseOptions returns one of the two in a variant. Tests of good input go through
// this helper, which turns an unexpected error into a test failure and hands back default options
// so that the test can carry on. The table of bad input calls ParseOptions directly and looks for
// a part of the message.
Options Parsed(const std::vector<std::string>& args) {
  auto result = ParseOptions(args);
  if (auto* error = std::get_if<OptionError>(&result)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<Options>(result);
}

TEST(SimOptions, DefaultsAndValues) {
  const Options none = Parsed({});
  EXPECT_EQ(none.addresses, std::vector<std::uint8_t>{1});
  EXPECT_FALSE(none.seed);
  EXPECT_FALSE(none.timing.pace);
  EXPECT_EQ(none.timing.turnaround, 0ms);

  EXPECT_EQ(none.timing.baud, 9600);

  // Pacing raises the default turnaround from 0 to 5 ms, but an explicit 0 still wins, so the
  // parser has to tell "not given" from "given as 0".
  EXPECT_EQ(Parsed({"--pace"}).timing.turnaround, 5ms);
  EXPECT_EQ(Parsed({"--pace", "--turnaround-ms", "0"}).timing.turnaround, 0ms);
  EXPECT_EQ(Parsed({"--turnaround-ms", "1.25"}).timing.turnaround, 1250us);
  // Three decimals of a millisecond reach down to whole microseconds, the unit the turnaround is
  // compared in here.
  EXPECT_EQ(Parsed({"--turnaround-ms=0.005"}).timing.turnaround, 5us);
  const Options fast = Parsed({"--pace", "--baud", "96000"});
  EXPECT_EQ(fast.timing.baud, 96000);
  // Ten bits a character: 10 / 96000 s is 104166.67 ns, cut down to whole nanoseconds.
  EXPECT_EQ(fast.timing.characterTime(), std::chrono::nanoseconds(104166));

  // Mixes the "--name value" and "--name=value" spellings. The seed is the largest 32-bit value
  // and 4096 the smallest log limit accepted.
  const Options all = Parsed({"--address", "250", "--seed=4294967295", "--link", "x/COM1",
                              "--log", "frames.log", "--log-max", "4096", "--fault-no-reply", "--fault-delay-ms",
                              "300", "--fault-split", "--fault-bad-crc",
                              "--fault-trailing-garbage", "2", "--fault-exception", "4",
                              "--fault-noise", "--fault-close-after", "3", "--fault-every", "2"});
  // A given address replaces the default 1; it is not added to it.
  EXPECT_EQ(all.addresses, std::vector<std::uint8_t>{250});
  EXPECT_EQ(all.seed, 4294967295u);
  EXPECT_EQ(all.link, "x/COM1");
  EXPECT_EQ(all.log, "frames.log");
  EXPECT_EQ(all.logMax, 4096u);
  EXPECT_EQ(none.logMax, kDefaultLogMax);
  EXPECT_TRUE(all.faults.noReply);
  EXPECT_EQ(all.faults.delay, 300ms);
  EXPECT_TRUE(all.faults.split);
  EXPECT_TRUE(all.faults.badCrc);
  EXPECT_EQ(all.faults.trailingGarbage, 2);
  EXPECT_EQ(all.faults.exception, 4);
  EXPECT_TRUE(all.faults.noise);
  EXPECT_EQ(all.faults.closeAfter, 3);
  EXPECT_EQ(all.faults.every, 2);
}

TEST(SimOptions, RepeatedAddressesPutSensorsOnTheLineInOrder) {
  // The order is that of the command line, not sorted, and both spellings add to the same list.
  EXPECT_EQ(Parsed({"--address", "9", "--address=3", "--address", "250"}).addresses,
            (std::vector<std::uint8_t>{9, 3, 250}));
}

TEST(SimOptions, UnplugNamesASensorOnTheLineAndItsAnswersBefore) {
  EXPECT_FALSE(Parsed({}).unplug);
  const auto later = Parsed({"--address", "3", "--address", "15", "--fault-unplug", "15:40"}).unplug;
  // Stops the test here if the option was not stored, since the next lines dereference it.
  ASSERT_TRUE(later);
  EXPECT_EQ(later->address, 15);
  EXPECT_EQ(later->after, 40u);
  // The lone sensor at the default address, silent from the start.
  const auto silent = Parsed({"--fault-unplug=1:0"}).unplug;
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->address, 1);
  // Zero is a valid count and differs from having no unplug at all, which leaves the optional
  // empty.
  EXPECT_EQ(silent->after, 0u);
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  // Matching only a part lets a row pin the option's name, the allowed range or the quoted input
  // without repeating the whole text.
  const char* message;  // a part of the message
};

class BadOptionsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptionsTest, AreRefusedWithAMessage) {
  const auto result = ParseOptions(GetParam().args);
  const auto* error = std::get_if<OptionError>(&result);
  // The pointer is null when the arguments were accepted, so this has to stop the test before the
  // message is read.
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->message.find(GetParam().message), std::string::npos) << error->message;
}

// Many rows sit just outside a limit: 251 for addresses up to 250, 4095 for a log limit from 4096.
// 60000.001 has a legal three decimals and fails on range alone, while 1.2345 fails on its form.
// 15:5 is well formed but refused because only address 3 is on the line. Other rows refuse
// combinations, such as --baud without --pace, where each option would be valid in the right
// company.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadOptionsTest,
    ::testing::Values(
        BadCase{"Address0", {"--address", "0"}, "--address takes a whole number from 1 to 250"},
        BadCase{"Address251", {"--address", "251"}, "not \"251\""},
        BadCase{"AddressHex", {"--address", "0x10"}, "not \"0x10\""},
        BadCase{"AddressBlank", {"--address", " 5"}, "--address"},
        BadCase{"AddressMissing", {"--address"}, "--address needs a value"},
        BadCase{"AddressTwice", {"--address", "3", "--address", "9", "--address=3"},
                "--address 3 is given twice; each sensor on the line needs its own address"},
        BadCase{"SecondAddressBad", {"--address", "3", "--address", "0"}, "not \"0\""},
        BadCase{"SeedNegative", {"--seed", "-1"}, "--seed"},
        BadCase{"Exception0", {"--fault-exception", "0"}, "--fault-exception"},
        BadCase{"Every0", {"--fault-every", "0"}, "--fault-every"},
        BadCase{"LinkEmpty", {"--link", ""}, "--link needs a path"},
        BadCase{"FlagWithValue", {"--pace=1"}, "unknown option \"--pace=1\""},
        BadCase{"Unknown", {"--parity", "even"}, "unknown option \"--parity\""},
        BadCase{"BaudWithoutPace", {"--baud", "19200"}, "give --pace with it"},
        BadCase{"BaudWithDevice", {"--pace", "--baud", "19200", "--device", "/dev/ttyUSB0"},
                "--baud cannot go with --device"},
        BadCase{"BaudTooLow", {"--pace", "--baud", "110"}, "--baud takes a whole number from 300 to 1000000"},
        BadCase{"TurnaroundFourDecimals", {"--turnaround-ms", "1.2345"}, "with up to three decimals, not \"1.2345\""},
        BadCase{"TurnaroundNegative", {"--turnaround-ms", "-1"}, "--turnaround-ms takes milliseconds"},
        BadCase{"TurnaroundBarePoint", {"--turnaround-ms", "5."}, "not \"5.\""},
        BadCase{"TurnaroundTooLong", {"--turnaround-ms", "60000.001"}, "from 0 to 60000"},
        BadCase{"LinkAndDevice", {"--link", "a", "--device", "b"}, "cannot go with --device"},
        BadCase{"UnplugNoSensorThere", {"--address", "3", "--fault-unplug", "15:5"},
                "--fault-unplug 15: there is no sensor at that address"},
        BadCase{"UnplugWithoutCount", {"--fault-unplug", "1"}, "--fault-unplug takes ADDRESS:N"},
        BadCase{"UnplugAddress0", {"--fault-unplug", "0:5"}, "not \"0:5\""},
        BadCase{"UnplugNegativeCount", {"--fault-unplug", "1:-1"}, "not \"1:-1\""},
        BadCase{"UnplugEmpty", {"--fault-unplug", ""}, "--fault-unplug needs ADDRESS:N"},
        BadCase{"LogMaxTooSmall", {"--log-max", "4095"}, "--log-max takes a whole number from 4096"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kv6240::sim

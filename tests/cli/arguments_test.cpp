// SPDX-License-Identifier: MIT
// The command line: one row per command line, with what it gives or why it
// is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "cli/arguments.h"
#include "tests/support/table_rows.h"

namespace kv6240::cli {
namespace {

using test::RowName;

// Runs the argument parser over two tables of whole command lines, one of lines it must take and
// one of lines it must refuse. Split cuts a row at whitespace and knows no quoting, so an argument
// with a space in it cannot be written in these tables, and an empty line gives an empty argument
// list. Each row becomes a test of its own, named from its line. An accepted row is judged by its
// command and an optional check on the parsed options, a refused row by a part of the error text
// and the hint that ends it.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> args;
  std::istringstream in(line);
  std::string word;
  while (in >> word) args.push_back(word);
  return args;
}

// One command line that must parse, and what must come of it. A check looks only at the fields its
// row is about, so a wrong value in another field passes unnoticed there.
struct Accepted {
  const char* line;
  Command command;
  // Empty where a row passes nullptr, for lines where the command alone is tested.
  std::function<void(const Options&)> check;
};

class AcceptedTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedTest, GivesTheOptions) {
  const ParseResult r = ParseArguments(Split(GetParam().line));
  // Fatal, because the lines below dereference the options. The parser's error is printed to show
  // why the line was refused.
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->command, GetParam().command);
  // Calling an empty std::function throws std::bad_function_call, hence the test first.
  if (GetParam().check) GetParam().check(*r.options);
}

// GoogleTest wants the test names within a suite to be unique, and they are made from the lines,
// so the same line must not be entered twice.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, AcceptedTest,
    ::testing::Values(
        Accepted{"read", Command::Read,
                 [](const Options& o) {
                   // With no options given, the defaults show. Port, address, retries and pause
                   // are spelled out, so a changed default fails this row, while the timeout
                   // follows its constant.
                   EXPECT_EQ(o.port, "COM1");
                   EXPECT_EQ(o.address, 1);
                   EXPECT_EQ(o.timeoutMs, kDefaultTimeoutMs);
                   EXPECT_EQ(o.retries, 0);
                   EXPECT_EQ(o.pauseMs, 0);
                   EXPECT_FALSE(o.rs485);
                   EXPECT_FALSE(o.trace);
                   // Not given is kept apart from a chosen format: the field stays empty and no
                   // default is filled in.
                   EXPECT_FALSE(o.format);
                 }},
        Accepted{"monitor --pause 20 --rs485", Command::Monitor,
                 [](const Options& o) {
                   EXPECT_EQ(o.pauseMs, 20);
                   EXPECT_TRUE(o.rs485);
                 }},
        Accepted{"read --pause=0", Command::Read, [](const Options& o) { EXPECT_EQ(o.pauseMs, 0); }},
        Accepted{"--port /dev/ttyUSB0 read --address 7 --timeout=500 --retries 2 --trace --json", Command::Read,
                 [](const Options& o) {
                   // Options stand on both sides of the command here, and values come both after a
                   // space and after an equals sign, so neither the order nor the form may matter.
                   EXPECT_EQ(o.port, "/dev/ttyUSB0");
                   EXPECT_EQ(o.address, 7);
                   EXPECT_EQ(o.timeoutMs, 500);
                   EXPECT_EQ(o.retries, 2);
                   EXPECT_TRUE(o.trace);
                   EXPECT_EQ(o.format, OutputFormat::Json);
                 }},
        Accepted{"read --port COM25", Command::Read, [](const Options& o) { EXPECT_EQ(o.port, "COM25"); }},
        Accepted{"read --address 255", Command::Read, [](const Options& o) { EXPECT_EQ(o.address, 255); }},
        Accepted{"write range_max 5000", Command::Write,
                 [](const Options& o) {
                   EXPECT_EQ(o.name, "range_max");
                   // The value is still text after parsing, as the row with .5 shows too. The
                   // name, though, is already looked up: smoke is refused as unknown in the table
                   // below.
                   EXPECT_EQ(o.value, "5000");
                   // Empty when not given, so that a write address is told apart from the one in
                   // --address.
                   EXPECT_FALSE(o.writeAddress);
                 }},
        // A negative value is an operand, not an option.
        Accepted{"write offset -500 --write-address 250", Command::Write,
                 [](const Options& o) {
                   EXPECT_EQ(o.value, "-500");
                   EXPECT_EQ(o.writeAddress, std::uint8_t{250});
                 }},
        Accepted{"write scale .5", Command::Write, [](const Options& o) { EXPECT_EQ(o.value, ".5"); }},
        Accepted{"address", Command::Address, nullptr},
        Accepted{"set-address 12 --address 3", Command::SetAddress,
                 [](const Options& o) {
                   // The operand and the option must not end up in each other's field: 12 is the
                   // new address, 3 the one given with --address.
                   EXPECT_EQ(o.newAddress, 12);
                   EXPECT_EQ(o.address, 3);
                   EXPECT_FALSE(o.force);
                 }},
        Accepted{"set-address 12 --force", Command::SetAddress, [](const Options& o) { EXPECT_TRUE(o.force); }},
        Accepted{"scan", Command::Scan,
                 [](const Options& o) {
                   // The default timeout depends on the command: scan has its own constant, and an
                   // explicit --timeout, such as the 80 below, replaces it.
                   EXPECT_EQ(o.timeoutMs, kDefaultScanTimeoutMs);
                   EXPECT_EQ(o.scanFrom, 1);
                   EXPECT_EQ(o.scanTo, 249);  // 250 is every sensor's
                 }},
        Accepted{"scan --to 250", Command::Scan, [](const Options& o) { EXPECT_EQ(o.scanTo, 250); }},
        Accepted{"scan --timeout 80", Command::Scan, [](const Options& o) { EXPECT_EQ(o.timeoutMs, 80); }},
        Accepted{"scan --from 30 --to 30", Command::Scan,
                 [](const Options& o) {
                   // Equal ends are a valid range of one address. Only a start above the end is
                   // refused, as 40 to 30 is below.
                   EXPECT_EQ(o.scanFrom, 30);
                   EXPECT_EQ(o.scanTo, 30);
                 }},
        Accepted{"monitor", Command::Monitor,
                 [](const Options& o) {
                   EXPECT_EQ(o.intervalMs, kDefaultIntervalMs);
                   // Empty, not 0, when no count is given; a count of 0 is itself refused.
                   EXPECT_FALSE(o.count);
                   EXPECT_FALSE(o.format);
                 }},
        Accepted{"monitor --interval 50 --count 20 --format csv", Command::Monitor,
                 [](const Options& o) {
                   // The lowest interval that is taken; 49 is among the refused lines.
                   EXPECT_EQ(o.intervalMs, 50);
                   EXPECT_EQ(o.count, 20);
                   EXPECT_EQ(o.format, OutputFormat::Csv);
                 }},
        Accepted{"monitor --json", Command::Monitor,
                 [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Json); }},
        // One output switch for every command; --json is its short form.
        Accepted{"read --format csv", Command::Read, [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Csv); }},
        Accepted{"scan --json", Command::Scan, [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Json); }},
        Accepted{"restore a.json --format=json", Command::Restore,
                 [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Json); }},
        Accepted{"address --json --format json", Command::Address,
                 [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Json); }},
        // The short options, apart from their value or joined to it.
        Accepted{"monitor -p /dev/ttyUSB1 -a 3 -a4 -t 500 -i 200 -c=5 -f json", Command::Monitor,
                 [](const Options& o) {
                   EXPECT_EQ(o.port, "/dev/ttyUSB1");
                   // For monitor a repeated address adds to the list in the order given, here once
                   // apart from its letter and once joined to it. For read a second --address is
                   // refused.
                   EXPECT_EQ(o.addresses, (std::vector<std::uint8_t>{3, 4}));
                   EXPECT_EQ(o.timeoutMs, 500);
                   EXPECT_EQ(o.intervalMs, 200);
                   // The equals sign after a short option is a separator and not part of the
                   // value: -c=5 gives 5.
                   EXPECT_EQ(o.count, 5);
                   EXPECT_EQ(o.format, OutputFormat::Json);
                 }},
        Accepted{"read -pCOM2", Command::Read, [](const Options& o) { EXPECT_EQ(o.port, "COM2"); }},
        Accepted{"read --port tcp://10.0.0.5:4001", Command::Read,
                 [](const Options& o) { EXPECT_EQ(o.port, "tcp://10.0.0.5:4001"); }},
        Accepted{"read --port TCP://[::1]:65535", Command::Read,
                 [](const Options& o) { EXPECT_EQ(o.port, "TCP://[::1]:65535"); }},
        Accepted{"save sensor.json", Command::Save, [](const Options& o) { EXPECT_EQ(o.file, "sensor.json"); }},
        Accepted{"restore sensor.json --write-address 250 --address 4", Command::Restore,
                 [](const Options& o) {
                   // The file is the operand although options follow it, and the two addresses are
                   // kept apart: 250 from --write-address, 4 from --address.
                   EXPECT_EQ(o.file, "sensor.json");
                   EXPECT_EQ(o.writeAddress, std::uint8_t{250});
                   EXPECT_EQ(o.address, 4);
                 }},
        // Help and version win over whatever else stands there.
        Accepted{"read --help", Command::Help, nullptr},
        Accepted{"frobnicate -h", Command::Help, nullptr},
        Accepted{"--version", Command::Version, nullptr}),
    [](const ::testing::TestParamInfo<Accepted>& p) { return RowName(p.param.line); });

// One command line that must be refused. The message is matched as a substring, so a row can name
// just the option, the limits or the quoted input that matters to it.
struct Refused {
  const char* line;
  const char* message;  // a part of the error
};

class RefusedTest : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedTest, SaysWhyAndWhereToLook) {
  const ParseResult r = ParseArguments(Split(GetParam().line));
  // Fatal, since an accepted line has no refusal to look into.
  ASSERT_FALSE(r.options);
  EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
  const std::string hint = " (see kv6240ctl --help)";
  // Compares the end of the error with the hint. The hint has 23 characters, so an error of 60 is
  // cut from position 37. For an error shorter than the hint, std::min makes the start 0 and the
  // comparison simply fails; without it the unsigned difference would wrap round and substr would
  // throw std::out_of_range.
  EXPECT_EQ(r.error.substr(r.error.size() - std::min(r.error.size(), hint.size())), hint) << r.error;
}

// Many rows stand one step outside a limit: address 0 and 256, COM0 and COM26, TCP port 0 and
// 65536, new address 0 and 251, interval 49. The accepted table holds several of the limits
// themselves, such as address 255, COM25, port 65535 and interval 50, so when a limit moves, both
// tables have to follow.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedTest,
    ::testing::Values(Refused{"", "no command"},
                      Refused{"reed", "unknown command \"reed\""},
                      Refused{"read --adress 2", "unknown option --adress"},
                      Refused{"read --address", "--address needs a value"},
                      Refused{"read --address 0", "--address must be a whole number from 1 to 255"},
                      Refused{"read --address 256", "from 1 to 255"},
                      Refused{"read --address 0x10", "not \"0x10\""},
                      Refused{"read --address 1.5", "not \"1.5\""},
                      Refused{"read --address 1 --address 2", "--address given twice"},
                      Refused{"read --port COM26", "COM1 to COM25"},
                      Refused{"read --port COM0", "COM1 to COM25"},
                      Refused{"read --timeout 0", "--timeout must be"},
                      Refused{"read --retries 11", "--retries must be"},
                      Refused{"read extra", "unexpected operand \"extra\"; usage: kv6240ctl read [options]"},
                      Refused{"write range-max 5000 6000", "unexpected operand \"6000\""},
                      Refused{"read -x", "unknown option -x"},
                      Refused{"read -a", "-a needs a value"},
                      Refused{"read -i 100", "--interval does not apply to read"},
                      Refused{"read --format xml", "--format must be table, csv or json"},
                      Refused{"read --json --format table", "conflict"},
                      Refused{"read --port tcp://10.0.0.5", "has no port number; the form is tcp://HOST:PORT"},
                      Refused{"read --port tcp://10.0.0.5:", "has no port number"},
                      Refused{"read --port tcp://[::1]", "has no port number"},
                      Refused{"read --port tcp://:4001", "names no host"},
                      Refused{"read --port tcp://host:0", "must be from 1 to 65535, not \"0\""},
                      Refused{"read --port tcp://host:65536", "must be from 1 to 65535, not \"65536\""},
                      Refused{"read --port tcp://host:4001x", "not \"4001x\""},
                      Refused{"read --port tcp://host:99999999", "not \"99999999\""},
                      Refused{"monitor --pause 60001", "--pause must be"},
                      Refused{"monitor --pause -1", "--pause must be"},
                      Refused{"read --interval 100", "--interval does not apply to read"},
                      Refused{"write range_max", "usage: kv6240ctl write NAME VALUE"},
                      Refused{"write smoke 10", "unknown parameter \"smoke\""},
                      Refused{"read --write-address 250", "does not apply to read"},
                      Refused{"set-address", "usage: kv6240ctl set-address NEW"},
                      Refused{"set-address 0", "the new address must be a whole number from 1 to 250"},
                      Refused{"set-address 251", "from 1 to 250"},
                      Refused{"scan --from 40 --to 30", "--from must not be above --to"},
                      Refused{"scan --to 0", "--to must be a whole number from 1"},
                      Refused{"read --from 3", "--from does not apply to read"},
                      Refused{"monitor --interval 49", "--interval must be a whole number from 50"},
                      Refused{"monitor --count 0", "--count must be"},
                      Refused{"monitor --format xml", "--format must be table, csv or json"},
                      Refused{"monitor --json --format csv", "conflict"},
                      Refused{"save", "usage: kv6240ctl save FILE"},
                      Refused{"read --force", "--force does not apply to read"}),
    [](const ::testing::TestParamInfo<Refused>& p) { return RowName(p.param.line); });

}  // namespace
}  // namespace kv6240::cli

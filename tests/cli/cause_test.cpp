// SPDX-License-Identifier: MIT
// The command line's causes over the one list of reply faults: each reply
// fault is reported under its own key, and every cause keeps the name and
// exit code that scripts and the MQTT readings carry.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cli/cli_error.h"
#include "protocol/reply_check.h"

namespace kv6240::cli {
namespace {

struct CauseRow {
  Cause cause;
  std::string name;
  int exitCode;
};

void PrintTo(const CauseRow& row, std::ostream* out) { *out << row.name; }

class CauseTest : public ::testing::TestWithParam<CauseRow> {};

TEST_P(CauseTest, KeepsItsNameAndExitCode) {
  EXPECT_EQ(CauseName(GetParam().cause), GetParam().name);
  EXPECT_EQ(ExitCode(GetParam().cause), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CauseTest,
    ::testing::Values(CauseRow{Cause::Ok, "ok", 0}, CauseRow{Cause::Usage, "usage", 2},
                      CauseRow{Cause::BadFile, "bad-file", 2}, CauseRow{Cause::Port, "port", 1},
                      CauseRow{Cause::Serial, "serial", 1}, CauseRow{Cause::Timeout, "timeout", 1},
                      CauseRow{Cause::BadCrc, "crc", 1}, CauseRow{Cause::WrongAddress, "wrong-address", 1},
                      CauseRow{Cause::WrongFunction, "wrong-function", 1},
                      CauseRow{Cause::ShortFrame, "short-frame", 1},
                      CauseRow{Cause::BadByteCount, "bad-byte-count", 1},
                      CauseRow{Cause::Exception, "exception", 1}, CauseRow{Cause::Mismatch, "mismatch", 1},
                      CauseRow{Cause::Output, "output", 3}, CauseRow{Cause::AddressInUse, "address-in-use", 2},
                      CauseRow{Cause::Broker, "broker", 4}),
    [](const auto& row) {
      std::string name;
      for (char c : row.param.name) name += c == '-' ? '_' : c;
      return name;
    });

TEST(Cause, EachReplyFaultIsReportedUnderItsOwnKey) {
  for (std::size_t i = 0; i < kReplyFaultCount; ++i) {
    const auto fault = static_cast<ReplyFault>(i);
    EXPECT_EQ(CauseName(CauseOf(fault)), ReplyFaultName(fault));
    EXPECT_EQ(ExitCode(CauseOf(fault)), fault == ReplyFault::None ? 0 : 1);
  }
}

}  // namespace
}  // namespace kv6240::cli

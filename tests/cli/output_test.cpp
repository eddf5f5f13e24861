// SPDX-License-Identifier: MIT
// What scripts read: the JSON and CSV of a reading and the monitor summary.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "tests/support/table_rows.h"
#include "cli/output.h"

namespace kv6240::cli {
namespace {

// The window's example, whose slots it shows as 10000, 2048, 5000, 1.0000,
// -1000, 4, 4095 and 0: the registers hold 11000 and 65535 in slots 0 and 7.
constexpr const char* kReply = "01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1";

TEST(ReadingOf, GivesTheRealValuesNotTheWindowsDisplay) {
  const auto reading = ReadingOf(test::HexBytes(kReply));
  ASSERT_TRUE(reading);
  const std::array<std::string, 8> expected{"11000", "2048", "5000", "1.0000", "-1000", "4", "4095", "65535"};
  EXPECT_EQ(reading->texts, expected);
  EXPECT_FALSE(ReadingOf(test::HexBytes("01 03 02 00 7B F8 67")));
}

TEST(ReadingOf, TakesTheRegistersHighByteFirst) {
  const auto reading = ReadingOf(test::HexBytes(kReply));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->registers[0], 0x2AF8);
  EXPECT_EQ(reading->registers[4], 0xFC18);
  EXPECT_EQ(reading->registers[7], 0xFFFF);
}

TEST(ReadingJson, IsAJsonObjectWithEveryParameter) {
  const std::string json = ReadingJson(1, *ReadingOf(test::HexBytes(kReply)), "2026-01-01T00:00:00.000+00:00");
  QJsonParseError error{};
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
  EXPECT_EQ(o.value("time").toString(), "2026-01-01T00:00:00.000+00:00");
  EXPECT_EQ(o.value("address").toInt(), 1);
  EXPECT_EQ(o.value("smoke").toInt(), 11000);
  EXPECT_DOUBLE_EQ(o.value("scale").toDouble(), 1.0);
  EXPECT_EQ(o.value("offset").toInt(), -1000);
  EXPECT_EQ(o.value("da_min").toInt(), 65535);
}

struct TextRow {
  const char* name;
  std::string text;
  const char* escaped;  // by EscapeControls
  const char* json;     // by JsonString
};

class QuotedTextTest : public ::testing::TestWithParam<TextRow> {};

// Names and keys from files and arguments reach the terminal only as text.
TEST_P(QuotedTextTest, KeepsControlsFromTheTerminal) {
  EXPECT_EQ(EscapeControls(GetParam().text), GetParam().escaped);
  EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
  QJsonParseError error{};
  QJsonDocument::fromJson(QByteArray::fromStdString("[" + JsonString(GetParam().text) + "]"), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << JsonString(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedTextTest,
    ::testing::Values(TextRow{"plain", "sensor.json", "sensor.json", "\"sensor.json\""},
                      TextRow{"escape_sequence", "a\x1b[2Jb", "a\\x1b[2Jb", "\"a\\u001b[2Jb\""},
                      TextRow{"newline_and_tab", "a\nb\tc", "a\\x0ab\\x09c", "\"a\\u000ab\\u0009c\""},
                      TextRow{"delete", "a\x7f", "a\\x7f", "\"a\\u007f\""},
                      // U+009B, the one-character CSI, in UTF-8.
                      TextRow{"c1_control", "a\xc2\x9b" "2J", "a\\xc2\\x9b" "2J", "\"a\\u009b" "2J\""},
                      TextRow{"not_utf8", "a\xff\xc3", "a\\xff\\xc3", "\"a\\ufffd\\ufffd\""},
                      TextRow{"chinese_kept", "传感器.json", "传感器.json", "\"传感器.json\""},
                      TextRow{"quote_and_backslash", "C:\\a\"b", "C:\\a\"b", "\"C:\\\\a\\\"b\""}),
    [](const ::testing::TestParamInfo<TextRow>& p) { return std::string(p.param.name); });

TEST(MonitorJsonLine, CarriesTheCauseOfAFailedPoll) {
  const std::string json = MonitorJsonLine("t", 1, nullptr, Cause::BadCrc, "bad \"CRC\"");
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  EXPECT_EQ(o.value("error").toString(), "crc") << json;
  EXPECT_EQ(o.value("detail").toString(), "bad \"CRC\"");
}

TEST(Csv, HeaderAndLinesHaveTheSameColumns) {
  const std::string header = CsvHeader();
  EXPECT_EQ(header, "time,address,smoke,da_output,range_max,scale,offset,ad_gain,da_max,da_min,error");
  const auto reading = ReadingOf(test::HexBytes(kReply));
  EXPECT_EQ(CsvLine("t", 1, &*reading, Cause::Ok), "t,1,11000,2048,5000,1.0000,-1000,4,4095,65535,");
  EXPECT_EQ(CsvLine("t", 1, nullptr, Cause::Timeout), "t,1,,,,,,,,,timeout");
}

TEST(SummaryText, CountsErrorsByCause) {
  PollStats stats;
  for (Cause c : {Cause::Ok, Cause::Ok, Cause::Timeout, Cause::BadCrc, Cause::Timeout, Cause::Exception}) {
    stats.count(c);
  }
  EXPECT_EQ(SummaryText(stats),
            "polls 6, replies 2, errors 4: timeout 2, crc 1, exception 1, wrong-address 0, wrong-function 0, "
            "short-frame 0, bad-byte-count 0, serial 0");
  stats.strayBytes = 12;
  EXPECT_EQ(SummaryText(stats).substr(SummaryText(stats).find("serial 0")), "serial 0; 12 stray bytes dropped");
}

TEST(ProgressBar, FillsInProportion) {
  EXPECT_EQ(ProgressBar(0, 250, 10), "[----------] 0/250");
  EXPECT_EQ(ProgressBar(125, 250, 10), "[#####-----] 125/250");
  EXPECT_EQ(ProgressBar(250, 250, 10), "[##########] 250/250");
}

TEST(TraceReplyText, GivesTheChecksumVerdict) {
  const Expectation e = ExpectRegisters(BuildBlockRead(1, 3, 0, 1).frame);
  auto text = [&](const char* hex) {
    const auto bytes = test::HexBytes(hex);
    return TraceReplyText(e, bytes, Judge(e, bytes));
  };
  EXPECT_EQ(text("01 03 02 00 7B F8 67"), "<- 01 03 02 00 7B F8 67  CRC ok");
  EXPECT_EQ(text("01 03 02 00 7B F8 68").rfind("<- 01 03 02 00 7B F8 68  CRC bad", 0), 0u);
  EXPECT_EQ(text("01 03 02 00 7B F8 67 AA"), "<- 01 03 02 00 7B F8 67 AA  CRC ok, 1 trailing bytes ignored");
  EXPECT_NE(text("01 03").find("CRC not checked (2 of 7 bytes)"), std::string::npos);
}

struct PortRow {
  const char* name;
  const char* port;
  const char* device;
  const char* reason;
  PortOpenFault fault;
  const char* message;
};

class PortOpenMessageTest : public ::testing::TestWithParam<PortRow> {};

// A port in use is no matter of permission: each fault gets its own advice.
TEST_P(PortOpenMessageTest, NamesPortDeviceReasonAndAdvice) {
  const PortRow& row = GetParam();
  EXPECT_EQ(PortOpenMessage(row.port, row.device, row.reason, row.fault), row.message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PortOpenMessageTest,
    ::testing::Values(
        PortRow{"permission", "COM1", "/dev/ttyUSB0", "/dev/ttyUSB0: Permission denied",
                PortOpenFault::PermissionDenied,
                "cannot open COM1 (/dev/ttyUSB0): Permission denied; add your user to the dialout group "
                "(sudo usermod -aG dialout $USER) and log in again"},
        PortRow{"lock_held", "COM1", "/dev/ttyUSB0", "/dev/ttyUSB0: Permission error while locking the device",
                PortOpenFault::Locked,
                "cannot open COM1 (/dev/ttyUSB0): in use: another program holds its lock; close that program "
                "(another kv6240ctl, the window, a terminal program) or choose another port"},
        PortRow{"exclusive", "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0: Device or resource busy",
                PortOpenFault::Exclusive,
                "cannot open /dev/ttyUSB0: in use: another program has it open exclusively; close that program "
                "(another kv6240ctl, the window, a terminal program) or choose another port"},
        PortRow{"missing", "/dev/ttyUSB3", "/dev/ttyUSB3", "/dev/ttyUSB3: No such file or directory",
                PortOpenFault::Other, "cannot open /dev/ttyUSB3: No such file or directory"},
        PortRow{"no_device", "COM4", "", "no serial device stands for it", PortOpenFault::Other,
                "cannot open COM4: no serial device stands for it"}),
    [](const ::testing::TestParamInfo<PortRow>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
// What scripts read: the JSON and CSV of a reading and the monitor summary.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "cli/output.h"
#include "cli/parameter_file.h"
#include "cli/record.h"
#include "tests/support/table_rows.h"

namespace kv6240::cli {
namespace {

// The window's example, whose slots it shows as 10000, 2048, 5000, 1.0000,
// -1000, 4, 4095 and 0: the registers hold 11000 and 65535 in slots 0 and 7.
constexpr const char* kReply = "01 03 10 2A F8 08 00 13 88 27 10 FC 18 00 04 0F FF FF FF E5 C1";

// Slot 3 holds 27 10, which is 10000, and comes out in ten-thousandths as 1.0000. Slot 4 holds FC
// 18, which is 64536, and is read as signed: 64536 - 65536 = -1000. The last slot is unsigned, so
// FF FF gives 65535 and not -1.
TEST(ReadingOf, GivesTheRealValuesNotTheWindowsDisplay) {
  const auto reading = ReadingOf(test::HexBytes(kReply));
  ASSERT_TRUE(reading);
  const std::array<std::string, 8> expected{"11000", "2048", "5000", "1.0000", "-1000", "4", "4095", "65535"};
  // The byte count here is 02, a single register, where a full reading has 10 hex, sixteen bytes
  // for eight registers. The result is then empty, so a caller has to test it before using the
  // reading.
  EXPECT_EQ(reading->texts, expected);
  EXPECT_FALSE(ReadingOf(test::HexBytes("01 03 02 00 7B F8 67")));
}

// The raw registers are checked apart from the texts, because a swap of the two bytes belongs to
// this step: 2A F8 must give 0x2AF8 (11000), not 0xF82A. Slot 4 stays the unsigned 0xFC18 here;
// the sign appears only in its text.
TEST(ReadingOf, TakesTheRegistersHighByteFirst) {
  const auto reading = ReadingOf(test::HexBytes(kReply));
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->registers[0], 0x2AF8);
  EXPECT_EQ(reading->registers[4], 0xFC18);
  EXPECT_EQ(reading->registers[7], 0xFFFF);
}

TEST(ReadingRecord, IsAJsonObjectWithEveryParameter) {
  const std::string json = ReadingRecord(1, *ReadingOf(test::HexBytes(kReply)), "2026-01-01T00:00:00.000+00:00").json();
  QJsonParseError error{};
  // Qt's parser reads the text back, so the project's writer is not checked against itself. Text
  // that does not parse gives an empty object, which is why the parse error is asserted before a
  // value is looked at.
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error).object();
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json;
  EXPECT_EQ(o.value("time").toString(), "2026-01-01T00:00:00.000+00:00");
  EXPECT_EQ(o.value("address").toInt(), 1);
  // toInt() gives 0 for a key that is absent or whose value is a string, so these lines also fail
  // if a number is written in quotes.
  EXPECT_EQ(o.value("smoke").toInt(), 11000);
  EXPECT_DOUBLE_EQ(o.value("scale").toDouble(), 1.0);
  EXPECT_EQ(o.value("offset").toInt(), -1000);
  EXPECT_EQ(o.value("da_min").toInt(), 65535);
}

// One input with its two expected forms. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores and must differ from row to row.
struct TextRow {
  const char* name;
  std::string text;
  const char* escaped;  // by EscapeControls
  const char* json;     // by JsonString
};

class QuotedTextTest : public ::testing::TestWithParam<TextRow> {};

// Names and keys from files and arguments reach the terminal only as text.
TEST_P(QuotedTextTest, KeepsControlsFromTheTerminal) {
  // The terminal form works byte by byte and writes a control as \x and two hex digits. It leaves
  // quotes and backslashes alone, so it is for people to read and cannot be turned back into the
  // input without doubt.
  EXPECT_EQ(EscapeControls(GetParam().text), GetParam().escaped);
  EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
  QJsonParseError error{};
  // The string is put in brackets because a JSON document for Qt is an array or an object, not a
  // bare string.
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

// A failed poll has the shape of every failure: error and message.
TEST(MonitorJsonLine, CarriesTheCauseOfAFailedPoll) {
  // A null reading makes this a failure line: the parameters are left out, and the cause and
  // message take their place. The cause is written as a short word, BadCrc as "crc", which scripts
  // can compare without reading the message.
  const std::string json = MonitorJsonLine("t", 1, nullptr, Cause::BadCrc, "bad \"CRC\"");
  EXPECT_EQ(json, R"({"version":1,"time":"t","address":1,"error":"crc","message":"bad \"CRC\""})");
  const std::string failure = ErrorRecord(Cause::Timeout, "read at address 1: timeout").json();
  EXPECT_EQ(failure, R"({"error":"timeout","message":"read at address 1: timeout"})");
}

// One writer for every command, so a parameter has one form everywhere: the
// scale as 1.0000 in a reading, a table, a CSV line and the saved file.
TEST(ValueForms, AreTheSameInEveryOutput) {
  const auto reading = ReadingOf(test::HexBytes(kReply));
  ASSERT_TRUE(reading);
  // The text is compared whole, because a JSON parser would read 1.0000 and 1 as the same number
  // and hide a change of form. Without a time argument the record has no "time" key.
  EXPECT_EQ(ReadingRecord(1, *reading).json(),
            R"({"address":1,"smoke":11000,"da_output":2048,"range_max":5000,"scale":1.0000,"offset":-1000,)"
            R"("ad_gain":4,"da_max":4095,"da_min":65535})");
  EXPECT_NE(ReadingTable(*reading).find("scale          1.0000"), std::string::npos) << ReadingTable(*reading);
  EXPECT_NE(ReadingRecord(1, *reading).csvLine().find(",1.0000,-1000,"), std::string::npos);
  // The saved file leaves out smoke and da_output, which restore would refuse as unknown
  // parameters. The scale keeps its four decimals here too, and da_min is written just as the
  // register holds it.
  EXPECT_EQ(ParameterFileText(1, *reading).toStdString(),
            "{\n"
            "    \"device\": \"kv6240\",\n"
            "    \"address\": 1,\n"
            "    \"parameters\": {\n"
            "        \"range_max\": 5000,\n"
            "        \"scale\": 1.0000,\n"
            "        \"offset\": -1000,\n"
            "        \"ad_gain\": 4,\n"
            "        \"da_max\": 4095,\n"
            "        \"da_min\": 65535\n"
            "    }\n"
            "}\n");
}

// Keys come out in the order they were added, and that order also gives the CSV columns. An empty
// record is written as {} and an empty list as [], so the key is still there for a reader that
// expects it.
TEST(Record, WritesNestedJsonAndQuotesCsvCells) {
  Record sensor;
  sensor.number("address", 7).text("error", "crc: bad, \"CRC\"");
  Record r;
  r.records("sensors", {sensor}).record("empty", Record()).records("none", {}).flag("interrupted", true);
  EXPECT_EQ(r.json(), R"({"sensors":[{"address":7,"error":"crc: bad, \"CRC\""}],"empty":{},"none":[],)"
                      R"("interrupted":true})");
  // The indented form ends with a newline and json() does not. Empty objects and lists stay on one
  // line.
  EXPECT_EQ(r.jsonIndented(2),
            "{\n  \"sensors\": [\n    {\n      \"address\": 7,\n      \"error\": \"crc: bad, \\\"CRC\\\"\"\n    }\n  ],\n"
            "  \"empty\": {},\n  \"none\": [],\n  \"interrupted\": true\n}\n");
  EXPECT_EQ(sensor.csvHeader(), "address,error");
  // A cell with a comma or a quote is put in quotes and its own quotes are doubled, so "CRC"
  // becomes ""CRC"" inside the cell. The plain 7 needs none.
  EXPECT_EQ(sensor.csvLine(), "7,\"crc: bad, \"\"CRC\"\"\"");
}

TEST(Csv, HeaderAndLinesHaveTheSameColumns) {
  const std::string header = CsvHeader();
  EXPECT_EQ(header, "time,address,smoke,da_output,range_max,scale,offset,ad_gain,da_max,da_min,error");
  const auto reading = ReadingOf(test::HexBytes(kReply));
  // The row ends with a comma because the error cell is there but empty. With eleven names in the
  // header, a row needs ten separators.
  EXPECT_EQ(CsvLine("t", 1, &*reading, Cause::Ok), "t,1,11000,2048,5000,1.0000,-1000,4,4095,65535,");
  // A failed poll leaves the eight value cells empty instead of dropping them, so the cause still
  // falls under "error".
  EXPECT_EQ(CsvLine("t", 1, nullptr, Cause::Timeout), "t,1,,,,,,,,,timeout");
}

// Only the causes that happened are listed.
TEST(SummaryText, CountsErrorsByCause) {
  // Six polls are counted: two Ok as replies and four others as errors, so replies and errors add
  // up to the polls. Timeout comes twice but is listed once, with its count.
  PollStats stats;
  for (Cause c : {Cause::Ok, Cause::Ok, Cause::Timeout, Cause::BadCrc, Cause::Timeout, Cause::Serial}) {
    stats.count(c);
  }
  EXPECT_EQ(SummaryText(stats), "polls 6, replies 2, errors 4: timeout 2, crc 1, serial 1");
  // Stray bytes are no poll and no error: the three totals stay the same, and the extra part
  // appears only when the number is not 0.
  stats.strayBytes = 12;
  EXPECT_EQ(SummaryText(stats), "polls 6, replies 2, errors 4: timeout 2, crc 1, serial 1; 12 stray bytes dropped");
  PollStats clean;
  clean.count(Cause::Ok);
  EXPECT_EQ(SummaryText(clean), "polls 1, replies 1, errors 0");
}

// Several sensors polled in turn: each row says whose it is.
TEST(Table, RowsNameTheirAddress) {
  const auto reading = ReadingOf(test::HexBytes(kReply));
  const std::string header = TableHeader();
  const std::string answered = TableLine("2026-01-01T00:00:00.000+00:00", 17, &*reading, {});
  const std::string failed = TableLine("2026-01-01T00:00:00.000+00:00", 203, nullptr, "timeout: no reply");
  // The time takes 29 characters and a space, so the address column starts at 30. It is 7 wide and
  // right-aligned, ending at 37: 17 gets five spaces before it, 203 gets four.
  EXPECT_EQ(header.substr(0, 37), "time                          address");
  EXPECT_EQ(answered.substr(30, 7), "     17") << answered;
  EXPECT_EQ(failed.substr(30), "    203 timeout: no reply") << failed;
  // The values stand under their names.
  EXPECT_EQ(header.find("smoke") + 5, answered.find("11000") + 5) << header << "\n" << answered;
}

// The third argument is the width of the bar: 125 of 250 fills 10 * 125 / 250 = 5 places. The two
// ends matter most, as the bar must be quite empty at 0 and quite full at the total.
TEST(ProgressBar, FillsInProportion) {
  EXPECT_EQ(ProgressBar(0, 250, 10), "[----------] 0/250");
  EXPECT_EQ(ProgressBar(125, 250, 10), "[#####-----] 125/250");
  EXPECT_EQ(ProgressBar(250, 250, 10), "[##########] 250/250");
}

// The port is what the user named, the device is the path it stands for, and the reason is the
// text that came with the failure. The fault, not the reason's wording, selects the advice.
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
  // The device stands in parentheses only when it is not empty and differs from the port. The
  // "/dev/ttyUSB0: " at the start of the reason is dropped, as the message has named the device
  // already.
  EXPECT_EQ(PortOpenMessage(row.port, row.device, row.reason, row.fault), row.message);
}

// Locked and Exclusive replace the reason by words of their own: "Permission error while locking
// the device" would send the user to the dialout group, which does not help when another program
// holds the port. Other keeps the reason and adds no advice.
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

// The port is repeated as the user typed it, but the variable's name is in capitals and takes its
// number from the second argument: com3 and 3 give KV6240_COM3.
TEST(NoDeviceMessage, NamesTheVariableThatMapsThePort) {
  EXPECT_EQ(NoDeviceMessage("com3", 3),
            "cannot open com3: no serial device stands for it; set KV6240_COM3 to the device "
            "(KV6240_COM3=/dev/ttyUSB0, or a /dev/serial/by-id/ link) or plug in the adapter");
}

}  // namespace
}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
// What kv6240ctl takes from outside, with any bytes: the input as a parameter
// file for restore, as the arguments of a command line (split at NUL bytes),
// and its first sixteen bytes as the eight registers of a read that save
// writes to a file. Whatever is accepted is within its ranges, every value
// that restore would write is one the sensor takes, and a file saved from
// registers a sensor can hold is restored to exactly those registers.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/mqtt_options.h"
#include "cli/output.h"
#include "cli/parameter_file.h"
#include "cli/parameters.h"
#include "protocol/crc16.h"
#include "protocol/parameters.h"
#include "protocol/request_frame.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv6240;
using namespace kv6240::cli;

namespace {

// What restore would send for a value: the frame carries the register value
// the check promised, and the sensor takes it.
void CheckWritable(const Parameter& p, const ValueCheck& value) {
  FUZZ_CHECK(RegisterValueAllowed(p, value.registerValue));
  const auto write = BuildParameterWrite(static_cast<std::int16_t>(p.writeIndex), value.value);
  FUZZ_CHECK(write.has_value());
  FUZZ_CHECK(write->frame[4] * 256 + write->frame[5] == value.registerValue);
}

void CheckMessage(const std::string& message) {
  FUZZ_CHECK(!message.empty());
  for (const char c : EscapeControls(message)) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u >= 0x20 && u != 0x7F);
  }
  QJsonParseError error{};
  QJsonDocument::fromJson(QByteArray::fromStdString("[" + JsonString(message) + "]"), &error);
  FUZZ_CHECK(error.error == QJsonParseError::NoError);
}

// A reading of eight registers, as a block-read reply brings it.
std::optional<Reading> ReadingOfRegisters(const std::array<std::uint16_t, 8>& registers) {
  std::vector<std::uint8_t> reply{1, 3, 16};
  for (const std::uint16_t r : registers) {
    reply.push_back(static_cast<std::uint8_t>(r >> 8));
    reply.push_back(static_cast<std::uint8_t>(r & 0xFF));
  }
  reply.resize(reply.size() + 2);
  SealCrc16(reply);
  return ReadingOf(reply);
}

void CheckFile(const QByteArray& content) {
  const FileCheck check = CheckParameterFile(content);
  if (!check.ok) {
    CheckMessage(check.message);
    return;
  }
  std::array<std::uint16_t, 8> registers{};
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    CheckWritable(*kSettableParameters[i], check.parameters.values[i]);
    registers[static_cast<std::size_t>(kSettableParameters[i]->slot)] = check.parameters.values[i].registerValue;
  }
  // Saved again from a sensor that took those values, the file restores the
  // same registers.
  const auto reading = ReadingOfRegisters(registers);
  FUZZ_CHECK(reading.has_value());
  const FileCheck again = CheckParameterFile(ParameterFileText(1, *reading));
  FUZZ_CHECK(again.ok);
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    FUZZ_CHECK(again.parameters.values[i].registerValue == check.parameters.values[i].registerValue);
  }
}

// Registers as a sensor holds them, saved and checked for restore: the file
// is refused only when the sensor could not have taken one of the values,
// and restores every register as it was.
void CheckSaveRestore(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return;
  std::array<std::uint16_t, 8> registers{};
  for (std::size_t i = 0; i < 8; ++i) {
    registers[i] = static_cast<std::uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
  }
  const auto reading = ReadingOfRegisters(registers);
  FUZZ_CHECK(reading.has_value());
  bool allowed = true;
  for (const Parameter* p : kSettableParameters) {
    allowed = allowed && RegisterValueAllowed(*p, registers[static_cast<std::size_t>(p->slot)]);
  }
  const FileCheck check = CheckParameterFile(ParameterFileText(1, *reading));
  FUZZ_CHECK(check.ok == allowed);
  if (!check.ok) return;
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    const auto slot = static_cast<std::size_t>(kSettableParameters[i]->slot);
    FUZZ_CHECK(check.parameters.values[i].registerValue == registers[slot]);
  }
}

void CheckArguments(std::string_view text) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size() && args.size() < 32; ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  const ParseResult parsed = ParseArguments(args);
  if (!parsed.options) {
    CheckMessage(parsed.error);
    return;
  }
  FUZZ_CHECK(parsed.error.empty());
  const Options& o = *parsed.options;
  FUZZ_CHECK(o.address >= 1);
  FUZZ_CHECK(o.timeoutMs >= 1 && o.timeoutMs <= 60000);
  FUZZ_CHECK(o.retries >= 0 && o.retries <= 10);
  FUZZ_CHECK(o.scanFrom >= 1 && o.scanFrom <= o.scanTo);
  FUZZ_CHECK(o.intervalMs >= kMinimumIntervalMs);
  FUZZ_CHECK(!o.count || *o.count >= 1);
  FUZZ_CHECK(!o.port.empty());
  if (const auto com = ComPortNumber(o.port)) FUZZ_CHECK(*com >= 1 && *com <= 25);
  FUZZ_CHECK(!o.force || o.command == Command::SetAddress || o.command == Command::Help ||
             o.command == Command::Version);
  switch (o.command) {
    case Command::Write: {
      const Parameter* p = FindSettable(o.name);
      FUZZ_CHECK(p != nullptr);
      const ValueCheck value = CheckValueText(*p, o.value);
      if (value.ok) {
        CheckWritable(*p, value);
      } else {
        CheckMessage(value.message);
      }
      break;
    }
    case Command::SetAddress: FUZZ_CHECK(o.newAddress >= 1 && o.newAddress <= 250); break;
    case Command::Save:
    case Command::Restore: FUZZ_CHECK(!o.file.empty()); break;
    default: break;
  }
}

// The input as monitor --mqtt's broker URL, topic names and credentials
// file: a broker accepted is named in messages by a URL that parses back to
// it, the topics made from any names are fit to publish to, and the
// credentials taken are one line each with a user name.
void CheckMqtt(std::string_view text) {
  const BrokerUrlResult url = ParseBrokerUrl(text);
  if (url.url) {
    FUZZ_CHECK(!url.url->host.empty());
    FUZZ_CHECK(url.url->port >= 1 && url.url->port <= 65535);
    const BrokerUrlResult again = ParseBrokerUrl(BrokerText(*url.url));
    FUZZ_CHECK(again.url.has_value());
    FUZZ_CHECK(again.url->host == url.url->host && again.url->port == url.url->port && again.url->tls == url.url->tls);
  } else {
    CheckMessage(url.error);
  }

  // The default prefix of any host and port names is fit to publish
  // under, or refused naming the part at fault.
  const std::size_t half = text.size() / 2;
  const TopicPrefixResult made = TopicPrefixFor({}, text.substr(0, half), text.substr(half));
  if (made.prefix.empty()) {
    CheckMessage(made.error);
    FUZZ_CHECK(made.error.starts_with("the host name") || made.error.starts_with("the port name"));
  } else {
    FUZZ_CHECK(made.error.empty());
    FUZZ_CHECK(!TopicPrefixProblem(made.prefix).has_value());
    FUZZ_CHECK(std::count(made.prefix.begin(), made.prefix.end(), '/') == 2);
  }
  if (const std::optional<std::string> problem = TopicPrefixProblem(text)) CheckMessage(*problem);

  const CredentialsResult credentials = ParseCredentialsText(text);
  if (!credentials.credentials) {
    CheckMessage(credentials.error);
    return;
  }
  const MqttCredentials& c = *credentials.credentials;
  FUZZ_CHECK(!c.username.empty());
  auto control = [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; };
  FUZZ_CHECK(std::none_of(c.username.begin(), c.username.end(), control));
  FUZZ_CHECK(!c.password ||
             std::none_of(c.password->begin(), c.password->end(), [&](char ch) { return ch != '\t' && control(ch); }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFile(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  CheckSaveRestore(data, size);
  CheckArguments(text);
  CheckMqtt(text);
  return 0;
}

// SPDX-License-Identifier: MIT
#pragma once
// The command line of kv6240ctl: one command, its operands and the options,
// which may stand before or after the command, as "--name value" or
// "--name=value".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/mqtt_options.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

enum class Command : std::uint8_t {
  Help,
  Version,
  Read,
  Write,
  Address,
  SetAddress,
  Scan,
  Monitor,
  Save,
  Restore,
};

enum class OutputFormat : std::uint8_t { Table, Csv, Json };

inline constexpr int kDefaultTimeoutMs = 200;  // a 21-byte reply takes 22 ms at 9600 baud
inline constexpr int kDefaultScanTimeoutMs = 50;
inline constexpr int kMinimumIntervalMs = 50;
inline constexpr int kDefaultIntervalMs = 1000;
// Every sensor answers 250 as if it were its own address, so a read there is
// no sign of a sensor at 250; a scan leaves it out unless asked.
inline constexpr std::uint8_t kDefaultScanTo = 249;
// At the end of a monitor, for what is held and the "offline" status.
inline constexpr int kDefaultMqttDrainTimeoutMs = 10000;
inline constexpr long long kDefaultStatsIntervalMs = 3600000;
inline constexpr const char* kDefaultHaDiscoveryPrefix = "homeassistant";

struct Options {
  Command command = Command::Help;

  std::string port = "COM1";
  std::uint8_t address = 1;
  int timeoutMs = kDefaultTimeoutMs;
  int retries = 0;
  // Quiet time between the end of one exchange and the next request.
  int pauseMs = 0;
  // RS-485 direction control by the kernel on the port.
  bool rs485 = false;
  bool trace = false;
  // set-address: move even onto an address where something answers
  bool force = false;

  // write, restore: the address the parameter write goes to; nothing means
  // the sensor's own address.
  std::optional<std::uint8_t> writeAddress;

  // scan: the addresses tried, first to last
  std::uint8_t scanFrom = 1;
  std::uint8_t scanTo = kDefaultScanTo;

  // monitor
  int intervalMs = kDefaultIntervalMs;
  std::optional<int> count;  // nothing: until interrupted
  // Nothing: a table; for monitor a table on a terminal, else CSV (with
  // --mqtt: no lines).
  std::optional<OutputFormat> format;
  // Every --address, in order: monitor polls them in turn; the others take
  // one, `address`, which is the first.
  std::vector<std::uint8_t> addresses{1};

  // monitor --mqtt
  std::optional<BrokerUrl> mqtt;
  std::string topicPrefix;      // empty: kv6240/<host name>/<port>
  std::string mqttCredentials;  // a file; empty: the environment
  std::string mqttCa;
  int mqttQueue = kDefaultMqttQueue;
  int mqttDrainTimeoutMs = kDefaultMqttDrainTimeoutMs;
  int mqttKeepAliveSeconds = 30;
  std::string mqttClientId;  // empty: kv6240-<host>-<line>
  bool mqttV311 = false;     // MQTT 3.1.1 instead of 5
  bool mqttRetain = false;   // readings retained
  long long statsIntervalMs = kDefaultStatsIntervalMs;
  bool check = false;  // monitor: check the configuration, open nothing
  std::optional<std::string> haDiscovery;  // the discovery prefix, when announced

  // operands
  std::string name;        // write
  std::string value;       // write, as given
  std::uint8_t newAddress = 0;  // set-address
  std::string file;        // save, restore
};

struct ParseResult {
  std::optional<Options> options;
  std::string error;  // one line, when options is empty
};

// `args` without the program name.
ParseResult ParseArguments(const std::vector<std::string>& args);

// The text of --help.
std::string UsageText();

// Whether a port text names COMn, and n (any number, checked by the caller).
std::optional<int> ComPortNumber(const std::string& port);

}  // namespace kv6240::cli

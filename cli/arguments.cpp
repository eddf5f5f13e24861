// SPDX-License-Identifier: MIT
#include "cli/arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string_view>

#include "cli/parameters.h"

namespace kv6240::cli {

namespace {

// Decimal digits only, with an optional minus (from_chars takes no plus):
// scripts pass numbers, and "0x10" or "1e2" here is a mistake worth a message.
std::optional<long> Whole(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct CommandForm {
  Command command;
  std::size_t operands;
  const char* synopsis;
};

const std::map<std::string, CommandForm, std::less<>>& Commands() {
  static const std::map<std::string, CommandForm, std::less<>> commands{
      {"read", {Command::Read, 0, "read"}},
      {"write", {Command::Write, 2, "write NAME VALUE"}},
      {"address", {Command::Address, 0, "address"}},
      {"set-address", {Command::SetAddress, 1, "set-address NEW"}},
      {"scan", {Command::Scan, 0, "scan"}},
      {"monitor", {Command::Monitor, 0, "monitor"}},
      {"save", {Command::Save, 1, "save FILE"}},
      {"restore", {Command::Restore, 1, "restore FILE"}},
  };
  return commands;
}

// Options that take a value, and the commands they belong to (empty: all).
const std::map<std::string, std::set<Command>, std::less<>>& ValueOptions() {
  static const std::map<std::string, std::set<Command>, std::less<>> options{
      {"--port", {}},
      {"--address", {}},
      {"--timeout", {}},
      {"--retries", {}},
      {"--pause", {}},
      {"--write-address", {Command::Write, Command::Restore}},
      {"--from", {Command::Scan}},
      {"--to", {Command::Scan}},
      {"--interval", {Command::Monitor}},
      {"--count", {Command::Monitor}},
      {"--format", {}},
      {"--mqtt", {Command::Monitor}},
      {"--topic-prefix", {Command::Monitor}},
      {"--mqtt-credentials", {Command::Monitor}},
      {"--mqtt-ca", {Command::Monitor}},
      {"--mqtt-queue", {Command::Monitor}},
      {"--mqtt-drain-timeout", {Command::Monitor}},
      {"--mqtt-keepalive", {Command::Monitor}},
      {"--mqtt-client-id", {Command::Monitor}},
      {"--mqtt-version", {Command::Monitor}},
      {"--stats-interval", {Command::Monitor}},
  };
  return options;
}

// Every refusal ends with where to look.
ParseResult Error(std::string message) {
  return ParseResult{std::nullopt, std::move(message) + " (see kv6240ctl --help)"};
}

// The short forms of the options technicians type most.
const std::map<char, const char*>& ShortOptions() {
  static const std::map<char, const char*> options{
      {'p', "--port"}, {'a', "--address"}, {'t', "--timeout"},
      {'i', "--interval"}, {'c', "--count"}, {'f', "--format"},
  };
  return options;
}

// Why a tcp:// port cannot name a device server, or nothing when it can or
// is no tcp:// port. Only the port number is judged here: a name that does
// not resolve is found when the connection is tried.
std::optional<std::string> DeviceServerProblem(const std::string& port) {
  constexpr std::string_view kScheme = "tcp://";
  if (port.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(port[i])) != kScheme[i]) return std::nullopt;
  }
  const std::string authority = port.substr(kScheme.size(), port.find_first_of("/?#", kScheme.size()) - kScheme.size());
  // An IPv6 address stands in brackets, its colons inside them.
  const std::size_t hostEnd = authority.rfind(']');
  const std::size_t colon = authority.find(':', hostEnd == std::string::npos ? 0 : hostEnd);
  const std::string host = authority.substr(0, colon);
  if (host.empty() || host == "[]") return "--port " + port + " names no host; the form is tcp://HOST:PORT";
  if (colon == std::string::npos || colon + 1 == authority.size()) {
    return "--port " + port + " has no port number; the form is tcp://HOST:PORT";
  }
  const std::string number = authority.substr(colon + 1);
  const bool digits = number.size() <= 5 && number.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stol(number) < 1 || std::stol(number) > 65535) {
    return "--port " + port + ": the port number must be from 1 to 65535, not \"" + number + "\"";
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ComPortNumber(const std::string& port) {
  if (port.size() < 4) return std::nullopt;
  const std::string_view prefix(port.data(), 3);
  if (prefix != "COM" && prefix != "com") return std::nullopt;
  const std::optional<long> n = Whole(std::string_view(port).substr(3));
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

ParseResult ParseArguments(const std::vector<std::string>& args) {
  Options o;
  std::optional<std::string> commandName;
  std::vector<std::string> operands;
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> addressTexts;  // monitor takes several
  bool help = false;
  bool version = false;
  bool json = false;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') {
      // A negative number ("-500") is an operand, not an option.
      if (!commandName) {
        commandName = arg;
      } else {
        operands.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version" || arg == "-V") {
      version = true;
      continue;
    }
    if (arg == "--trace") {
      o.trace = true;
      continue;
    }
    if (arg == "--json") {
      json = true;
      continue;
    }
    if (arg == "--rs485") {
      o.rs485 = true;
      continue;
    }
    if (arg == "--force") {
      o.force = true;
      continue;
    }
    if (arg == "--mqtt-retain") {
      o.mqttRetain = true;
      continue;
    }
    if (arg == "--check") {
      o.check = true;
      continue;
    }
    // Its value is optional, so it is never the next word.
    if (arg == "--ha-discovery" || arg.starts_with("--ha-discovery=")) {
      if (o.haDiscovery) return Error("--ha-discovery given twice");
      o.haDiscovery = arg.size() > 14 ? arg.substr(15) : std::string(kDefaultHaDiscoveryPrefix);
      if (o.haDiscovery->empty()) return Error("--ha-discovery= needs a prefix (or none: homeassistant)");
      if (auto problem = TopicPrefixProblem(*o.haDiscovery)) return Error("--ha-discovery: " + *problem);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    std::string given = arg;  // as typed, for messages
    if (arg[1] != '-') {
      // -p VALUE or -pVALUE
      const auto shortForm = ShortOptions().find(arg[1]);
      if (shortForm == ShortOptions().end()) return Error("unknown option " + arg.substr(0, 2));
      name = shortForm->second;
      given = arg.substr(0, 2);
      if (arg.size() > 2) value = arg.substr(arg[2] == '=' ? 3 : 2);
    } else if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      given = name;
    }
    if (ValueOptions().find(name) == ValueOptions().end()) return Error("unknown option " + name);
    if (!value) {
      if (i + 1 >= args.size()) return Error(given + " needs a value");
      value = args[++i];
    }
    if (name == "--address") {
      addressTexts.push_back(*value);
      if (addressTexts.size() > 1) continue;
    }
    if (values.count(name) != 0) return Error(name + " given twice");
    values[name] = *value;
  }

  if (help) {
    o.command = Command::Help;
    return ParseResult{o, {}};
  }
  if (version) {
    o.command = Command::Version;
    return ParseResult{o, {}};
  }
  if (!commandName) return Error("no command given");
  const auto form = Commands().find(*commandName);
  if (form == Commands().end()) return Error("unknown command \"" + *commandName + "\"");
  o.command = form->second.command;
  const std::string usage = "usage: kv6240ctl " + std::string(form->second.synopsis) + " [options]";
  if (operands.size() > form->second.operands) {
    return Error("unexpected operand \"" + operands[form->second.operands] + "\"; " + usage);
  }
  if (operands.size() < form->second.operands) return Error(usage);

  if (o.force && o.command != Command::SetAddress) return Error("--force does not apply to " + *commandName);
  if (o.check && o.command != Command::Monitor) return Error("--check does not apply to " + *commandName);
  for (const auto& [name, value] : values) {
    const std::set<Command>& owners = ValueOptions().at(name);
    if (!owners.empty() && owners.count(o.command) == 0) {
      return Error(name + " does not apply to " + *commandName);
    }
  }

  auto number = [&](const char* name, long low, long high, long& out) -> std::optional<std::string> {
    const auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    const std::optional<long> n = Whole(it->second);
    if (!n || *n < low || *n > high) {
      return std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not \"" + it->second + "\"";
    }
    out = *n;
    return std::nullopt;
  };

  long n = 0;
  if (const auto it = values.find("--port"); it != values.end()) {
    if (it->second.empty()) return Error("--port needs a value");
    if (auto problem = DeviceServerProblem(it->second)) return Error(*problem);
    if (const std::optional<int> com = ComPortNumber(it->second); com && (*com < 1 || *com > 25)) {
      return Error("--port " + it->second + ": COM ports run from COM1 to COM25");
    }
    o.port = it->second;
  }
  // Addresses beyond 250 cannot be set by the tool but may be reached.
  n = o.address;
  if (auto e = number("--address", 1, 255, n)) return Error(*e);
  o.address = static_cast<std::uint8_t>(n);
  o.addresses = {o.address};
  if (addressTexts.size() > 1) {
    if (o.command != Command::Monitor) return Error("--address given twice (only monitor polls several)");
    for (std::size_t i = 1; i < addressTexts.size(); ++i) {
      values["--address"] = addressTexts[i];
      if (auto e = number("--address", 1, 255, n)) return Error(*e);
      const auto a = static_cast<std::uint8_t>(n);
      if (std::find(o.addresses.begin(), o.addresses.end(), a) != o.addresses.end()) {
        return Error("--address " + std::to_string(n) + " given twice");
      }
      o.addresses.push_back(a);
    }
  }
  n = o.timeoutMs;
  if (auto e = number("--timeout", 1, 60000, n)) return Error(*e);
  const bool timeoutGiven = values.count("--timeout") != 0;
  o.timeoutMs = static_cast<int>(n);
  if (!timeoutGiven && o.command == Command::Scan) o.timeoutMs = kDefaultScanTimeoutMs;
  n = o.retries;
  if (auto e = number("--retries", 0, 10, n)) return Error(*e);
  o.retries = static_cast<int>(n);
  n = o.pauseMs;
  if (auto e = number("--pause", 0, 60000, n)) return Error(*e);
  o.pauseMs = static_cast<int>(n);
  if (values.count("--write-address") != 0) {
    if (auto e = number("--write-address", 1, 255, n)) return Error(*e);
    o.writeAddress = static_cast<std::uint8_t>(n);
  }
  n = o.scanFrom;
  if (auto e = number("--from", 1, 255, n)) return Error(*e);
  o.scanFrom = static_cast<std::uint8_t>(n);
  n = o.scanTo;
  if (auto e = number("--to", 1, 255, n)) return Error(*e);
  o.scanTo = static_cast<std::uint8_t>(n);
  if (o.scanFrom > o.scanTo) return Error("--from must not be above --to");
  n = o.intervalMs;
  if (auto e = number("--interval", kMinimumIntervalMs, 3600000, n)) return Error(*e);
  o.intervalMs = static_cast<int>(n);
  if (values.count("--count") != 0) {
    if (auto e = number("--count", 1, 100000000, n)) return Error(*e);
    o.count = static_cast<int>(n);
  }
  if (const auto it = values.find("--format"); it != values.end()) {
    if (it->second == "table") {
      o.format = OutputFormat::Table;
    } else if (it->second == "csv") {
      o.format = OutputFormat::Csv;
    } else if (it->second == "json") {
      o.format = OutputFormat::Json;
    } else {
      return Error("--format must be table, csv or json, not \"" + it->second + "\"");
    }
  }
  if (const auto it = values.find("--mqtt"); it != values.end()) {
    BrokerUrlResult url = ParseBrokerUrl(it->second);
    if (!url.url) return Error(url.error);
    o.mqtt = std::move(url.url);
  }
  if (o.mqttRetain && !o.mqtt) return Error("--mqtt-retain needs --mqtt");
  if (o.haDiscovery && !o.mqtt) return Error("--ha-discovery needs --mqtt");
  for (const char* name : {"--topic-prefix", "--mqtt-credentials", "--mqtt-ca", "--mqtt-queue", "--mqtt-drain-timeout",
                           "--mqtt-keepalive", "--mqtt-client-id", "--mqtt-version"}) {
    const auto it = values.find(name);
    if (it == values.end()) continue;
    if (!o.mqtt) return Error(std::string(name) + " needs --mqtt");
    if (it->second.empty()) return Error(std::string(name) + " needs a value");
  }
  if (const auto it = values.find("--topic-prefix"); it != values.end()) {
    if (auto problem = TopicPrefixProblem(it->second)) return Error(*problem);
    o.topicPrefix = it->second;
  }
  if (const auto it = values.find("--mqtt-credentials"); it != values.end()) o.mqttCredentials = it->second;
  if (const auto it = values.find("--mqtt-ca"); it != values.end()) {
    if (!o.mqtt->tls) return Error("--mqtt-ca needs an mqtts:// broker");
    o.mqttCa = it->second;
  }
  n = o.mqttQueue;
  if (auto e = number("--mqtt-queue", 1, kMaximumMqttQueue, n)) return Error(*e);
  o.mqttQueue = static_cast<int>(n);
  n = o.mqttDrainTimeoutMs / 1000;
  if (auto e = number("--mqtt-drain-timeout", 0, 3600, n)) return Error(*e);
  o.mqttDrainTimeoutMs = static_cast<int>(n * 1000);
  n = o.mqttKeepAliveSeconds;
  // The broker counts a client gone after one and a half keepalives; the
  // library takes no less than 5 s.
  if (auto e = number("--mqtt-keepalive", 5, 3600, n)) return Error(*e);
  o.mqttKeepAliveSeconds = static_cast<int>(n);
  if (const auto it = values.find("--mqtt-client-id"); it != values.end()) {
    if (auto problem = ClientIdProblem(it->second)) return Error(*problem);
    o.mqttClientId = it->second;
  }
  if (const auto it = values.find("--mqtt-version"); it != values.end()) {
    if (it->second == "5") {
      o.mqttV311 = false;
    } else if (it->second == "3.1.1") {
      o.mqttV311 = true;
    } else {
      return Error("--mqtt-version must be 5 or 3.1.1, not \"" + it->second + "\"");
    }
  }
  n = o.statsIntervalMs / 1000;
  if (auto e = number("--stats-interval", 1, 86400, n)) return Error(*e);
  o.statsIntervalMs = static_cast<long long>(n) * 1000;
  // --json is the short form of --format json.
  if (json) {
    if (o.format && *o.format != OutputFormat::Json) return Error("--json and --format conflict");
    o.format = OutputFormat::Json;
  }

  switch (o.command) {
    case Command::Write:
      if (FindSettable(operands[0]) == nullptr) {
        return Error("unknown parameter \"" + operands[0] + "\"; settable are " + SettableNames());
      }
      o.name = operands[0];
      o.value = operands[1];
      break;
    case Command::SetAddress: {
      const std::optional<long> a = Whole(operands[0]);
      if (!a || *a < 1 || *a > kHighestSettableAddress) return Error("the new address must be a whole number from 1 to 250, not \"" + operands[0] + "\"");
      o.newAddress = static_cast<std::uint8_t>(*a);
      break;
    }
    case Command::Save:
    case Command::Restore:
      if (operands[0].empty()) return Error("the file name is empty");
      o.file = operands[0];
      break;
    default:
      break;
  }
  return ParseResult{o, {}};
}

namespace {

// The settable parameters with their ranges, as lines under the write
// command.
std::string SettableLines() {
  constexpr std::size_t kIndent = 23;
  constexpr std::size_t kWidth = 78;
  std::string lines;
  std::string line = std::string(kIndent, ' ') + "NAME:";
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    const Parameter& p = *kSettableParameters[i];
    std::string item = " " + std::string(p.key) + " (" + p.rangeText + ")";
    item += i + 1 < kSettableParameters.size() ? "," : "";
    if (line.size() + item.size() > kWidth) {
      lines += line + "\n";
      line = std::string(kIndent - 1, ' ');
    }
    line += item;
  }
  return lines + line + "\n";
}

}  // namespace

std::string UsageText() {
  std::string text = R"(usage: kv6240ctl COMMAND [options]

Talks to a KV6240 smoke sensor over Modbus RTU (9600 baud, 8N1).

commands:
  read                 read the eight parameters
  write NAME VALUE     write one parameter, then read it back
@SETTABLE@
  address              ask the attached sensor for its address
  set-address NEW      give the sensor at --address the address NEW (1-250),
                       then confirm it answers there; refused when something
                       answers at NEW already, unless --force
  scan                 look for sensors at addresses --from to --to; every
                       sensor answers 250, which is left out unless --to 250
  monitor              read the parameters every --interval ms, of each
                       --address in turn (--address may be repeated)
  save FILE            save the six settable parameters as JSON (- for
                       standard output)
  restore FILE         write the parameters of FILE (- for standard input),
                       each one read back

options:
  -p, --port COMn|PATH serial port (default COM1); COMn as the window maps it
                       (tcp://HOST:PORT: a serial device server)
  -a, --address N      the sensor's address (default 1)
  -t, --timeout MS     wait for each reply (default 200; scan: 50)
  --retries N          send again after a lost or garbled reply (default 0)
  --pause MS           quiet time after each exchange before the next
                       request, for slow devices and device servers
                       (default 0)
  --rs485              RS-485 direction control by the port's driver (RTS
                       on while sending); a port that refuses it is an error
  --write-address N    write and restore: send parameter writes to N instead
                       of --address (250 is where the window sends them)
  --from N, --to N     scan: the first and last address tried (default 1, 249)
  -i, --interval MS    monitor: time between polls of an address, 50 and up
                       (default 1000)
  -c, --count N        monitor: stop after N polls of each address (default:
                       until Ctrl-C)
  -f, --format F       table, csv or json (default table; monitor: table on a
                       terminal, csv otherwise, with --mqtt none)
  --mqtt URL           monitor: publish every reading to the MQTT broker at
                       mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS)
  --topic-prefix P     --mqtt: topics P/<address>/reading, P/<address>/status,
                       P/status, P/info and P/stats; give site/area/line
                       (default kv6240/<line> from the unit, else
                       kv6240/<host name>/<port>)
  --mqtt-credentials FILE
                       --mqtt: username=... and password=... lines, a file
                       only its owner may read (else KV6240_MQTT_USERNAME
                       and KV6240_MQTT_PASSWORD)
  --mqtt-ca FILE       --mqtt: the CA certificate of an mqtts:// broker
                       (default: the system's CAs)
  --mqtt-queue N       --mqtt: readings kept while the broker is away
                       (default 10000); the oldest are dropped beyond
  --mqtt-drain-timeout S
                       --mqtt: at the end, how long to deliver what is held,
                       reconnecting at once if need be (default 10)
  --mqtt-keepalive S   --mqtt: a silent broker is found dead within S
                       seconds and a silent client within 1.5 S (default 30)
  --mqtt-client-id ID  --mqtt: the client id (default kv6240-<host>-<line>)
  --mqtt-version V     --mqtt: 5 (the default) or 3.1.1 for older brokers
  --mqtt-retain        --mqtt: the broker keeps each sensor's last reading
  --ha-discovery[=PREFIX]
                       --mqtt: announce each sensor to Home Assistant's MQTT
                       discovery below PREFIX (default homeassistant)
  --stats-interval S   monitor: a line of counts by cause on standard error
                       every S seconds (default 3600)
  --check              monitor: check the options and the files they name
                       (credentials, CA), open neither port nor broker
  --force              set-address: move even onto an address that answers
  --json               the same as --format json
  --trace              show every frame on standard error
  --help, --version

exit status: 0 success; 1 the port, the line or the sensor failed; 2 refused
(bad command line or file), nothing changed; 3 standard output or the saved
file could not be written; 4 monitor --mqtt: the broker could not be reached,
or readings held could not be delivered; 5 monitor --mqtt: the broker refused
the credentials, the TLS handshake or a topic (trying again cannot help).
)";
  text.replace(text.find("@SETTABLE@"), std::string_view("@SETTABLE@\n").size(), SettableLines());
  return text;
}

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// What `monitor --mqtt` is told: the broker's address, the topics the
// readings go to, and the user name and password, as text checked before
// anything is opened. No I/O here; the credentials file itself is read by
// cli/mqtt_credentials.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv6240::cli {

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;
// Readings held while the broker is away: at one-second polls of a few
// sensors, hours of them, in a few megabytes.
inline constexpr int kDefaultMqttQueue = 10000;
inline constexpr int kMaximumMqttQueue = 1000000;

struct BrokerUrl {
  bool tls = false;  // mqtts://
  std::string host;  // without the brackets of an IPv6 address
  int port = kMqttPort;
};

struct BrokerUrlResult {
  std::optional<BrokerUrl> url;
  std::string error;  // one line, when url is empty
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; HOST may be [IPv6]. A user or
// password in the URL is refused: the command line shows in process lists.
BrokerUrlResult ParseBrokerUrl(std::string_view text);

// "mqtt://HOST:PORT" as the messages name the broker.
std::string BrokerText(const BrokerUrl& url);

// A name made fit to stand as one topic level: the wildcards + and #, the
// level separator / (and \ of Windows paths) and control characters become
// "_"; an empty name becomes "_".
std::string TopicLevel(std::string_view name);

// The level that names a serial port: COMn as given, a device path without
// its /dev/ (or \\.\ on Windows), "/dev/ttyUSB0" as "ttyUSB0",
// "/dev/serial/by-id/usb-X" as "serial_by-id_usb-X".
std::string PortTopicLevel(std::string_view port);

// kv6240/<host name>/<port>, each made a topic level.
std::string DefaultTopicPrefix(std::string_view hostName, std::string_view port);

// Why a topic's text breaks MQTT's rules for it: well-formed UTF-8 of 1 to
// 65535 bytes, no U+0000, no control character (U+0001 to U+001F, U+007F to
// U+009F), no non-character (U+FDD0 to U+FDEF, and U+FFFE and U+FFFF in
// every plane), and no wildcard + or #, which a topic published to may not
// hold. The words follow the part named ("is not well-formed UTF-8 at byte
// 7"); nothing when the text keeps the rules.
std::optional<std::string> TopicTextProblem(std::string_view topic);

// Why a --topic-prefix cannot be used; nothing when it can.
std::optional<std::string> TopicPrefixProblem(std::string_view prefix);

struct TopicPrefixResult {
  std::string prefix;  // empty when refused
  std::string error;   // one line naming the part at fault, when refused
};

// The prefix monitor --mqtt publishes under: `given` when not empty, or else
// the default one of the host's and the port's names, checked before
// anything is opened. A host or port name that cannot stand in a topic is
// named as the part at fault.
TopicPrefixResult TopicPrefixFor(std::string_view given, std::string_view hostName, std::string_view port);

// Why a --mqtt-client-id cannot be used; nothing when it can.
std::optional<std::string> ClientIdProblem(std::string_view id);

// kv6240-<host>-<line>: the same on every start of one line, so that the
// broker keeps one session for it; each part made fit for an id.
std::string DefaultClientId(std::string_view hostName, std::string_view line);

std::string ReadingTopic(std::string_view prefix, std::uint8_t address);
std::string StatusTopic(std::string_view prefix);

inline constexpr std::string_view kStatusOnline = "online";
inline constexpr std::string_view kStatusOffline = "offline";

struct MqttCredentials {
  std::string username;
  std::optional<std::string> password;
};

struct CredentialsResult {
  std::optional<MqttCredentials> credentials;
  std::string error;  // one line, when credentials is empty
};

// The text of a credentials file: "username=..." and "password=..." lines;
// blank lines and lines starting with # are skipped. The password is the
// rest of the line after the first "=" as it stands (it may hold blanks or
// "="), without the CR of a file written on Windows; blanks around the key
// and the user name are dropped.
CredentialsResult ParseCredentialsText(std::string_view text);

}  // namespace kv6240::cli

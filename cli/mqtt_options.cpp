// SPDX-License-Identifier: MIT
#include "cli/mqtt_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include <QString>
#include <QUrl>

#include "cli/output.h"

namespace kv6240::cli {

namespace {

// Turns the texts that set up the MQTT connection into checked values, or into a one-line message
// saying what is wrong. The broker URL, topic prefix, client id and credentials text each take
// their own path and share small helpers such as IsControl. Host and port names are first mended
// by TopicLevel, and TopicTextProblem then judges what replacing characters cannot mend, such as
// broken UTF-8. No state is kept between calls.
std::string Lower(std::string_view text) {
  std::string out(text);
  // Plain ASCII arithmetic does not depend on the locale, and the bytes of UTF-8 letters pass
  // unchanged.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// Repeats the URL in the message, so it may be called only after ParseBrokerUrl has ruled out an @
// in the text.
BrokerUrlResult UrlError(std::string_view text, const std::string& why) {
  return BrokerUrlResult{std::nullopt, "--mqtt " + std::string(text) + ": " + why};
}

bool IsControl(char c) {
  // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20
  // without this cast.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool IsPortText(std::string_view port) {
  int n = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  // The number must use up the whole text, so 1883x and an empty port fail. A value too large for
  // int is reported through ec and does not wrap.
  return !port.empty() && ec == std::errc() && end == port.data() + port.size() && n >= 1 && n <= 65535;
}

// Why QUrl refused an authority, in the words of the form HOST[:PORT].
std::string AuthorityFault(std::string_view authority) {
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "the IPv6 address lacks its ]";
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return "only :PORT may follow the ]";
    if (!after.empty()) port = after.substr(1);
    if (!after.empty() && !IsPortText(port)) return "the port must be a whole number from 1 to 65535";
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    // Tested before the port: in ::1:1883 the text after the first colon is no port number, and
    // the message would otherwise blame the port.
    if (authority.find(':', colon + 1) != std::string_view::npos) {
      return "write an IPv6 address in brackets, mqtt://[::1]:1883";
    }
    if (!IsPortText(authority.substr(colon + 1))) return "the port must be a whole number from 1 to 65535";
  }
  // Reached when the brackets and port look right, which leaves the host to name as the fault.
  return "the host may not hold blanks, brackets or control characters";
}

}  // namespace

BrokerUrlResult ParseBrokerUrl(std::string_view text) {
  // Before anything else, and without the text: a URL that holds a user
  // or password is never repeated in a message.
  if (text.find('@') != std::string_view::npos) {
    return BrokerUrlResult{std::nullopt,
                           "--mqtt: a user or password does not go in the URL (process lists show it); use "
                           "--mqtt-credentials FILE or KV6240_MQTT_USERNAME and KV6240_MQTT_PASSWORD"};
  }
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    return UrlError(text, "give the broker as mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
  }
  BrokerUrl broker;
  const std::string scheme = Lower(text.substr(0, schemeEnd));
  if (scheme == "mqtts") {
    broker.tls = true;
    broker.port = kMqttTlsPort;
  } else if (scheme != "mqtt") {
    return UrlError(text, "the scheme must be mqtt:// or mqtts://, not " + scheme + "://");
  }
  const std::string_view rest = text.substr(schemeEnd + 3);
  // Kept as raw text for what QUrl does not tell, such as an empty port. Without a path, query or
  // fragment the search gives npos and substr takes all the rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

  // Strict mode makes QUrl reject malformed text, which its default tolerant mode would try to
  // repair.
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
  if (!url.isValid()) return UrlError(text, AuthorityFault(authority));
  if (!(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() || url.hasFragment()) {
    return UrlError(text, "nothing may follow HOST[:PORT]; topics are set with --topic-prefix");
  }
  if (url.host().isEmpty()) return UrlError(text, "the host is missing");
  // QUrl takes an empty port ("broker:") as none given, and port 0.
  if (authority.ends_with(':') || url.port() == 0) {
    return UrlError(text, "the port must be a whole number from 1 to 65535");
  }
  // The host as it goes to the network: an international name in its
  // ASCII form, an IPv6 address without its brackets.
  broker.host = url.host(QUrl::FullyEncoded).toStdString();
  if (std::any_of(broker.host.begin(), broker.host.end(),
                  [](char c) { return c == ' ' || c == '[' || c == ']' || IsControl(c); })) {
    return UrlError(text, "the host may not hold blanks, brackets or control characters");
  }
  broker.port = url.port(broker.port);
  return BrokerUrlResult{broker, {}};
}

std::string BrokerText(const BrokerUrl& url) {
  const bool ipv6 = url.host.find(':') != std::string::npos;
  return std::string(url.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + url.host + "]" : url.host) + ":" +
         std::to_string(url.port);
}

std::string TopicLevel(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Bytes above 0x7F are kept as they are, so malformed UTF-8 passes through here and is left to
    // TopicTextProblem.
    out += (c == '+' || c == '#' || c == '/' || c == '\\' || IsControl(c)) ? '_' : c;
  }
  return out.empty() ? "_" : out;
}

std::string PortTopicLevel(std::string_view port) {
  for (std::string_view devicePrefix : {std::string_view("/dev/"), std::string_view("\\\\.\\")}) {
    // A prefix is taken off only when something remains, so /dev/ alone becomes _dev_. This has to
    // happen before TopicLevel turns the slashes into underscores.
    if (port.starts_with(devicePrefix) && port.size() > devicePrefix.size()) {
      port.remove_prefix(devicePrefix.size());
      break;
    }
  }
  return TopicLevel(port);
}

std::string DefaultTopicPrefix(std::string_view hostName, std::string_view port) {
  // Since slashes inside a name are replaced, the result has exactly three levels: host lab and
  // port /dev/ttyUSB0 give kv6240/lab/ttyUSB0.
  return "kv6240/" + TopicLevel(hostName) + "/" + PortTopicLevel(port);
}

namespace {

std::string CodePointName(char32_t code) {
  // At least four digits are written and more when needed, as in U+007F and U+1FFFF; even eight
  // digits fit the buffer.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

std::optional<std::string> TopicTextProblem(std::string_view topic) {
  if (topic.empty()) return "is empty";
  if (topic.size() > 65535) return "is longer than 65535 bytes";
  for (std::size_t i = 0; i < topic.size();) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(topic, i, code);
    // A length of zero has to return here, because the index would not move on and the loop would
    // not end. The byte is counted from 1 in the message.
    if (length == 0) return "is not well-formed UTF-8 at byte " + std::to_string(i + 1);
    if (code == 0) return "holds U+0000";
    if (IsControlCodePoint(code)) return "holds the control character " + CodePointName(code);
    // The mask drops the plane and the lowest bit, so one comparison finds both non-characters at
    // the end of each plane: 0x1FFFF & 0xFFFE is 0xFFFE.
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE) {
      return "holds the non-character " + CodePointName(code);
    }
    if (code == '+' || code == '#') return std::string("holds the wildcard ") + static_cast<char>(code);
    i += length;
  }
  return std::nullopt;
}

std::optional<std::string> TopicPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "--topic-prefix is empty";
  // Comes before TopicTextProblem, which would also refuse a wildcard, so that the message can
  // name the option and both characters.
  if (prefix.find_first_of("+#") != std::string_view::npos) {
    return "--topic-prefix may not hold the wildcards + or #";
  }
  if (prefix.starts_with('$')) return "--topic-prefix may not start with $ (the broker's own topics)";
  // With plant/ as the prefix, address 2 would be published under plant//2/reading, with an empty
  // level in between.
  if (prefix.ends_with('/')) return "--topic-prefix may not end with /; the address level follows it";
  // A topic is at most 65535 bytes; leave room for "/255/reading".
  if (prefix.size() > 60000) return "--topic-prefix is too long";
  if (const std::optional<std::string> problem = TopicTextProblem(prefix)) return "--topic-prefix " + *problem;
  return std::nullopt;
}

TopicPrefixResult TopicPrefixFor(std::string_view given, std::string_view hostName, std::string_view port) {
  if (!given.empty()) {
    // A prefix that was given is refused when bad and never altered, unlike the host and port
    // names, which TopicLevel mends.
    if (const std::optional<std::string> problem = TopicPrefixProblem(given)) return {{}, *problem};
    return {std::string(given), {}};
  }
  const std::pair<const char*, std::string> parts[] = {{"the host name", TopicLevel(hostName)},
                                                       {"the port name", PortTopicLevel(port)}};
  // Each name is checked by itself before they are joined, so that the message can say which one
  // is at fault.
  for (const auto& [part, level] : parts) {
    if (const std::optional<std::string> problem = TopicTextProblem(level)) {
      return {{}, std::string(part) + " " + *problem + ", so it cannot stand in the default topic prefix; give "
                  "one with --topic-prefix"};
    }
  }
  std::string prefix = DefaultTopicPrefix(hostName, port);
  // Names that pass singly can still be too long together: TopicTextProblem allows 65535 bytes,
  // the prefix only 60000.
  if (const std::optional<std::string> problem = TopicPrefixProblem(prefix)) {
    return {{}, "the default topic prefix: " + *problem + "; give one with --topic-prefix"};
  }
  return {std::move(prefix), {}};
}

// Refuses an unfit id instead of changing it; DefaultClientId replaces and cuts instead.
std::optional<std::string> ClientIdProblem(std::string_view id) {
  if (id.empty()) return "--mqtt-client-id is empty";
  // Brokers accept long ids, but a name for people to read need not be.
  if (id.size() > 128) return "--mqtt-client-id is longer than 128 characters";
  if (std::any_of(id.begin(), id.end(), [](char c) { return c == ' ' || IsControl(c); })) {
    return "--mqtt-client-id may not hold blanks or control characters";
  }
  return std::nullopt;
}

std::string DefaultClientId(std::string_view hostName, std::string_view line) {
  std::string id = "kv6240-";
  for (std::string_view part : {hostName, std::string_view("-"), line}) {
    // The hyphen between the parts goes through the same loop unchanged: host lab and line a/b
    // give kv6240-lab-a_b.
    for (char c : part) id += (c == ' ' || c == '/' || c == '+' || c == '#' || IsControl(c)) ? '_' : c;
  }
  // Keeps to the 128 bytes that ClientIdProblem allows.
  return id.size() > 128 ? id.substr(0, 128) : id;
}

std::string ReadingTopic(std::string_view prefix, std::uint8_t address) {
  // The address is promoted to int, so 2 is written as a digit and not as a character code.
  return std::string(prefix) + "/" + std::to_string(address) + "/reading";
}

// Stands directly below the prefix, one level above the topics of SensorStatusTopic, so the
// monitor's status and a sensor's do not collide.
std::string StatusTopic(std::string_view prefix) { return std::string(prefix) + "/status"; }

CredentialsResult ParseCredentialsText(std::string_view text) {
  MqttCredentials c;
  bool haveUser = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed must empty the text explicitly: npos + 1 wraps to 0, and the
    // same line would be read again without end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines and comments are skipped, so the number in a message matches the
    // line in the file.
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const std::size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (eq == std::string_view::npos) {
      return CredentialsResult{std::nullopt, where + "expected username=... or password=..."};
    }
    // An equals sign is not a blank, so eq cannot lie before first and the length cannot wrap. The
    // line =x gives an empty key, refused below as unknown.
    std::string_view key = line.substr(first, eq - first);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    const std::string value(line.substr(eq + 1));
    if (key == "username") {
      if (haveUser) return CredentialsResult{std::nullopt, where + "username given twice"};
      // Marks the line as seen even when its value is empty, so a second username line is refused
      // after a bare username= too.
      haveUser = true;
      const std::size_t from = value.find_first_not_of(" \t");
      const std::size_t to = value.find_last_not_of(" \t");
      // A value of blanks alone gives an empty name, which is refused after the loop.
      c.username = from == std::string::npos ? std::string() : value.substr(from, to - from + 1);
      // A stray CR (a line end written twice) would become part of the name.
      if (std::any_of(c.username.begin(), c.username.end(), IsControl)) {
        return CredentialsResult{std::nullopt, where + "the username holds a control character"};
      }
    } else if (key == "password") {
      if (c.password) return CredentialsResult{std::nullopt, where + "password given twice"};
      if (std::any_of(value.begin(), value.end(), [](char ch) { return ch != '\t' && IsControl(ch); })) {
        return CredentialsResult{std::nullopt, where + "the password holds a control character other than a tab"};
      }
      // A bare password= stores an empty password, which is not the same as having no password
      // line.
      c.password = value;
    } else {
      // The key is not quoted: a password on a line of its own, or after a
      // misspelt key, would stand in it.
      return CredentialsResult{std::nullopt, where + "unknown key (username and password are known)"};
    }
  }
  // Checked once all lines are read, since the two keys may come in either order. An empty file or
  // a password alone ends here, while a user name without a password is accepted.
  if (!haveUser || c.username.empty()) return CredentialsResult{std::nullopt, "no username=... line"};
  return CredentialsResult{c, {}};
}

}  // namespace kv6240::cli

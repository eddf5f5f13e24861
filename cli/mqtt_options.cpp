// SPDX-License-Identifier: MIT
#include "cli/mqtt_options.h"

#include <algorithm>
#include <charconv>

namespace kv6240::cli {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

BrokerUrlResult UrlError(std::string_view text, const std::string& why) {
  return BrokerUrlResult{std::nullopt, "--mqtt " + std::string(text) + ": " + why};
}

bool IsControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

}  // namespace

BrokerUrlResult ParseBrokerUrl(std::string_view text) {
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos) {
    return UrlError(text, "give the broker as mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
  }
  BrokerUrl url;
  const std::string scheme = Lower(text.substr(0, schemeEnd));
  if (scheme == "mqtts") {
    url.tls = true;
    url.port = kMqttTlsPort;
  } else if (scheme != "mqtt") {
    return UrlError(text, "the scheme must be mqtt:// or mqtts://, not " + scheme + "://");
  }
  std::string_view rest = text.substr(schemeEnd + 3);
  if (rest.find('@') != std::string_view::npos) {
    return UrlError(text,
                    "a user or password does not go in the URL (process lists show it); use "
                    "--mqtt-credentials FILE or KV6240_MQTT_USERNAME and KV6240_MQTT_PASSWORD");
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find_first_of("/?#") != std::string_view::npos) {
    return UrlError(text, "nothing may follow HOST[:PORT]; topics are set with --topic-prefix");
  }

  std::string_view host = rest;
  std::optional<std::string_view> port;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return UrlError(text, "the IPv6 address lacks its ]");
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return UrlError(text, "only :PORT may follow the ]");
      port = after.substr(1);
    }
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    if (rest.find(':', colon + 1) != std::string_view::npos) {
      return UrlError(text, "write an IPv6 address in brackets, mqtt://[::1]:1883");
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return UrlError(text, "the host is missing");
  // A bracket left inside would make the URL the messages name unreadable.
  if (std::any_of(host.begin(), host.end(), [](char c) { return c == ' ' || c == '[' || c == ']' || IsControl(c); })) {
    return UrlError(text, "the host may not hold blanks, brackets or control characters");
  }
  url.host = std::string(host);
  if (port) {
    int n = 0;
    const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), n);
    if (port->empty() || ec != std::errc() || end != port->data() + port->size() || n < 1 || n > 65535) {
      return UrlError(text, "the port must be a whole number from 1 to 65535");
    }
    url.port = n;
  }
  return BrokerUrlResult{url, {}};
}

std::string BrokerText(const BrokerUrl& url) {
  const bool ipv6 = url.host.find(':') != std::string::npos;
  return std::string(url.tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + url.host + "]" : url.host) + ":" +
         std::to_string(url.port);
}

std::string TopicLevel(std::string_view name) {
  std::string out;
  for (char c : name) {
    out += (c == '+' || c == '#' || c == '/' || c == '\\' || IsControl(c)) ? '_' : c;
  }
  return out.empty() ? "_" : out;
}

std::string PortTopicLevel(std::string_view port) {
  for (std::string_view devicePrefix : {std::string_view("/dev/"), std::string_view("\\\\.\\")}) {
    if (port.starts_with(devicePrefix) && port.size() > devicePrefix.size()) {
      port.remove_prefix(devicePrefix.size());
      break;
    }
  }
  return TopicLevel(port);
}

std::string DefaultTopicPrefix(std::string_view hostName, std::string_view port) {
  return "kv6240/" + TopicLevel(hostName) + "/" + PortTopicLevel(port);
}

std::optional<std::string> TopicPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "--topic-prefix is empty";
  if (prefix.find_first_of("+#") != std::string_view::npos) {
    return "--topic-prefix may not hold the wildcards + or #";
  }
  if (prefix.starts_with('$')) return "--topic-prefix may not start with $ (the broker's own topics)";
  if (prefix.ends_with('/')) return "--topic-prefix may not end with /; the address level follows it";
  if (std::any_of(prefix.begin(), prefix.end(), [](char c) { return c == '\0' || IsControl(c); })) {
    return "--topic-prefix may not hold control characters";
  }
  // A topic is at most 65535 bytes; leave room for "/255/reading".
  if (prefix.size() > 60000) return "--topic-prefix is too long";
  return std::nullopt;
}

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
    for (char c : part) id += (c == ' ' || c == '/' || c == '+' || c == '#' || IsControl(c)) ? '_' : c;
  }
  return id.size() > 128 ? id.substr(0, 128) : id;
}

std::string ReadingTopic(std::string_view prefix, std::uint8_t address) {
  return std::string(prefix) + "/" + std::to_string(address) + "/reading";
}

std::string StatusTopic(std::string_view prefix) { return std::string(prefix) + "/status"; }

CredentialsResult ParseCredentialsText(std::string_view text) {
  MqttCredentials c;
  bool haveUser = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    const std::size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (eq == std::string_view::npos) {
      return CredentialsResult{std::nullopt, where + "expected username=... or password=..."};
    }
    std::string_view key = line.substr(first, eq - first);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    const std::string value(line.substr(eq + 1));
    if (key == "username") {
      if (haveUser) return CredentialsResult{std::nullopt, where + "username given twice"};
      haveUser = true;
      const std::size_t from = value.find_first_not_of(" \t");
      const std::size_t to = value.find_last_not_of(" \t");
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
      c.password = value;
    } else {
      return CredentialsResult{std::nullopt, where + "unknown key \"" + std::string(key) +
                                                 "\" (username and password are known)"};
    }
  }
  if (!haveUser || c.username.empty()) return CredentialsResult{std::nullopt, "no username=... line"};
  return CredentialsResult{c, {}};
}

}  // namespace kv6240::cli

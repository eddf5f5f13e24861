// SPDX-License-Identifier: MIT
// The two URLs a user types: tcp://HOST:PORT for a serial device server
// and the broker's mqtt://HOST[:PORT] or mqtts://. Whatever the text, an
// accepted URL has a host and a port from 1 to 65535 and names the same
// place when written out again; a refused one gets a one-line message that
// never shows a user or password the text held.
//
// Input: the text, as the command line would give it.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/mqtt_options.h"
#include "cli/output.h"
#include "serial/tcp_transport.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv6240;
using namespace kv6240::cli;

namespace {

void CheckBroker(std::string_view text) {
  const BrokerUrlResult url = ParseBrokerUrl(text);
  if (!url.url) {
    // One line once printed: the text it quotes has its controls escaped.
    const std::string shown = EscapeControls(url.error);
    FUZZ_CHECK(!shown.empty() && shown.find('\n') == std::string::npos);
    // A text with a user or password in it is never quoted back: the
    // message is the same whatever the text.
    if (text.find('@') != std::string_view::npos) FUZZ_CHECK(url.error == ParseBrokerUrl("@").error);
    return;
  }
  FUZZ_CHECK(url.error.empty());
  FUZZ_CHECK(text.find('@') == std::string_view::npos);
  FUZZ_CHECK(!url.url->host.empty());
  FUZZ_CHECK(url.url->port >= 1 && url.url->port <= 65535);
  for (const char c : url.url->host) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u > 0x20 && u < 0x7F && c != '[' && c != ']' && c != '/' && c != '@');
  }
  const std::string written = BrokerText(*url.url);
  const BrokerUrlResult again = ParseBrokerUrl(written);
  FUZZ_CHECK(again.url.has_value());
  FUZZ_CHECK(again.url->host == url.url->host && again.url->port == url.url->port &&
             again.url->tls == url.url->tls);
  FUZZ_CHECK(BrokerText(*again.url) == written);
}

void CheckDeviceServer(std::string_view text) {
  const QString device = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const std::optional<NetworkAddress> address = ParseNetworkDevice(device);
  if (!device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) FUZZ_CHECK(!address);
  if (!address) return;
  FUZZ_CHECK(!address->host.isEmpty());
  FUZZ_CHECK(address->port >= 1);
  FUZZ_CHECK(!address->host.contains(QLatin1Char('@')));
  const bool ipv6 = address->host.contains(QLatin1Char(':'));
  const QString written = QStringLiteral("tcp://%1:%2")
                              .arg(ipv6 ? QLatin1Char('[') + address->host + QLatin1Char(']') : address->host)
                              .arg(address->port);
  const std::optional<NetworkAddress> again = ParseNetworkDevice(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->host == address->host && again->port == address->port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckBroker(text);
  CheckDeviceServer(text);
  // The same text after each scheme, so that the host and port parts get
  // most of the mutations.
  for (const char* scheme : {"mqtt://", "mqtts://"}) CheckBroker(std::string(scheme) + std::string(text));
  CheckDeviceServer("tcp://" + std::string(text));
  return 0;
}

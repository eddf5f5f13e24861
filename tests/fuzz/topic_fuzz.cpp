// SPDX-License-Identifier: MIT
// Topic names against MQTT's rules for their text, checked by a second
// reading of the same rules: the UTF-8 decoder of the toolkit decides what
// is well-formed, and each code point is looked at on its own. A topic the
// check takes keeps every rule, one it refuses breaks one; the default
// prefix of any host and port names is fit to publish under, or refused
// naming the part; and the reading and status topics below a prefix that
// is taken are taken too.
//
// Input: the text; split in two it is also a host name and a port name.

#include <QList>
#include <QString>
#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/mqtt_options.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv6240::cli;

namespace {

bool KeepsTheRules(std::string_view topic) {
  if (topic.empty() || topic.size() > 65535) return false;
  // A byte order mark at the start is a character of the topic, not skipped.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QByteArray bytes(topic.data(), static_cast<qsizetype>(topic.size()));
  const QString text = decoder(bytes);
  if (decoder.hasError() || text.toUtf8() != bytes) return false;
  for (const char32_t code : text.toUcs4()) {
    if (code <= 0x1F || (code >= 0x7F && code <= 0x9F)) return false;
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFF) >= 0xFFFE) return false;
    if (code == '+' || code == '#') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> problem = TopicTextProblem(text);
  FUZZ_CHECK(problem.has_value() != KeepsTheRules(text));
  if (problem) FUZZ_CHECK(problem->find('\n') == std::string::npos && problem->size() < 80);

  if (!TopicPrefixProblem(text)) {
    FUZZ_CHECK(!problem);
    for (const int address : {1, 250, 255}) FUZZ_CHECK(KeepsTheRules(ReadingTopic(text, static_cast<std::uint8_t>(address))));
    FUZZ_CHECK(KeepsTheRules(StatusTopic(text)));
  }

  const std::size_t half = size / 2;
  const std::string_view host = text.substr(0, half);
  const std::string_view port = text.substr(half);
  const TopicPrefixResult made = TopicPrefixFor({}, host, port);
  if (made.prefix.empty()) {
    const bool hostAtFault = made.error.starts_with("the host name");
    FUZZ_CHECK(hostAtFault || made.error.starts_with("the port name"));
    FUZZ_CHECK(!KeepsTheRules(hostAtFault ? TopicLevel(host) : PortTopicLevel(port)));
  } else {
    FUZZ_CHECK(made.prefix == DefaultTopicPrefix(host, port));
    FUZZ_CHECK(KeepsTheRules(made.prefix) && !TopicPrefixProblem(made.prefix));
  }
  return 0;
}

// SPDX-License-Identifier: MIT
#include "controller/reply_timing.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kv6240 {

namespace {

// Turns line settings such as "9600,N,8,1" into the time one character takes, and from that the
// two waits for a reply: its total time and the silence after its last byte. CharacterMs cuts the
// text into fields and checks them; ReplyTimingFor scales its result by the byte counts. Nothing
// is kept between calls.
constexpr double kGapCharacters = 3.5;

// 9600 baud, 8 data bits, no parity, 1 stop bit: 10 bits a character.
constexpr double kFixedLineCharacterMs = 10.0 * 1000.0 / 9600.0;

// A missing field comes back empty, which CharacterMs then rejects.
std::string_view Field(std::string_view text, int index) {
  for (int i = 0; i < index; ++i) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return {};
    text.remove_prefix(comma + 1);
  }
  return text.substr(0, text.find(','));
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

double CharacterMs(std::string_view settings) {
  const std::string_view rateText = Trimmed(Field(settings, 0));
  const std::string_view parity = Trimmed(Field(settings, 1));
  const std::string_view dataText = Trimmed(Field(settings, 2));
  const std::string_view stop = Trimmed(Field(settings, 3));

  int rate = 0;
  int data = 0;
  // An unusable field gives the 9600 baud time instead of an error, and a rate of 0 never reaches
  // the division below.
  if (std::from_chars(rateText.data(), rateText.data() + rateText.size(), rate).ec != std::errc() ||
      std::from_chars(dataText.data(), dataText.data() + dataText.size(), data).ec != std::errc() ||
      rate <= 0 || data < 5 || data > 8 || parity.size() != 1) {
    return kFixedLineCharacterMs;
  }
  double stopBits = 1;
  if (stop == "1.5") {
    stopBits = 1.5;
  } else if (stop == "2") {
    stopBits = 2;
  } else if (stop != "1") {
    return kFixedLineCharacterMs;
  }
  const double parityBits = parity == "N" || parity == "n" ? 0 : 1;
  // The leading 1 is the start bit: "9600,E,8,1" makes 11 bits, about 1.146 ms.
  return (1 + data + parityBits + stopBits) * 1000.0 / rate;
}

ReplyTiming ReplyTimingFor(double characterMs, std::size_t requestBytes, std::size_t replyBytes, LinePath path) {
  const double wire = static_cast<double>(requestBytes + replyBytes) * characterMs;
  const double gap = kGapCharacters * characterMs;
  ReplyTiming t;
  // At 9600,N,8,1, 8 bytes out and 7 back take 15.625 ms; the 3.646 ms gap makes 19.27, rounded up
  // to 20 before the allowance is added.
  t.replyTimeMs = static_cast<std::int64_t>(std::ceil(wire + gap)) + kTurnaroundAllowanceMs;
  t.silenceMs = static_cast<std::int64_t>(std::ceil(gap)) +
                (path == LinePath::DeviceServer ? kDeviceServerLatencyMs : kAdapterLatencyMs);
  return t;
}

}  // namespace kv6240

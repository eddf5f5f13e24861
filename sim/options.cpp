#include "options.h"

#include <charconv>
#include <limits>
#include <string_view>

namespace kv6240::sim {

namespace {

// A whole decimal number from min to max, nothing else (no sign unless min
// is negative, no blanks, no hex).
template <typename T>
std::optional<T> WholeNumber(std::string_view text, long long min, long long max) {
  long long value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
    return std::nullopt;
  }
  return static_cast<T>(value);
}

}  // namespace

std::string UsageText() {
  return R"(usage: kv6240-sim [options]

A simulated KV6240 smoke sensor: a Modbus RTU slave at 9600 baud, 8N1.
It opens a pseudo-terminal and prints "ready PATH" (PATH is the terminal to
open, e.g. /dev/pts/3) once it listens; with --device it serves a serial
device instead and prints "ready PATH" with that device.

  --address N             its device address, 1 to 250 (default 1)
  --link PATH             also make PATH a symlink to the terminal; an existing
                          PATH is replaced only if it is a symlink into /dev/pts/
  --device PATH           serve this serial device (9600 8N1 raw) instead
  --seed N                repeatable readings: the smoke reading advances one
                          step per request answered, from this seed
  --log FILE              append every frame received and sent to FILE, one line
                          of hex with a timestamp
  --pace                  send replies at the speed of 9600 baud
  --turnaround-ms N       silence before a reply (default 5 with --pace, else 0)

Faults, for tests (they hit every frame, or every K-th with --fault-every):
  --fault-no-reply        do not answer
  --fault-delay-ms N      answer N ms late
  --fault-split           send the reply byte by byte, 2 ms apart
  --fault-bad-crc         spoil the reply's checksum
  --fault-trailing-garbage N
                          send N random bytes after the reply
  --fault-exception CODE  answer with exception CODE (1 to 255) instead
  --fault-noise           send 1 to 4 random bytes before the reply
  --fault-close-after N   close the line after answering N frames and exit,
                          like a USB adapter pulled out
  --fault-every K         apply the faults to every K-th frame only

  --help                  show this text
  --version               show the version

Exit status: 0 when stopped by SIGINT or SIGTERM or after --fault-close-after,
1 when the line fails, 2 for a bad command line or a --link it will not make.
)";
}

std::variant<Options, OptionError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::optional<int> turnaround;
  constexpr long long kIntMax = std::numeric_limits<int>::max();

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    auto flag = [&]() { return !inlineValue.has_value(); };
    auto number = [&](long long min, long long max) -> std::variant<long long, OptionError> {
      const auto text = value();
      if (!text) return OptionError{name + " needs a value"};
      const auto n = WholeNumber<long long>(*text, min, max);
      if (!n) {
        return OptionError{name + " takes a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not \"" + *text + "\""};
      }
      return *n;
    };
    auto text = [&]() -> std::variant<std::string, OptionError> {
      const auto t = value();
      if (!t || t->empty()) return OptionError{name + " needs a path"};
      return *t;
    };

#define KV6240_NUMBER(min, max, target)                                       \
  do {                                                                        \
    auto r = number(min, max);                                                \
    if (auto* e = std::get_if<OptionError>(&r)) return *e;                    \
    target = std::get<long long>(r);                                          \
  } while (false)
#define KV6240_TEXT(target)                                                   \
  do {                                                                        \
    auto r = text();                                                          \
    if (auto* e = std::get_if<OptionError>(&r)) return *e;                    \
    target = std::get<std::string>(r);                                        \
  } while (false)

    long long n = 0;
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--address") {
      KV6240_NUMBER(1, 250, n);
      options.address = static_cast<std::uint8_t>(n);
    } else if (name == "--seed") {
      KV6240_NUMBER(0, std::numeric_limits<std::uint32_t>::max(), n);
      options.seed = static_cast<std::uint32_t>(n);
    } else if (name == "--link") {
      KV6240_TEXT(options.link);
    } else if (name == "--device") {
      KV6240_TEXT(options.device);
    } else if (name == "--log") {
      KV6240_TEXT(options.log);
    } else if (name == "--pace" && flag()) {
      options.timing.pace = true;
    } else if (name == "--turnaround-ms") {
      KV6240_NUMBER(0, 60000, n);
      turnaround = static_cast<int>(n);
    } else if (name == "--fault-no-reply" && flag()) {
      options.faults.noReply = true;
    } else if (name == "--fault-delay-ms") {
      KV6240_NUMBER(0, 60000, n);
      options.faults.delay = std::chrono::milliseconds(n);
    } else if (name == "--fault-split" && flag()) {
      options.faults.split = true;
    } else if (name == "--fault-bad-crc" && flag()) {
      options.faults.badCrc = true;
    } else if (name == "--fault-trailing-garbage") {
      KV6240_NUMBER(0, 256, n);
      options.faults.trailingGarbage = static_cast<int>(n);
    } else if (name == "--fault-exception") {
      KV6240_NUMBER(1, 255, n);
      options.faults.exception = static_cast<std::uint8_t>(n);
    } else if (name == "--fault-noise" && flag()) {
      options.faults.noise = true;
    } else if (name == "--fault-close-after") {
      KV6240_NUMBER(1, kIntMax, n);
      options.faults.closeAfter = static_cast<int>(n);
    } else if (name == "--fault-every") {
      KV6240_NUMBER(1, kIntMax, n);
      options.faults.every = static_cast<int>(n);
    } else {
      return OptionError{"unknown option \"" + args[i] + "\" (see --help)"};
    }
#undef KV6240_NUMBER
#undef KV6240_TEXT
  }

  if (!options.link.empty() && !options.device.empty()) {
    return OptionError{"--link makes a link to the pseudo-terminal and cannot go with --device"};
  }
  options.timing.turnaround = std::chrono::milliseconds(turnaround.value_or(options.timing.pace ? 5 : 0));
  return options;
}

}  // namespace kv6240::sim

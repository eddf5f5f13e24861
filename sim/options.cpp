// SPDX-License-Identifier: MIT
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <string_view>

#include "protocol/request_frame.h"

namespace kv6240::sim {

namespace {

// A whole decimal number from min to max, nothing else (no sign unless min
// is negative, no blanks, no hex).
template <typename T>
std::optional<T> WholeNumber(std::string_view text, long long min, long long max) {
  // Parsed as long long whatever T is, so the range check below sees the full number before it is
  // narrowed to T.
  long long value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // std::from_chars stops at the first character that does not fit, so "12x" is caught only by ptr
  // != end. A number too large for long long leaves value at 0, which may lie within min and max;
  // ec is what rejects it.
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
    return std::nullopt;
  }
  // Loses nothing as long as the caller's min and max fit in T, as 0 to 65535 does for
  // std::uint16_t. Nothing here checks that.
  return static_cast<T>(value);
}

// "[HOST:]PORT"; an IPv6 address goes in brackets: "[::1]:5020".
std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  ListenAddress address;
  // Without a colon the whole text is the port, and address.host keeps the value ListenAddress
  // starts with.
  std::string_view port = text;
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    // Position 1 means empty brackets, as in "[]:5020". For "[::1]:5020" the "]:" is found at 4,
    // so the host is the 3 characters from 1, "::1", and the port starts at 6.
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    // An empty host is refused, and so is a second colon: in an IPv6 address without brackets
    // nothing tells the last group from the port.
    if (colon == 0 || text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  const auto number = WholeNumber<std::uint16_t>(port, 0, 65535);
  if (!number) return std::nullopt;
  address.port = *number;
  return address;
}

// Milliseconds as a decimal number from 0 to max with at most three
// decimals ("5", "1.25"), in microseconds.
std::optional<std::chrono::microseconds> Milliseconds(std::string_view text, long long max) {
  const auto point = text.find('.');
  // Without a point, find() gives npos and substr takes the whole text.
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // "5." is refused here, and ".5" below, where the empty whole part is no number. A fourth
  // decimal would be finer than a microsecond.
  if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 3)) return std::nullopt;
  const auto ms = WholeNumber<long long>(whole, 0, max);
  if (!ms) return std::nullopt;
  long long micros = 0;
  if (!fraction.empty()) {
    const auto digits = WholeNumber<long long>(fraction, 0, 999);
    if (!digits) return std::nullopt;
    micros = *digits;
    // Scales the digits by their count, so that leading zeros keep their weight: "1.25" gives 25,
    // then 250, in all 1250 microseconds; "1.05" gives 5, then 50, in all 1050.
    for (std::size_t i = fraction.size(); i < 3; ++i) micros *= 10;
  }
  const auto total = std::chrono::microseconds(*ms * 1000 + micros);
  // The whole part alone may equal max, so the sum is checked again: with max 60000, "60000"
  // passes and "60000.5" does not.
  if (total > std::chrono::milliseconds(max)) return std::nullopt;
  return total;
}

}  // namespace

std::string UsageText() {
  // The ranges and defaults in this text are written out by hand, not built from the constants in
  // ParseOptions, so a changed limit has to be changed in both places. Everything between the
  // delimiters is printed as it stands, line breaks included.
  return R"(usage: kv6240-sim [options]

A simulated KV6240 smoke sensor: a Modbus RTU slave at 9600 baud, 8N1.
It opens a pseudo-terminal and prints "ready PATH" (PATH is the terminal to
open, e.g. /dev/pts/3) once it listens; with --device it serves a serial
device instead and prints "ready PATH" with that device.

  --address N             its device address, 1 to 250 (default 1); given
                          again, one more sensor on the line at address N
  --link PATH             also make PATH a symlink to the terminal; an existing
                          PATH is replaced only if it is a symlink into /dev/pts/
  --device PATH           serve this serial device (9600 8N1 raw) instead
  --listen [HOST:]PORT    serve the line on a TCP port instead, as a serial
                          device server does (raw bytes; one master at a
                          time, a second one waits until the first leaves);
                          HOST defaults to 127.0.0.1, PORT 0 picks a free
                          port; prints "ready tcp://HOST:PORT"
  --seed N                repeatable readings: the smoke reading advances one
                          step per request answered, from this seed
  --log FILE              append every frame received (rx) and sent (tx), and
                          bytes that made no frame (drop), to FILE: one line of
                          hex with a timestamp each; on a paced line also the
                          master's bytes that hit a reply (collision), the
                          reply they garbled (collided) and requests given up
                          when the master sent again (replaced)
  --log-max BYTES         stop logging once a run has appended BYTES to the
                          log (4096 or more; default 67108864, 64 MiB), and
                          say so in the log and on standard error
  --pace                  model a half-duplex line: a request is seen after its
                          wire time and 3.5 characters of silence, the reply
                          goes out at line speed, bytes from the master while
                          it does are a collision (see the man page)
  --baud N                the paced line's speed, 300 to 1000000 (default
                          9600; 10 bits a byte), for a faster line with the
                          same ratios; only with --pace, not with --device
  --turnaround-ms N       silence before a reply, up to 3 decimals (default 5
                          with --pace, else 0)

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
  --fault-unplug A:N      the sensor at address A answers N frames, then no
                          more, as if unplugged (0: silent from the start);
                          the other sensors answer as before

  --help                  show this text
  --version               show the version

Several sensors (--address 3 --address 9) share the one line, each with its
own registers and readings (the second from seed + 1, and so on). A frame to
an address goes to the sensor there; a frame to 250 only to the first sensor
given, since several answering at once would garble each other's replies.

On exit it prints one line on standard error:
  kv6240-sim: summary requests=N replies=N collisions=N dropped=N

Exit status: 0 when stopped by SIGINT or SIGTERM or after --fault-close-after,
1 when the line fails, 2 for a bad command line or a --link it will not make.
)";
}

namespace {

// Reads the arguments one option at a time; an option's value is the next
// argument or follows "=" in the same one.
class ArgumentReader {
 public:
  // Keeps a reference to the arguments, not a copy; they must outlive the reader.
  explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

  // Moves to the next option; false at the end.
  bool next() {
    if (index_ >= args_.size()) return false;
    const std::string& arg = args_[index_++];
    // The argument is kept whole for unknown(), since name_ loses what follows "=".
    raw_ = arg;
    name_ = arg;
    // Without this, a value given with "=" would still be there for the next option.
    inlineValue_.reset();
    // Splits at the first "=" only, so "--link=/tmp/a=b" names the path "/tmp/a=b". An argument
    // that does not start with "--" is never split.
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name_ = arg.substr(0, eq);
      inlineValue_ = arg.substr(eq + 1);
    }
    return true;
  }

  const std::string& name() const { return name_; }
  // An option without a value: "--pace=1" is not "--pace".
  bool is(std::string_view flagName) const { return name_ == flagName && !inlineValue_; }

  // The option's whole-number value from min to max; sets error() if there
  // is none.
  std::optional<long long> number(long long min, long long max) {
    // Taking the value moves the reader past it, so an option's branch calls just one of number(),
    // milliseconds(), path() and text(), and calls it once.
    const auto text = value();
    if (!text) return fail(name_ + " needs a value");
    const auto n = WholeNumber<long long>(*text, min, max);
    if (!n) {
      return fail(name_ + " takes a whole number from " + std::to_string(min) + " to " +
                  std::to_string(max) + ", not \"" + *text + "\"");
    }
    return n;
  }

  // The option's value in milliseconds with up to three decimals, from 0
  // to max; sets error() if there is none.
  std::optional<std::chrono::microseconds> milliseconds(long long max) {
    const auto text = value();
    if (!text) return fail(name_ + " needs a value");
    const auto ms = Milliseconds(*text, max);
    if (!ms) {
      return fail(name_ + " takes milliseconds from 0 to " + std::to_string(max) +
                  " with up to three decimals, not \"" + *text + "\"");
    }
    return ms;
  }

  std::optional<std::string> path() {
    const auto text = value();
    // An empty path, as from "--link=", must not get through: ParseOptions takes an empty string
    // in Options to mean that the option was not given.
    if (!text || text->empty()) {
      fail(name_ + " needs a path");
      return std::nullopt;
    }
    return text;
  }

  // The option's text, whatever it holds; sets error() if there is none.
  std::optional<std::string> text(const std::string& what) {
    const auto given = value();
    if (!given || given->empty()) {
      fail(name_ + " needs " + what);
      return std::nullopt;
    }
    return given;
  }

  OptionError unknown() const { return OptionError{"unknown option \"" + raw_ + "\" (see --help)"}; }
  // Stays set once a value was refused; ParseOptions looks at it after each option and stops
  // there.
  const std::optional<OptionError>& error() const { return error_; }

 private:
  std::optional<std::string> value() {
    // An empty value after "=" still counts as given, so "--seed=" does not swallow the next
    // argument; the caller refuses the empty text.
    if (inlineValue_) return inlineValue_;
    // The next argument is taken whatever it looks like, even if it starts with "--".
    if (index_ < args_.size()) return args_[index_++];
    return std::nullopt;
  }
  // Returns std::nullopt_t because that converts to any std::optional, so number() and
  // milliseconds() can record the error and return in one statement.
  std::nullopt_t fail(std::string message) {
    error_ = OptionError{std::move(message)};
    return std::nullopt;
  }

  const std::vector<std::string>& args_;
  std::size_t index_ = 0;
  std::string raw_;
  std::string name_;
  std::optional<std::string> inlineValue_;
  std::optional<OptionError> error_;
};

}  // namespace

std::variant<Options, OptionError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  // Turnaround and baud stay outside options until the loop ends: the default turnaround depends
  // on --pace, which may come later, and the checks must know whether --baud was given at all.
  std::optional<std::chrono::microseconds> turnaround;
  std::optional<long long> baud;
  constexpr long long kIntMax = std::numeric_limits<int>::max();
  constexpr long long kMaxMs = 60000;
  constexpr long long kMinBaud = 300;
  constexpr long long kMaxBaud = 1000000;

  ArgumentReader reader(args);
  while (reader.next()) {
    // Refers to the reader's own string, which the next call of next() overwrites. Options with a
    // value are matched by this name, flags by is(), so "--pace=1" matches no branch and ends up
    // as unknown.
    const std::string& name = reader.name();
    if (reader.is("--help") || reader.is("-h")) {
      // Only noted; the remaining arguments are still parsed, and an error among them is returned
      // instead of the options.
      options.help = true;
    } else if (reader.is("--version")) {
      options.version = true;
    } else if (name == "--address") {
      if (auto n = reader.number(1, kHighestSettableAddress)) {
        const auto address = static_cast<std::uint8_t>(*n);
        if (std::find(options.addresses.begin(), options.addresses.end(), address) !=
            options.addresses.end()) {
          return OptionError{"--address " + std::to_string(*n) +
                             " is given twice; each sensor on the line needs its own address"};
        }
        // The order given is kept: "--address 3 --address 9" makes {3, 9}, and by the usage text
        // the first sensor alone answers 250 and the second takes seed + 1.
        options.addresses.push_back(address);
      }
    } else if (name == "--seed") {
      if (auto n = reader.number(0, std::numeric_limits<std::uint32_t>::max())) {
        // When an option with a single value is repeated, the last one wins; only --address
        // collects its values.
        options.seed = static_cast<std::uint32_t>(*n);
      }
    } else if (name == "--link") {
      if (auto p = reader.path()) options.link = *p;
    } else if (name == "--device") {
      if (auto p = reader.path()) options.device = *p;
    } else if (name == "--listen") {
      if (auto text = reader.text("[HOST:]PORT")) {
        options.listen = ParseListenAddress(*text);
        if (!options.listen) {
          return OptionError{"--listen takes [HOST:]PORT with PORT from 0 to 65535 (an IPv6 HOST in brackets), not \"" +
                             *text + "\""};
        }
      }
    } else if (name == "--log") {
      if (auto p = reader.path()) options.log = *p;
    } else if (name == "--log-max") {
      if (auto n = reader.number(static_cast<long long>(kMinimumLogMax), std::numeric_limits<long long>::max())) {
        options.logMax = static_cast<std::uint64_t>(*n);
      }
    } else if (reader.is("--pace")) {
      options.timing.pace = true;
    } else if (name == "--baud") {
      // A refused value leaves this empty, and the error check at the end of the loop returns
      // before anything reads it.
      baud = reader.number(kMinBaud, kMaxBaud);
    } else if (name == "--turnaround-ms") {
      turnaround = reader.milliseconds(kMaxMs);
    } else if (reader.is("--fault-no-reply")) {
      options.faults.noReply = true;
    } else if (name == "--fault-delay-ms") {
      if (auto n = reader.number(0, kMaxMs)) options.faults.delay = std::chrono::milliseconds(*n);
    } else if (reader.is("--fault-split")) {
      options.faults.split = true;
    } else if (reader.is("--fault-bad-crc")) {
      options.faults.badCrc = true;
    } else if (name == "--fault-trailing-garbage") {
      if (auto n = reader.number(0, 256)) options.faults.trailingGarbage = static_cast<int>(*n);
    } else if (name == "--fault-exception") {
      if (auto n = reader.number(1, 255)) options.faults.exception = static_cast<std::uint8_t>(*n);
    } else if (reader.is("--fault-noise")) {
      options.faults.noise = true;
    } else if (name == "--fault-close-after") {
      if (auto n = reader.number(1, kIntMax)) options.faults.closeAfter = static_cast<int>(*n);
    } else if (name == "--fault-every") {
      if (auto n = reader.number(1, kIntMax)) options.faults.every = static_cast<int>(*n);
    } else if (name == "--fault-unplug") {
      if (auto text = reader.text("ADDRESS:N")) {
        const auto colon = text->find(':');
        // Without a colon this covers the whole text, so "3" gives a valid address but no count
        // and is refused below. "3:10" gives address 3 and 10 frames.
        const auto address = WholeNumber<std::uint8_t>(std::string_view(*text).substr(0, colon), 1,
                                                                kHighestSettableAddress);
        const auto after = colon == std::string::npos
                               ? std::nullopt
                               : WholeNumber<std::uint64_t>(std::string_view(*text).substr(colon + 1), 0, kIntMax);
        if (!address || !after) {
          return OptionError{"--fault-unplug takes ADDRESS:N, an address from 1 to 250 and the frames it answers "
                             "first, not \"" + *text + "\""};
        }
        // Whether a sensor has this address is checked after the loop, because its --address may
        // still follow.
        options.unplug = Unplug{*address, *after};
      }
    } else {
      return reader.unknown();
    }
    // The one place where a refused value ends the parsing. The branches above just skip their
    // assignment, so a new option that reads its value through the reader needs no error handling
    // of its own.
    if (reader.error()) return *reader.error();
  }

  // The rules between options come after the loop, so the order on the command line does not
  // matter.
  if (!options.link.empty() && !options.device.empty()) {
    return OptionError{"--link makes a link to the pseudo-terminal and cannot go with --device"};
  }
  if (options.listen && (!options.device.empty() || !options.link.empty())) {
    return OptionError{"--listen serves the line on a TCP port and cannot go with --device or --link"};
  }
  // Tests whether the option was given, not its value: "--baud 9600" without --pace is refused
  // although it equals the default.
  if (baud && !options.timing.pace) {
    return OptionError{"--baud sets the speed of the line --pace models; give --pace with it"};
  }
  if (baud && !options.device.empty()) {
    return OptionError{"--baud cannot go with --device: the serial device runs at 9600 baud"};
  }
  // Has to come before the check below, so that "--fault-unplug 1:5" without any --address finds
  // the default sensor at 1.
  if (options.addresses.empty()) options.addresses.push_back(1);
  if (options.unplug && std::find(options.addresses.begin(), options.addresses.end(), options.unplug->address) ==
                            options.addresses.end()) {
    return OptionError{"--fault-unplug " + std::to_string(options.unplug->address) +
                       ": there is no sensor at that address (see --address)"};
  }
  if (baud) options.timing.baud = static_cast<int>(*baud);
  // A given turnaround wins even when it is 0, so "--pace --turnaround-ms 0" does not fall back to
  // 5 ms.
  options.timing.turnaround =
      turnaround.value_or(std::chrono::milliseconds(options.timing.pace ? 5 : 0));
  return options;
}

}  // namespace kv6240::sim

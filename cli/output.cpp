// SPDX-License-Identifier: MIT
#include "cli/output.h"

#include <cstdio>

#include "cli/parameters.h"
#include "protocol/crc16.h"
#include "protocol/hex_text.h"
#include "protocol/reply_decoder.h"

namespace kv6240::cli {

// Turns replies, failures and counts into the texts the tool prints. ReadingOf checks a reply and
// formats each register once; the tables, CSV lines and JSON records then reuse those texts.
// JsonString and EscapeControls both walk their input with Utf8Sequence, which tells them what to
// copy and what to escape. The monitor lines take a null reading for a failed poll and show the
// error in its place.
std::optional<Reading> ReadingOf(std::span<const std::uint8_t> reply) {
  // Exactly the eight registers, from slot 0: a reply that announces more
  // is no reading either.
  if (reply.size() < 3 || reply[2] / 2 != kParameterCount) return std::nullopt;
  // Byte 2 is the reply's byte count: 16 / 2 gives 8 registers, while 20 / 2 gives 10 and has been
  // refused above.
  const auto bySlot = RegistersBySlot(reply, 0);
  Reading r;
  for (const Parameter& p : kParameters) {
    const auto slot = static_cast<std::size_t>(p.slot);
    // One missing register refuses the whole reply, so a Reading is never half filled.
    if (!bySlot[slot]) return std::nullopt;
    r.registers[slot] = *bySlot[slot];
    // Stored under the slot, not the loop's position, because the line builders look the texts up
    // by slot.
    r.texts[slot] = RealValueText(p, r.registers[slot]);
  }
  return r;
}

std::string ReadingTable(const Reading& reading) {
  std::string out;
  for (const Parameter& p : kParameters) {
    // The newline goes before every line but the first, so none follows the last.
    if (!out.empty()) out += '\n';
    char line[80];
    // An empty unit drops its space as well, so the line has no trailing blank; p.unit must not be
    // null. A line over 79 characters is cut, not written past the buffer.
    std::snprintf(line, sizeof line, "%-10s %10s%s%s", p.key, reading.texts[static_cast<std::size_t>(p.slot)].c_str(),
                  *p.unit != '\0' ? " " : "", p.unit);
    out += line;
  }
  return out;
}

// The lead byte gives the length and the first bits, and each continuation byte adds six more: C3
// A9 starts with 3, and 3 * 64 + 0x29 gives U+00E9, length 2. `i` must be below text.size(). On a
// return of 0 the code point means nothing.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the 0 below, as do
  // stray continuation bytes and F5 upwards.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to i + length - 1.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3Fu);
  }
  // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool IsControlCodePoint(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(text, i, codePoint);
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (codePoint == '"' || codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(codePoint);
    } else if (IsControlCodePoint(codePoint)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(codePoint));
      out += esc;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out + "\"";
}

// Backslashes in the text are copied as they stand, so the result is for reading and cannot be
// turned back without doubt: a typed \x1b looks like an escaped ESC.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    std::size_t length = Utf8Sequence(text, i, codePoint);
    if (length != 0 && !IsControlCodePoint(codePoint)) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    // A control in UTF-8 (C1 takes two bytes) is escaped byte by byte.
    if (length == 0) length = 1;
    // U+0085 is C2 85 in UTF-8 and comes out as \xc2\x85.
    for (std::size_t k = 0; k < length; ++k) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(text[i + k]));
      out += esc;
    }
    i += length;
  }
  return out;
}

namespace {

// The slot texts are JSON numbers as they stand ("1.0000", "-1000").
void AddParameters(Record& record, const Reading& reading) {
  for (const Parameter& p : kParameters) record.number(p.key, reading.texts[static_cast<std::size_t>(p.slot)]);
}

// Shared by ErrorRecord and MonitorJsonLine, so that both failures keep the same keys.
void AddError(Record& record, Cause cause, const std::string& message) {
  record.text("error", std::string(CauseName(cause))).text("message", message);
}

}  // namespace

Record ReadingRecord(std::uint8_t address, const Reading& reading, const std::string& time) {
  Record record;
  if (!time.empty()) record.text("time", time);
  record.number("address", address);
  AddParameters(record, reading);
  return record;
}

Record ErrorRecord(Cause cause, const std::string& message) {
  Record record;
  AddError(record, cause, message);
  return record;
}

std::string CsvHeader() {
  std::string out = "time,address";
  // The names come in the order of kParameters but CsvLine writes by slot, so the table must stay
  // in slot order for values to stand under their names. TableHeader and TableLine depend on this
  // too.
  for (const Parameter& p : kParameters) {
    out += ',';
    out += p.key;
  }
  return out + ",error";
}

// The commas are written with or without a reading, so the columns stay put: a null reading with a
// timeout gives time and address, nine commas and the cause. Nothing is quoted, so `time` must
// hold no comma.
std::string CsvLine(const std::string& time, std::uint8_t address, const Reading* reading, Cause cause) {
  std::string out = time + "," + std::to_string(address);
  for (std::size_t slot = 0; slot < 8; ++slot) {
    out += ',';
    if (reading != nullptr) out += reading->texts[slot];
  }
  out += ',';
  if (cause != Cause::Ok) out += CauseName(cause);
  return out;
}

std::string TableHeader() {
  std::string out;
  char cell[48];
  // The widths 29, 7 and 10 are repeated in TableLine; change them together or the columns shift.
  std::snprintf(cell, sizeof cell, "%-29s %7s", "time", "address");
  out += cell;
  for (const Parameter& p : kParameters) {
    std::snprintf(cell, sizeof cell, " %10s", p.key);
    out += cell;
  }
  return out;
}

std::string TableLine(const std::string& time, std::uint8_t address, const Reading* reading,
                      const std::string& error) {
  std::string out;
  char cell[48];
  std::snprintf(cell, sizeof cell, "%-29s %7u", time.c_str(), static_cast<unsigned>(address));
  out += cell;
  // The error is appended directly, not through `cell`, which would cut it at 47 characters.
  if (reading == nullptr) return out + " " + error;
  for (const std::string& text : reading->texts) {
    std::snprintf(cell, sizeof cell, " %10s", text.c_str());
    out += cell;
  }
  return out;
}

std::string MonitorJsonLine(const std::string& time, std::uint8_t address, const Reading* reading, Cause cause,
                            const std::string& detail) {
  // The contract's version first (cli/mqtt_messages.h): the same line goes
  // to the broker. A failed poll has the shape of every failure: error and
  // message.
  Record record;
  record.number("version", 1).text("time", time).number("address", address);
  if (reading != nullptr) {
    AddParameters(record, *reading);
  } else {
    AddError(record, cause, detail);
  }
  return record.json();
}

// Every call counts as a poll and only Ok as a reply, which is what lets errors() be their
// difference. A cause beyond the array still counts as an error.
void PollStats::count(Cause cause) {
  ++polls;
  if (cause == Cause::Ok) ++replies;
  const auto i = static_cast<std::size_t>(cause);
  if (i < byCause.size()) ++byCause[i];
}

std::string SummaryText(const PollStats& stats) {
  std::string out = "polls " + std::to_string(stats.polls) + ", replies " + std::to_string(stats.replies) +
                    ", errors " + std::to_string(stats.errors());
  static constexpr Cause kShown[] = {Cause::Timeout,      Cause::BadCrc,     Cause::Exception,
                                     Cause::WrongAddress, Cause::WrongFunction, Cause::ShortFrame,
                                     Cause::BadByteCount, Cause::Serial};
  // Only the causes that happened: a line of zeros hides the one that did.
  const char* separator = ": ";
  // kShown sets the order of the causes. One left out of it would count in the errors but not be
  // named.
  for (Cause c : kShown) {
    if (stats.byCause[static_cast<std::size_t>(c)] == 0) continue;
    out += separator;
    out += CauseName(c);
    out += ' ';
    out += std::to_string(stats.byCause[static_cast<std::size_t>(c)]);
    // The first cause shown follows ": ", later ones ", ".
    separator = ", ";
  }
  if (stats.strayBytes > 0) out += "; " + std::to_string(stats.strayBytes) + " stray bytes dropped";
  return out;
}

std::string ProgressBar(int done, int total, int width) {
  // A total of 1 avoids dividing by zero, and the limits on `done` keep `filled` between 0 and
  // `width`, so neither count below goes negative. With 63 of 250 and width 20, 1260 / 250 gives 5
  // marks and 15 dashes. `width` must not be negative.
  if (total <= 0) total = 1;
  if (done < 0) done = 0;
  if (done > total) done = total;
  const int filled = done * width / total;
  std::string out = "[";
  out.append(static_cast<std::size_t>(filled), '#');
  out.append(static_cast<std::size_t>(width - filled), '-');
  return out + "] " + std::to_string(done) + "/" + std::to_string(total);
}

std::string PortOpenMessage(const std::string& port, const std::string& device, const std::string& reason,
                            PortOpenFault fault) {
  std::string message = "cannot open " + port;
  if (!device.empty() && device != port) message += " (" + device + ")";
  // The serial component's reason starts with the device, named already.
  std::string why = reason;
  // rfind from position 0 matches only at the start; the 2 skips the colon and space.
  if (!device.empty() && why.rfind(device + ": ", 0) == 0) why = why.substr(device.size() + 2);
  switch (fault) {
    case PortOpenFault::Other:
      return message + ": " + why;
    case PortOpenFault::PermissionDenied:
      return message + ": " + why +
             "; add your user to the dialout group (sudo usermod -aG dialout $USER) and log in again";
    // Locked and Exclusive leave `why` out and put their own explanation in its place.
    case PortOpenFault::Locked:
      return message + ": in use: another program holds its lock; close that program (another kv6240ctl, the "
                       "window, a terminal program) or choose another port";
    case PortOpenFault::Exclusive:
      return message + ": in use: another program has it open exclusively; close that program (another "
                       "kv6240ctl, the window, a terminal program) or choose another port";
  }
  return message + ": " + why;
}

std::string NoDeviceMessage(const std::string& port, int n) {
  // With n = 3 the advice reads KV6240_COM3=/dev/ttyUSB0.
  const std::string variable = "KV6240_COM" + std::to_string(n);
  return "cannot open " + port + ": no serial device stands for it; set " + variable + " to the device (" +
         variable + "=/dev/ttyUSB0, or a /dev/serial/by-id/ link) or plug in the adapter";
}

std::string TraceReplyText(const Expectation& expected, std::span<const std::uint8_t> received,
                           const Verdict& verdict) {
  std::string out = "<-" + ReceivedText(received);
  const std::size_t frame = verdict.frameLength;
  // first(frame) needs a frame no longer than what was received, and a frame under 3 bytes holds
  // nothing besides its two CRC bytes. Otherwise the line tells how many of the expected bytes
  // came.
  if (frame >= 3 && frame <= received.size() && verdict.cause != Cause::ShortFrame) {
    out += Crc16Matches(received.first(frame)) ? "  CRC ok" : "  CRC bad";
  } else {
    out += "  CRC not checked (" + std::to_string(received.size()) + " of " + std::to_string(expected.length) +
           " bytes)";
  }
  // The comparison also keeps the unsigned subtraction from wrapping: 23 bytes received for a
  // frame of 21 report 2 trailing.
  if (frame < received.size() && verdict.cause != Cause::ShortFrame) {
    out += ", " + std::to_string(received.size() - frame) + " trailing bytes ignored";
  }
  if (verdict.cause != Cause::Ok) out += "  [" + verdict.detail + "]";
  return out;
}

}  // namespace kv6240::cli

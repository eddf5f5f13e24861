// SPDX-License-Identifier: MIT
#include "cli/tool.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/link.h"
#include "cli/mqtt_publisher.h"
#include "cli/mqtt_settings.h"
#include "cli/output.h"
#include "cli/parameter_file.h"
#include "cli/parameters.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

std::atomic<bool> gInterrupted{false};

namespace {

// Long enough for a TLS handshake with a broker across the plant's network.
constexpr auto kMqttStartWait = std::chrono::seconds(10);
// At a stop, for the readings still held and the "offline" status.
constexpr auto kMqttStopWait = std::chrono::seconds(10);

// The first failed write to standard output (a full disk, /dev/full), with
// the system's reason; nothing is written after it.
std::optional<std::string> gOutputFault;

// Writes the bytes to standard output at once; false once a write failed.
bool OutRaw(std::string_view bytes) {
  if (gOutputFault) return false;
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout) != 0) {
    gOutputFault = errno != 0 ? std::strerror(errno) : "write failed";
    return false;
  }
  return true;
}

// One line on standard output.
bool Out(const std::string& text) { return OutRaw(text + "\n"); }

// One line on standard error. Messages quote file names, file contents and
// arguments; their control characters are escaped here, once for all.
void Err(const std::string& text) {
  std::fputs(EscapeControls(text).c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// One whole line at once: the MQTT client's thread writes here too.
void ErrLine(const std::string& text) {
  std::fputs((EscapeControls("kv6240ctl: " + text) + "\n").c_str(), stderr);
  std::fflush(stderr);
}

std::string IsoNow() {
  const QDateTime now = QDateTime::currentDateTime();
  return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

class Tool {
 public:
  explicit Tool(const Options& options)
      : o_(options), link_(options.trace ? Link::TraceSink(&Err) : Link::TraceSink()) {}

  int run() {
    switch (o_.command) {
      case Command::Read: return read();
      case Command::Write: return write();
      case Command::Address: return address();
      case Command::SetAddress: return setAddress();
      case Command::Scan: return scan();
      case Command::Monitor: return monitor();
      case Command::Save: return save();
      case Command::Restore: return restore();
      default: return 2;
    }
  }

 private:
  // One line on standard error naming the cause; with --json also an object
  // on standard output.
  int fail(Cause cause, const std::string& message) {
    Err("kv6240ctl: " + message);
    if (o_.json) {
      Out("{\"error\":" + JsonString(std::string(CauseName(cause))) + ",\"message\":" + JsonString(message) + "}");
    }
    return ExitCode(cause);
  }

  int fail(const std::string& what, const Exchange& exchange) {
    const Verdict& v = exchange.verdict;
    std::string message = what + ": " + std::string(CauseName(v.cause)) + ": " + v.detail;
    if (exchange.attempts > 1) message += " (" + std::to_string(exchange.attempts) + " attempts)";
    return fail(v.cause, message);
  }

  bool openPort(int& exitCode) {
    std::string message;
    const Cause cause = link_.open(o_.port, message);
    if (cause == Cause::Ok) return true;
    exitCode = fail(cause, message);
    return false;
  }

  Exchange request(const Expectation& expected) { return link_.transact(expected, o_.timeoutMs, o_.retries); }

  Exchange readAll(std::uint8_t address) {
    return request(ExpectRegisters(BuildBlockRead(address, 3, 0, 8).frame));
  }

  std::string at(std::uint8_t address) const { return " at address " + std::to_string(address); }

  int read() {
    int code = 0;
    if (!openPort(code)) return code;
    const Exchange ex = readAll(o_.address);
    if (ex.verdict.cause != Cause::Ok) return fail("read" + at(o_.address), ex);
    const Reading reading = *ReadingOf(ex.reply);
    if (o_.json) {
      Out(ReadingJson(o_.address, reading));
    } else {
      Out(ReadingTable(reading));
    }
    return 0;
  }

  // What a parameter write left in the sensor, as far as the tool can know.
  enum class Written : std::uint8_t {
    Confirmed,   // echoed and read back
    Unknown,     // the write went out, but no read-back shows the value
    NotWritten,  // never sent, or refused by the sensor
  };

  static const char* WrittenName(Written w) {
    switch (w) {
      case Written::Confirmed: return "confirmed";
      case Written::Unknown: return "unknown";
      case Written::NotWritten: return "not-written";
    }
    return "unknown";
  }

  struct WriteOutcome {
    Written state = Written::NotWritten;
    std::string shown;  // the value read back, when confirmed
    Cause cause = Cause::Ok;
    std::string message;  // why not confirmed
  };

  static WriteOutcome Failed(Written state, const std::string& what, const Exchange& exchange) {
    const Verdict& v = exchange.verdict;
    std::string message = what + ": " + std::string(CauseName(v.cause)) + ": " + v.detail;
    if (exchange.attempts > 1) message += " (" + std::to_string(exchange.attempts) + " attempts)";
    return WriteOutcome{state, {}, v.cause, message};
  }

  // Writes one checked value and reads it back.
  WriteOutcome writeOne(const Parameter& p, const ValueCheck& value) {
    const std::optional<Request> write = BuildParameterWrite(static_cast<std::int16_t>(p.writeIndex), value.value);
    if (!write) return {Written::NotWritten, {}, Cause::Usage, std::string(p.key) + " cannot be encoded"};
    const std::uint8_t target = o_.writeAddress.value_or(o_.address);
    const RequestFrame frame = Readdressed(write->frame, target);
    // A sensor reached through the shared address 250 may answer under its own.
    std::vector<std::uint8_t> answering{target};
    if (target == kAnswerAllAddress && o_.address != target) answering.push_back(o_.address);
    const Exchange echo = request(ExpectEcho(frame, answering));
    if (echo.verdict.cause != Cause::Ok) {
      // A sensor that answers with an exception has refused the value; one
      // that was sent the frame and gave no proper echo may have taken it.
      const bool refused = echo.verdict.cause == Cause::Exception || !echo.sent;
      return Failed(refused ? Written::NotWritten : Written::Unknown, std::string("write ") + p.key + at(target),
                    echo);
    }
    const Exchange back = readAll(o_.address);
    if (back.verdict.cause != Cause::Ok) {
      return Failed(Written::Unknown, std::string("read-back of ") + p.key + at(o_.address), back);
    }
    const Reading reading = *ReadingOf(back.reply);
    const auto slot = static_cast<std::size_t>(p.slot);
    if (reading.registers[slot] != value.registerValue) {
      return {Written::Unknown, {}, Cause::Mismatch,
              std::string("write ") + p.key + at(o_.address) + ": mismatch: wrote " +
                  RealValueText(p, value.registerValue) + ", read back " + reading.texts[slot]};
    }
    return {Written::Confirmed, reading.texts[slot], Cause::Ok, {}};
  }

  static std::string StateText(Written state) {
    switch (state) {
      case Written::Confirmed: return "written and confirmed";
      case Written::Unknown: return "sent, not confirmed (state unknown)";
      case Written::NotWritten: return "not written";
    }
    return {};
  }

  int write() {
    const Parameter& p = *FindSettable(o_.name);
    const ValueCheck value = CheckValueText(p, o_.value);
    if (!value.ok) return fail(Cause::Usage, value.message + "; nothing sent");
    int code = 0;
    if (!openPort(code)) return code;
    const WriteOutcome outcome = writeOne(p, value);
    if (outcome.state != Written::Confirmed) {
      return fail(outcome.cause, outcome.message + "; " + p.key + " " + StateText(outcome.state));
    }
    if (o_.json) {
      Out("{\"address\":" + std::to_string(o_.address) + ",\"parameter\":" + JsonString(p.key) +
          ",\"value\":" + outcome.shown + ",\"verified\":true}");
    } else {
      Out(std::string(p.key) + " = " + outcome.shown + " (written" + at(o_.writeAddress.value_or(o_.address)) +
          ", read back" + at(o_.address) + ")");
    }
    return 0;
  }

  int address() {
    int code = 0;
    if (!openPort(code)) return code;
    const Exchange ex = request(ExpectAddressReply(BuildAddressQuery().frame));
    if (ex.verdict.cause != Cause::Ok) return fail("address query", ex);
    const std::uint8_t found = ex.reply[0];
    Out(o_.json ? "{\"address\":" + std::to_string(found) + "}" : std::to_string(found));
    return 0;
  }

  int setAddress() {
    const std::uint8_t from = o_.address;
    const std::uint8_t to = o_.newAddress;
    const std::string change = "address change " + std::to_string(from) + " -> " + std::to_string(to);
    if (from == to) return fail(Cause::Usage, change + ": the sensor has that address already; nothing sent");
    // Every sensor answers 250 as its own: a sensor moved there could not be
    // told from the others.
    if (to == kAnswerAllAddress && !o_.force) {
      return fail(Cause::AddressInUse, change + ": every sensor answers 250; --force moves there all the same");
    }
    int code = 0;
    if (!openPort(code)) return code;
    // Two sensors at one address garble each other's replies, and no
    // request could then tell them apart: the new address must be free.
    if (!o_.force && to != kAnswerAllAddress) {
      const Exchange probe = request(ExpectRegisters(BuildBlockRead(to, 3, 0, 1).frame));
      if (probe.verdict.cause == Cause::Serial) return fail(change + ": read" + at(to), probe);
      if (probe.verdict.cause != Cause::Timeout) {
        return fail(Cause::AddressInUse, change + ": address " + std::to_string(to) +
                                             " already answers; nothing changed (--force moves there all the same)");
      }
    }
    // The sensor may echo under the address it had or the one it now has.
    const Exchange echo = request(ExpectAddressChangeReply(BuildAddressChange(from, to).frame));
    if (echo.verdict.cause == Cause::Ok) {
      const Exchange confirm = request(ExpectRegisters(BuildBlockRead(to, 3, 0, 1).frame));
      if (confirm.verdict.cause != Cause::Ok) return fail(change + " not confirmed: read" + at(to), confirm);
      return movedTo(from, to, {});
    }
    if (echo.verdict.cause == Cause::Exception || !echo.sent) return fail(change, echo);
    // The echo is lost or garbled, but the sensor may have moved: where it
    // answers now decides what is reported.
    const Exchange atNew = request(ExpectRegisters(BuildBlockRead(to, 3, 0, 1).frame));
    if (atNew.verdict.cause == Cause::Ok) {
      return movedTo(from, to, std::string(CauseName(echo.verdict.cause)) + ": " + echo.verdict.detail);
    }
    const Exchange atOld = request(ExpectRegisters(BuildBlockRead(from, 3, 0, 1).frame));
    const std::string where = atOld.verdict.cause == Cause::Ok
                                  ? "; the sensor still answers at " + std::to_string(from)
                                  : "; neither " + std::to_string(from) + " nor " + std::to_string(to) +
                                        " answers, so where the sensor is is unknown";
    return fail(echo.verdict.cause, change + ": " + std::string(CauseName(echo.verdict.cause)) + ": " +
                                        echo.verdict.detail + where);
  }

  // The report of a change the sensor answers to at its new address;
  // `lostEcho` says why the echo did not count, when it did not.
  int movedTo(std::uint8_t from, std::uint8_t to, const std::string& lostEcho) {
    if (!lostEcho.empty()) {
      Err("kv6240ctl: address change " + std::to_string(from) + " -> " + std::to_string(to) + ": the echo was lost (" +
          lostEcho + "), but the sensor answers at " + std::to_string(to));
    }
    if (o_.json) {
      Out("{\"old\":" + std::to_string(from) + ",\"address\":" + std::to_string(to) + ",\"confirmed\":true}");
    } else {
      Out("address " + std::to_string(from) + " -> " + std::to_string(to) + ", confirmed");
    }
    return 0;
  }

  int scan() {
    int code = 0;
    if (!openPort(code)) return code;
    const int first = o_.scanFrom;
    const int last = o_.scanTo;
    const bool progress = StderrIsTerminal() && !o_.trace;
    auto showProgress = [&](int done) {
      if (progress) {
        std::fprintf(stderr, "\rscanning %s", ProgressBar(done, last - first + 1).c_str());
        std::fflush(stderr);
      }
    };
    struct Found {
      int address;
      std::string smoke;
      std::string problem;
    };
    std::vector<Found> found;
    // Each sensor is printed as it is found, so that an interrupt or a line
    // that fails keeps what was found before.
    auto show = [&](const Found& f) {
      if (o_.json) return true;
      if (progress) std::fputs("\r\033[K", stderr);
      return Out(f.problem.empty() ? std::to_string(f.address) + " " + f.smoke + " ppm"
                                   : std::to_string(f.address) + " ? (" + f.problem + ")");
    };
    std::optional<std::string> lineFault;
    int reached = first;
    for (int a = first; a <= last && !gInterrupted; ++a, reached = a) {
      showProgress(a - first);
      const auto address = static_cast<std::uint8_t>(a);
      const Exchange ex = request(ExpectRegisters(BuildBlockRead(address, 3, 0, 1).frame));
      const Cause cause = ex.verdict.cause;
      if (cause == Cause::Serial) {
        lineFault = "scan" + at(address) + ": " + std::string(CauseName(cause)) + ": " + ex.verdict.detail;
        break;
      }
      if (cause == Cause::Timeout || cause == Cause::WrongAddress) continue;
      if (cause == Cause::Ok) {
        const auto smoke = static_cast<std::uint16_t>(DecodeBlockRead(ex.reply, 0).at(0).value);
        found.push_back({a, RealValueText(kParameters[0], smoke), {}});
      } else {
        // Something answered here, though not as it should.
        found.push_back({a, {}, std::string(CauseName(cause)) + ": " + ex.verdict.detail});
      }
      if (!show(found.back())) break;
    }
    if (progress) std::fprintf(stderr, "\rscanning %s\n", ProgressBar(reached - first, last - first + 1).c_str());
    if (o_.json) {
      std::string out = "{\"sensors\":[";
      for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0) out += ',';
        out += "{\"address\":" + std::to_string(found[i].address);
        if (found[i].problem.empty()) {
          out += ",\"smoke\":" + found[i].smoke + "}";
        } else {
          out += ",\"error\":" + JsonString(found[i].problem) + "}";
        }
      }
      out += "]";
      if (lineFault) out += ",\"error\":\"serial\",\"message\":" + JsonString(*lineFault);
      if (gInterrupted) out += ",\"interrupted\":true";
      Out(out + "}");
    }
    if (lineFault) {
      Err("kv6240ctl: " + *lineFault);
      return ExitCode(Cause::Serial);
    }
    if (gInterrupted) Err("kv6240ctl: scan interrupted before address " + std::to_string(reached));
    int answered = 0;
    for (const Found& f : found) answered += f.problem.empty() ? 1 : 0;
    if (answered == 0) {
      Err("kv6240ctl: scan: no sensor answered at addresses " + std::to_string(first) + " to " +
          std::to_string(gInterrupted ? reached - 1 : last) + " within " + std::to_string(o_.timeoutMs) +
          " ms each; a slower sensor may need a longer --timeout");
      return 1;
    }
    return 0;
  }

  // Waits until `deadlineMs` of `clock` has passed, an interrupt came or
  // `stop` says so. The deadline has a precise timer of its own: a poll late
  // by a coarse step would fall behind a slow sensor's pace. The 10 ms tick
  // only looks for an interrupt, which a signal handler cannot wake the loop
  // for, and for `stop`, which another thread sets.
  static void waitUntil(const QElapsedTimer& clock, qint64 deadlineMs, const std::function<bool()>& stop) {
    auto done = [&] { return gInterrupted || clock.elapsed() >= deadlineMs || stop(); };
    if (done()) return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(static_cast<int>(deadlineMs - clock.elapsed()));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (done()) loop.quit();
    });
    tick.start(10);
    loop.exec();
  }

  int monitor() {
    // --mqtt: the credentials are checked before anything is opened.
    MqttSettings mqttSettings;
    if (o_.mqtt) {
      std::string problem;
      if (!MqttSettingsOf(o_, mqttSettings, problem)) return fail(Cause::BadFile, problem);
    }
    int code = 0;
    if (!openPort(code)) return code;
    std::unique_ptr<MqttPublisher> mqtt;
    if (o_.mqtt) {
      mqtt = std::make_unique<MqttPublisher>(mqttSettings, &ErrLine);
      std::string message;
      if (!mqtt->start(kMqttStartWait, message)) return fail(Cause::Broker, message);
    }
    const bool printed = !mqtt || o_.format;
    const OutputFormat format = o_.format.value_or(StdoutIsTerminal() ? OutputFormat::Table : OutputFormat::Csv);
    if (printed && format == OutputFormat::Csv && !Out(CsvHeader())) return ExitCode(Cause::Output);
    if (printed && format == OutputFormat::Table && !Out(TableHeader())) return ExitCode(Cause::Output);
    auto brokerFailed = [&] { return mqtt && mqtt->failure(); };

    PollStats stats;
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    int rounds = 0;
    bool ended = false;  // the line lost, or the output refused
    while (!gInterrupted && !ended && !brokerFailed() && (!o_.count || rounds < *o_.count)) {
      // One round polls each address once, in the order given.
      for (const std::uint8_t address : o_.addresses) {
        if (gInterrupted || brokerFailed()) break;
        const std::string time = IsoNow();
        const Exchange ex = readAll(address);
        stats.count(ex.verdict.cause);
        const std::optional<Reading> reading =
            ex.verdict.cause == Cause::Ok ? ReadingOf(ex.reply) : std::optional<Reading>();
        const Reading* r = reading ? &*reading : nullptr;
        const std::string& detail = ex.verdict.detail;
        const std::string json = MonitorJsonLine(time, address, r, ex.verdict.cause, detail);
        bool shown = true;
        if (printed) {
          switch (format) {
            case OutputFormat::Csv: shown = Out(CsvLine(time, address, r, ex.verdict.cause)); break;
            case OutputFormat::Json: shown = Out(json); break;
            case OutputFormat::Table:
              shown = Out(TableLine(time, r, std::string(CauseName(ex.verdict.cause)) + ": " + detail));
              break;
          }
        }
        if (mqtt) mqtt->publish(address, json);
        // Polls nobody sees are not worth the line's time.
        if (!shown) {
          ended = true;
          break;
        }
        if (ex.verdict.cause == Cause::Serial) {
          Err("kv6240ctl: monitor: " + detail);
          ended = true;
          break;
        }
      }
      ++rounds;
      if (ended || (o_.count && rounds >= *o_.count)) break;
      // Polls keep to the interval from the first; one that ran late is not
      // made up for by a burst.
      next += o_.intervalMs;
      if (next < clock.elapsed()) next = clock.elapsed();
      waitUntil(clock, next, brokerFailed);
    }
    stats.strayBytes = link_.strayBytes();
    Err("kv6240ctl: monitor: " + SummaryText(stats) + (gInterrupted ? " (interrupted)" : ""));
    int exitCode = stats.errors() == 0 ? 0 : 1;
    if (mqtt) {
      const MqttSummary summary = mqtt->stop(kMqttStopWait);
      if (!summary.failure.empty()) Err("kv6240ctl: " + summary.failure);
      Err("kv6240ctl: " + MqttSummaryText(summary));
      // A reading that did not reach the broker outweighs a failed poll,
      // which the broker has at least been told about.
      if (!summary.complete()) exitCode = ExitCode(Cause::Broker);
    }
    return exitCode;
  }

  int save() {
    const bool toStdout = o_.file == "-";
    const QString path = QString::fromStdString(o_.file);
    // The file is saved by renaming a new one over it, which would put a
    // regular file in place of a device node or a FIFO (as root, in place
    // of /dev/null).
    if (!toStdout) {
      const QFileInfo target(path);
      if (target.exists() && !target.isFile()) {
        return fail(Cause::BadFile, o_.file + " is not a regular file; nothing read or saved");
      }
    }
    // Opened before the sensor is read, so that a place that cannot take the
    // file is found before the line is used.
    QSaveFile file(path);
    if (!toStdout && !file.open(QIODevice::WriteOnly)) {
      return fail(Cause::Output, "cannot write " + o_.file + ": " + file.errorString().toStdString());
    }
    int code = 0;
    if (!openPort(code)) return code;
    const Exchange ex = readAll(o_.address);
    if (ex.verdict.cause != Cause::Ok) return fail("read" + at(o_.address), ex);
    const QByteArray text = ParameterFileText(o_.address, *ReadingOf(ex.reply));
    if (toStdout) return OutRaw(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))
                             ? 0
                             : ExitCode(Cause::Output);
    // commit() sees only the writes that failed on their way into the file;
    // bytes still buffered when it flushes them itself may fail (a full
    // disk) and the short file is renamed over the old one all the same. So
    // the whole text is flushed and checked first.
    if (file.write(text) != text.size() || !file.flush() || file.error() != QFileDevice::NoError) {
      const std::string why = file.errorString().toStdString();
      file.cancelWriting();
      return fail(Cause::Output, "cannot write " + o_.file + ": " + why + "; the file is unchanged");
    }
    if (!file.commit()) {
      return fail(Cause::Output,
                  "cannot write " + o_.file + ": " + file.errorString().toStdString() + "; the file is unchanged");
    }
    if (o_.json) {
      Out("{\"address\":" + std::to_string(o_.address) + ",\"file\":" + JsonString(o_.file) + "}");
    } else {
      Out("saved the parameters of address " + std::to_string(o_.address) + " to " + EscapeControls(o_.file));
    }
    return 0;
  }

  // The bytes of the parameter file, or of standard input for "-"; at most
  // kMaxParameterFileBytes, and only from a regular file, since a device or
  // a FIFO may never end (/dev/zero) or never start (a FIFO nobody writes).
  // Nothing, with the message, when they cannot be had.
  std::optional<QByteArray> parameterFile(std::string& problem) const {
    QByteArray content;
    if (o_.file == "-") {
      content.resize(kMaxParameterFileBytes + 1);
      const std::size_t got = std::fread(content.data(), 1, static_cast<std::size_t>(content.size()), stdin);
      if (std::ferror(stdin) != 0) {
        problem = "cannot read standard input: " + std::string(std::strerror(errno));
        return std::nullopt;
      }
      content.resize(static_cast<qsizetype>(got));
    } else {
      const QString path = QString::fromStdString(o_.file);
      const QFileInfo info(path);
      if (info.exists() && !info.isFile()) {
        problem = o_.file + " is not a regular file";
        return std::nullopt;
      }
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        problem = "cannot read " + o_.file + ": " + file.errorString().toStdString();
        return std::nullopt;
      }
      content = file.read(kMaxParameterFileBytes + 1);
      if (file.error() != QFileDevice::NoError) {
        problem = "cannot read " + o_.file + ": " + file.errorString().toStdString();
        return std::nullopt;
      }
    }
    if (content.size() > kMaxParameterFileBytes) {
      problem = fileName() + " holds more than " + std::to_string(kMaxParameterFileBytes) +
                " bytes, too many for a parameter file";
      return std::nullopt;
    }
    return content;
  }

  std::string fileName() const { return o_.file == "-" ? "standard input" : o_.file; }

  int restore() {
    std::string problem;
    const std::optional<QByteArray> content = parameterFile(problem);
    if (!content) return fail(Cause::BadFile, problem + "; nothing sent");
    const FileCheck check = CheckParameterFile(*content);
    if (!check.ok) return fail(Cause::BadFile, fileName() + ": " + check.message + "; nothing sent");
    int code = 0;
    if (!openPort(code)) return code;
    // The parameters in order, until the first that is not confirmed; those
    // after it are not sent. Each one's state is reported either way.
    std::array<Written, kWritableCount> states{};
    states.fill(Written::NotWritten);
    WriteOutcome stop;
    std::size_t stoppedAt = kSettableParameters.size();
    for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
      const WriteOutcome outcome = writeOne(*kSettableParameters[i], check.parameters.values[i]);
      states[i] = outcome.state;
      if (outcome.state != Written::Confirmed) {
        stop = outcome;
        stoppedAt = i;
        break;
      }
      if (!o_.json) Out(RestoreLine(i, check.parameters.values[i], Written::Confirmed));
    }
    if (!o_.json && stoppedAt < kSettableParameters.size()) {
      for (std::size_t i = stoppedAt; i < kSettableParameters.size(); ++i) Out(RestoreLine(i, check.parameters.values[i], states[i]));
    }
    const bool complete = stoppedAt == kSettableParameters.size();
    if (o_.json) {
      std::string values;
      std::string written;
      for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
        const Parameter& p = *kSettableParameters[i];
        const std::string key = (i > 0 ? ",\"" : "\"") + std::string(p.key) + "\":";
        values += key + RealValueText(p, check.parameters.values[i].registerValue);
        written += key + "\"" + WrittenName(states[i]) + "\"";
      }
      std::string out = "{\"address\":" + std::to_string(o_.address) + ",\"parameters\":{" + values +
                        "},\"states\":{" + written + "},\"verified\":" + (complete ? "true" : "false");
      if (!complete) {
        out += ",\"error\":" + JsonString(std::string(CauseName(stop.cause))) +
               ",\"message\":" + JsonString(stop.message);
      }
      Out(out + "}");
    }
    if (complete) return 0;
    int confirmed = 0;
    int unknown = 0;
    for (const Written w : states) {
      confirmed += w == Written::Confirmed ? 1 : 0;
      unknown += w == Written::Unknown ? 1 : 0;
    }
    const int notWritten = static_cast<int>(states.size()) - confirmed - unknown;
    Err("kv6240ctl: restore stopped at " + std::string(kSettableParameters[stoppedAt]->key) + ": " + stop.message +
        "; " + std::to_string(confirmed) + " confirmed, " + std::to_string(unknown) + " state unknown, " +
        std::to_string(notWritten) + " not written");
    return ExitCode(stop.cause);
  }

  // "offset = -1: written and confirmed", with the value of the file.
  static std::string RestoreLine(std::size_t i, const ValueCheck& value, Written state) {
    const Parameter& p = *kSettableParameters[i];
    return std::string(p.key) + " = " + RealValueText(p, value.registerValue) + ": " + StateText(state);
  }

  Options o_;
  Link link_;
};

}  // namespace

int RunCommand(const Options& options) {
  Tool tool(options);
  const int code = tool.run();
  // A script that got nothing (or half) must not see success, nor mistake
  // it for a fault of the sensor.
  if (gOutputFault) {
    Err("kv6240ctl: cannot write to standard output: " + *gOutputFault);
    return ExitCode(Cause::Output);
  }
  return code;
}

}  // namespace kv6240::cli

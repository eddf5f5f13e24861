// SPDX-License-Identifier: MIT
#include "cli/tool.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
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

void Out(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Err(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// One whole line at once: the MQTT client's thread writes here too.
void ErrLine(const std::string& text) {
  std::fputs(("kv6240ctl: " + text + "\n").c_str(), stderr);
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

  // Writes one checked value and reads it back; on failure reports and gives
  // the exit code, else 0.
  int writeOne(const SettableParameter& p, const ValueCheck& value, std::string& shown) {
    const std::optional<Request> write = BuildParameterWrite(p.index, value.value);
    if (!write) return fail(Cause::Usage, std::string(p.name) + " cannot be encoded");
    const std::uint8_t target = o_.writeAddress.value_or(o_.address);
    const RequestFrame frame = Readdressed(write->frame, target);
    // A sensor reached through the shared address 250 may answer under its own.
    std::vector<std::uint8_t> answering{target};
    if (target == kAnswerAllAddress && o_.address != target) answering.push_back(o_.address);
    const Exchange echo = request(ExpectEcho(frame, answering));
    if (echo.verdict.cause != Cause::Ok) return fail(std::string("write ") + p.name + at(target), echo);

    const Exchange back = readAll(o_.address);
    if (back.verdict.cause != Cause::Ok) {
      return fail(std::string("read-back of ") + p.name + at(o_.address), back);
    }
    const Reading reading = *ReadingOf(back.reply);
    const std::size_t slot = p.slot();
    if (reading.registers[slot] != value.registerValue) {
      const std::string wanted = SlotText(static_cast<double>(slot), value.registerValue).value_or("?");
      return fail(Cause::Mismatch, std::string("write ") + p.name + at(o_.address) + ": mismatch: wrote " + wanted +
                                       ", read back " + reading.texts[slot]);
    }
    shown = reading.texts[slot];
    return 0;
  }

  int write() {
    const SettableParameter& p = *FindSettable(o_.name);
    const ValueCheck value = CheckValueText(p, o_.value);
    if (!value.ok) return fail(Cause::Usage, value.message + "; nothing sent");
    int code = 0;
    if (!openPort(code)) return code;
    std::string shown;
    if (const int failed = writeOne(p, value, shown); failed != 0) return failed;
    if (o_.json) {
      Out("{\"address\":" + std::to_string(o_.address) + ",\"parameter\":" + JsonString(p.name) +
          ",\"value\":" + shown + ",\"verified\":true}");
    } else {
      Out(std::string(p.name) + " = " + shown + " (written" + at(o_.writeAddress.value_or(o_.address)) +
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
    int code = 0;
    if (!openPort(code)) return code;
    const std::uint8_t from = o_.address;
    const std::uint8_t to = o_.newAddress;
    // The sensor may echo under the address it had or the one it now has.
    const Exchange echo = request(ExpectAddressChangeReply(BuildAddressChange(from, to).frame));
    if (echo.verdict.cause != Cause::Ok) {
      return fail("address change " + std::to_string(from) + " -> " + std::to_string(to), echo);
    }
    const Exchange confirm = request(ExpectRegisters(BuildBlockRead(to, 3, 0, 1).frame));
    if (confirm.verdict.cause != Cause::Ok) {
      return fail("address change " + std::to_string(from) + " -> " + std::to_string(to) +
                      " not confirmed: read" + at(to),
                  confirm);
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
    struct Found {
      int address;
      std::string smoke;
      std::string problem;
    };
    std::vector<Found> found;
    for (int a = first; a <= last; ++a) {
      if (progress) {
        std::fprintf(stderr, "\rscanning %s", ProgressBar(a - first, last - first + 1).c_str());
        std::fflush(stderr);
      }
      const auto address = static_cast<std::uint8_t>(a);
      const Exchange ex = request(ExpectRegisters(BuildBlockRead(address, 3, 0, 1).frame));
      if (ex.verdict.cause == Cause::Ok) {
        found.push_back({a, DecodeBlockRead(ex.reply, 0).at(0).text.value_or(""), {}});
      } else if (ex.verdict.cause == Cause::Serial) {
        if (progress) std::fputs("\n", stderr);
        return fail("scan" + at(address), ex);
      } else if (ex.verdict.cause != Cause::Timeout && ex.verdict.cause != Cause::WrongAddress) {
        // Something answered here, though not as it should.
        found.push_back({a, {}, std::string(CauseName(ex.verdict.cause)) + ": " + ex.verdict.detail});
      }
    }
    if (progress) {
      std::fprintf(stderr, "\rscanning %s\n", ProgressBar(last - first + 1, last - first + 1).c_str());
    }
    int answered = 0;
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
      Out(out + "]}");
    } else {
      for (const Found& f : found) {
        Out(f.problem.empty() ? std::to_string(f.address) + " " + f.smoke + " ppm"
                              : std::to_string(f.address) + " ? (" + f.problem + ")");
      }
    }
    for (const Found& f : found) answered += f.problem.empty() ? 1 : 0;
    if (answered == 0) {
      Err("kv6240ctl: scan: no sensor answered at addresses " + std::to_string(first) + " to " +
          std::to_string(last));
      return 1;
    }
    return 0;
  }

  // Waits until `deadlineMs` of `clock` has passed, an interrupt came or
  // `stop` says so.
  static void waitUntil(const QElapsedTimer& clock, qint64 deadlineMs, const std::function<bool()>& stop) {
    auto done = [&] { return gInterrupted || clock.elapsed() >= deadlineMs || stop(); };
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (done()) loop.quit();
    });
    tick.start(10);
    if (!done()) loop.exec();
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
    if (printed && format == OutputFormat::Csv) Out(CsvHeader());
    if (printed && format == OutputFormat::Table) Out(TableHeader());
    auto brokerFailed = [&] { return mqtt && mqtt->failure(); };

    PollStats stats;
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    int rounds = 0;
    bool lineLost = false;
    while (!gInterrupted && !lineLost && !brokerFailed() && (!o_.count || rounds < *o_.count)) {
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
        if (printed) {
          switch (format) {
            case OutputFormat::Csv: Out(CsvLine(time, address, r, ex.verdict.cause)); break;
            case OutputFormat::Json: Out(json); break;
            case OutputFormat::Table:
              Out(TableLine(time, r, std::string(CauseName(ex.verdict.cause)) + ": " + detail));
              break;
          }
        }
        if (mqtt) mqtt->publish(address, json);
        if (ex.verdict.cause == Cause::Serial) {
          Err("kv6240ctl: monitor: " + detail);
          lineLost = true;
          break;
        }
      }
      ++rounds;
      if (lineLost || (o_.count && rounds >= *o_.count)) break;
      // Polls keep to the interval from the first; one that ran late is not
      // made up for by a burst.
      next += o_.intervalMs;
      if (next < clock.elapsed()) next = clock.elapsed();
      waitUntil(clock, next, brokerFailed);
    }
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
    int code = 0;
    if (!openPort(code)) return code;
    const Exchange ex = readAll(o_.address);
    if (ex.verdict.cause != Cause::Ok) return fail("read" + at(o_.address), ex);
    const Reading reading = *ReadingOf(ex.reply);
    QSaveFile file(QString::fromStdString(o_.file));
    if (!file.open(QIODevice::WriteOnly) || file.write(ParameterFileText(o_.address, reading)) < 0 ||
        !file.commit()) {
      return fail(Cause::BadFile, "cannot write " + o_.file + ": " + file.errorString().toStdString());
    }
    if (o_.json) {
      Out("{\"address\":" + std::to_string(o_.address) + ",\"file\":" + JsonString(o_.file) + "}");
    } else {
      Out("saved the parameters of address " + std::to_string(o_.address) + " to " + o_.file);
    }
    return 0;
  }

  int restore() {
    QFile file(QString::fromStdString(o_.file));
    if (!file.open(QIODevice::ReadOnly)) {
      return fail(Cause::BadFile, "cannot read " + o_.file + ": " + file.errorString().toStdString());
    }
    const FileCheck check = CheckParameterFile(file.readAll());
    if (!check.ok) return fail(Cause::BadFile, o_.file + ": " + check.message + "; nothing sent");
    int code = 0;
    if (!openPort(code)) return code;
    std::string json = "{\"address\":" + std::to_string(o_.address) + ",\"parameters\":{";
    for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
      const SettableParameter& p = kSettableParameters[i];
      std::string shown;
      if (const int failed = writeOne(p, check.parameters.values[i], shown); failed != 0) {
        if (i > 0) Err("kv6240ctl: restore stopped; written before: " + writtenNames(i));
        return failed;
      }
      if (!o_.json) Out(std::string(p.name) + " = " + shown);
      json += (i > 0 ? ",\"" : "\"") + std::string(p.name) + "\":" + shown;
    }
    if (o_.json) Out(json + "},\"verified\":true}");
    return 0;
  }

  static std::string writtenNames(std::size_t count) {
    std::string names;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) names += ", ";
      names += kSettableParameters[i].name;
    }
    return names;
  }

  Options o_;
  Link link_;
};

}  // namespace

int RunCommand(const Options& options) {
  Tool tool(options);
  return tool.run();
}

}  // namespace kv6240::cli

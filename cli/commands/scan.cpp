// SPDX-License-Identifier: MIT
// scan: which addresses answer, tried one after the other.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/output.h"
#include "cli/parameters.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

namespace kv6240::cli {

// Probes each address in the range in turn and sorts the outcomes. A serial failure ends the loop,
// silence and replies from another address are skipped, a reply at the all-sensors address is only
// reported, and the rest goes into `found`. Table and CSV rows go out during the loop, while JSON
// is built afterwards from the same vector. The exit code is the serial cause's after a line
// fault, 1 when no address gave a clean reading, and otherwise 0.
int RunScan(Session& session) {
  const Options& o = session.options();
  int code = 0;
  if (!session.openPort(code)) return code;
  const int first = o.scanFrom;
  const int last = o.scanTo;
  const OutputFormat format = session.format();
  // The bar redraws one line of standard error in place, which works only on a terminal and would
  // be broken up by trace lines.
  const bool progress = StderrIsTerminal() && !o.trace;
  auto showProgress = [&](int done) {
    if (progress) {
      std::fprintf(stderr, "\rscanning %s", ProgressBar(done, last - first + 1).c_str());
      std::fflush(stderr);
    }
  };
  auto clearProgress = [&] {
    // Returns to the first column and erases the line, so that a row shorter than the bar leaves
    // no remnant of it behind.
    if (progress) std::fputs("\r\033[K", stderr);
  };
  struct Found {
    int address;
    std::string smoke;
    // Empty marks a clean reading; the printed row, the JSON record and the final count all test
    // this, so a faulty reply must put some text here.
    std::string problem;
  };
  std::vector<Found> found;
  if (format == OutputFormat::Csv && !Out("address,smoke,error")) return ExitCode(Cause::Output);
  // Each sensor is printed as it is found, so that an interrupt or a line
  // that fails keeps what was found before.
  auto show = [&](const Found& f) {
    // JSON rows wait for the single record after the loop; true keeps the scan going.
    if (format == OutputFormat::Json) return true;
    clearProgress();
    // Only the problem is free text and needs CsvCell. A faulty reply at address 7 leaves the
    // middle cell empty: "7,," and then the problem.
    if (format == OutputFormat::Csv) return Out(std::to_string(f.address) + "," + f.smoke + "," + CsvCell(f.problem));
    return Out(f.problem.empty() ? std::to_string(f.address) + " " + f.smoke + " ppm"
                                 : std::to_string(f.address) + " ? (" + f.problem + ")");
  };
  // Every sensor answers 250 under its own address, as it answers the
  // address query, which the request there is byte for byte: what answers
  // there is a sensor somewhere else, never one at 250.
  std::optional<int> answeredAllAs;
  auto noteAnswerAll = [&](const Exchange& ex) {
    clearProgress();
    if (ex.verdict.cause == Cause::Ok) {
      // A reply frame starts with the address of the sensor that sent it.
      answeredAllAs = ex.reply[0];
      Err("kv6240ctl: scan: a sensor answers the all-sensors address " + std::to_string(kAnswerAllAddress) +
          " as " + std::to_string(*answeredAllAs));
    } else {
      Err("kv6240ctl: scan: the all-sensors address " + std::to_string(kAnswerAllAddress) + " got a reply that " +
          "does not read (" + std::string(CauseName(ex.verdict.cause)) + ": " + ex.verdict.detail +
          "); several sensors may have answered it at once");
    }
  };
  std::optional<std::string> lineFault;
  int reached = first;
  // `reached` is the next address not yet probed, except after a break, which skips the increment.
  // In a scan of 1 to 10 interrupted while 4 is being probed, that probe still finishes and
  // `reached` becomes 5.
  for (int a = first; a <= last && !gInterrupted; ++a, reached = a) {
    showProgress(a - first);
    // The counter stays an int because a byte would wrap from 255 to 0 and never pass a `last` of
    // 255.
    const auto address = static_cast<std::uint8_t>(a);
    const Exchange ex = session.probe(address);
    const Cause cause = ex.verdict.cause;
    if (cause == Cause::Serial) {
      // Kept rather than reported at once, so that the JSON record can still list the sensors
      // found before the line failed.
      lineFault = "scan" + Session::At(address) + ": " + std::string(CauseName(cause)) + ": " + ex.verdict.detail;
      break;
    }
    if (cause == Cause::Timeout || cause == Cause::WrongAddress) continue;
    // Tested before the reply is stored, so that this address never enters `found`, whether the
    // reply reads or not.
    if (address == kAnswerAllAddress) {
      noteAnswerAll(ex);
      continue;
    }
    if (cause == Cause::Ok) {
      const auto smoke = static_cast<std::uint16_t>(DecodeBlockRead(ex.reply, 0).at(0).value);
      found.push_back({a, RealValueText(kParameters[0], smoke), {}});
    } else {
      // Something answered here, though not as it should.
      found.push_back({a, {}, std::string(CauseName(cause)) + ": " + ex.verdict.detail});
    }
    // Standard output has failed, so further probing could not be shown.
    if (!show(found.back())) break;
  }
  if (progress) std::fprintf(stderr, "\rscanning %s\n", ProgressBar(reached - first, last - first + 1).c_str());
  if (format == OutputFormat::Json) {
    std::vector<Record> sensors;
    for (const Found& f : found) {
      Record sensor;
      sensor.number("address", f.address);
      if (f.problem.empty()) {
        sensor.number("smoke", f.smoke);
      } else {
        sensor.text("error", f.problem);
      }
      sensors.push_back(std::move(sensor));
    }
    Record out;
    out.records("sensors", std::move(sensors));
    if (answeredAllAs) out.number("answered_250_as", *answeredAllAs);
    if (lineFault) out.text("error", "serial").text("message", *lineFault);
    if (gInterrupted) out.flag("interrupted", true);
    // Printed before the line fault returns, so that JSON readers get the partial result too.
    Out(out.json());
  }
  if (lineFault) {
    Err("kv6240ctl: " + *lineFault);
    return ExitCode(Cause::Serial);
  }
  if (gInterrupted) Err("kv6240ctl: scan interrupted before address " + std::to_string(reached));
  int answered = 0;
  // Entries with a problem do not count, so a scan that met only garbled replies ends with 1.
  for (const Found& f : found) answered += f.problem.empty() ? 1 : 0;
  if (answered == 0) {
    Err("kv6240ctl: scan: no sensor answered at addresses " + std::to_string(first) + " to " +
        std::to_string(gInterrupted ? reached - 1 : last) + " within " + std::to_string(o.timeoutMs) +
        " ms each; a slower sensor may need a longer --timeout");
    return 1;
  }
  return 0;
}

}  // namespace kv6240::cli

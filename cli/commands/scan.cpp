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

int RunScan(Session& session) {
  const Options& o = session.options();
  int code = 0;
  if (!session.openPort(code)) return code;
  const int first = o.scanFrom;
  const int last = o.scanTo;
  const bool progress = StderrIsTerminal() && !o.trace;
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
    if (o.json) return true;
    if (progress) std::fputs("\r\033[K", stderr);
    return Out(f.problem.empty() ? std::to_string(f.address) + " " + f.smoke + " ppm"
                                 : std::to_string(f.address) + " ? (" + f.problem + ")");
  };
  std::optional<std::string> lineFault;
  int reached = first;
  for (int a = first; a <= last && !gInterrupted; ++a, reached = a) {
    showProgress(a - first);
    const auto address = static_cast<std::uint8_t>(a);
    const Exchange ex = session.request(ExpectRegisters(BuildBlockRead(address, 3, 0, 1).frame));
    const Cause cause = ex.verdict.cause;
    if (cause == Cause::Serial) {
      lineFault = "scan" + Session::At(address) + ": " + std::string(CauseName(cause)) + ": " + ex.verdict.detail;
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
  if (o.json) {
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
        std::to_string(gInterrupted ? reached - 1 : last) + " within " + std::to_string(o.timeoutMs) +
        " ms each; a slower sensor may need a longer --timeout");
    return 1;
  }
  return 0;
}

}  // namespace kv6240::cli

// SPDX-License-Identifier: MIT
#pragma once
// One request and its verified reply, synchronously, over the line master
// (line/line_master.h): the request goes out once the previous exchange has
// ended, and the wait ends when the reply is whole, when the line has been
// silent after part of one (longer over a serial device server), or at the
// timeout, with nothing but the port and one timer waking the program.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "line/line_clock.h"
#include "line/line_master.h"
#include "serial/line_port.h"
#include "serial/serial_comm.h"

namespace kv6240::cli {

struct Exchange {
  Verdict verdict;
  std::vector<std::uint8_t> reply;  // the judged frame, without trailing bytes
  int attempts = 0;
  // The request went to the port at least once: a write may have taken
  // effect whatever came back.
  bool sent = false;
};

class Link {
 public:
  using TraceSink = std::function<void(const std::string&)>;

  // Over the serial component and the steady clock. `trace` receives one
  // line per frame sent and received; empty for none.
  explicit Link(TraceSink trace);
  // Over a port and a clock of the caller's (a scripted line and a clock
  // moved by hand, in tests), which outlive the link. open() opens the port
  // as it is; the name only labels it.
  Link(LinePort& port, LineClock& clock, TraceSink trace);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Opens `port` at 9600,N,8,1: COMn as the window maps it, anything else
  // as the name of the device itself. The serial component opens and locks
  // the device a link names, so that one device under two names takes one
  // lock. On failure the message names the port, the device, the reason and
  // what to do about it. Once a link: the component counts its dropped
  // input afresh at each open, and strayBytes() counts this one's.
  Cause open(const std::string& port, std::string& message);

  // Sends the request, and again up to `retries` times after a lost or
  // garbled reply. `timeoutMs` is the reply time, from the write.
  Exchange transact(const Expectation& expected, int timeoutMs, int retries);

  // RS-485 direction control on the serial component's port (--rs485),
  // before open(); a port that refuses it does not open.
  void setRs485(bool on) {
    if (ownComm_) ownComm_->setRs485(on);
  }
  // A quiet time after each exchange before the next request (--pause).
  void setPauseMs(int ms) { master_.setPauseMs(ms); }

  // Bytes that came while no reply was awaited (a late tail, noise, another
  // master), dropped as they came, and those the serial component dropped
  // because more came at once than it keeps.
  std::uint64_t strayBytes() const { return strayBytes_ + (ownComm_ ? ownComm_->droppedInput() : 0); }

 private:
  void wire();
  Exchange once(const Expectation& expected, int timeoutMs);
  void traceStrays();

  std::unique_ptr<SerialComm> ownComm_;  // none over a caller's port
  std::unique_ptr<LineClock> ownClock_;
  LinePort& port_;
  LineMaster master_;
  TraceSink trace_;
  bool lost_ = false;
  QString lostReason_;
  // "COM1 (/dev/ttyUSB0)", or the device alone when given by its path.
  std::string portLabel_;
  std::uint64_t strayBytes_ = 0;
  std::uint64_t strayBytesTraced_ = 0;
};

// Standard error is a terminal (for the progress bar and the table default).
bool StderrIsTerminal();
bool StdoutIsTerminal();

}  // namespace kv6240::cli

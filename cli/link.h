// SPDX-License-Identifier: MIT
#pragma once
// One request and its verified reply over the serial component: the request
// goes out only when the line is quiet and the previous exchange has ended,
// and the wait ends at the reply's last byte, at an exception reply, or at
// the timeout.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli_error.h"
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

  // `trace` receives one line per frame sent and received; empty for none.
  explicit Link(TraceSink trace);

  // Opens `port` at 9600,N,8,1: COMn as the window maps it, anything else
  // as the name of the device itself. The device is opened by its real path
  // (links resolved), so that one device under two names takes one lock. On
  // failure the message names the port, the device, the reason and what to
  // do about it.
  Cause open(const std::string& port, std::string& message);

  // Sends the request, and again up to `retries` times after a lost or
  // garbled reply.
  Exchange transact(const Expectation& expected, int timeoutMs, int retries);

  // Bytes that came while no reply was awaited (a late tail, noise, another
  // master), dropped as they came, and those the serial component dropped
  // because more came at once than it keeps.
  std::uint64_t strayBytes() const { return strayBytes_ + droppedBefore_ + comm_.droppedInput(); }

 private:
  Exchange once(const Expectation& expected, int timeoutMs);
  void waitForQuietLine();

  SerialComm comm_;
  TraceSink trace_;
  bool lost_ = false;
  QString lostReason_;
  bool quietDue_ = false;  // the last exchange ended without a whole reply
  // "COM1 (/dev/ttyUSB0)", or the device alone when given by its path.
  std::string portLabel_;
  bool awaiting_ = false;
  std::uint64_t strayBytes_ = 0;
  std::uint64_t strayBytesTraced_ = 0;
  // Dropped by the component while earlier opens of the port stood.
  std::uint64_t droppedBefore_ = 0;
};

// Standard error is a terminal (for the progress bar and the table default).
bool StderrIsTerminal();
bool StdoutIsTerminal();

}  // namespace kv6240::cli

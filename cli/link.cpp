// SPDX-License-Identifier: MIT
#include "cli/link.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/arguments.h"
#include "protocol/hex_text.h"
#include "cli/output.h"
#include "protocol/modbus.h"
#include "serial/port_refusal.h"

#ifdef _WIN32
#include <io.h>
#define KV6240_ISATTY _isatty
#define KV6240_FILENO _fileno
#else
#include <unistd.h>
#define KV6240_ISATTY isatty
#define KV6240_FILENO fileno
#endif
#include <cstdio>

namespace kv6240::cli {

namespace {

std::string Now() {
  return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

}  // namespace

bool StderrIsTerminal() { return KV6240_ISATTY(KV6240_FILENO(stderr)) != 0; }
bool StdoutIsTerminal() { return KV6240_ISATTY(KV6240_FILENO(stdout)) != 0; }

Link::Link(TraceSink trace)
    : ownComm_(std::make_unique<SerialComm>()),
      ownClock_(std::make_unique<SteadyLineClock>()),
      port_(*ownComm_),
      master_(port_, *ownClock_),
      trace_(std::move(trace)) {
  wire();
}

Link::Link(LinePort& port, LineClock& clock, TraceSink trace)
    : port_(port), master_(port, clock), trace_(std::move(trace)) {
  wire();
}

Link::~Link() = default;

void Link::wire() {
  QObject::connect(&port_, &LinePort::deviceLost, [this](const QString& reason) {
    lost_ = true;
    lostReason_ = reason;
  });
  // Between exchanges the receive event stays armed at the last reply's
  // length, so that what comes in is taken and dropped instead of piling up
  // (a flooding line and a monitor with a long interval would otherwise fill
  // the memory); fewer bytes wait for the next exchange, which drops them.
  QObject::connect(&master_.lineEvents(), &LineEvents::strayBytes,
                   [this](const QByteArray& bytes, qint64) { strayBytes_ += static_cast<std::uint64_t>(bytes.size()); });
}

namespace {

PortOpenFault FaultOf(PortRefusal refusal) {
  switch (refusal) {
    case PortRefusal::PermissionDenied: return PortOpenFault::PermissionDenied;
    case PortRefusal::Locked: return PortOpenFault::Locked;
    case PortRefusal::Exclusive: return PortOpenFault::Exclusive;
    case PortRefusal::Missing:
    case PortRefusal::Unknown: return PortOpenFault::Other;
  }
  return PortOpenFault::Other;
}

}  // namespace

Cause Link::open(const std::string& port, std::string& message) {
  if (!ownComm_) {
    portLabel_ = port;
    if (!port_.setPortOpen(true)) {
      message = PortOpenMessage(port, {}, "the port did not open", PortOpenFault::Other);
      return Cause::Port;
    }
    port_.setInputLen(0);
    port_.setInputMode(1);
    port_.setRThreshold(1);
    return Cause::Ok;
  }
  SerialComm& comm = *ownComm_;
  // COMn goes through the window's own mapping; anything else names the
  // device itself (a path, or on Windows e.g. \\.\COM30).
  if (const std::optional<int> com = ComPortNumber(port)) {
    comm.setCommPort(static_cast<std::int16_t>(*com));
    comm.setDeviceOverride({});
  } else {
    comm.setDeviceOverride(QString::fromStdString(port));
  }
  comm.setSettings(QStringLiteral("9600,N,8,1"));
  // The device as the component opens and locks it, links resolved.
  const QString device = comm.lineDevice();
  if (device.isEmpty()) {
    message = NoDeviceMessage(port, ComPortNumber(port).value_or(0));
    return Cause::Port;
  }
  portLabel_ = device.toStdString() == port ? port : port + " (" + device.toStdString() + ")";
  if (!comm.setPortOpen(true)) {
    // A device server's refusal is in the reason already; there is no
    // device file to probe.
    // Nor is there when the device opened but refused RS-485 mode.
    const PortOpenFault fault = IsNetworkDevice(device) || comm.refusedRs485() ? PortOpenFault::Other
                                                                                : FaultOf(ProbePortRefusal(device));
    message = PortOpenMessage(port, device.toStdString(), comm.errorString().toStdString(), fault);
    return Cause::Port;
  }
  comm.setInputLen(0);
  comm.setInputMode(1);
  comm.setRThreshold(1);
  return Cause::Ok;
}

void Link::traceStrays() {
  if (trace_ && strayBytes() > strayBytesTraced_) {
    trace_(Now() + " -- " + std::to_string(strayBytes() - strayBytesTraced_) +
           " bytes came while no reply was awaited; dropped");
    strayBytesTraced_ = strayBytes();
  }
}

Exchange Link::transact(const Expectation& expected, int timeoutMs, int retries) {
  Exchange result;
  for (int attempt = 0; attempt <= retries; ++attempt) {
    const int attempts = result.attempts + 1;
    const bool sent = result.sent;
    result = once(expected, timeoutMs);
    result.attempts = attempts;
    result.sent = result.sent || sent;
    if (!WorthRetrying(result.verdict.cause)) break;
  }
  return result;
}

namespace {

// How observers of the line name the request: by its function and register;
// its threshold is the reply's length, so that a reply comes in as one
// wake-up.
Request RequestOf(const Expectation& expected) {
  Request request;
  request.frame = expected.request;
  request.threshold = static_cast<std::int16_t>(expected.length);
  const bool addressRegister =
      expected.request[2] == (kAddressRegister >> 8) && expected.request[3] == (kAddressRegister & 0xFF);
  if (expected.request[1] == kWriteSingleRegister) {
    request.kind = addressRegister ? PendingKind::AddressChange : PendingKind::DeviceAddress;
  } else {
    request.kind = PendingKind::BlockRead;
  }
  return request;
}

}  // namespace

Exchange Link::once(const Expectation& expected, int timeoutMs) {
  Exchange result;
  if (lost_ || !port_.PortOpen()) {
    result.verdict = Verdict{Cause::Serial, 0, "the port is closed: " + lostReason_.toStdString(), 0};
    return result;
  }
  master_.clearLine();
  traceStrays();
  const Request request = RequestOf(expected);
  // A monitor's requests all expect the same length, so the terminal's
  // wake-up count is set once.
  port_.setRThreshold(request.threshold);
  master_.setReplyTimeMs(timeoutMs);

  std::optional<std::pair<QByteArray, ReplyVerdict>> ended;
  QEventLoop loop;
  const QMetaObject::Connection onEnded = QObject::connect(
      &master_, &LineMaster::requestEnded, &loop,
      [&](const Request&, const QByteArray& received, const ReplyVerdict& verdict) {
        ended.emplace(received, verdict);
        loop.quit();
      });
  if (trace_) trace_(Now() + " -> " + SentFrameText(expected.request));
  // Even a write the port refuses may have put part of the frame on the line.
  result.sent = true;
  if (!master_.send(request, expected)) {
    QObject::disconnect(onEnded);
    const std::string why = ownComm_ ? ownComm_->errorString().toStdString() : std::string("refused");
    result.verdict = Verdict{Cause::Serial, 0, "writing to the port failed: " + why, 0};
    return result;
  }
  if (!ended) loop.exec();
  QObject::disconnect(onEnded);

  const QByteArray& received = ended->first;
  const ReplyVerdict& judged = ended->second;
  const auto* data = reinterpret_cast<const std::uint8_t*>(received.constData());
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(received.size()));
  // Only here is the wait known, so a reply that never came is named by it.
  const std::string waited = std::to_string(timeoutMs) + " ms";
  if (lost_) {
    result.verdict = Verdict{Cause::Serial, 0, "the port failed: " + lostReason_.toStdString(), 0};
  } else {
    result.verdict = VerdictOf(judged);
    if (result.verdict.cause == Cause::Timeout) result.verdict.detail = "no reply within " + waited + " on " + portLabel_;
  }
  if (trace_) {
    std::string line;
    if (lost_) {
      line = "<- " + result.verdict.detail;
    } else if (bytes.empty()) {
      line = "<- nothing within " + waited;
    } else {
      line = TraceReplyText(expected, bytes, result.verdict);
    }
    trace_(Now() + " " + line);
  }
  result.reply.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(result.verdict.frameLength, bytes.size())));
  return result;
}

}  // namespace kv6240::cli

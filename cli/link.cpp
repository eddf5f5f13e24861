// SPDX-License-Identifier: MIT
#include "cli/link.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "cli/arguments.h"
#include "protocol/hex_text.h"
#include "cli/output.h"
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

// Modbus RTU wants 3.5 character times of silence between frames: 4 ms at
// 9600 baud. It is kept after an exchange whose reply did not end whole (a
// timeout, a reply cut short): bytes that come in during it (the tail of a
// late or over-long reply) are dropped so they cannot be taken for the next
// reply. After a whole reply the sensor has stopped sending, and the next
// request goes out at once, as any master does; waiting there would cost
// every poll of a slow sensor the gap again.
constexpr int kInterFrameGapMs = 5;

std::string Now() {
  return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

}  // namespace

bool StderrIsTerminal() { return KV6240_ISATTY(KV6240_FILENO(stderr)) != 0; }
bool StdoutIsTerminal() { return KV6240_ISATTY(KV6240_FILENO(stdout)) != 0; }

Link::Link(TraceSink trace) : trace_(std::move(trace)) {
  QObject::connect(&comm_, &SerialComm::deviceLost, [this](const QString& reason) {
    lost_ = true;
    lostReason_ = reason;
  });
  // Between exchanges the receive event stays armed, so that what comes in
  // is taken and dropped at once instead of piling up (a flooding line and
  // a monitor with a long interval would otherwise fill the memory).
  QObject::connect(&comm_, &SerialComm::OnComm, [this] {
    if (!awaiting_) strayBytes_ += static_cast<std::uint64_t>(comm_.Input().size());
  });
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
  // COMn goes through the window's own mapping; anything else names the
  // device itself (a path, or on Windows e.g. \\.\COM30).
  if (const std::optional<int> com = ComPortNumber(port)) {
    comm_.setCommPort(static_cast<std::int16_t>(*com));
    comm_.setDeviceOverride({});
  } else {
    comm_.setDeviceOverride(QString::fromStdString(port));
  }
  comm_.setSettings(QStringLiteral("9600,N,8,1"));
  QString device = comm_.deviceName();
  if (device.isEmpty()) {
    message = NoDeviceMessage(port, ComPortNumber(port).value_or(0));
    return Cause::Port;
  }
  // The port's lock is named after the path it is opened by: a device opened
  // as /dev/ttyUSB0 and as a link to it would take two locks, and as root
  // (which TIOCEXCL does not stop) both opens would succeed.
  if (const QString real = QFileInfo(device).canonicalFilePath(); !real.isEmpty() && real != device) {
    comm_.setDeviceOverride(real);
    device = real;
  }
  portLabel_ = device.toStdString() == port ? port : port + " (" + device.toStdString() + ")";
  if (!comm_.setPortOpen(true)) {
    // A device server's refusal is in the reason already; there is no
    // device file to probe.
    const PortOpenFault fault = IsNetworkDevice(device) ? PortOpenFault::Other : FaultOf(ProbePortRefusal(device));
    message = PortOpenMessage(port, device.toStdString(), comm_.errorString().toStdString(), fault);
    return Cause::Port;
  }
  comm_.setInputLen(0);
  comm_.setInputMode(1);
  comm_.setRThreshold(1);
  return Cause::Ok;
}

void Link::waitForQuietLine() {
  if (quietDue_) {
    QEventLoop loop;
    QTimer::singleShot(kInterFrameGapMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  comm_.setRThreshold(0);
  strayBytes_ += static_cast<std::uint64_t>(comm_.InBufferCount());
  comm_.setInBufferCount(0);
  if (trace_ && strayBytes_ > strayBytesTraced_) {
    trace_(Now() + " -- " + std::to_string(strayBytes_ - strayBytesTraced_) +
           " bytes came while no reply was awaited; dropped");
    strayBytesTraced_ = strayBytes_;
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

Exchange Link::once(const Expectation& expected, int timeoutMs) {
  Exchange result;
  if (lost_ || !comm_.PortOpen()) {
    result.verdict = Verdict{Cause::Serial, 0, "the port is closed: " + lostReason_.toStdString(), 0};
    return result;
  }
  waitForQuietLine();
  awaiting_ = true;

  QByteArray received;
  QEventLoop loop;
  bool complete = false;
  const QMetaObject::Connection onComm = QObject::connect(&comm_, &SerialComm::OnComm, [&] {
    received.append(comm_.Input());
    const auto* data = reinterpret_cast<const std::uint8_t*>(received.constData());
    if (ReplyComplete(expected, std::span(data, static_cast<std::size_t>(received.size())))) {
      complete = true;
      loop.quit();
    }
  });
  const QMetaObject::Connection onLost =
      QObject::connect(&comm_, &SerialComm::deviceLost, &loop, &QEventLoop::quit);
  QTimer timeout;
  timeout.setSingleShot(true);
  QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);

  comm_.setRThreshold(1);
  const QByteArray frame(reinterpret_cast<const char*>(expected.request.data()),
                         static_cast<qsizetype>(expected.request.size()));
  if (trace_) trace_(Now() + " -> " + SentFrameText(expected.request));
  quietDue_ = true;
  // Even a write the port refuses may have put part of the frame on the line.
  result.sent = true;
  if (!comm_.setOutput(frame)) {
    QObject::disconnect(onComm);
    QObject::disconnect(onLost);
    awaiting_ = false;
    comm_.setRThreshold(1);
    result.verdict = Verdict{Cause::Serial, 0, "writing to the port failed: " + comm_.errorString().toStdString(), 0};
    return result;
  }
  timeout.start(timeoutMs);
  if (!complete) loop.exec();
  quietDue_ = !complete;
  QObject::disconnect(onComm);
  QObject::disconnect(onLost);
  // Bytes that came in after the last event but before the wait ended.
  received.append(comm_.Input());
  awaiting_ = false;
  comm_.setRThreshold(1);

  const auto* data = reinterpret_cast<const std::uint8_t*>(received.constData());
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(received.size()));
  // Only here is the wait known, so a reply that never came is named by it.
  const std::string waited = std::to_string(timeoutMs) + " ms";
  if (lost_) {
    result.verdict = Verdict{Cause::Serial, 0, "the port failed: " + lostReason_.toStdString(), 0};
  } else {
    result.verdict = Judge(expected, bytes);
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

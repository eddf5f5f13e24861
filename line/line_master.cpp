// SPDX-License-Identifier: MIT
#include "line/line_master.h"

#include <algorithm>
#include <span>
#include <utility>

#include "line/line_clock.h"
#include "serial/line_port.h"

namespace kv6240 {

namespace {

std::span<const std::uint8_t> BytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

}  // namespace

LineMaster::LineMaster(LinePort& port, LineClock& clock, QObject* parent)
    : QObject(parent), port_(port), clock_(clock) {
  connect(&port_, &LinePort::OnComm, this, &LineMaster::onComm);
  // What came for the request by then is all it gets.
  connect(&port_, &LinePort::deviceLost, this, [this] { endNow(); });
  connect(&clock_, &LineClock::wake, this, &LineMaster::watch);
}

void LineMaster::clearLine() {
  if (port_.InBufferCount() > 0) {
    const QByteArray stray = port_.Input();
    if (!stray.isEmpty()) emit events_.strayBytes(stray, clock_.nowMs());
  }
  port_.setInBufferCount(0);
  port_.setInputLen(0);
  port_.setInputMode(1);
  port_.setRThreshold(0);
}

bool LineMaster::send(const Request& request, const Expectation& expected) {
  const qint64 now = clock_.nowMs();
  if (pauseMs_ > 0 && lastEndedAtMs_ && now < *lastEndedAtMs_ + pauseMs_) {
    deferred_ = Deferred{request, expected, *lastEndedAtMs_ + pauseMs_};
    clock_.wakeIn(deferred_->writeAtMs - now);
    return true;
  }
  return write(request, expected);
}

void LineMaster::writeDeferred() {
  const Deferred d = std::move(*deferred_);
  deferred_.reset();
  // What came during the pause answers nothing.
  if (port_.InBufferCount() > 0) {
    const QByteArray stray = port_.Input();
    port_.setInBufferCount(0);
    if (!stray.isEmpty()) emit events_.strayBytes(stray, clock_.nowMs());
  }
  if (!write(d.request, d.expected)) endUnwritten(d.request, d.expected);
}

void LineMaster::endUnwritten(const Request& request, const Expectation& expected) {
  const ReplyVerdict verdict = VerifyReply(expected, {});
  emit requestEnded(request, {}, verdict);
  emit events_.requestEnded(request, {}, verdict, clock_.nowMs());
}

bool LineMaster::write(const Request& request, const Expectation& expected) {
  const RequestFrame& frame = request.frame;
  if (!port_.setOutput(QByteArray(reinterpret_cast<const char*>(frame.data()),
                                  static_cast<qsizetype>(frame.size())))) {
    return false;  // nothing went out, so no reply can come
  }
  const qint64 now = clock_.nowMs();
  const ReplyTiming timing =
      ReplyTimingFor(CharacterMs(port_.Settings().toStdString()), frame.size(), expected.length,
                     port_.ThroughDeviceServer() ? LinePath::DeviceServer : LinePath::LocalAdapter);
  Outstanding o;
  o.request = request;
  o.expected = expected;
  o.replyDueByMs = now + fixedReplyTimeMs_.value_or(timing.replyTimeMs);
  o.silenceMs = timing.silenceMs;
  o.firstLookAtMs = now + timing.wholeAtEarliestMs + timing.silenceMs;
  o.countChangedAtMs = now;
  outstanding_ = std::move(o);
  emit events_.requestSent(request, now);
  scheduleWatch();
  return true;
}

void LineMaster::endNow() {
  if (deferred_) {
    const Deferred d = std::move(*deferred_);
    deferred_.reset();
    clock_.cancelWake();
    endUnwritten(d.request, d.expected);
    return;
  }
  if (outstanding_) end(takeInput());
}

QByteArray LineMaster::takeInput() {
  QByteArray bytes = port_.Input();
  port_.setInBufferCount(0);  // a byte that came after the read is dropped
  return bytes;
}

void LineMaster::noteCount(std::int16_t count) {
  if (count == outstanding_->countSeen) return;
  outstanding_->countSeen = count;
  outstanding_->countChangedAtMs = clock_.nowMs();
}

void LineMaster::onComm() {
  if (port_.CommEvent() != LinePort::kEventReceive) return;

  if (outstanding_) {
    const std::int16_t waiting = port_.InBufferCount();
    // Below the normal reply's length the bytes are left waiting: the next
    // arrival raises another event, and a reply that stops short is picked
    // up by the watch once the line has been silent.
    if (static_cast<std::size_t>(std::max<std::int16_t>(waiting, 0)) < outstanding_->expected.length) {
      noteCount(waiting);
      return;
    }
    end(takeInput());
    return;
  }

  // Taken, not dropped with the driver's: what comes after raises its own
  // event, so that every stray byte is told.
  const QByteArray stray = port_.Input();
  emit unaskedBytes(stray);
  if (!stray.isEmpty()) emit events_.strayBytes(stray, clock_.nowMs());
}

// When the master next looks at the line: at the reply time, and before it
// at the silence that would end a reply the port's threshold does not reach
// (see the header: not before the first look's time while nothing is seen).
void LineMaster::scheduleWatch() {
  const Outstanding& o = *outstanding_;
  const qint64 now = clock_.nowMs();
  const qint64 lookAt = o.countSeen == 0 ? std::max(o.firstLookAtMs, now + o.silenceMs) : now + o.silenceMs;
  clock_.wakeIn(std::min(lookAt, o.replyDueByMs) - now);
}

// It only counts the bytes: taking them would leave the rest of a reply
// still coming below the threshold.
void LineMaster::watch() {
  if (deferred_) {
    if (clock_.nowMs() >= deferred_->writeAtMs) {
      writeDeferred();
    } else {
      clock_.wakeIn(deferred_->writeAtMs - clock_.nowMs());
    }
    return;
  }
  if (!outstanding_) return;
  const qint64 now = clock_.nowMs();
  noteCount(port_.InBufferCount());
  const Outstanding& o = *outstanding_;
  const bool silent = o.countSeen > 0 && now - o.countChangedAtMs >= o.silenceMs;
  if (silent || now >= o.replyDueByMs) {
    end(takeInput());
    return;
  }
  scheduleWatch();
}

void LineMaster::end(const QByteArray& received) {
  const Outstanding done = std::move(*outstanding_);
  outstanding_.reset();
  clock_.cancelWake();
  lastEndedAtMs_ = clock_.nowMs();
  const ReplyVerdict verdict = VerifyReply(done.expected, BytesOf(received));
  emit requestEnded(done.request, received, verdict);
  emit events_.requestEnded(done.request, received, verdict, clock_.nowMs());
}

}  // namespace kv6240

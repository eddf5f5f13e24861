// SPDX-License-Identifier: MIT
#pragma once
// The master of the line: the one place that writes a request, keeps it
// outstanding and ends it. The window's controller and kv6240ctl both drive
// the line through it, so the rules of the line hold the same for both.
//
// The line is half duplex, so one request at a time is outstanding: from the
// moment its frame is written until its reply is whole (the bytes counted
// reach the normal reply's length), the line has been silent long enough
// after the reply's last byte, or its reply time is up (protocol/
// reply_timing.h; over a serial device server the silence is longer, as the
// network holds bytes back). The port's device going away ends it at once,
// and so does endNow() before the owner closes the port. What came
// for it is then judged (VerifyReply) and told, first to the owner by
// requestEnded, then to every observer by lineEvents().
//
// The master takes a reply's bytes only when it ends: taking them earlier
// would leave the rest of a reply still coming below the port's receive
// threshold, which the owner sets (the normal reply's length, so that a
// reply comes in as one wake-up). Bytes below the threshold come
// unannounced, so the master looks at the line: first when the normal reply
// would have been whole and silent for a while had the sensor answered at
// once, then each silence's length. A reply that comes whole sooner ends
// without any look; one that stops short ends a silence after the look that
// first sees its bytes. While nothing is outstanding, bytes that raise the
// receive event are taken and told as unasked (and stray).

#include <QByteArray>
#include <QObject>
#include <optional>

#include "line/line_events.h"
#include "protocol/reply_check.h"
#include "protocol/reply_timing.h"
#include "protocol/request_frame.h"

namespace kv6240 {

class LineClock;
class LinePort;

class LineMaster : public QObject {
  Q_OBJECT

 public:
  LineMaster(LinePort& port, LineClock& clock, QObject* parent = nullptr);

  // Each request as it goes out and as it ends, and bytes nobody asked for.
  LineEvents& lineEvents() { return events_; }
  // A request is outstanding, or waits for the pause before it.
  bool busy() const { return outstanding_.has_value() || deferred_.has_value(); }

  // A reply time from the write told by the owner (kv6240ctl's --timeout),
  // in place of the one worked out from the line; nothing for that one.
  void setReplyTimeMs(std::optional<qint64> ms) { fixedReplyTimeMs_ = ms; }

  // A quiet time between the end of one exchange and the next request, for
  // slow devices and device servers: a request sent sooner waits for it
  // (busy meanwhile), and what arrives meanwhile is stray. 0, the default,
  // writes at once.
  void setPauseMs(qint64 ms) { pauseMs_ = ms < 0 ? 0 : ms; }

  // Gets the port ready for a request: bytes waiting there are told to the
  // observers as stray and dropped, and the receive event is off (threshold
  // 0), so that a reply counts only bytes that answer the next request.
  void clearLine();

  // Writes the request's frame, after the pause when one is set; once
  // written the request is outstanding. False, with nothing outstanding,
  // when the port took none of it (a request held for the pause that the
  // port then refuses ends as one with no reply).
  bool send(const Request& request, const Expectation& expected);
  bool send(const Request& request) { return send(request, ExpectReplyTo(request)); }

  // Ends the outstanding request now with what came for it (the owner is
  // about to close the port); nothing when none is.
  void endNow();

 signals:
  // The request is over; `received` holds every byte that came for it, the
  // judged frame first. The owner hears of it before the observers do, and
  // sends nothing from inside its handler.
  void requestEnded(const kv6240::Request& request, const QByteArray& received,
                    const kv6240::ReplyVerdict& verdict);
  // Bytes that raised the receive event with nothing outstanding, before
  // they are told as stray.
  void unaskedBytes(const QByteArray& bytes);

 private:
  struct Outstanding {
    Request request;
    Expectation expected;
    qint64 replyDueByMs = 0;  // its reply time is up then
    qint64 silenceMs = 0;
    // The first look at the line; a normal reply that is whole sooner needs
    // none.
    qint64 firstLookAtMs = 0;
    std::int16_t countSeen = 0;  // bytes counted at the last look
    qint64 countChangedAtMs = 0;
  };

  bool write(const Request& request, const Expectation& expected);
  void writeDeferred();
  // A request that never went out ends as one with no reply.
  void endUnwritten(const Request& request, const Expectation& expected);
  void onComm();
  void watch();
  void scheduleWatch();
  void noteCount(std::int16_t count);
  QByteArray takeInput();
  void end(const QByteArray& received);

  LinePort& port_;
  LineClock& clock_;
  LineEvents events_;
  std::optional<Outstanding> outstanding_;
  // A request sent within the pause, written once it is over.
  struct Deferred {
    Request request;
    Expectation expected;
    qint64 writeAtMs = 0;
  };
  std::optional<Deferred> deferred_;
  qint64 pauseMs_ = 0;
  std::optional<qint64> lastEndedAtMs_;
  std::optional<qint64> fixedReplyTimeMs_;
};

}  // namespace kv6240

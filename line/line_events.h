// SPDX-License-Identifier: MIT
#pragma once
// What the line carries, as the controller sees it: each request it puts on
// the line, how each one ended, and bytes that came when nothing was asked.
// Observers (the line monitor) connect to these signals and never talk back:
// the exchange goes on the same whether anyone listens or not, and with no
// receiver connected an emission costs next to nothing.

#include <QByteArray>
#include <QObject>

#include "protocol/reply_check.h"
#include "protocol/request_frame.h"

namespace kv6240 {

class LineEvents : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  // The request's frame was written to the line at `atMs` (milliseconds
  // since the epoch, from the controller's clock).
  void requestSent(const kv6240::Request& request, qint64 atMs);

  // The request is over at `atMs`: its reply was whole and verified
  // (verdict.fault None) or it was not, and the verdict says why (NoReply
  // when nothing came in time, CutShort when the line fell silent part way).
  // `received` holds every byte that arrived for it, the judged frame first.
  void requestEnded(const kv6240::Request& request, const QByteArray& received,
                    const kv6240::ReplyVerdict& verdict, qint64 atMs);

  // Bytes that arrived while no request was outstanding.
  void strayBytes(const QByteArray& bytes, qint64 atMs);
};

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// One frame of the line as the monitor logs it, and how the events the
// controller reports become such frames: the request it wrote, the reply it
// judged (or the silence in its place), bytes after the judged frame, and
// bytes that came while nothing was asked. No widgets: the log, the counters,
// the trend and the recording all take these.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "protocol/parameters.h"
#include "protocol/reply_check.h"
#include "protocol/request_frame.h"

namespace kv6240 {

enum class FrameDirection : std::uint8_t { Sent, Received };

// A reply's verdict is its reply fault (protocol/reply_check.h: the same
// values and keys); the monitor adds the frames that answer nothing asked
// of them: a request, and bytes with none outstanding.
enum class FrameVerdict : std::uint8_t {
  Ok = static_cast<std::uint8_t>(ReplyFault::None),
  NoReply = static_cast<std::uint8_t>(ReplyFault::NoReply),
  BadCrc = static_cast<std::uint8_t>(ReplyFault::BadCrc),
  WrongAddress = static_cast<std::uint8_t>(ReplyFault::WrongAddress),
  WrongFunction = static_cast<std::uint8_t>(ReplyFault::WrongFunction),
  CutShort = static_cast<std::uint8_t>(ReplyFault::CutShort),
  WrongLength = static_cast<std::uint8_t>(ReplyFault::WrongByteCount),
  Exception = static_cast<std::uint8_t>(ReplyFault::Exception),
  Mismatch = static_cast<std::uint8_t>(ReplyFault::Mismatch),

  Request = kReplyFaultCount,  // a frame the tool wrote
  Stray,                       // bytes with no request outstanding
};
inline constexpr std::size_t kFrameVerdictCount = static_cast<std::size_t>(FrameVerdict::Stray) + 1;

// The order the monitor shows its counters in.
inline constexpr FrameVerdict kShownVerdicts[] = {
    FrameVerdict::Request,       FrameVerdict::Ok,          FrameVerdict::BadCrc,   FrameVerdict::WrongAddress,
    FrameVerdict::WrongFunction, FrameVerdict::WrongLength, FrameVerdict::Mismatch, FrameVerdict::Exception,
    FrameVerdict::NoReply,       FrameVerdict::CutShort,    FrameVerdict::Stray,
};
static_assert(std::size(kShownVerdicts) == kFrameVerdictCount);

// Every verdict but Request and Ok tells of a fault.
bool IsFault(FrameVerdict verdict);

struct FrameRecord {
  qint64 atMs = 0;  // milliseconds since the epoch, from the controller's clock
  FrameDirection direction = FrameDirection::Received;
  FrameVerdict verdict = FrameVerdict::Stray;
  std::uint8_t exceptionCode = 0;  // for Exception
  // For a reply (or its absence): milliseconds since its request was
  // written; -1 when there is no request to measure from.
  qint64 sinceRequestMs = -1;
  QByteArray bytes;  // empty for NoReply
};

// The parameters a verified block-read reply carries, by slot, as the
// parameter means them (signed and scaled; nothing capped).
struct Readings {
  qint64 atMs = 0;
  std::array<std::optional<double>, kParameterCount> values{};
};

FrameVerdict VerdictOf(ReplyFault fault);

FrameRecord SentRecord(const Request& request, qint64 atMs);

// The rows of a request that is over: its reply as judged (with no bytes
// when none came), then whatever arrived after the judged frame, which
// answers nothing and is logged as stray. `sentAtMs` is when the request was
// written, when known.
std::vector<FrameRecord> EndedRecords(const QByteArray& received, const ReplyVerdict& verdict,
                                      qint64 atMs, std::optional<qint64> sentAtMs);

FrameRecord StrayRecord(const QByteArray& bytes, qint64 atMs);

// The readings of a reply to a read of holding registers that was whole and
// verified; nothing for any other request or verdict. The registers go to
// their slots by the start address the request carried (start 0 and 1 both
// begin at slot 0, as the window places them).
std::optional<Readings> ReadingsOf(const Request& request, const QByteArray& received,
                                   const ReplyVerdict& verdict, qint64 atMs);

// Stable names for files and scripts: a reply fault's key ("ok", "crc",
// ...), "request" or "stray".
const char* VerdictKey(FrameVerdict verdict);

// The monitor's texts for frames, to be translated with the rest of it.
class FrameTexts {
  Q_DECLARE_TR_FUNCTIONS(kv6240::FrameTexts)

 public:
  static QString direction(FrameDirection direction);
  // What the log shows in the verdict column ("" for a request).
  static QString verdict(FrameVerdict verdict, std::uint8_t exceptionCode);
  // The counter's label for each verdict ("已发送" for requests).
  static QString cause(FrameVerdict verdict);
  // The standard name of a Modbus exception code.
  static QString exceptionName(std::uint8_t code);
};

}  // namespace kv6240

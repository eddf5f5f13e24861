// SPDX-License-Identifier: MIT
#include "monitor/frame_record.h"

#include <algorithm>
#include <span>
#include <string>

#include "protocol/modbus.h"
#include "protocol/reply_decoder.h"

namespace kv6240 {

namespace {

constexpr qsizetype kSlackBytes = 16;

std::span<const std::uint8_t> BytesOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

// A record lives as long as its row, and an array read from a port or a
// socket can hold tens of kilobytes for a reply of 21 bytes: a record keeps
// an array of its own size.
QByteArray OwnSize(const QByteArray& bytes) {
  if (bytes.capacity() <= bytes.size() + kSlackBytes) return bytes;
  return QByteArray(bytes.constData(), bytes.size());
}

}  // namespace

bool IsFault(FrameVerdict verdict) {
  return verdict != FrameVerdict::Request && verdict != FrameVerdict::Ok;
}

FrameVerdict VerdictOf(ReplyFault fault) { return static_cast<FrameVerdict>(fault); }

FrameRecord SentRecord(const Request& request, qint64 atMs) {
  FrameRecord record;
  record.atMs = atMs;
  record.direction = FrameDirection::Sent;
  record.verdict = FrameVerdict::Request;
  record.bytes = QByteArray(reinterpret_cast<const char*>(request.frame.data()),
                            static_cast<qsizetype>(request.frame.size()));
  return record;
}

std::vector<FrameRecord> EndedRecords(const QByteArray& received, const ReplyVerdict& verdict,
                                      qint64 atMs, std::optional<qint64> sentAtMs) {
  // The judged frame is at the front; a verdict that names no length (no
  // reply) judged nothing, and every byte after the frame is left over.
  const qsizetype judged = std::min<qsizetype>(static_cast<qsizetype>(verdict.frameLength), received.size());
  FrameRecord reply;
  reply.atMs = atMs;
  reply.direction = FrameDirection::Received;
  reply.verdict = VerdictOf(verdict.fault);
  reply.exceptionCode = verdict.fault == ReplyFault::Exception ? verdict.exceptionCode : std::uint8_t{0};
  if (sentAtMs) reply.sinceRequestMs = atMs - *sentAtMs;
  reply.bytes = OwnSize(judged == received.size() ? received : received.left(judged));

  std::vector<FrameRecord> records{reply};
  if (judged < received.size()) records.push_back(StrayRecord(received.mid(judged), atMs));
  return records;
}

FrameRecord StrayRecord(const QByteArray& bytes, qint64 atMs) {
  FrameRecord record;
  record.atMs = atMs;
  record.direction = FrameDirection::Received;
  record.verdict = FrameVerdict::Stray;
  record.bytes = OwnSize(bytes);
  return record;
}

std::optional<Readings> ReadingsOf(const Request& request, const QByteArray& received,
                                   const ReplyVerdict& verdict, qint64 atMs) {
  if (verdict.fault != ReplyFault::None || request.kind != PendingKind::BlockRead ||
      request.frame[1] != kReadHoldingRegisters) {
    return std::nullopt;
  }
  const auto frame = BytesOf(received).first(
      std::min(verdict.frameLength, static_cast<std::size_t>(received.size())));
  // The registers go to their slots by the window's rule, from the start
  // address the request carried rather than the one its box holds now. The
  // reply is verified, so its byte count is the request's and every
  // register is there.
  const auto bySlot = RegistersBySlot(frame, SlotOffset(std::to_string(request.frame[3])));
  Readings readings;
  readings.atMs = atMs;
  bool any = false;
  for (const Parameter& p : kParameters) {
    const auto slot = static_cast<std::size_t>(p.slot);
    if (!bySlot[slot]) continue;
    readings.values[slot] = RealValue(p, *bySlot[slot]);
    any = true;
  }
  if (!any) return std::nullopt;
  return readings;
}

const char* VerdictKey(FrameVerdict verdict) {
  if (verdict == FrameVerdict::Request) return "request";
  if (verdict == FrameVerdict::Stray) return "stray";
  // The keys are literals, so the view's data ends with a NUL.
  return ReplyFaultName(static_cast<ReplyFault>(verdict)).data();
}

QString FrameTexts::direction(FrameDirection direction) {
  return direction == FrameDirection::Sent ? tr("发送") : tr("接收");
}

QString FrameTexts::verdict(FrameVerdict verdict, std::uint8_t exceptionCode) {
  switch (verdict) {
    case FrameVerdict::Request: return QString();
    case FrameVerdict::Ok: return tr("正常");
    case FrameVerdict::BadCrc: return tr("校验错误");
    case FrameVerdict::WrongAddress: return tr("地址不符");
    case FrameVerdict::WrongFunction: return tr("功能码不符");
    case FrameVerdict::WrongLength: return tr("长度不符");
    case FrameVerdict::Mismatch: return tr("回显不符");
    case FrameVerdict::Exception:
      return tr("异常 %1（%2）").arg(exceptionCode).arg(exceptionName(exceptionCode));
    case FrameVerdict::NoReply: return tr("无应答（超时）");
    case FrameVerdict::CutShort: return tr("应答不完整");
    case FrameVerdict::Stray: return tr("无请求时收到的字节");
  }
  return QString();
}

QString FrameTexts::cause(FrameVerdict verdict) {
  switch (verdict) {
    case FrameVerdict::Request: return tr("已发送");
    case FrameVerdict::Ok: return tr("正常应答");
    case FrameVerdict::Exception: return tr("异常应答");
    case FrameVerdict::NoReply: return tr("无应答");
    default: return FrameTexts::verdict(verdict, 0);
  }
}

QString FrameTexts::exceptionName(std::uint8_t code) {
  switch (static_cast<ExceptionCode>(code)) {
    case ExceptionCode::IllegalFunction: return tr("非法功能");
    case ExceptionCode::IllegalDataAddress: return tr("非法数据地址");
    case ExceptionCode::IllegalDataValue: return tr("非法数据值");
    case ExceptionCode::ServerDeviceFailure: return tr("从站设备故障");
    case ExceptionCode::Acknowledge: return tr("确认");
    case ExceptionCode::ServerDeviceBusy: return tr("从站设备忙");
    case ExceptionCode::MemoryParityError: return tr("存储奇偶校验错误");
    case ExceptionCode::GatewayPathUnavailable: return tr("网关路径不可用");
    case ExceptionCode::GatewayTargetNoResponse: return tr("网关目标设备无响应");
  }
  return tr("未知异常码");
}

}  // namespace kv6240

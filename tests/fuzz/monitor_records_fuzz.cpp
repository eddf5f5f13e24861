// SPDX-License-Identifier: MIT
// The line monitor's frame records, from any request and any bytes that
// came back, judged as the controller judges them and handed over in a
// buffer with room to spare, as a serial component's receive buffer has:
// every byte is in exactly one record, in order, no record keeps more than
// its bytes need (a log of 100,000 frames that each kept a 64 KiB buffer
// would hold gigabytes), and the log holds no more frames than its
// capacity allows.
//
// Input: byte 0 picks the request and byte 1 its address; bytes 2 and 3
// the spare room of the buffer (up to 64 KiB); the rest is what came.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <span>

#include "monitor/frame_log_model.h"
#include "monitor/frame_record.h"
#include "protocol/reply_check.h"
#include "protocol/request_frame.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv6240;

namespace {

Request RequestOf(std::uint8_t kind, std::uint8_t address) {
  switch (kind % 4) {
    case 0: return BuildBlockRead(address, 3, kind % 3, 8);
    case 1: return BuildAddressQuery();
    case 2: return BuildAddressChange(address, static_cast<std::uint8_t>(1 + kind % 250));
    default: return *BuildParameterWrite(static_cast<std::int16_t>(kind % 6), 500.0f);
  }
}

// A record keeps its bytes and little more.
void CheckKept(const FrameRecord& record) {
  FUZZ_CHECK(record.bytes.capacity() <= 2 * record.bytes.size() + 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const Request request = RequestOf(data[0], data[1]);
  const auto spare = static_cast<qsizetype>(data[2] << 8 | data[3]);
  const std::span<const std::uint8_t> came(data + 4, size - 4);

  QByteArray received;
  received.reserve(static_cast<qsizetype>(came.size()) + spare);
  received.append(reinterpret_cast<const char*>(came.data()), static_cast<qsizetype>(came.size()));

  const ReplyVerdict verdict = VerifyReply(ExpectReplyTo(request), came);
  const std::vector<FrameRecord> records = EndedRecords(received, verdict, 1000, 990);
  FUZZ_CHECK(!records.empty() && records.size() <= 2);
  QByteArray joined;
  for (const FrameRecord& record : records) {
    CheckKept(record);
    FUZZ_CHECK(record.direction == FrameDirection::Received);
    joined += record.bytes;
  }
  FUZZ_CHECK(joined == received);
  FUZZ_CHECK(records[0].verdict == VerdictOf(verdict.fault));
  if (records.size() == 2) FUZZ_CHECK(records[1].verdict == FrameVerdict::Stray && !records[1].bytes.isEmpty());

  const FrameRecord stray = StrayRecord(received, 1000);
  CheckKept(stray);
  FUZZ_CHECK(stray.bytes == received);
  const FrameRecord sent = SentRecord(request, 990);
  CheckKept(sent);

  // Kept in a small log, the records are the ones taken, the newest last,
  // and the log never holds more than its capacity and a batch beyond it.
  FrameLogModel log(4, nullptr, 2);
  for (int round = 0; round < 3; ++round) {
    log.append(sent);
    for (const FrameRecord& record : records) log.append(record);
    log.append(stray);
  }
  log.publish();
  FUZZ_CHECK(log.held() <= 4 + 1 + 2);
  for (int row = 0; row < log.rowCount(); ++row) CheckKept(log.recordAt(row));
  FUZZ_CHECK(log.recordAt(log.rowCount() - 1).bytes == received);
  return 0;
}

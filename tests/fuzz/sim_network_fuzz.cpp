// SPDX-License-Identifier: MIT
// The simulator's network input: what a master sends over TCP, read in
// pieces of any size at any times, a master that leaves part way and one
// that comes after it, on an ideal or a paced line, through the line model
// to the sensors and back. A request the sensors see has its checksum
// right, a reply sent whole has its checksum right and one the master
// talked over never does, the bytes written are exactly the replies'
// bytes, nothing is written to a master that has left, the counts are the
// events, times never go back, and the line falls idle once the master is
// quiet.
//
// Input: byte 0 the line (bit 0: paced, bits 1-2 the baud rate), then
// pieces: a header byte (low 6 bits: length, 0 for the master leaving;
// high 2 bits: 0, 1, 5 or 50 ms before it) and its bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

#include "protocol/crc16.h"
#include "sim/line_model.h"
#include "sim/reply_plan.h"
#include "sim/sensor_line.h"
#include "tests/fuzz/fuzz_check.h"

using namespace kv6240::sim;
using kv6240::Crc16Matches;
using Kind = LineEvent::Kind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  LineTiming timing;
  timing.pace = (data[0] & 1) != 0;
  const int bauds[] = {9600, 19200, 115200, 300};
  timing.baud = bauds[(data[0] >> 1) & 3];
  timing.turnaround = std::chrono::milliseconds(timing.pace ? 5 : 0);

  SensorLine sensors({1, 7}, 3);
  std::mt19937 rng(1);
  std::size_t planned = 0;
  LineModel model(timing, [&](const Bytes& request) {
    auto reply = sensors.handle(request);
    if (!reply) return std::vector<TimedChunk>{};
    auto chunks = PlanReply(std::move(*reply), timing, Faults{}, false, rng);
    for (const auto& chunk : chunks) planned += chunk.bytes.size();
    return chunks;
  });

  auto now = LineModel::Clock::time_point{} + std::chrono::hours(1);
  auto lastEventAt = LineModel::Clock::time_point{};
  LineCounts seen;
  std::size_t written = 0;
  std::size_t sentWhole = 0;  // bytes of the replies reported as they went out
  bool masterGone = false;
  bool anyMasterLeft = false;

  auto take = [&] {
    for (const LineEvent& event : model.takeEvents()) {
      FUZZ_CHECK(event.at >= lastEventAt && event.at <= now);
      lastEventAt = event.at;
      switch (event.kind) {
        case Kind::Request:
          ++seen.requests;
          FUZZ_CHECK(event.bytes.size() >= 8 && Crc16Matches(event.bytes));
          break;
        case Kind::Write:
          FUZZ_CHECK(!masterGone);
          FUZZ_CHECK(!event.bytes.empty());
          written += event.bytes.size();
          break;
        case Kind::Reply:
          ++seen.replies;
          FUZZ_CHECK(Crc16Matches(event.bytes));
          sentWhole += event.bytes.size();
          break;
        case Kind::CollidedReply:
          ++seen.collisions;
          FUZZ_CHECK(timing.pace);
          FUZZ_CHECK(!Crc16Matches(event.bytes));
          sentWhole += event.bytes.size();
          break;
        case Kind::Collision:
        case Kind::Replaced: FUZZ_CHECK(timing.pace); break;
        case Kind::Noise: FUZZ_CHECK(!event.bytes.empty()); break;
      }
    }
  };

  for (std::size_t i = 1; i < size;) {
    const std::uint8_t header = data[i++];
    const int pauses[] = {0, 1, 5, 50};
    now += std::chrono::milliseconds(pauses[header >> 6]);
    model.advance(now);
    take();
    // Nothing left overdue.
    if (const auto next = model.nextDue()) FUZZ_CHECK(*next > now);
    const std::size_t length = std::min<std::size_t>(header & 0x3F, size - i);
    if (length == 0) {
      model.dropMaster();
      masterGone = true;
      anyMasterLeft = true;
      written = sentWhole = planned = 0;
      continue;
    }
    masterGone = false;
    model.receive(std::span(data + i, length), now);
    take();
    i += length;
  }
  // Quiet from here on: everything due goes out, and the line is idle (at
  // 300 baud the master's bytes alone may take many seconds of wire time).
  now += std::chrono::hours(1);
  model.advance(now);
  take();
  FUZZ_CHECK(model.idle());
  FUZZ_CHECK(!model.nextDue() || *model.nextDue() > now);
  // A reply given up in its turnaround was planned and never written; what
  // was written is exactly the replies that went out.
  if (!masterGone) {
    FUZZ_CHECK(written <= planned);
    FUZZ_CHECK(written == sentWhole);
  }
  // The counts are the events; a collision is counted when it happens, and
  // its reply's event never comes when the master leaves first.
  const LineCounts& counts = model.counts();
  FUZZ_CHECK(counts.requests == seen.requests);
  FUZZ_CHECK(counts.replies == seen.replies);
  FUZZ_CHECK(anyMasterLeft ? counts.collisions >= seen.collisions : counts.collisions == seen.collisions);
  return 0;
}

// SPDX-License-Identifier: MIT
// The simulated sensor's side of the line: any bytes, in any pieces, with
// any silences between them, through the frame splitter into the sensor.
// Every byte ends up in exactly one place (a frame, the dropped bytes or the
// buffer), the buffer stays below the longest frame, and every frame taken
// has its checksum right and gets a well-formed reply or none.
//
// Input: byte 0 is the sensor's address; then pieces, each a header byte
// (low 5 bits: piece length, high 3 bits: silence before it in units of
// 8 ms, so the 20 ms limit is crossed now and then) and its bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/crc16.h"
#include "sim/frame_splitter.h"
#include "tests/fuzz/fuzz_check.h"
#include "sim/sensor.h"

using namespace kv6240::sim;
using kv6240::Crc16Matches;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Sensor sensor(static_cast<std::uint8_t>(1 + data[0] % 247), data[0]);
  FrameSplitter splitter;
  auto now = FrameSplitter::Clock::time_point{} + std::chrono::hours(1);

  std::size_t pushed = 0;
  std::size_t framed = 0;
  std::size_t dropped = 0;
  std::size_t i = 1;
  while (i < size) {
    const std::uint8_t header = data[i++];
    const std::size_t length = std::min<std::size_t>(header & 0x1F, size - i);
    now += std::chrono::milliseconds(8 * (header >> 5));
    splitter.push(std::span(data + i, length), now);
    pushed += length;
    i += length;

    while (auto frame = splitter.next()) {
      framed += frame->size();
      FUZZ_CHECK(frame->size() >= 8 && frame->size() <= 256);
      FUZZ_CHECK(Crc16Matches(*frame));
      const std::uint8_t address = sensor.address();
      const bool accepted = sensor.accepts(*frame);
      const auto reply = sensor.handle(*frame);
      FUZZ_CHECK(reply.has_value() == accepted);
      if (reply) {
        FUZZ_CHECK(reply->size() >= 5 && reply->size() <= 5 + 2 * 125);
        FUZZ_CHECK(Crc16Matches(*reply));
        // A parameter write is answered with its echo, whatever address it
        // went to; everything else comes from the sensor's own address.
        const bool echo = (*reply)[1] == 0x06 && (*frame)[2] == 0x0A;
        if (echo) {
          FUZZ_CHECK(*reply == *frame);
        } else {
          FUZZ_CHECK((*reply)[0] == address);
        }
        FUZZ_CHECK(((*reply)[1] & 0x7F) == (*frame)[1]);
        if ((*reply)[1] & 0x80) FUZZ_CHECK(reply->size() == 5 && (*reply)[2] >= 1 && (*reply)[2] <= 3);
      }
      FUZZ_CHECK(sensor.address() >= 1 && sensor.address() <= 250);
    }
    dropped += splitter.takeDropped().size();
    FUZZ_CHECK(splitter.buffered() < 256);
    FUZZ_CHECK(pushed == framed + dropped + splitter.buffered());
  }
  splitter.expire(now + std::chrono::seconds(1));
  dropped += splitter.takeDropped().size();
  FUZZ_CHECK(splitter.buffered() == 0);
  FUZZ_CHECK(pushed == framed + dropped);
  return 0;
}

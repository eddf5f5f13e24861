// SPDX-License-Identifier: MIT
#pragma once
// Finds request frames in the bytes that arrive at the sensor, by their
// length and by the silence between them, as a Modbus RTU slave does.
//
// On a real line a frame ends after 3.5 character times of silence (about
// 4 ms at 9600 baud). Over a pseudo-terminal bytes come in bursts whose
// timing says little, so the length of the frame decides: a request is 8
// bytes (functions 15 and 16 carry a byte count in byte 6 and are 9 + that
// count). When enough bytes are buffered and their checksum is right, they
// are a frame; when the checksum is wrong, the first byte is dropped and the
// search starts again at the next one, so noise before a frame is skipped.
// A partial frame is discarded after a silence longer than `silence`, so a
// frame cut short never glues onto the next request.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kv6240::sim {

class FrameSplitter {
 public:
  using Clock = std::chrono::steady_clock;

  // 20 ms: far above 3.5 characters at 9600 baud, so a pseudo-terminal's
  // scheduling gaps within one frame do not cut it, and well below the
  // tool's poll interval.
  static constexpr std::chrono::milliseconds kDefaultSilence{20};

  explicit FrameSplitter(std::chrono::milliseconds silence = kDefaultSilence);

  // Adds bytes received at `now`. Bytes still buffered from before a
  // silence longer than the limit are dropped first.
  void push(std::span<const std::uint8_t> bytes, Clock::time_point now);
  // Drops a partial frame when the silence since the last byte has passed.
  void expire(Clock::time_point now);
  // When a buffered partial frame would expire, if one is buffered.
  std::optional<Clock::time_point> expiry() const;

  // The next complete frame with a correct checksum, or nothing while none
  // is complete.
  std::optional<std::vector<std::uint8_t>> next();

  // The bytes dropped since the last call (noise, bad frames, expired
  // partial frames), for the log.
  std::vector<std::uint8_t> takeDropped();

  std::size_t buffered() const { return buffer_.size(); }

 private:
  void dropFront(std::size_t n);

  std::chrono::milliseconds silence_;
  std::deque<std::uint8_t> buffer_;
  std::vector<std::uint8_t> dropped_;
  Clock::time_point lastByte_{};
};

}  // namespace kv6240::sim

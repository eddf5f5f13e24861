// SPDX-License-Identifier: MIT
#include "sim/frame_splitter.h"

#include "protocol/crc16.h"
#include "protocol/modbus.h"
#include "sim/sensor.h"

namespace kv6240::sim {

namespace {

// The longest Modbus RTU frame.
constexpr std::size_t kMaxFrameLength = 256;

}  // namespace

// Cuts the received bytes into request frames by length and checksum. push() expires stale bytes
// before it appends to buffer_, and next() has to be called until it gives nothing, since one
// arrival can complete several frames. Bytes refused or expired gather in dropped_ until
// takeDropped() empties it.
FrameSplitter::FrameSplitter(std::chrono::milliseconds silence) : silence_(silence) {}

void FrameSplitter::push(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  expire(now);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  lastByte_ = now;
}

void FrameSplitter::expire(Clock::time_point now) {
  if (!buffer_.empty() && now - lastByte_ > silence_) dropFront(buffer_.size());
}

std::optional<FrameSplitter::Clock::time_point> FrameSplitter::expiry() const {
  if (buffer_.empty()) return std::nullopt;
  // expire() wants strictly more than the silence, so the extra millisecond makes sure that a
  // wake-up at this time drops the bytes: with 20 ms of silence, 21 ms after the last byte.
  return lastByte_ + silence_ + std::chrono::milliseconds(1);
}

void FrameSplitter::dropFront(std::size_t n) {
  dropped_.insert(dropped_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<std::vector<std::uint8_t>> FrameSplitter::next() {
  while (buffer_.size() >= kRequestLength) {
    std::vector<std::uint8_t> candidate(buffer_.begin(), buffer_.begin() + kRequestLength);
    if (Crc16Matches(candidate)) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + kRequestLength);
      return candidate;
    }
    const std::uint8_t function = buffer_[1];
    if (function == kWriteMultipleCoils || function == kWriteMultipleRegisters) {
      // Seven bytes up to and including the byte count, then the data and two bytes of checksum: a
      // count of 4 makes 13.
      const std::size_t length = 9 + static_cast<std::size_t>(buffer_[6]);
      if (length <= kMaxFrameLength) {
        if (buffer_.size() < length) return std::nullopt;  // the rest may still come
        candidate.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
        if (Crc16Matches(candidate)) {
          buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
          return candidate;
        }
      }
    }
    // One byte only, because a good frame may begin at any of the bytes behind it.
    dropFront(1);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> FrameSplitter::takeDropped() {
  std::vector<std::uint8_t> out;
  out.swap(dropped_);
  return out;
}

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#pragma once
// The readings on their way to the broker, oldest first: those waiting to
// be handed to the connection, at most `capacity` of them, and those handed
// over and not yet acknowledged (QoS 1), known by their message id.
//
// When a reading comes and `capacity` wait already, the oldest waiting one
// is dropped and counted: the newest readings say most about the plant. A
// reading already handed over is never dropped; the connection sends it
// again after a reconnect.
//
// Not thread-safe: the publisher guards it with its mutex.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace kv6240::cli {

struct QueuedMessage {
  std::string topic;
  std::string payload;
  bool retain = false;
  bool reading = true;  // a reading, which the summary counts; else a status, info or stats
};

class ReadingQueue {
 public:
  // At least 1.
  explicit ReadingQueue(std::size_t capacity);

  // Adds a reading at the end; true when the oldest waiting one was dropped
  // for it.
  bool push(QueuedMessage message);

  // The oldest waiting reading; only when waiting() > 0.
  const QueuedMessage& next() const { return waiting_.front(); }
  // The oldest waiting reading was handed over as message `mid`.
  void handedOver(int mid);
  // The broker acknowledged `mid`: the message's topic and whether it is a
  // reading; nothing for a message id not handed over from here (the
  // line's status).
  std::optional<std::pair<std::string, bool>> acknowledged(int mid);

  std::size_t waiting() const { return waiting_.size(); }
  std::size_t inFlight() const { return inFlight_.size(); }
  std::size_t capacity() const { return capacity_; }
  std::uint64_t dropped() const { return dropped_; }  // readings
  std::uint64_t droppedOthers() const { return droppedOthers_; }
  // The readings among those waiting and in flight.
  std::size_t heldReadings() const;

 private:
  std::size_t capacity_;
  std::deque<QueuedMessage> waiting_;
  struct Sent {
    int mid;
    std::string topic;
    bool reading;
  };
  std::deque<Sent> inFlight_;  // in the order they were handed over
  std::uint64_t dropped_ = 0;
  std::uint64_t droppedOthers_ = 0;
};

}  // namespace kv6240::cli

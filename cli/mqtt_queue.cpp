// SPDX-License-Identifier: MIT
#include "cli/mqtt_queue.h"

#include <algorithm>
#include <utility>

namespace kv6240::cli {

ReadingQueue::ReadingQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

bool ReadingQueue::push(QueuedMessage message) {
  bool dropped = false;
  if (waiting_.size() >= capacity_) {
    waiting_.pop_front();
    ++dropped_;
    dropped = true;
  }
  waiting_.push_back(std::move(message));
  return dropped;
}

void ReadingQueue::handedOver(int mid) {
  inFlight_.push_back(Sent{mid, std::move(waiting_.front().topic)});
  waiting_.pop_front();
}

std::optional<std::string> ReadingQueue::acknowledged(int mid) {
  // The broker acknowledges QoS 1 messages in the order it got them, so
  // this is nearly always the first.
  const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const Sent& s) { return s.mid == mid; });
  if (it == inFlight_.end()) return std::nullopt;
  std::string topic = std::move(it->topic);
  inFlight_.erase(it);
  return topic;
}

}  // namespace kv6240::cli

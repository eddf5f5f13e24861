// SPDX-License-Identifier: MIT
#include "cli/mqtt_queue.h"

#include <algorithm>
#include <utility>

namespace kv6240::cli {

// Messages pass through two deques: push appends to waiting_, handedOver moves the front to
// inFlight_ under its message id, and acknowledged takes it out again. The caller reads next() and
// then calls handedOver with no push in between, since a push at capacity drops that very front.
ReadingQueue::ReadingQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

bool ReadingQueue::push(QueuedMessage message) {
  bool dropped = false;
  if (waiting_.size() >= capacity_) {
    // Counted before pop_front, which destroys the flag that picks the counter.
    ++(waiting_.front().reading ? dropped_ : droppedOthers_);
    waiting_.pop_front();
    dropped = true;
  }
  waiting_.push_back(std::move(message));
  return dropped;
}

void ReadingQueue::handedOver(int mid) {
  // Needs a waiting message. Topic and flag are kept; the payload goes with pop_front.
  inFlight_.push_back(Sent{mid, std::move(waiting_.front().topic), waiting_.front().reading});
  waiting_.pop_front();
}

std::size_t ReadingQueue::heldReadings() const {
  const auto waiting = std::count_if(waiting_.begin(), waiting_.end(), [](const QueuedMessage& m) { return m.reading; });
  const auto sent = std::count_if(inFlight_.begin(), inFlight_.end(), [](const Sent& s) { return s.reading; });
  return static_cast<std::size_t>(waiting + sent);
}

std::optional<std::pair<std::string, bool>> ReadingQueue::acknowledged(int mid) {
  // The broker acknowledges QoS 1 messages in the order it got them, so
  // this is nearly always the first.
  const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const Sent& s) { return s.mid == mid; });
  if (it == inFlight_.end()) return std::nullopt;
  std::pair<std::string, bool> out{std::move(it->topic), it->reading};
  inFlight_.erase(it);
  return out;
}

}  // namespace kv6240::cli

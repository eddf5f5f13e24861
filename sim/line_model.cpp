// SPDX-License-Identifier: MIT
#include "sim/line_model.h"

#include <algorithm>
#include <utility>

#include "protocol/crc16.h"

namespace kv6240::sim {

// Simulates the line on time points the caller passes in; it reads no clock itself. receive()
// feeds the splitter and queues the frames found in pending_. advance() takes each one through
// see(), which spreads the responder's plan over outgoing_, and through send(), which puts out one
// chunk at a time. An entry in replies_ ties the chunks of a reply together by id until the last
// is out. What happens on the way gathers in events_ for takeEvents().
std::string_view LogWord(LineEvent::Kind kind) {
  switch (kind) {
    case LineEvent::Kind::Request: return "rx";
    case LineEvent::Kind::Write: return "";
    case LineEvent::Kind::Reply: return "tx";
    case LineEvent::Kind::CollidedReply: return "collided";
    case LineEvent::Kind::Collision: return "collision";
    case LineEvent::Kind::Replaced: return "replaced";
    case LineEvent::Kind::Noise: return "drop";
  }
  return "";
}

std::string SummaryLine(const LineCounts& counts) {
  return "kv6240-sim: summary requests=" + std::to_string(counts.requests) +
         " replies=" + std::to_string(counts.replies) +
         " collisions=" + std::to_string(counts.collisions) +
         " dropped=" + std::to_string(counts.dropped);
}

LineModel::LineModel(const LineTiming& timing, Responder responder)
    : timing_(timing), responder_(std::move(responder)) {}

void LineModel::emit(LineEvent::Kind kind, Clock::time_point at, Bytes bytes) {
  events_.push_back(LineEvent{kind, at, std::move(bytes)});
}

std::vector<LineEvent> LineModel::takeEvents() {
  std::vector<LineEvent> out;
  out.swap(events_);
  return out;
}

void LineModel::takeNoise(Clock::time_point now) {
  Bytes dropped = splitter_.takeDropped();
  if (!dropped.empty()) emit(LineEvent::Kind::Noise, now, std::move(dropped));
}

void LineModel::receive(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  const auto character = timing_.characterTime();
  // Bytes that come while earlier ones still take their wire time queue behind them: at 1 ms a
  // character, 8 bytes at 0 ms and 8 more at 3 ms are through at 16 ms, not 11.
  const auto wireStart = std::max(now, receiveWireEnd_);
  receiveWireEnd_ = wireStart + character * static_cast<std::int64_t>(bytes.size());

  if (timing_.pace) {
    if (const auto reply = replyOnWire(now); reply != replies_.end()) {
      emit(LineEvent::Kind::Collision, now, Bytes(bytes.begin(), bytes.end()));
      // A second burst into the same reply garbles it again but is not counted again: the counters
      // count replies hit, not bursts.
      if (!reply->second.collided) {
        reply->second.collided = true;
        ++counts_.collisions;
        ++counts_.dropped;
      }
      garble(reply->first, now, wireStart, receiveWireEnd_);
      return;
    }
    giveUpHeld(now);
  }

  splitter_.push(bytes, now);
  takeNoise(now);
  while (auto frame = splitter_.next()) {
    // next() may have skipped bytes to reach this frame; their Noise event goes in before anything
    // about the frame.
    takeNoise(now);
    // The bytes still buffered came after the frame's last byte.
    const auto frameEnd = receiveWireEnd_ - character * static_cast<std::int64_t>(splitter_.buffered());
    if (timing_.pace) giveUpHeld(now);  // an earlier frame of the same arrival
    // A frame the splitter finds only now, in bytes held behind noise from
    // an earlier arrival, ended before now: it is seen now, not back in
    // time behind what the line has already told.
    pending_.push_back(Pending{std::move(*frame), std::max(frameEnd + timing_.frameGap(), now)});
  }
}

void LineModel::giveUpHeld(Clock::time_point now) {
  for (Pending& pending : pending_) {
    ++counts_.dropped;
    emit(LineEvent::Kind::Replaced, now, std::move(pending.frame));
  }
  pending_.clear();
  // A reply not yet on the wire: its request was seen, its turnaround runs.
  for (auto reply = replies_.begin(); reply != replies_.end();) {
    if (reply->second.start <= now) {
      ++reply;
      continue;
    }
    // The chunks have to go with their reply: send() looks it up with at(), which throws for an id
    // that is gone.
    std::erase_if(outgoing_, [&](const auto& entry) { return entry.second.reply == reply->first; });
    ++counts_.dropped;
    emit(LineEvent::Kind::Replaced, now, std::move(reply->second.request));
    reply = replies_.erase(reply);
  }
}

std::map<std::uint64_t, LineModel::Reply>::iterator LineModel::replyOnWire(Clock::time_point now) {
  return std::find_if(replies_.begin(), replies_.end(), [&](const auto& entry) {
    // At exactly `end` the last byte is out, so bytes arriving then hit nothing.
    return entry.second.start <= now && now < entry.second.end;
  });
}

void LineModel::garble(std::uint64_t reply, Clock::time_point now, Clock::time_point from,
                       Clock::time_point to) {
  Reply& r = replies_.at(reply);
  // Starts from what the master already has, so that the checksum test below covers the whole
  // reply as it will arrive.
  Bytes onTheWire = r.sent;
  std::uint8_t* last = nullptr;
  for (auto& [due, chunk] : outgoing_) {
    if (chunk.reply != reply || due <= now) continue;
    if (chunk.wireStart < to && due > from) {
      for (std::uint8_t& b : chunk.bytes) b = static_cast<std::uint8_t>(~b);
    }
    onTheWire.insert(onTheWire.end(), chunk.bytes.begin(), chunk.bytes.end());
    if (!chunk.bytes.empty()) last = &chunk.bytes.back();
  }
  // The checksum can still be right here, for instance when a chunk touched by two bursts was
  // inverted twice and so restored. Flipping a single bit of a frame that passes makes its CRC
  // fail for certain.
  if (last != nullptr && Crc16Matches(onTheWire)) *last ^= 0x01;
}

void LineModel::see(Pending pending) {
  ++counts_.requests;
  emit(LineEvent::Kind::Request, pending.seenAt, pending.frame);
  std::vector<TimedChunk> plan = responder_(pending.frame);
  // A request without a reply stays counted in requests, but in neither replies nor dropped.
  if (plan.empty()) return;

  const auto character = timing_.characterTime();
  const std::uint64_t id = nextReply_++;
  Reply reply{std::move(pending.frame), {}, plan.size(), Clock::time_point::max(),
              Clock::time_point::min(), false};
  for (TimedChunk& chunk : plan) {
    const auto due = pending.seenAt + chunk.due;
    // A chunk is due when its last bit is out, so it starts its own wire time earlier: 2 bytes due
    // at 10 ms, at 1 ms a character, start at 8 ms.
    const auto wireStart = due - character * static_cast<std::int64_t>(chunk.bytes.size());
    reply.start = std::min(reply.start, wireStart);
    reply.end = std::max(reply.end, due);
    outgoing_.emplace(due, Chunk{id, std::move(chunk.bytes), wireStart});
  }
  replies_.emplace(id, std::move(reply));
}

void LineModel::send(std::multimap<Clock::time_point, Chunk>::iterator chunk) {
  const auto due = chunk->first;
  Reply& reply = replies_.at(chunk->second.reply);
  reply.sent.insert(reply.sent.end(), chunk->second.bytes.begin(), chunk->second.bytes.end());
  emit(LineEvent::Kind::Write, due, std::move(chunk->second.bytes));
  // Copied before erase() destroys the chunk that holds it; `reply` refers into replies_ and stays
  // valid until its own entry is erased.
  const auto id = chunk->second.reply;
  outgoing_.erase(chunk);
  if (--reply.chunksLeft > 0) return;
  if (reply.collided) {
    emit(LineEvent::Kind::CollidedReply, due, std::move(reply.sent));
  } else {
    ++counts_.replies;
    emit(LineEvent::Kind::Reply, due, std::move(reply.sent));
  }
  replies_.erase(id);
}

void LineModel::advance(Clock::time_point now) {
  // One step a turn, since see() can add chunks that are already due by `now`; they go out in this
  // same call, in their place in time.
  while (true) {
    const bool chunkDue = !outgoing_.empty() && outgoing_.begin()->first <= now;
    const bool requestDue = !pending_.empty() && pending_.front().seenAt <= now;
    if (!chunkDue && !requestDue) break;
    // What is due first goes first; a reply already going out before a
    // request seen at the same moment.
    if (chunkDue && (!requestDue || outgoing_.begin()->first <= pending_.front().seenAt)) {
      send(outgoing_.begin());
    } else {
      Pending pending = std::move(pending_.front());
      pending_.pop_front();
      see(std::move(pending));
    }
  }
  splitter_.expire(now);
  takeNoise(now);
}

std::optional<LineModel::Clock::time_point> LineModel::nextDue() const {
  std::optional<Clock::time_point> next = splitter_.expiry();
  const auto earlier = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (!outgoing_.empty()) earlier(outgoing_.begin()->first);
  if (!pending_.empty()) earlier(pending_.front().seenAt);
  return next;
}

void LineModel::dropMaster() {
  splitter_ = FrameSplitter();
  // Back to the clock's epoch, so that the next master's first byte does not queue behind wire
  // time the old one had used.
  receiveWireEnd_ = {};
  pending_.clear();
  replies_.clear();
  outgoing_.clear();
  events_.clear();
}

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#pragma once
// The line between the master and the simulated sensors, as the sensors see
// it. No I/O: bytes from the master go in with the time they arrived, the
// line is run up to a time, and out come the events in the order they happen
// on the line, with the bytes to write among them.
//
// A paced line is half duplex, at the baud rate of its LineTiming (one
// character, 10 bits of 8N1, is 1.0417 ms at 9600 baud):
// - A request's bytes take their wire time. A pseudo-terminal hands over
//   what the master wrote at once, so the wire time is counted from the
//   first byte's arrival, one character a byte, after whatever the master
//   sent before is through.
// - The sensor sees a request once the line has been silent for 3.5
//   characters after its last byte. Its reply's first byte goes on the wire
//   after the turnaround, and each byte takes one character time; the master
//   has a byte when its last bit is out.
// - Bytes from the master before the reply's first byte is on the wire
//   (during the request's gap, or the turnaround) make the sensor give up
//   the request it holds, as it would on hearing the line busy: that request
//   is dropped ("replaced"), and the new bytes are received as usual.
// - Bytes from the master while the reply is on the wire are a collision:
//   both garble. The master's bytes are lost, and with them the request they
//   carried. The reply goes on to its end, since a sensor's transmitter does
//   not listen while it drives the line, but each of its bytes that shares
//   the wire with the master's goes out inverted, and if the reply could
//   still pass its checksum its last byte is spoilt as well: the master gets
//   a reply of the right length that fails its checksum, never a valid one.
//
// A line that is not paced is ideal: a request is seen when it arrives,
// every request gets its reply after the turnaround, replies to requests
// sent close together may overlap, and nothing collides.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/frame_splitter.h"
#include "sim/reply_plan.h"
#include "sim/sensor.h"

namespace kv6240::sim {

struct LineEvent {
  enum class Kind : std::uint8_t {
    Request,        // a request the sensor has seen
    Write,          // bytes to put on the line now
    Reply,          // a reply sent whole without a collision, as it went out
    CollidedReply,  // a reply the master talked over, as it went out
    Collision,      // bytes from the master while a reply was on the wire
    Replaced,       // a request given up because the master sent again
    Noise,          // received bytes that made no frame
  };
  Kind kind;
  std::chrono::steady_clock::time_point at;  // on the line
  Bytes bytes;
};

// The word of the frame log for an event: rx, tx, collided, collision,
// replaced, drop; a write has none (its reply is logged when it is whole).
std::string_view LogWord(LineEvent::Kind kind);

struct LineCounts {
  std::uint64_t requests = 0;    // requests seen (rx)
  std::uint64_t replies = 0;     // replies sent whole without a collision (tx)
  std::uint64_t collisions = 0;  // replies the master talked over (collided)
  // Requests that got no reply because of the line: each one replaced, and
  // the master's request that collided with each collided reply.
  std::uint64_t dropped = 0;
};

// The one line printed on stderr when the simulator ends, which tests and
// benchmarks parse: "kv6240-sim: summary requests=N replies=N collisions=N
// dropped=N".
std::string SummaryLine(const LineCounts& counts);

class LineModel {
 public:
  using Clock = std::chrono::steady_clock;
  // The reply to a request the sensor has seen, as PlanReply gives it: no
  // chunks for none.
  using Responder = std::function<std::vector<TimedChunk>(const Bytes& request)>;

  LineModel(const LineTiming& timing, Responder responder);

  // Bytes from the master arrived at `now`. Run the line up to `now` first,
  // so that what was due before they came is out.
  void receive(std::span<const std::uint8_t> bytes, Clock::time_point now);
  // Runs the line up to `now`: requests seen, reply bytes due, partial
  // frames that the silence ended.
  void advance(Clock::time_point now);
  // When the line next has something to do, if anything.
  std::optional<Clock::time_point> nextDue() const;

  // The events since the last call, in the order they happened.
  std::vector<LineEvent> takeEvents();

  // The master went away (its TCP connection ended): what it left half
  // sent, the requests not yet seen and the replies still due go with it.
  // The counts stay.
  void dropMaster();
  // No request waits to be seen and no reply to go out.
  bool idle() const { return pending_.empty() && outgoing_.empty(); }
  const LineCounts& counts() const { return counts_; }

 private:
  struct Pending {
    Bytes frame;
    Clock::time_point seenAt;
  };
  struct Reply {
    Bytes request;
    Bytes sent;
    std::size_t chunksLeft = 0;
    Clock::time_point start;  // its first byte goes on the wire
    Clock::time_point end;    // its last byte is out
    bool collided = false;
  };
  struct Chunk {
    std::uint64_t reply;
    Bytes bytes;
    Clock::time_point wireStart;  // it is due when its wire time is over
  };

  void emit(LineEvent::Kind kind, Clock::time_point at, Bytes bytes);
  void takeNoise(Clock::time_point now);
  void see(Pending pending);
  void send(std::multimap<Clock::time_point, Chunk>::iterator chunk);
  // The reply on the wire at `now`, if any.
  std::map<std::uint64_t, Reply>::iterator replyOnWire(Clock::time_point now);
  // Gives up every request the sensor holds and has not begun to answer.
  void giveUpHeld(Clock::time_point now);
  void garble(std::uint64_t reply, Clock::time_point now, Clock::time_point from,
              Clock::time_point to);

  LineTiming timing_;
  Responder responder_;
  FrameSplitter splitter_;
  Clock::time_point receiveWireEnd_{};  // the master's last byte is through
  std::deque<Pending> pending_;         // found, not yet seen
  std::map<std::uint64_t, Reply> replies_;
  std::multimap<Clock::time_point, Chunk> outgoing_;
  std::uint64_t nextReply_ = 0;
  std::vector<LineEvent> events_;
  LineCounts counts_;
};

}  // namespace kv6240::sim

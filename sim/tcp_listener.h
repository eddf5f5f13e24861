// SPDX-License-Identifier: MIT
#pragma once
// The simulator's line served on a TCP port, as a serial device server
// serves a sensor line: the bytes of the connection are the line's bytes,
// both ways, with no framing of its own.
//
// One master at a time. A connection that comes while one is being served
// waits in the system's queue, unanswered, until the master leaves; then it
// is served, the requests it sent meanwhile included. So a master that
// closes and at once connects again is served whichever of its two packets
// the simulator sees first. The sensors keep their registers and addresses
// across connections, as a sensor does across its device server's.

#include <memory>
#include <string>

#include "sim/options.h"

namespace kv6240::sim {

class TcpListener {
 public:
  // Listens on `address`; nothing, with `error` set, when it cannot.
  static std::unique_ptr<TcpListener> Open(const ListenAddress& address, std::string& error);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // tcp://HOST:PORT with the address and port actually bound.
  const std::string& address() const { return address_; }

  // The connection of the master being served (non-blocking, no Nagle
  // delay), or -1 while there is none.
  int master() const { return masterFd_; }
  // The socket to wait on for the next master: fd() while none is served,
  // else -1, so that a second connection waits.
  int waitFd() const { return masterFd_ < 0 ? listenFd_ : -1; }
  // Takes the next waiting connection as the master, when none is served.
  // Returns master().
  int acceptWaiting();
  // The master went away or failed: its connection is closed.
  void dropMaster();

 private:
  TcpListener(int listenFd, std::string address) : listenFd_(listenFd), address_(std::move(address)) {}

  int listenFd_;
  int masterFd_ = -1;
  std::string address_;
};

}  // namespace kv6240::sim

// SPDX-License-Identifier: MIT
#include "sim/tcp_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv6240::sim {

namespace {

std::string Errno() { return std::strerror(errno); }

// tcp://HOST:PORT of a bound socket, numeric, an IPv6 address in brackets.
std::string BoundAddress(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return {};
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return {};
  }
  const std::string name = bound.ss_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
  return "tcp://" + name + ":" + port;
}

// The connection that is gone is closed without waiting: its reader has gone
// too. What the simulator itself closes first sends what is still queued,
// and input left unread is read away first, since closing over unread input
// makes the system reset the connection and throw the queued reply away.
// A master that floods the line never lets its input run dry: past what a
// receive queue holds, the rest is left and the reply goes with it.
void CloseConnection(int fd) {
  shutdown(fd, SHUT_WR);
  constexpr std::size_t kMostReadAway = 8u << 20;
  char discard[4096];
  std::size_t readAway = 0;
  for (ssize_t n = 0; readAway < kMostReadAway && (n = read(fd, discard, sizeof discard)) > 0;) {
    readAway += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

std::unique_ptr<TcpListener> TcpListener::Open(const ListenAddress& address, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int status = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); status != 0) {
    error = "cannot listen on " + address.host + ":" + port + ": " + gai_strerror(status);
    return nullptr;
  }
  error = "cannot listen on " + address.host + ":" + port + ": no address";
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = "cannot listen on " + address.host + ":" + port + ": " + Errno();
      continue;
    }
    // A port left in TIME_WAIT by an earlier run may be taken again at once.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      error = "cannot listen on " + address.host + ":" + port + ": " + Errno();
      close(fd);
      continue;
    }
    freeaddrinfo(found);
    return std::unique_ptr<TcpListener>(new TcpListener(fd, BoundAddress(fd)));
  }
  freeaddrinfo(found);
  return nullptr;
}

TcpListener::~TcpListener() {
  if (masterFd_ >= 0) CloseConnection(masterFd_);
  close(listenFd_);
}

int TcpListener::acceptWaiting() {
  if (masterFd_ >= 0) return masterFd_;
  // Nothing taken when the connection died in the queue; the listening
  // socket then stays ready for the next one.
  const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  // A reply leaves as it is written; --pace and --fault-split write a reply
  // in pieces that must not be gathered into one segment.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  masterFd_ = fd;
  return masterFd_;
}

void TcpListener::dropMaster() {
  if (masterFd_ < 0) return;
  close(masterFd_);
  masterFd_ = -1;
}

}  // namespace kv6240::sim

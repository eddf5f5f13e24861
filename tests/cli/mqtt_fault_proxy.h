// SPDX-License-Identifier: MIT
#pragma once
// A scripted broker for the faults a plant network brings: a TCP relay on
// 127.0.0.1 in front of the test's mosquitto that, when told, drops its
// connections (FIN), resets them (RST), stalls them (keeps them open and
// passes nothing on), or cuts the next connections after their first
// bytes, as a broker that crashes mid-handshake does. The relay passes
// bytes as they are, so TLS goes through it end to end. POSIX sockets: the
// tests run on Linux.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kv6240::cli::test {

class FaultProxy {
 public:
  explicit FaultProxy(int targetPort) : target_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~FaultProxy() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    for (Pair& p : pairs_) closePair(p, false);
    if (listener_ >= 0) ::close(listener_);
  }
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }

  enum class Fault : std::uint8_t { Drop, Reset, Stall };
  // Does it to every connection open now; new ones are relayed again.
  void apply(Fault fault) { post([&] { pending_.push_back(fault); }); }
  // The next `count` connections are reset after their first bytes.
  void cutNext(int count) { post([&] { cutsLeft_ += count; }); }

  // Waits until `count` connections were cut; false after a minute.
  bool waitCut(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return cut_ >= count; });
  }

 private:
  struct Pair {
    int client = -1;
    int server = -1;
    bool stalled = false;
  };

  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  template <typename F>
  void post(F&& f) {
    std::lock_guard lock(mutex_);
    f();
  }

  static void resetClose(int fd) {
    const linger l{1, 0};  // RST instead of FIN
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
  }

  static void closePair(Pair& p, bool reset) {
    if (p.client >= 0) reset ? resetClose(p.client) : (void)::close(p.client);
    if (p.server >= 0) reset ? resetClose(p.server) : (void)::close(p.server);
    p.client = p.server = -1;
  }

  void accept() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    bool cut = false;
    {
      std::lock_guard lock(mutex_);
      if (cutsLeft_ > 0) {
        --cutsLeft_;
        cut = true;
      }
    }
    if (cut) {
      // Its first bytes (a CONNECT, a TLS ClientHello), then the reset.
      pollfd p{client, POLLIN, 0};
      char buffer[4096];
      if (::poll(&p, 1, 5000) == 1) (void)::read(client, buffer, sizeof buffer);
      resetClose(client);
      std::lock_guard lock(mutex_);
      ++cut_;
      changed_.notify_all();
      return;
    }
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(target_);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(server);
      resetClose(client);
      return;
    }
    pairs_.push_back(Pair{client, server, false});
  }

  // Passes what came on `from` to `to`; false at the end of either.
  static bool relay(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
      const ssize_t m = ::write(to, buffer + sent, static_cast<std::size_t>(n - sent));
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  void run() {
    while (!quit_) {
      std::vector<Fault> faults;
      {
        std::lock_guard lock(mutex_);
        faults.swap(pending_);
      }
      for (Fault f : faults) {
        for (Pair& p : pairs_) {
          if (f == Fault::Stall) {
            p.stalled = true;
          } else {
            closePair(p, f == Fault::Reset);
          }
        }
      }
      std::erase_if(pairs_, [](const Pair& p) { return p.client < 0; });

      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      std::vector<std::size_t> owner{0};
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (pairs_[i].stalled) continue;
        fds.push_back({pairs_[i].client, POLLIN, 0});
        fds.push_back({pairs_[i].server, POLLIN, 0});
        owner.push_back(i);
        owner.push_back(i);
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if ((fds[0].revents & POLLIN) != 0) accept();
      for (std::size_t k = 1; k < fds.size(); ++k) {
        if ((fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        Pair& p = pairs_[owner[k]];
        if (p.client < 0) continue;
        const bool fromClient = fds[k].fd == p.client;
        if (!relay(fds[k].fd, fromClient ? p.server : p.client)) closePair(p, false);
      }
    }
  }

  int target_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> quit_{false};
  std::thread thread_;
  std::vector<Pair> pairs_;  // the relay's thread only

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Fault> pending_;
  int cutsLeft_ = 0;
  int cut_ = 0;
};

}  // namespace kv6240::cli::test

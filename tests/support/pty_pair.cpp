// SPDX-License-Identifier: MIT
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kv6240::test {

namespace {

long long msLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : left.count();
}

// Qt's serial port takes a lock file per device (/var/lock/LCK..pts_7 for
// /dev/pts/7) and lets it go only after closing the device. Another process
// may close a terminal, so that its number is free again, and still hold the
// lock for a moment: a new pair with that number would then fail to open.
// Waits, for a few seconds at most, until no live process holds the lock:
// woken by the lock directory's removals, never by a timer.
bool HeldByLiveProcess(const std::string& lock) {
  std::ifstream in(lock);
  long long pid = 0;
  if (!(in >> pid) || pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

void WaitForLockOfPreviousUser(const std::string& path) {
  const std::string prefix = "/dev/";
  if (path.rfind(prefix, 0) != 0) return;
  std::string name = path.substr(prefix.size());
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string directory = "/var/lock";
  const std::string lock = directory + "/LCK.." + name;
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return;
  inotify_add_watch(watch, directory.c_str(), IN_DELETE | IN_MOVED_FROM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The watch is set before the first look, so a removal in between wakes
  // the poll. A lock left by a process that is gone counts as let go.
  while (HeldByLiveProcess(lock) && msLeft(deadline) > 0) {
    pollfd p{watch, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(msLeft(deadline))) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
  }
  ::close(watch);
}

}  // namespace

PtyPair::PtyPair() {
  masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (masterFd_ < 0 || grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0) {
    throw std::runtime_error("no pseudo-terminal available");
  }
  char name[128] = {};
  if (ptsname_r(masterFd_, name, sizeof name) != 0) {
    throw std::runtime_error("ptsname failed");
  }
  path_ = name;
  WaitForLockOfPreviousUser(path_);
  // Raw mode on the terminal side, so that bytes written at the device side
  // before the tool opens it arrive untouched, and an open by the tool finds
  // a terminal that is already held (no hang-up when the tool closes it).
  keepFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (keepFd_ >= 0) {
    termios t{};
    if (tcgetattr(keepFd_, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(keepFd_, TCSANOW, &t);
    }
  }
  int flags = fcntl(masterFd_, F_GETFL);
  fcntl(masterFd_, F_SETFL, flags | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  if (keepFd_ >= 0) ::close(keepFd_);
  if (masterFd_ >= 0) ::close(masterFd_);
}

void PtyPair::write(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(masterFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw std::runtime_error("write to pseudo-terminal failed");
    } else {
      pollfd p{masterFd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
}

std::vector<std::uint8_t> PtyPair::read(std::chrono::milliseconds wait,
                                        std::chrono::milliseconds quiet) {
  std::vector<std::uint8_t> out;
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool first = true;
  for (;;) {
    pollfd p{masterFd_, POLLIN, 0};
    int timeout = first ? static_cast<int>(msLeft(deadline)) : static_cast<int>(quiet.count());
    int r = ::poll(&p, 1, timeout);
    if (r <= 0 || !(p.revents & POLLIN)) break;
    std::uint8_t buf[4096];
    ssize_t n = ::read(masterFd_, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
    first = false;
  }
  return out;
}

std::vector<std::uint8_t> PtyPair::readExactly(std::size_t n, std::chrono::milliseconds wait) {
  std::vector<std::uint8_t> out;
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (out.size() < n) {
    pollfd p{masterFd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(msLeft(deadline)));
    if (r <= 0 || !(p.revents & POLLIN)) break;
    std::uint8_t buf[4096];
    ssize_t got = ::read(masterFd_, buf, std::min(sizeof buf, n - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

bool PtyPair::waitUntilTerminalHolds(int n, std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The terminal side becomes readable when the first byte is there; the
  // rest of one write follows within the same flush of the line discipline.
  while (waitingAtTerminal() != n && msLeft(deadline) > 0) {
    pollfd p{keepFd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(msLeft(deadline)));
  }
  return waitingAtTerminal() == n;
}

int PtyPair::waitingAtTerminal() const {
  int n = -1;
  // keepFd_ is the terminal side held open by the pair itself: it shares the
  // terminal's input queue with the tool and never reads from it.
  return keepFd_ >= 0 && ::ioctl(keepFd_, FIONREAD, &n) == 0 ? n : -1;
}

void PtyPair::drain() { read(std::chrono::milliseconds(0), std::chrono::milliseconds(0)); }

void PtyPair::closeDevice() {
  if (keepFd_ >= 0) ::close(keepFd_);
  keepFd_ = -1;
  if (masterFd_ >= 0) ::close(masterFd_);
  masterFd_ = -1;
}

std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    i += 2;
  }
  return out;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

}  // namespace kv6240::test

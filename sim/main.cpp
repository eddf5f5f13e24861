// SPDX-License-Identifier: MIT
// kv6240-sim: simulated KV6240 smoke sensors (one, or several sharing the
// line) on a pseudo-terminal, a serial device or a TCP port. The request
// handling is in the core library; this file only moves bytes, keeps time
// and looks after the terminal and its link.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/frame_log.h"
#include "sim/line_model.h"
#include "sim/options.h"
#include "sim/reply_plan.h"
#include "sim/sensor_line.h"
#include "sim/tcp_listener.h"

#ifndef KV6240_VERSION
#define KV6240_VERSION "0.0.0"
#endif

namespace {

using kv6240::sim::Bytes;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) { gStopSignal = signal; }

// ppoll() takes a pending stop signal only when it would otherwise wait; a
// master that floods the line keeps it from ever waiting, and the signal
// stays pending behind the mask. It is looked for after every wake-up.
void TakePendingStopSignal() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&pending, signal) == 1) gStopSignal = signal;
  }
}

constexpr int kExitOk = 0;
constexpr int kExitLineFailed = 1;
constexpr int kExitUsage = 2;

std::string Errno() { return std::strerror(errno); }

void Fail(const std::string& message) { std::cerr << "kv6240-sim: " << message << "\n"; }

// Puts a terminal into raw 8N1 at 9600 baud: no echo, no line editing, no
// translation of bytes, reads return what is there.
bool MakeRaw(int fd, bool realLine) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CREAD;
  if (realLine) {
    tio.c_cflag |= CLOCAL;  // no modem control lines on a sensor cable
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  }
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

struct Line {
  int fd = -1;        // where the sensor reads and writes
  int keepFd = -1;    // the terminal side, held open by the simulator itself
  std::string path;   // what the tool opens
  // With --listen: the master's connection is fd, -1 while none is served.
  kv6240::sim::TcpListener* listener = nullptr;
};

bool OpenPseudoTerminal(Line& line) {
  line.fd = posix_openpt(O_RDWR | O_NOCTTY);
  if (line.fd < 0 || grantpt(line.fd) != 0 || unlockpt(line.fd) != 0) {
    Fail("cannot open a pseudo-terminal: " + Errno());
    return false;
  }
  const char* name = ptsname(line.fd);
  if (name == nullptr) {
    Fail("cannot name the pseudo-terminal: " + Errno());
    return false;
  }
  line.path = name;
  // Holding the terminal side open keeps the terminal alive when the tool
  // closes and reopens it: without it the last close hangs the line up and
  // the sensor would see an error instead of the next request.
  line.keepFd = open(name, O_RDWR | O_NOCTTY);
  if (line.keepFd < 0 || !MakeRaw(line.keepFd, false)) {
    Fail("cannot set up " + line.path + ": " + Errno());
    return false;
  }
  fcntl(line.fd, F_SETFL, fcntl(line.fd, F_GETFL) | O_NONBLOCK);
  return true;
}

bool OpenDevice(Line& line, const std::string& path) {
  line.path = path;
  line.fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (line.fd < 0) {
    Fail("cannot open " + path + ": " + Errno());
    return false;
  }
  if (!MakeRaw(line.fd, true)) {
    Fail(path + " is not a serial device that can run at 9600 8N1: " + Errno());
    return false;
  }
  tcflush(line.fd, TCIOFLUSH);
  return true;
}

// Checks that `link` may be made: it must not exist, or be a symlink into
// /dev/pts/ (left over from an earlier run). Anything else is the user's.
bool LinkMayBeMade(const std::string& link) {
  struct stat st {};
  if (lstat(link.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    Fail("cannot check --link " + link + ": " + Errno());
    return false;
  }
  if (!S_ISLNK(st.st_mode)) {
    Fail("--link " + link + " exists and is not a symlink; it is left as it is");
    return false;
  }
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  const std::string to = n >= 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  // Only a terminal's own name counts: "/dev/pts/../../tmp/x" is someone's file.
  const bool isTerminal = to.starts_with("/dev/pts/") && to.size() > 9 &&
                          to.find_first_not_of("0123456789", 9) == std::string::npos;
  if (!isTerminal) {
    Fail("--link " + link + " is a symlink to \"" + to +
         "\", not to a pseudo-terminal; it is left as it is");
    return false;
  }
  return true;
}

bool MakeLink(const std::string& link, const std::string& target) {
  if (!LinkMayBeMade(link)) return false;
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) {
    Fail("cannot make --link " + link + ": " + Errno());
    return false;
  }
  return true;
}

// Removes the link only while it still points at this run's terminal.
void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n >= 0 && std::string(buffer, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

class Simulator {
 public:
  Simulator(const kv6240::sim::Options& options, std::uint32_t seed, Line line)
      : options_(options),
        line_(std::move(line)),
        sensors_(options.addresses, seed),
        model_(options.timing, [this](const Bytes& request) { return respond(request); }),
        faultRng_(seed ^ 0x9E3779B9u) {
    if (options.unplug) sensors_.unplug(options.unplug->address, options.unplug->after);
    if (!options.log.empty()) log_.open(options.log, std::ios::app);
  }

  bool logOk() const { return options_.log.empty() || log_.is_open(); }
  const kv6240::sim::LineCounts& counts() const { return model_.counts(); }

  int run(const sigset_t& waitMask) {
    std::vector<std::uint8_t> buffer(512);
    while (gStopSignal == 0) {
      pollfd pfds[2]{{line_.fd, POLLIN, 0}, {line_.listener ? line_.listener->waitFd() : -1, POLLIN, 0}};
      pollfd& pfd = pfds[0];
      timespec timeout{};
      const bool timed = nextTimeout(timeout);
      const int ready = ppoll(pfds, 2, timed ? &timeout : nullptr, &waitMask);
      if (ready < 0) {
        if (errno == EINTR) continue;
        Fail("waiting for the line failed: " + Errno());
        return kExitLineFailed;
      }
      TakePendingStopSignal();
      if (gStopSignal != 0) break;
      const auto now = Clock::now();
      // What was due before the bytes came goes out first: bytes read now
      // arrived after it.
      model_.advance(now);
      if (pfd.revents & POLLIN) {
        const ssize_t n = read(line_.fd, buffer.data(), buffer.size());
        if (n > 0) {
          model_.receive(std::span(buffer.data(), static_cast<std::size_t>(n)), now);
        } else if (line_.listener && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
          masterLeft();
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          act();
          Fail("the line " + line_.path + " failed: " + (n == 0 ? std::string("closed") : Errno()));
          return kExitLineFailed;
        }
      } else if (line_.listener && (pfd.revents & (POLLERR | POLLHUP))) {
        masterLeft();
      } else if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        act();
        Fail("the line " + line_.path + " was hung up");
        return kExitLineFailed;
      }
      if (pfds[1].revents & POLLIN) line_.fd = line_.listener->acceptWaiting();
      model_.advance(now);
      act();
      if (closing_ && model_.idle()) {
        waitUntilDelivered();
        return kExitOk;
      }
    }
    act();
    return kExitOk;
  }

 private:
  // The master's connection ended: what it left half sent, and the replies
  // still due to it, go with it. The sensors stay as they are.
  void masterLeft() {
    act();
    line_.listener->dropMaster();
    line_.fd = -1;
    model_.dropMaster();
  }

  // The reply of the sensors to a request the line model has seen, as it
  // goes out; none once the adapter is being pulled out.
  std::vector<kv6240::sim::TimedChunk> respond(const Bytes& frame) {
    if (closing_) return {};
    auto reply = sensors_.handle(frame);
    if (!reply) return {};
    ++frames_;
    const bool faulty = options_.faults.appliesTo(frames_);
    auto chunks = kv6240::sim::PlanReply(std::move(*reply), options_.timing, options_.faults,
                                         faulty, faultRng_);
    if (options_.faults.closeAfter > 0 && frames_ >= static_cast<std::uint64_t>(options_.faults.closeAfter)) {
      closing_ = true;
    }
    return chunks;
  }

  // Writes what the line model put on the line and logs the rest.
  void act() {
    for (const auto& event : model_.takeEvents()) {
      if (event.kind == kv6240::sim::LineEvent::Kind::Write) {
        writeBytes(event.bytes);
      } else {
        log(kv6240::sim::LogWord(event.kind), event.bytes);
      }
    }
  }

  void writeBytes(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(line_.fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // Nobody reads the terminal and its buffer is full: the rest is
        // lost, as on a line with nobody listening.
        break;
      }
    }
  }

  // Lets the last reply reach the tool before the line goes: a terminal that
  // hangs up throws away what its reader has not read yet. The bytes reach
  // the terminal's input queue a moment after the write, so the queue is
  // watched for a while, up to a second, until it has stayed empty.
  void waitUntilDelivered() {
    if (line_.keepFd < 0) {
      tcdrain(line_.fd);
      return;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    int emptyChecks = 0;
    while (Clock::now() < deadline && emptyChecks < 10) {
      int waiting = 0;
      if (ioctl(line_.keepFd, FIONREAD, &waiting) != 0) return;
      emptyChecks = waiting == 0 ? emptyChecks + 1 : 0;
      poll(nullptr, 0, 10);
    }
  }

  bool nextTimeout(timespec& timeout) const {
    const std::optional<Clock::time_point> next = model_.nextDue();
    if (!next) return false;
    const auto wait = std::max(Clock::duration::zero(), *next - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    return true;
  }

  // One line at a time, flushed, so that a reader sees each as it is written.
  // At the bound the last line says why nothing follows, and so does
  // standard error.
  void log(std::string_view what, const Bytes& bytes) {
    if (!log_.is_open()) return;
    const auto now = std::chrono::system_clock::now();
    const std::string line = kv6240::sim::FrameLogLine(now, what, bytes) + '\n';
    const auto notice = [&] {
      return kv6240::sim::FrameLogLine(now, "stopped: the log reached its bound of " + std::to_string(options_.logMax) +
                                                " bytes (--log-max)", {}) + '\n';
    };
    // Its time stamp has a fixed width, so one measure serves every line.
    if (noticeSize_ == 0) noticeSize_ = notice().size();
    if (logged_ + line.size() + noticeSize_ > options_.logMax) {
      log_ << notice();
      log_.close();
      Fail("the log " + options_.log + " reached its bound of " + std::to_string(options_.logMax) +
           " bytes (--log-max); nothing more is logged");
      return;
    }
    log_ << line;
    log_.flush();
    logged_ += line.size();
  }

  const kv6240::sim::Options& options_;
  Line line_;
  kv6240::sim::SensorLine sensors_;
  kv6240::sim::LineModel model_;
  std::mt19937 faultRng_;
  std::uint64_t frames_ = 0;
  bool closing_ = false;
  std::ofstream log_;
  std::uint64_t logged_ = 0;  // bytes this run has appended to the log
  std::size_t noticeSize_ = 0;  // the length of the line that ends a bounded log
};

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = kv6240::sim::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<kv6240::sim::OptionError>(&parsed)) {
    Fail(error->message);
    return kExitUsage;
  }
  const auto& options = std::get<kv6240::sim::Options>(parsed);
  if (options.help) {
    std::cout << kv6240::sim::UsageText();
    return kExitOk;
  }
  if (options.version) {
    std::cout << "kv6240-sim " KV6240_VERSION "\n";
    return kExitOk;
  }
  if (!options.link.empty() && !LinkMayBeMade(options.link)) return kExitUsage;

  // The stop signals are blocked except while waiting in ppoll(), so one
  // that comes while a frame is handled is seen at the next wait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGHUP);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Line line;
  std::unique_ptr<kv6240::sim::TcpListener> listener;
  if (options.listen) {
    std::string error;
    listener = kv6240::sim::TcpListener::Open(*options.listen, error);
    if (!listener) {
      Fail(error);
      return kExitLineFailed;
    }
    line.listener = listener.get();
    line.path = listener->address();
  }
  const bool opened = listener || (options.device.empty() ? OpenPseudoTerminal(line)
                                                          : OpenDevice(line, options.device));
  if (!opened) return kExitLineFailed;
  if (!options.link.empty() && !MakeLink(options.link, line.path)) return kExitUsage;

  const std::uint32_t seed = options.seed.value_or(std::random_device{}());
  int status = kExitOk;
  {
    Simulator simulator(options, seed, line);
    if (!simulator.logOk()) {
      Fail("cannot write the log " + options.log + ": " + Errno());
      status = kExitUsage;
    } else {
      std::cout << "ready " << line.path << std::endl;
      status = simulator.run(waitMask);
      std::cerr << kv6240::sim::SummaryLine(simulator.counts()) << std::endl;
    }
  }

  if (!options.link.empty()) RemoveLink(options.link, line.path);
  if (line.fd >= 0) close(line.fd);
  if (line.keepFd >= 0) close(line.keepFd);
  listener.reset();  // closes the master's connection after the last reply
  return status;
}

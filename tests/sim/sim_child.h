// SPDX-License-Identifier: MIT
#pragma once
// kv6240-sim as a child process of a test, with its standard output and
// error on pipes; killed when the test is done. The waits are bounds for
// what must happen: a loaded machine only makes the test slower.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kv6240::sim::test {

class SimChild {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWait = std::chrono::seconds(10);

  static int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
  }

  explicit SimChild(const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> all{KV6240_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, KV6240_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start kv6240-sim");
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~SimChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }
  SimChild(const SimChild&) = delete;
  SimChild& operator=(const SimChild&) = delete;

  // The next line on standard output or error, or what came before the
  // stream closed or the wait ran out.
  std::string firstLine() { return LineOf(out_); }
  std::string errorLine() { return LineOf(err_); }

  // The terminal's path from "ready PATH", or "" when the line is not that.
  std::string readyPath() {
    const std::string line = firstLine();
    return line.starts_with("ready /") ? line.substr(6) : std::string();
  }

  // The exit status once the process has ended, within kWait; nothing when
  // it did not.
  std::optional<int> exitStatus() {
    const auto deadline = Clock::now() + kWait;
    while (true) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (MsLeft(deadline) == 0) return std::nullopt;
      // Its standard error closes as it exits; what it writes before is
      // left for errorText().
      pollfd p{err_, 0, 0};
      poll(&p, 1, std::min(MsLeft(deadline), 10));
    }
  }

  std::optional<int> stop(int signal = SIGTERM) {
    kill(pid_, signal);
    return exitStatus();
  }

  // What standard error holds now.
  std::string errorText() {
    std::string text;
    char buffer[256];
    pollfd p{err_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  static std::string LineOf(int fd) {
    std::string line;
    const auto deadline = Clock::now() + kWait;
    char ch = 0;
    while (MsLeft(deadline) > 0) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, MsLeft(deadline)) <= 0 || read(fd, &ch, 1) != 1 || ch == '\n') break;
      line += ch;
    }
    return line;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

}  // namespace kv6240::sim::test

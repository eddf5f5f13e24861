// SPDX-License-Identifier: MIT
#include "tests/support/sim_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace kv6240::test {

// Starts a program with its standard output on a pipe and its standard error where the caller
// chose, then reads lines from those pipes against a deadline. running() is the one place outside
// the destructor that reaps the child, and it stores the result in status_; exitStatus() and both
// stop() calls build on it. A set status_ means the pid is no longer the child's, so nothing
// signals it after that.
SimChild::SimChild(const std::string& program, const std::vector<std::string>& args, const Errors& errors) {
  int out[2];
  int err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (errors.to == Errors::To::Pipe) {
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      throw std::runtime_error("pipe failed");
    }
  } else if (errors.to == Errors::To::File) {
    err[1] = open(errors.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err[1] < 0) {
      close(out[0]);
      close(out[1]);
      throw std::runtime_error("cannot write " + errors.file);
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies the child keeps.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (err[1] >= 0) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its write ends; while it held them, its reads would never see end of file
  // after the child exits.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  out_ = out[0];
  err_ = err[0];
  // posix_spawn returns the error itself. The pipes are closed here because the destructor does
  // not run when the constructor throws.
  if (spawned != 0) {
    pid_ = -1;
    close(out_);
    if (err_ >= 0) close(err_);
    throw std::runtime_error("cannot start " + program);
  }
}

SimChild::~SimChild() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(out_);
  if (err_ >= 0) close(err_);
}

int SimChild::MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string SimChild::readyPath(bool tcpAllowed) {
  const std::string line = firstLine();
  if (line.starts_with("ready /") || (tcpAllowed && line.starts_with("ready tcp://"))) return line.substr(6);
  return std::string();
}

void SimChild::reap(int status) {
  // An exit code of 3 is stored as 3, an end by SIGTERM (15) as 143.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SimChild::running() {
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reap(status);
  return false;
}

std::optional<int> SimChild::exitStatus() {
  const auto deadline = Clock::now() + kWait;
  while (running()) {
    if (MsLeft(deadline) == 0) return std::nullopt;
    // Its standard error closes as it exits; what it writes before is left
    // for errorText(). Without that pipe, a short sleep between looks.
    pollfd p{err_, 0, 0};
    // With no events asked for, poll still reports the hang-up. The 10 ms cap brings the loop back
    // to running() even when nothing wakes it.
    poll(err_ >= 0 ? &p : nullptr, err_ >= 0 ? 1 : 0, std::min(MsLeft(deadline), 10));
  }
  return status_;
}

std::optional<int> SimChild::stop(int signal) {
  if (running()) kill(pid_, signal);
  return exitStatus();
}

std::optional<int> SimChild::stop() { return stop(SIGTERM); }

std::string SimChild::errorText() {
  std::string text;
  if (err_ < 0) return text;
  char buffer[256];
  pollfd p{err_, POLLIN, 0};
  // The zero timeout takes only what is already there, so a live child with a quiet pipe does not
  // block the caller.
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = read(err_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string SimChild::LineOf(int fd) {
  std::string line;
  if (fd < 0) return line;
  const auto deadline = Clock::now() + kWait;
  char ch = 0;
  while (MsLeft(deadline) > 0) {
    pollfd p{fd, POLLIN, 0};
    // Reading one byte at a time leaves everything after the newline in the pipe for the next
    // call. The newline itself is not returned.
    if (poll(&p, 1, MsLeft(deadline)) <= 0 || read(fd, &ch, 1) != 1 || ch == '\n') break;
    line += ch;
  }
  return line;
}

}  // namespace kv6240::test

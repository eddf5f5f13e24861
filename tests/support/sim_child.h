// SPDX-License-Identifier: MIT
#pragma once
// kv6240-sim (or a program like it) as a child process of a test or a
// benchmark: its standard output on a pipe for the "ready PATH" line, its
// standard error on a pipe or in a file; killed when the owner is done. The
// one launcher of the simulator: the simulator's own tests use it directly,
// the window's tests through SimProcess, the benchmarks through theirs. The
// waits are bounds for what must happen: a loaded machine only makes a test
// slower.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kv6240::test {

class SimChild {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWait = std::chrono::seconds(10);

  // Where its standard error goes: a pipe that errorLine() and errorText()
  // read, a file (created or emptied), or the owner's own standard error.
  struct Errors {
    enum class To { Pipe, File, Owner } to = To::Pipe;
    std::string file;
    static Errors ToPipe() { return {}; }
    static Errors ToFile(const std::string& path) { return {To::File, path}; }
    static Errors ToOwner() { return {To::Owner, {}}; }
  };

  // Starts `program` with `args`. Throws std::runtime_error when the
  // process cannot be made.
  SimChild(const std::string& program, const std::vector<std::string>& args, const Errors& errors = Errors::ToPipe());
  ~SimChild();
  SimChild(const SimChild&) = delete;
  SimChild& operator=(const SimChild&) = delete;

  pid_t pid() const { return pid_; }

  // The next line on standard output or error, or what came before the
  // stream closed or the wait ran out.
  std::string firstLine() { return LineOf(out_); }
  std::string errorLine() { return LineOf(err_); }

  // What follows "ready " in the first line on standard output when it
  // names a terminal ("ready /dev/pts/3") or, with tcp allowed, a listening
  // port ("ready tcp://127.0.0.1:5020"); "" when the line is not that.
  std::string readyPath(bool tcpAllowed = false);

  // Whether the process still runs (it is reaped once it has ended).
  bool running();

  // The exit status once the process has ended (128 + the signal when a
  // signal ended it), within kWait; nothing when it did not end.
  std::optional<int> exitStatus();

  // Sends `signal` and waits for the end, as exitStatus().
  std::optional<int> stop(int signal);
  std::optional<int> stop();

  // What the standard error pipe holds now ("" when there is no pipe).
  std::string errorText();

  static int MsLeft(Clock::time_point deadline);

 private:
  static std::string LineOf(int fd);
  void reap(int status);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<int> status_;
};

}  // namespace kv6240::test

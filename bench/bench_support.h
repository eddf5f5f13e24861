// SPDX-License-Identifier: MIT
#pragma once
// What the benchmark programs share: statistics, the process's CPU time and
// wake-ups, a running kv6240-sim, the tool assembled as its main() assembles
// it, and a small option parser. A pseudo-terminal to play the sensor on is
// the tests' kv6240::test::PtyPair (pty_pair.h).
//
// The benchmarks are Linux programs: they drive pseudo-terminals and read
// /proc, as the serial component's tests do.

#include <sys/types.h>

#include <QAbstractButton>
#include <QApplication>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/message_boxes.h"
#include "app/tool_assembly.h"
#include "tests/support/sim_child.h"

namespace kv6240::bench {

using Clock = std::chrono::steady_clock;

// A whole reply to the read of the eight registers (21 bytes) as the window's
// received-data box shows it: three characters a byte.
inline constexpr qsizetype kReplyTextLength = 21 * 3;

double Microseconds(Clock::duration d);
double Milliseconds(Clock::duration d);

struct Summary {
  std::size_t count = 0;
  double min = 0;
  double median = 0;
  double p99 = 0;
  double max = 0;
};
// Nearest-rank percentiles of the values (any unit).
Summary Summarize(std::vector<double> values);

// User plus system CPU time of this process so far, in seconds.
double ProcessCpuSeconds();
// Voluntary context switches of this process so far: each is a sleep, so
// their rate is the rate of wake-ups.
long VoluntarySwitches();

// The machine, for the report: CPU model, cores, kernel.
std::string MachineLine();

// The epoch milliseconds of a stamp of the simulator's frame log
// ("2026-12-31T05:30:00.123", local time); nothing for another text.
std::optional<double> LocalStampMs(const std::string& stamp);

// A program built beside this one (in the same bin/ directory).
std::string SiblingProgram(const std::string& name);

// A child process started with its standard output on a pipe, and the first
// line it wrote there (without the newline). The pipe is closed once the line
// is read; pid is -1 when the process could not be made. Its standard error
// goes to `errorFile` when one is named (created or emptied), else to ours.
struct ChildLine {
  pid_t pid = -1;
  std::string line;
};
ChildLine StartAndReadFirstLine(const std::string& program, const std::vector<std::string>& args,
                                const std::string& errorFile = {});

// The kv6240-sim built beside the benchmark as a child process (the tests'
// launcher); stopped with SIGTERM by stop() or on destruction.
class SimProcess {
 public:
  // Starts the simulator with these arguments and waits for its "ready PATH";
  // its standard error goes to `errorFile` when one is named (where its
  // summary line can be read once it is stopped), else to ours.
  explicit SimProcess(const std::vector<std::string>& args, const std::string& errorFile = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  const std::string& path() const { return path_; }
  pid_t pid() const { return child_.pid(); }
  // Sends SIGTERM and waits for the end.
  void stop();

 private:
  kv6240::test::SimChild child_;
  std::string path_;
};

// A directory of its own under $TMPDIR (or /tmp), removed with what it holds
// on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The path of `name` inside it.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Message boxes that never block: a box in a benchmark means the path under
// test failed, so each is counted and printed.
class CountingMessageBoxes : public MessageBoxes {
 public:
  void Show(const MessageBox& box) override;
  int shown = 0;
};

struct CountedBoxes {
  CountingMessageBoxes boxes;
};

// The tool as its main() builds it (kv6240::Tool), with counted message
// boxes, COM1 mapped to `com1` and every other port to nothing; a
// QApplication must exist. load() starts it: makes the controller, runs the
// window's load and shows it; a probe connected to a signal before load()
// runs before the controller's handler, one connected after runs after it.
// load() gives false, with the reason printed, when COM1 did not open.
// (The boxes are a base, so that they exist before the tool that uses them.)
struct BenchTool : CountedBoxes, kv6240::Tool {
  explicit BenchTool(const std::string& com1);
  bool load();

 private:
  std::string com1_;
};

// The application, timing the repaints: the toolkit paints the changed
// widgets of a window when it handles the window's UpdateRequest event.
class PaintTimingApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
  Clock::duration painting{};
  long repaints = 0;
};

// Sets QT_QPA_PLATFORM=offscreen unless the caller chose a platform.
void UseOffscreenPlatformByDefault();

// Clicks the button as the operator does, with the mouse: the press moves
// the focus to it (a text box that had the focus stops showing its caret),
// the release runs its handler. A benchmark that called the handler itself
// would measure a caret blinking in a box nobody is typing in.
void ClickWithTheMouse(QAbstractButton* button);

// "--name value" pairs and "--flag"s; anything else is an error.
class Options {
 public:
  Options(int argc, char** argv);
  double number(const std::string& name, double fallback) const;
  std::string text(const std::string& name, const std::string& fallback) const;
  // A comma-separated list of numbers ("0,5,10").
  std::vector<double> numbers(const std::string& name, const std::vector<double>& fallback) const;
  bool ok() const { return ok_; }

 private:
  std::map<std::string, std::string> values_;
  bool ok_ = true;
};

// The report's first line: what was measured (printf-style), then the
// machine in brackets.
void PrintHeading(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Starts `program` with `args`, its standard output and error into the two
// files (created, and emptied unless `append`); the child's pid, or -1 when
// it could not be started.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
                   const std::string& errFile, bool append);

// printf into a string (up to 511 characters), for figure names and cells.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One figure as a line of the report: "name: value unit".
void Report(const std::string& name, double value, const std::string& unit);
// Two lines: "name, median" and "name, p99".
void ReportMedianAndP99(const std::string& name, const Summary& summary, const std::string& unit);

// A benchmark's main(): runs `run`; a failure to set up (an exception: no
// pseudo-terminal, no simulator) is printed with the program's name and
// ends the program with 1.
int RunReportingErrors(int argc, char** argv, int (*run)(int, char**));

}  // namespace kv6240::bench

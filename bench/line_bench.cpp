// SPDX-License-Identifier: MIT
// Polling on the modelled line: kv6240-sim --pace plays a sensor on a
// half-duplex 9600-baud line (a request is seen after its wire time and 3.5
// characters of silence, then the turnaround, then the reply at line speed;
// bytes from the master during a reply collide with it). Three masters poll
// it in turn at the same interval, each against a simulator of its own:
//
// - the tool, assembled as its main() assembles it, its loop started as the
//   operator starts it (txtTimerSet, then "循环");
// - kv6240ctl monitor --format json;
// - a libmodbus loop: modbus_read_registers, blocking, sent every interval
//   or as soon as the previous reply is over if that is later.
//
// The sweep goes over turnarounds 0 to 100 ms at intervals of 50 and 100 ms.
// Every value a master shows (the tool's parameter boxes after each reply,
// kv6240ctl's lines, libmodbus's registers) is checked against the replies
// the simulator logged as sent whole: a value it never sent for that poll is
// a wrong value. The figures of each cell:
//
// - verified replies a second: the replies shown whose every value is one
//   the simulator sent, at their own pace (their number less one over the
//   time from the first to the last, by the simulator's log; a master that
//   falls silent before the end has the silence counted too);
// - the line's limit, min(1000 / interval, 1000 / round trip), with the
//   round trip the request's wire time (8 characters), the 3.5-character
//   gap, the turnaround and the reply's wire time (21 characters);
// - wrong values, and collisions from the simulator's summary;
// - CPU a poll: the master's process CPU over the polling over the requests
//   it put on the line (those the simulator saw and those lost in a
//   collision). kv6240ctl is a process of its own, with a start-up and an
//   exit that the others do not have in their figure: its CPU is taken when
//   its first line has been written and again when its last line but one
//   has (a failed poll writes a line too), and the CPU between is divided
//   by the lines between. Its whole process, start-up and exit included, is
//   reported beside, and once more for a single poll.
//
// Goals, at every cell: the tool and kv6240ctl at >= 0.95 x the limit, with
// no wrong value and no collision (and no message box from the tool).
// libmodbus is the reference, without a goal. The program exits with 1 when
// a goal is missed.
//
// The cells run one after the other, so that each master's CPU time is
// measured with nothing of the benchmark beside it but its own simulator.
//
// With --cpu-goals (tool=2,kv6240ctl=1.5), a master's CPU a poll is compared
// with libmodbus's in the same cell, and a ratio above the master's figure
// misses a goal: in the cells of --cost-intervals (at --cost-turnaround, for
// --cost-seconds each, after the sweep and outside its tables, split into
// --cost-rounds rounds in which the masters take turns), or else in the
// sweep's cells.
//
//   kv6240_line_bench [--seconds 4] [--intervals 50,100]
//                     [--turnarounds 0,5,10,15,20,30,50,100]
//                     [--masters tool,kv6240ctl,libmodbus] [--cpu-goals tool=2]
//                     [--cost-intervals 50,1000] [--cost-turnaround 5] [--cost-seconds 12]
//                     [--cost-rounds 1]

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef KV6240_HAVE_LIBMODBUS
#include <modbus.h>
#endif

#include "bench/bench_support.h"
#include "protocol/parameters.h"
#include "protocol/reply_decoder.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

// ---------------------------------------------------------------------------
// The line

constexpr double kCharacterMs = 10.0 * 1000.0 / 9600.0;  // 8N1: 10 bits a byte
constexpr double kRequestChars = 8;
constexpr double kReplyChars = 21;  // eight registers
constexpr double kGapChars = 3.5;
constexpr double kGoalShare = 0.95;

double RoundTripMs(double turnaroundMs) {
  return (kRequestChars + kGapChars + kReplyChars) * kCharacterMs + turnaroundMs;
}

double LimitPerSecond(int intervalMs, double turnaroundMs) {
  return std::min(1000.0 / intervalMs, 1000.0 / RoundTripMs(turnaroundMs));
}

struct Cell {
  int intervalMs;
  double turnaroundMs;
  double roundTripMs() const { return RoundTripMs(turnaroundMs); }
  double limit() const { return LimitPerSecond(intervalMs, turnaroundMs); }
};

enum class Master { Tool, Ctl, Modbus };

const char* Name(Master m) {
  switch (m) {
    case Master::Tool: return "tool";
    case Master::Ctl: return "kv6240ctl";
    case Master::Modbus: return "libmodbus";
  }
  return "?";
}

using Texts = std::array<std::string, 8>;
using Registers = std::array<std::uint16_t, 8>;

// A reply the simulator sent whole, from its log.
struct SentReply {
  double atMs = 0;  // epoch milliseconds, as the log stamps it
  Registers registers{};
  Texts texts;  // as the window and kv6240ctl show them
};

struct SimRecord {
  std::vector<SentReply> replies;
  long collisionLines = 0;  // the master's bytes that hit a reply
  bool summaryFound = false;
  long requests = 0;
  long wholeReplies = 0;
  long collisions = 0;
  long dropped = 0;
};

// What one master did in one cell.
struct Outcome {
  bool ran = false;
  std::string problem;  // why it did not run, or what went wrong besides
  long shown = 0;       // replies the master took as good
  long verified = 0;    // of which every value is one the simulator sent
  long wrong = 0;       // shown with a value the simulator did not send
  double rate = 0;      // verified replies a second
  long polls = 0;
  long collisions = 0;
  long dropped = 0;  // requests the simulator gave up: collided, or replaced in their turnaround
  long simReplies = 0;
  double cpuSeconds = 0;
  long wakeUps = 0;  // the master's sleeps over the polling (voluntary context switches)
  // The polls that cpuSeconds and wakeUps cover, when not all of `polls`
  // (kv6240ctl's: those between two samples; the window's: those after its
  // first reply shown); -1 for all of them.
  long cpuPolls = -1;
  std::string cpuSpan;         // which polls those are
  std::string cpuSpanLeftOut;  // what processCpuSeconds has besides
  bool cpuMeasured = true;       // false when the CPU over the polling could not be taken
  double processCpuSeconds = 0;  // the whole run: kv6240ctl's process, the window's every poll
  int messageBoxes = 0;
  long cpuPollCount() const { return cpuPolls >= 0 ? cpuPolls : polls; }
  double cpuPerPollMs() const {
    return cpuPollCount() > 0 ? cpuSeconds * 1000 / static_cast<double>(cpuPollCount()) : 0;
  }
  double wakeUpsPerPoll() const {
    return cpuPollCount() > 0 ? static_cast<double>(wakeUps) / static_cast<double>(cpuPollCount()) : 0;
  }
  double processCpuPerPollMs() const { return polls > 0 ? processCpuSeconds * 1000 / static_cast<double>(polls) : 0; }
};

double EpochMs(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

Texts TextsOf(const std::vector<std::uint8_t>& reply, double slotOffset) {
  Texts texts;
  for (const DecodedRegister& reg : DecodeBlockRead(reply, slotOffset)) {
    if (reg.text && reg.slot >= 0 && reg.slot <= 7) texts[static_cast<std::size_t>(reg.slot)] = *reg.text;
  }
  return texts;
}

// Reads the simulator's log and the summary it printed when it was stopped.
SimRecord ReadSimulator(const std::string& logFile, const std::string& errorFile, double slotOffset) {
  SimRecord record;
  std::ifstream log(logFile);
  for (std::string line; std::getline(log, line);) {
    std::istringstream in(line);
    std::string stamp;
    std::string what;
    in >> stamp >> what;
    if (what == "collision") ++record.collisionLines;
    if (what != "tx") continue;
    std::vector<std::uint8_t> bytes;
    for (std::string hex; in >> hex;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    const auto at = LocalStampMs(stamp);
    if (!at || bytes.size() != 5 + 2 * 8) continue;
    SentReply reply;
    reply.atMs = *at;
    for (std::size_t i = 0; i < 8; ++i) {
      reply.registers[i] = static_cast<std::uint16_t>(bytes[3 + 2 * i] << 8 | bytes[4 + 2 * i]);
    }
    reply.texts = TextsOf(bytes, slotOffset);
    record.replies.push_back(reply);
  }
  std::ifstream errors(errorFile);
  for (std::string line; std::getline(errors, line);) {
    if (std::sscanf(line.c_str(), "kv6240-sim: summary requests=%ld replies=%ld collisions=%ld dropped=%ld",
                    &record.requests, &record.wholeReplies, &record.collisions, &record.dropped) == 4) {
      record.summaryFound = true;
    }
  }
  return record;
}

// Checks what a master showed, in order, against the replies sent: each one
// shown must be a reply sent after the one matched before it (a master may
// miss replies, never show one twice or out of turn). Fills the counts and
// the rate; `stopMs` is when the master was told to stop (or ended).
template <typename Shown, typename Same>
void Verify(const std::vector<Shown>& shown, const SimRecord& sim, const Cell& cell, double stopMs,
            Same same, Outcome& out) {
  std::size_t next = 0;
  std::vector<double> times;
  for (const Shown& s : shown) {
    std::size_t j = next;
    while (j < sim.replies.size() && !same(s, sim.replies[j])) ++j;
    if (j == sim.replies.size()) {
      ++out.wrong;
      continue;
    }
    times.push_back(sim.replies[j].atMs);
    next = j + 1;
  }
  out.shown = static_cast<long>(shown.size());
  out.verified = static_cast<long>(times.size());
  out.collisions = sim.collisions;
  out.dropped = sim.dropped;
  out.simReplies = sim.wholeReplies;
  out.polls = sim.requests + sim.collisionLines;
  if (!sim.summaryFound) out.problem = "no summary from kv6240-sim";
  if (times.size() >= 2) {
    // The pace of the verified replies; a master that went quiet well before
    // it was stopped has that quiet time counted as well.
    const double ownSpan = times.back() - times.front();
    const double toStop = stopMs - times.front() - 2000.0 / cell.limit();
    out.rate = static_cast<double>(times.size() - 1) / (std::max(ownSpan, toStop) / 1000);
  }
}

std::vector<std::string> SimArgs(const Cell& cell, const TempDir& dir) {
  char turnaround[32];
  std::snprintf(turnaround, sizeof turnaround, "%.3f", cell.turnaroundMs);
  return {"--pace", "--turnaround-ms", turnaround, "--seed", "1", "--log", dir.file("sim.log")};
}

void RunEventLoopFor(double ms) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// ---------------------------------------------------------------------------
// The tool

Outcome RunTool(const Cell& cell, double seconds) {
  Outcome out;
  TempDir dir;
  SimProcess sim(SimArgs(cell, dir), dir.file("sim.err"));
  QObject context;  // outlives the tool: calls queued on it die with it
  auto tool = std::make_unique<BenchTool>(sim.path());
  if (!tool->load()) {
    out.problem = "COM1 did not open";
    return out;
  }
  RunEventLoopFor(300);  // the window's first paint is start-up, not polling

  // What the operator sees after each reply: the eight boxes, and the count
  // of good replies beside them. A reply shown is a change of either; the
  // boxes are read once the handler that changed them has returned. The
  // probe's CPU is the tool's in the figure, so it keeps the texts as the
  // boxes hold them (sharing their storage) and converts them after the run.
  using BoxTexts = std::array<QString, 8>;
  const auto boxTexts = [&] {
    BoxTexts texts;
    for (std::size_t i = 0; i < 8; ++i) texts[i] = tool->window.txtValue[static_cast<int>(i)]->text();
    return texts;
  };
  std::vector<BoxTexts> shownInBoxes;
  // The first reply shown loads what the window shows a reply in (the hex
  // boxes' face, the digits' glyphs): like kv6240ctl's first line, a cost of
  // starting, not of polling; the CPU a poll is taken from there.
  double cpuAtFirstShown = 0;
  long switchesAtFirstShown = 0;
  BoxTexts lastTexts = boxTexts();
  QString lastCount = tool->window.lblErrCounter->text();
  const auto look = [&] {
    if (!tool) return;
    BoxTexts texts = boxTexts();
    const QString count = tool->window.lblErrCounter->text();
    if (texts == lastTexts && count == lastCount) return;
    lastTexts = texts;
    lastCount = count;
    shownInBoxes.push_back(std::move(texts));
    if (shownInBoxes.size() == 1) {
      cpuAtFirstShown = ProcessCpuSeconds();
      switchesAtFirstShown = VoluntarySwitches();
    }
  };
  // A change is looked at when the event loop next waits or looks (the
  // handler has returned by then), or at the next arrival if that comes
  // first; the probe posts no event of its own, which would be charged to
  // the window.
  bool changed = false;
  const auto lookIfChanged = [&] {
    if (!changed) return;
    changed = false;
    look();
  };
  const auto noteChange = [&] { changed = true; };
  QObject::connect(&tool->comm, &SerialComm::OnComm, &context, lookIfChanged, Qt::DirectConnection);
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &context, lookIfChanged);
  QObject::connect(loop, &QAbstractEventDispatcher::awake, &context, lookIfChanged);
  for (QLineEdit* box : tool->window.txtValue) QObject::connect(box, &QLineEdit::textChanged, &context, noteChange);
  QObject::connect(tool->window.txtState, &kv6240::HexTextBox::textChanged, &context, noteChange);
  const double slotOffset = SlotOffset(tool->window.txtStartID->text().toStdString());

  tool->window.txtTimerSet->setText(QString::number(cell.intervalMs));
  const double cpuBefore = ProcessCpuSeconds();
  ClickWithTheMouse(tool->window.cmdOneM);
  RunEventLoopFor(seconds * 1000);
  ClickWithTheMouse(tool->window.cmdStopOnce);
  const double stopMs = EpochMs(std::chrono::system_clock::now());
  const double cpuAtStop = ProcessCpuSeconds();
  const long switchesAtStop = VoluntarySwitches();
  const long shownAtStop = static_cast<long>(shownInBoxes.size());
  out.processCpuSeconds = cpuAtStop - cpuBefore;
  if (shownAtStop >= 2) {
    out.cpuSeconds = cpuAtStop - cpuAtFirstShown;
    out.wakeUps = switchesAtStop - switchesAtFirstShown;
    out.cpuPolls = shownAtStop - 1;
    out.cpuSpan = "after its first reply shown";
    out.cpuSpanLeftOut = "with the first";
  } else {
    out.cpuMeasured = false;
  }
  // The reply to the last request may still be on its way.
  RunEventLoopFor(cell.roundTripMs() + 300);
  out.messageBoxes = tool->boxes.shown;
  tool.reset();
  sim.stop();

  std::vector<Texts> shown;
  shown.reserve(shownInBoxes.size());
  for (const BoxTexts& boxes : shownInBoxes) {
    Texts& texts = shown.emplace_back();
    for (std::size_t i = 0; i < 8; ++i) texts[i] = boxes[i].toStdString();
  }
  const SimRecord record = ReadSimulator(dir.file("sim.log"), dir.file("sim.err"), slotOffset);
  Verify(shown, record, cell, stopMs, [](const Texts& t, const SentReply& r) { return t == r.texts; }, out);
  out.ran = true;
  return out;
}

// ---------------------------------------------------------------------------
// kv6240ctl

// A child's CPU time and sleeps at one moment, with the lines of its standard
// output complete by then.
struct ChildSample {
  long lines = 0;
  double cpuSeconds = 0;
  long wakeUps = 0;
};

// The CPU time of all the child's threads, those that ended included, to the
// nanosecond: /proc/<pid>/stat counts 10 ms ticks, coarser than a poll.
std::optional<double> ChildCpuSeconds(pid_t pid, std::string& problem) {
  clockid_t clock{};
  const int error = clock_getcpuclockid(pid, &clock);
  timespec t{};
  if (error != 0 || clock_gettime(clock, &t) != 0) {
    problem = std::string("its CPU clock cannot be read: ") + std::strerror(error != 0 ? error : errno);
    return std::nullopt;
  }
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The child's voluntary context switches, summed over its threads (a
// thread that ends between two samples takes its own with it).
std::optional<long> ChildWakeUps(pid_t pid, std::string& problem) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) {
    problem = "cannot read " + tasks + ": " + std::strerror(errno);
    return std::nullopt;
  }
  long switches = 0;
  int threads = 0;
  while (const dirent* task = readdir(dir)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream status(tasks + "/" + task->d_name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) != 0) continue;
      switches += std::strtol(line.c_str() + std::strlen("voluntary_ctxt_switches:"), nullptr, 10);
      ++threads;
    }
  }
  closedir(dir);
  if (threads == 0) {
    problem = "no thread of " + tasks + " has its context switches";
    return std::nullopt;
  }
  return switches;
}

struct ProgramRun {
  int status = -1;  // the wait status
  bool timedOut = false;
  double cpuSeconds = 0;  // the whole process, from wait4
  long wakeUps = 0;
  double endMs = 0;
  // With sampling: at the first line seen, and at the last line seen before
  // the one sampling stops at; or why there are not both.
  std::optional<ChildSample> first;
  std::optional<ChildSample> last;
  std::string sampleProblem;
};

// Runs the program to its end. With `sampleBeforeLine` > 0, its CPU and
// sleeps are also sampled as its standard output grows: each time a line
// more is complete there, up to the line before that one, so that the last
// sample is taken before the program's last poll and its exit.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
                      const std::string& errFile, double timeoutSeconds, long sampleBeforeLine = 0) {
  ProgramRun run;
  const pid_t pid = SpawnProgram(program, args, outFile, errFile, false);
  const int output = sampleBeforeLine > 0 && pid > 0 ? ::open(outFile.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (pid < 0) {
    if (output >= 0) ::close(output);
    return run;
  }
  bool sampling = sampleBeforeLine > 0;
  if (sampling && output < 0) {
    run.sampleProblem = "cannot read its output: " + std::string(std::strerror(errno));
    sampling = false;
  }
  long linesWritten = 0;
  long linesSampled = 0;
  // Counts the lines completed since the last look; true if there were any.
  const auto readLines = [&] {
    bool grew = false;
    char buffer[4096];
    for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;) {
      linesWritten += std::count(buffer, buffer + n, '\n');
      grew = true;
    }
    return grew;
  };
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  rusage usage{};
  int status = 0;
  bool interrupted = false;
  while (true) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      if (output >= 0) ::close(output);
      return run;
    }
    if (Clock::now() > deadline) {
      // Ctrl-C first, as an operator would; then for good.
      kill(pid, interrupted ? SIGKILL : SIGINT);
      run.timedOut = true;
      interrupted = true;
      continue;
    }
    if (sampling) {
      readLines();
      if (linesWritten > linesSampled && linesWritten < sampleBeforeLine) {
        ChildSample sample;
        sample.lines = linesWritten;
        const std::optional<double> cpu = ChildCpuSeconds(pid, run.sampleProblem);
        const std::optional<long> wakeUps = cpu ? ChildWakeUps(pid, run.sampleProblem) : std::nullopt;
        if (!cpu || !wakeUps) {
          sampling = false;
        } else if (!readLines()) {
          // A line written while the sample was taken would leave it between
          // two counts: it is taken again at the next look instead.
          sample.cpuSeconds = *cpu;
          sample.wakeUps = *wakeUps;
          (run.first ? run.last : run.first) = sample;
          linesSampled = linesWritten;
        }
      }
    }
    // Often enough that a sample lands in the pause after a line, before the
    // next poll's work begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(sampleBeforeLine > 0 ? 1 : 5));
  }
  if (output >= 0) ::close(output);
  run.endMs = EpochMs(std::chrono::system_clock::now());
  run.status = status;
  const auto secondsOf = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
  run.wakeUps = usage.ru_nvcsw;
  if (sampleBeforeLine > 0 && run.sampleProblem.empty() && !run.last) {
    run.sampleProblem = "no two of its first " + std::to_string(sampleBeforeLine - 1) + " lines were seen apart";
  }
  return run;
}

// The raw JSON value of `"key":` in a line of kv6240ctl's output ("1.0000").
std::optional<std::string> JsonValue(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const auto at = line.find(tag);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + tag.size();
  const auto end = line.find_first_of(",}", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Outcome RunCtl(const Cell& cell, double seconds) {
  Outcome out;
  TempDir dir;
  SimProcess sim(SimArgs(cell, dir), dir.file("sim.err"));
  // As many polls as the line carries in `seconds`.
  const long count = std::max(3L, std::lround(seconds * cell.limit()));
  const ProgramRun run = RunProgram(SiblingProgram("kv6240ctl"),
                                    {"monitor", "--interval", std::to_string(cell.intervalMs), "--count",
                                     std::to_string(count), "--format", "json", "--port", sim.path(), "--address", "1"},
                                    dir.file("ctl.out"), dir.file("ctl.err"), seconds * 3 + 10, count);
  sim.stop();
  if (run.status < 0) {
    out.problem = "kv6240ctl could not be run";
    return out;
  }
  out.processCpuSeconds = run.cpuSeconds;
  if (run.first && run.last) {
    out.cpuSeconds = run.last->cpuSeconds - run.first->cpuSeconds;
    out.wakeUps = run.last->wakeUps - run.first->wakeUps;
    out.cpuPolls = run.last->lines - run.first->lines;
    out.cpuSpan = "between its first line and its last but one";
    out.cpuSpanLeftOut = "with its start-up and exit";
  } else {
    out.cpuMeasured = false;
  }

  std::vector<Texts> shown;
  std::ifstream lines(dir.file("ctl.out"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"error\"") != std::string::npos) continue;  // a failed poll, shown as one
    Texts texts;
    bool whole = true;
    for (const Parameter& p : kParameters) {
      const auto value = JsonValue(line, p.key);
      if (!value) whole = false;
      texts[static_cast<std::size_t>(p.slot)] = value.value_or("");
    }
    if (whole) shown.push_back(texts);
  }
  if (run.timedOut) out.problem = "kv6240ctl did not finish in time";
  const bool exitedWithError = !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0;
  if (exitedWithError && out.problem.empty()) {
    std::ifstream err(dir.file("ctl.err"));
    std::string last;
    for (std::string line; std::getline(err, line);) last = line;
    out.problem = "exit " + std::to_string(WIFEXITED(run.status) ? WEXITSTATUS(run.status) : 128 + WTERMSIG(run.status)) +
                  (last.empty() ? "" : ": " + last);
  }
  if (!out.cpuMeasured) {
    out.problem +=
        (out.problem.empty() ? "" : "; ") + std::string("its CPU over the polling was not taken: ") + run.sampleProblem;
  }
  const SimRecord record = ReadSimulator(dir.file("sim.log"), dir.file("sim.err"), 0);
  const std::string problem = out.problem;
  Verify(shown, record, cell, run.endMs, [](const Texts& t, const SentReply& r) { return t == r.texts; }, out);
  if (out.problem.empty()) out.problem = problem;
  out.ran = true;
  return out;
}

// kv6240ctl's whole process for a single poll: the start-up and exit that its
// CPU a poll leaves out.
double CtlStartupCpuMs() {
  TempDir dir;
  SimProcess sim({"--seed", "1"}, dir.file("sim.err"));
  const ProgramRun run =
      RunProgram(SiblingProgram("kv6240ctl"),
                 {"monitor", "--count", "1", "--format", "json", "--port", sim.path(), "--address", "1"},
                 dir.file("ctl.out"), dir.file("ctl.err"), 10);
  return run.cpuSeconds * 1000;
}

// ---------------------------------------------------------------------------
// libmodbus

#ifdef KV6240_HAVE_LIBMODBUS
Outcome RunModbus(const Cell& cell, double seconds) {
  Outcome out;
  TempDir dir;
  SimProcess sim(SimArgs(cell, dir), dir.file("sim.err"));
  modbus_t* ctx = modbus_new_rtu(sim.path().c_str(), 9600, 'N', 8, 1);
  if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
    out.problem = std::string("libmodbus cannot open the line: ") + modbus_strerror(errno);
    if (ctx != nullptr) modbus_free(ctx);
    return out;
  }
  // The first byte of the reply is due a round trip less the reply's wire
  // time after the request is written; 200 ms (kv6240ctl's default) leaves
  // room for 100 ms of turnaround and a slow wake-up.
  modbus_set_response_timeout(ctx, 0, 200000);
  std::vector<Registers> shown;
  long failures = 0;
  const auto interval = std::chrono::milliseconds(cell.intervalMs);
  const double cpuBefore = ProcessCpuSeconds();
  const long switchesBefore = VoluntarySwitches();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  Clock::time_point next = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_until(next);
    Registers registers{};
    if (modbus_read_registers(ctx, 0, 8, registers.data()) == 8) {
      shown.push_back(registers);
    } else {
      ++failures;
      modbus_flush(ctx);
    }
    next += interval;
    next = std::max(next, Clock::now());
  }
  const double stopMs = EpochMs(std::chrono::system_clock::now());
  out.cpuSeconds = ProcessCpuSeconds() - cpuBefore;
  out.wakeUps = VoluntarySwitches() - switchesBefore;
  modbus_close(ctx);
  modbus_free(ctx);
  sim.stop();
  const SimRecord record = ReadSimulator(dir.file("sim.log"), dir.file("sim.err"), 0);
  Verify(shown, record, cell, stopMs, [](const Registers& r, const SentReply& s) { return r == s.registers; }, out);
  if (failures > 0 && out.problem.empty()) out.problem = std::to_string(failures) + " reads failed";
  out.ran = true;
  return out;
}
#endif

// ---------------------------------------------------------------------------
// The report

bool HasGoal(Master m) { return m != Master::Modbus; }

bool MeetsGoal(const Outcome& o, const Cell& cell) {
  return o.ran && o.cpuMeasured && o.rate >= kGoalShare * cell.limit() && o.wrong == 0 && o.collisions == 0 &&
         o.messageBoxes == 0;
}

std::string Bold(const std::string& text, bool bold) { return bold ? "**" + text + "**" : text; }

std::string CpuText(const Outcome& o) {
  if (!o.cpuMeasured) return "CPU a poll not taken";
  std::string text = Format("%.2f ms CPU a poll", o.cpuPerPollMs());
  if (o.cpuPolls >= 0) {
    text += Format(" (over the %ld polls %s; %.2f ms %s)", o.cpuPolls, o.cpuSpan.c_str(),
                   o.processCpuPerPollMs(), o.cpuSpanLeftOut.c_str());
  }
  return text;
}

struct Row {
  Cell cell;
  std::vector<std::pair<Master, Outcome>> outcomes;
};

void PrintTables(const std::vector<Row>& rows, const std::vector<Master>& masters, const std::vector<int>& intervals) {
  std::printf("\n<!-- line sweep: begin -->\n");
  for (const int interval : intervals) {
    std::printf("\nPolling every %d ms. Each master: verified replies a second (share of the limit), "
                "wrong values / collisions, CPU a poll; **bold** misses a goal.\n\n",
                interval);
    std::printf("| Turnaround | Round trip | Limit |");
    for (Master m : masters) std::printf(" %s | wrong / coll. | CPU a poll |", Name(m));
    std::printf("\n|---:|---:|---:|");
    for (std::size_t i = 0; i < masters.size(); ++i) std::printf("---:|---:|---:|");
    std::printf("\n");
    for (const Row& row : rows) {
      if (row.cell.intervalMs != interval) continue;
      const double limit = row.cell.limit();
      std::printf("| %g ms | %.1f ms | %.2f /s |", row.cell.turnaroundMs, row.cell.roundTripMs(), limit);
      for (const auto& [m, o] : row.outcomes) {
        if (!o.ran) {
          std::printf(" %s | | |", Bold("did not run", HasGoal(m)).c_str());
          continue;
        }
        const bool goal = HasGoal(m);
        std::printf(" %s | %s | %s |",
                    Bold(Format("%.2f (%.3f)", o.rate, o.rate / limit), goal && o.rate < kGoalShare * limit).c_str(),
                    Bold(Format("%ld / %ld", o.wrong, o.collisions), goal && (o.wrong > 0 || o.collisions > 0)).c_str(),
                    o.cpuMeasured ? Format("%.2f ms", o.cpuPerPollMs()).c_str() : Bold("not taken", goal).c_str());
      }
      std::printf("\n");
    }
  }
  std::printf("\n<!-- line sweep: end -->\n\n");
}

// Each master's outcome summed over rounds of the same cell.
Row MergeRounds(const std::vector<Row>& rounds, const std::vector<Master>& masters) {
  Row merged{rounds.front().cell, {}};
  for (Master m : masters) {
    Outcome sum;
    sum.ran = true;
    long cpuPolls = 0;
    int counted = 0;
    for (const Row& round : rounds) {
      for (const auto& [who, o] : round.outcomes) {
        if (who != m) continue;
        sum.ran = sum.ran && o.ran;
        if (sum.problem.empty()) sum.problem = o.problem;
        sum.shown += o.shown;
        sum.verified += o.verified;
        sum.wrong += o.wrong;
        sum.rate += o.rate;
        sum.polls += o.polls;
        sum.collisions += o.collisions;
        sum.dropped += o.dropped;
        sum.simReplies += o.simReplies;
        sum.cpuSeconds += o.cpuSeconds;
        sum.wakeUps += o.wakeUps;
        cpuPolls += o.cpuPollCount();
        sum.cpuMeasured = sum.cpuMeasured && o.cpuMeasured;
        sum.processCpuSeconds += o.processCpuSeconds;
        sum.messageBoxes += o.messageBoxes;
        if (sum.cpuSpan.empty()) sum.cpuSpan = o.cpuSpan, sum.cpuSpanLeftOut = o.cpuSpanLeftOut;
        ++counted;
      }
    }
    if (counted == 0) continue;
    sum.rate /= counted;  // the rounds are of equal length
    if (!sum.cpuSpan.empty()) sum.cpuPolls = cpuPolls;
    merged.outcomes.emplace_back(m, sum);
  }
  return merged;
}

}  // namespace

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const double seconds = options.number("seconds", 4);
  std::vector<int> intervals;
  for (double i : options.numbers("intervals", {50, 100})) intervals.push_back(static_cast<int>(i));
  const std::vector<double> turnarounds = options.numbers("turnarounds", {0, 5, 10, 15, 20, 30, 50, 100});
  std::vector<Master> masters;
  {
    std::istringstream in(options.text("masters", "tool,kv6240ctl,libmodbus"));
    for (std::string name; std::getline(in, name, ',');) {
      if (name == "tool") {
        masters.push_back(Master::Tool);
      } else if (name == "kv6240ctl") {
        masters.push_back(Master::Ctl);
      } else if (name == "libmodbus") {
#ifdef KV6240_HAVE_LIBMODBUS
        masters.push_back(Master::Modbus);
#else
        std::printf("libmodbus is left out: this build found no libmodbus\n");
#endif
      } else {
        std::fprintf(stderr, "%s: unknown master '%s' (tool, kv6240ctl, libmodbus)\n", argv[0], name.c_str());
        return 2;
      }
    }
  }

  const std::vector<double> costIntervals = options.numbers("cost-intervals", {});
  const double costTurnaround = options.number("cost-turnaround", 5);
  const double costSeconds = options.number("cost-seconds", 12);
  const int costRounds = std::max(1, static_cast<int>(options.number("cost-rounds", 1)));
  std::map<Master, double> cpuGoals;
  {
    std::istringstream in(options.text("cpu-goals", ""));
    for (std::string goal; std::getline(in, goal, ',');) {
      const auto equals = goal.find('=');
      const std::string name = goal.substr(0, equals);
      const double ratio = equals == std::string::npos ? 0 : std::atof(goal.c_str() + equals + 1);
      if (name != "tool" && name != "kv6240ctl") {
        std::fprintf(stderr, "%s: a CPU goal is for tool or kv6240ctl, not '%s'\n", argv[0], name.c_str());
        return 2;
      }
      if (ratio <= 0) {
        std::fprintf(stderr, "%s: '%s' is no CPU goal (master=ratio)\n", argv[0], goal.c_str());
        return 2;
      }
      cpuGoals[name == "tool" ? Master::Tool : Master::Ctl] = ratio;
    }
  }

  UseOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  PrintHeading("polling on the modelled 9600-baud line (kv6240-sim --pace), %.0f s a cell", seconds);
  std::printf("limit = min(1000 / interval, 1000 / round trip), round trip = (8 + 3.5 + 21) x %.4f ms + turnaround\n",
              kCharacterMs);
  std::printf("goal: tool and kv6240ctl >= %.2f x limit, 0 wrong values, 0 collisions; libmodbus for reference\n",
              kGoalShare);

  std::vector<std::string> missed;
  const auto runRow = [&](const Cell& cell, double cellSeconds, const std::vector<Master>& order) {
    Row row{cell, {}};
    for (Master m : order) {
      Outcome o;
      try {
        switch (m) {
          case Master::Tool: o = RunTool(row.cell, cellSeconds); break;
          case Master::Ctl: o = RunCtl(row.cell, cellSeconds); break;
          case Master::Modbus:
#ifdef KV6240_HAVE_LIBMODBUS
            o = RunModbus(row.cell, cellSeconds);
#endif
            break;
        }
      } catch (const std::exception& e) {
        o.problem = e.what();
      }
      const bool met = MeetsGoal(o, row.cell);
      std::printf(
          "interval %3d ms, turnaround %5.1f ms, limit %5.2f /s, %-9s: %6.2f /s (%.3f), %ld of %ld shown "
          "verified (of %ld sent whole), %ld wrong, %ld collisions, %ld dropped, %ld polls, %s%s%s%s\n",
          cell.intervalMs, cell.turnaroundMs, row.cell.limit(), Name(m), o.rate, o.rate / row.cell.limit(), o.verified,
          o.shown, o.simReplies, o.wrong, o.collisions, o.dropped, o.polls, CpuText(o).c_str(),
          o.messageBoxes > 0 ? Format(", %d message boxes", o.messageBoxes).c_str() : "",
          o.problem.empty() ? "" : (" (" + o.problem + ")").c_str(), HasGoal(m) && !met ? "  GOAL MISSED" : "");
      std::fflush(stdout);
      if (HasGoal(m) && !met) {
        missed.push_back(Format("%s at %d ms, turnaround %g ms", Name(m), cell.intervalMs, cell.turnaroundMs));
      }
      row.outcomes.emplace_back(m, o);
    }
    return row;
  };
  std::vector<Row> rows;
  for (const int interval : intervals) {
    for (const double turnaround : turnarounds) rows.push_back(runRow(Cell{interval, turnaround}, seconds, masters));
  }
  PrintTables(rows, masters, intervals);
  // The sweep's own misses, apart from the CPU goals of the cost cells below.
  Report("line sweep: master cells that missed a goal", static_cast<double>(missed.size()), "");
  if (std::find(masters.begin(), masters.end(), Master::Ctl) != masters.end()) {
    // The name is the one bench/figures.md.in reads.
    Report("kv6240ctl: CPU of its start-up and one poll (left out of its CPU a poll)", CtlStartupCpuMs(), "ms");
  }
  for (Master m : masters) {
    std::vector<double> shares;
    std::vector<double> cpu;
    for (const Row& row : rows) {
      for (const auto& [who, o] : row.outcomes) {
        if (who != m || !o.ran) continue;
        shares.push_back(o.rate / row.cell.limit());
        if (o.cpuMeasured && o.rate >= kGoalShare * row.cell.limit()) cpu.push_back(o.cpuPerPollMs());
      }
    }
    const Summary share = Summarize(shares);
    Report(Format("%s: lowest share of the limit", Name(m)), share.min, "");
    Report(Format("%s: CPU a poll, median of the cells at 0.95 of the limit", Name(m)), Summarize(cpu).median, "ms");
  }
  // The CPU a poll against libmodbus's, cell by cell: the same line, the same
  // pace, the same values verified. Cells of their own (longer, so that a
  // slow interval still has polls enough), or else the sweep's.
  //
  // With --cost-rounds, a cell's time is split into rounds in which the
  // masters take turns, each round starting with the next master, and each
  // master's figures are summed over its rounds: a machine that gets busier
  // or quieter during the run weighs on all masters alike.
  std::vector<Row> costRows;
  for (const double interval : costIntervals) {
    const Cell cell{static_cast<int>(interval), costTurnaround};
    std::vector<Row> rounds;
    std::vector<Master> order = masters;
    for (int round = 0; round < costRounds; ++round) {
      rounds.push_back(runRow(cell, costSeconds / costRounds, order));
      std::rotate(order.begin(), order.begin() + 1, order.end());
    }
    costRows.push_back(costRounds == 1 ? rounds.front() : MergeRounds(rounds, masters));
    if (costRounds > 1) {
      for (const auto& [m, o] : costRows.back().outcomes) {
        std::printf("interval %3d ms, %-9s over %d rounds in turns: %ld polls, %s\n", cell.intervalMs, Name(m),
                    costRounds, o.polls, CpuText(o).c_str());
      }
    }
  }
  if (costRows.empty()) costRows = rows;
  for (const auto& [master, goal] : cpuGoals) {
    for (const Row& row : costRows) {
      const Outcome* own = nullptr;
      const Outcome* reference = nullptr;
      for (const auto& [who, o] : row.outcomes) {
        if (who == master) own = &o;
        if (who == Master::Modbus) reference = &o;
      }
      const std::string cell = Format("%s at %d ms, turnaround %g ms", Name(master), row.cell.intervalMs,
                                      row.cell.turnaroundMs);
      if (!own || !reference || !own->ran || !reference->ran || reference->cpuPerPollMs() <= 0) {
        missed.push_back(cell + ": no CPU ratio (it needs both " + Name(master) + " and libmodbus)");
        continue;
      }
      if (!own->cpuMeasured) {
        missed.push_back(cell + ": no CPU ratio (" + own->problem + ")");
        continue;
      }
      const double ratio = own->cpuPerPollMs() / reference->cpuPerPollMs();
      const bool met = ratio <= goal && MeetsGoal(*own, row.cell);
      std::printf("CPU a poll, %s / libmodbus: %.2f ms / %.2f ms = %.2f x (goal <= %.2f x); wake-ups a poll %.1f / %.1f%s\n",
                  cell.c_str(), own->cpuPerPollMs(), reference->cpuPerPollMs(), ratio, goal, own->wakeUpsPerPoll(),
                  reference->wakeUpsPerPoll(), met ? "" : "  GOAL MISSED");
      Report(Format("%s: CPU a poll / libmodbus's, %d ms", Name(master), row.cell.intervalMs), ratio, "x");
      if (!met) missed.push_back(Format("%s: CPU a poll %.2f x libmodbus's", cell.c_str(), ratio));
    }
  }
  Report("line goals missed", static_cast<double>(missed.size()), "");
  for (const std::string& m : missed) std::printf("  missed: %s\n", m.c_str());
  return missed.empty() ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }

// SPDX-License-Identifier: MIT
#include "bench/bench_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QEvent>
#include <QTest>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kv6240::bench {

// Gives the benchmark programs their measuring, set-up and reporting. A program typically reads
// its Options, starts a simulator or another child process, drives a BenchTool, and passes its
// samples through Summarize to the Report functions. Set-up failures come back in two ways:
// SimProcess and TempDir throw, which RunReportingErrors turns into exit code 1, while the process
// starters and BenchTool::load() return a value that the caller must check.
double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

Summary Summarize(std::vector<double> values) {
  Summary s;
  // With no values the summary stays all zeros, so count tells an empty run from one that measured
  // zero.
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const auto rank = [&](double q) {
    // The rank counts from 1 and is rounded up, so the result is a measured value, not an average
    // of two. With 10 values the median has rank ceil(5) = 5, index 4, and p99 has rank ceil(9.9)
    // = 10, index 9. The clamp keeps the index inside the vector.
    const auto k = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(k, 1, values.size()) - 1];
  };
  s.count = values.size();
  s.min = values.front();
  s.median = rank(0.5);
  s.p99 = rank(0.99);
  s.max = values.back();
  return s;
}

double ProcessCpuSeconds() {
  // RUSAGE_SELF sums all threads of the process and leaves out its children, so a simulator's time
  // is not in it. The total runs from the process's start; a stretch of work is the difference of
  // two readings.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

std::string MachineLine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string model = "unknown CPU";
  while (std::getline(cpuinfo, line)) {
    // Linux repeats this entry for every logical processor, so the first is enough. Where the
    // kernel writes no such entry, the text stays "unknown CPU".
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname host{};
  uname(&host);
  std::ostringstream out;
  out << model << ", " << std::thread::hardware_concurrency() << " cores, " << host.sysname << ' '
      << host.release;
  return out.str();
}

std::optional<double> LocalStampMs(const std::string& stamp) {
  tm local{};
  int millis = 0;
  // All seven fields must be read. The fraction is taken as a whole number of milliseconds, so it
  // needs its three digits: ".123" gives 123, but ".5" would give 5.
  if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%d", &local.tm_year, &local.tm_mon, &local.tm_mday,
                  &local.tm_hour, &local.tm_min, &local.tm_sec, &millis) != 7) {
    return std::nullopt;
  }
  // A tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11. The -1 below
  // lets mktime find out whether summer time applied at that moment.
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<double>(seconds) * 1000 + millis;
}

std::string SiblingProgram(const std::string& name) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink writes no terminator, so the length comes from n. If the link cannot be read, "./x"
  // is cut to "./" below and the program is looked for in the working directory.
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./x");
  dir.erase(dir.rfind('/') + 1);
  return dir + name;
}

ChildLine StartAndReadFirstLine(const std::string& program, const std::vector<std::string>& args,
                                const std::string& errorFile) {
  // Made before the fork: the child only calls what is safe after it.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the new program; the copy that dup2
  // makes on standard output does not inherit the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  int err = -1;
  if (!errorFile.empty()) {
    err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) {
      ::close(out[0]);
      ::close(out[1]);
      return {};
    }
  }
  ChildLine child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    // _exit skips the exit handlers and the flushing of stdio buffers, which are copies of the
    // parent's. 127 is also the shell's code for a command that could not be run.
    _exit(127);
  }
  ::close(out[1]);
  if (err >= 0) ::close(err);
  // The parent has closed its writing end by now, so a child that exits without a newline ends the
  // loop with end of file, and line holds what came until then. The wait has no time limit. The
  // child is not reaped here; that is left to the holder of pid.
  if (child.pid > 0) {
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') child.line += c;
  }
  ::close(out[0]);
  return child;
}

// ---------------------------------------------------------------------------

SimProcess::SimProcess(const std::vector<std::string>& args, const std::string& errorFile)
    : child_(SiblingProgram("kv6240-sim"), args,
             errorFile.empty() ? test::SimChild::Errors::ToOwner() : test::SimChild::Errors::ToFile(errorFile)),
      path_(child_.readyPath(true)) {
  // child_ is already built at this point, so the throw destroys it, although ~SimProcess does not
  // run for an object whose constructor failed.
  if (path_.empty()) throw std::runtime_error("kv6240-sim did not get ready (" + SiblingProgram("kv6240-sim") + ")");
}

SimProcess::~SimProcess() { stop(); }

// The destructor calls this again after an explicit stop(), so SimChild::stop() has to accept a
// second call.
void SimProcess::stop() { child_.stop(); }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kv6240-bench-XXXXXX";
  // mkdtemp replaces the six X characters in place, so the string must be writable, and path_ is
  // taken from it only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports a failed removal there instead of throwing, which a
  // destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

// ---------------------------------------------------------------------------

void CountingMessageBoxes::Show(const MessageBox& box) {
  ++shown;
  std::fprintf(stderr, "message box: %s\n", box.text.toUtf8().constData());
}

BenchTool::BenchTool(const std::string& com1) : kv6240::Tool(boxes), com1_(com1) {
  qputenv("KV6240_COM1", QByteArray::fromStdString(com1));
  // The other ports get a path meant not to exist, which also overrides values inherited from the
  // caller's environment, so a benchmark does not open a real device by them. This must be done
  // before load() runs the window's load.
  for (int n = 2; n <= 25; ++n) {
    qputenv(("KV6240_COM" + QByteArray::number(n)).constData(),
            "/nonexistent/kv6240-bench-COM" + QByteArray::number(n));
  }
}

bool BenchTool::load() {
  start();
  // start() returns nothing, so the state of the port is the only sign here of whether the load
  // opened it.
  if (comm.PortOpen()) return true;
  std::fprintf(stderr, "COM1 (%s) did not open\n", com1_.c_str());
  return false;
}

bool PaintTimingApplication::notify(QObject* receiver, QEvent* event) {
  // Update requests can also go to objects that are not widgets, such as a QWindow; those and all
  // other events pass through untimed.
  if (event->type() != QEvent::UpdateRequest || !receiver->isWidgetType()) {
    return QApplication::notify(receiver, event);
  }
  const Clock::time_point start = Clock::now();
  const bool handled = QApplication::notify(receiver, event);
  painting += Clock::now() - start;
  ++repaints;
  return handled;
}

void ClickWithTheMouse(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void UseOffscreenPlatformByDefault() {
  // Call this before the QApplication is made, since the platform plugin is chosen then.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// ---------------------------------------------------------------------------

Options::Options(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments are taken in pairs, so a name with nothing after it is refused too. "--rounds 5"
    // is stored as "rounds" with "5"; the value is not examined, so it may begin with a dash, and
    // a repeated name keeps its last value.
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::fprintf(stderr, "%s: unexpected argument '%s' (options are --name value)\n", argv[0],
                   arg.c_str());
      ok_ = false;
      return;
    }
    values_[arg.substr(2)] = argv[++i];
  }
}

double Options::number(const std::string& name, double fallback) const {
  const auto it = values_.find(name);
  // The fallback stands in for an absent option only; text that does not begin with a number reads
  // as 0.
  return it == values_.end() ? fallback : std::strtod(it->second.c_str(), nullptr);
}

std::string Options::text(const std::string& name, const std::string& fallback) const {
  const auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

std::vector<double> Options::numbers(const std::string& name, const std::vector<double>& fallback) const {
  const auto it = values_.find(name);
  if (it == values_.end()) return fallback;
  std::vector<double> list;
  std::istringstream in(it->second);
  for (std::string item; std::getline(in, item, ',');) {
    // Empty items are skipped: "0,,10" gives 0 and 10. An option given as an empty text therefore
    // yields an empty list, not the fallback.
    if (!item.empty()) list.push_back(std::strtod(item.c_str(), nullptr));
  }
  return list;
}

void PrintHeading(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf(" (%s)\n", MachineLine().c_str());
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
                   const std::string& errFile, bool append) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  const int out = ::open(outFile.c_str(), mode, 0644);
  const int err = ::open(errFile.c_str(), mode, 0644);
  // What waits in our buffers would otherwise be written by the child too.
  std::fflush(stdout);
  std::fflush(stderr);
  // The fork happens only when both files are open; otherwise pid is -1 and whichever file did
  // open is closed below. The parent does not wait, so reaping the child is up to the caller.
  const pid_t pid = out >= 0 && err >= 0 ? fork() : -1;
  if (pid == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  return pid;
}

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void Report(const std::string& name, double value, const std::string& unit) {
  std::printf("%-64s %12.3f %s\n", (name + ":").c_str(), value, unit.c_str());
  // Standard output to a file or pipe is buffered in blocks; flushing here keeps the figures
  // already measured if the program later crashes.
  std::fflush(stdout);
}

void ReportMedianAndP99(const std::string& name, const Summary& summary, const std::string& unit) {
  Report(name + ", median", summary.median, unit);
  Report(name + ", p99", summary.p99, unit);
}

int RunReportingErrors(int argc, char** argv, int (*run)(int, char**)) {
  try {
    // Catching the exception here also makes sure that the stack is unwound, so the destructors of
    // objects local to run, such as a SimProcess or TempDir, have done their work before the
    // message is printed.
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}

}  // namespace kv6240::bench

// Start-up: the time from fork and exec to the window shown and painted with
// COM1 open, and the peak resident memory at that moment, of the tool (its
// real window, serial component and controller, kv6240_startup_tool) against
// an empty Qt window of the same size (kv6240_startup_empty), run in turns.
// COM1 is a pseudo-terminal made here. Both run on the offscreen platform
// unless QT_QPA_PLATFORM says otherwise.
//
//   kv6240_startup_bench [--runs 20]

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"

using namespace kv6240::bench;

namespace {

struct Start {
  double ms = 0;
  long peakKiB = 0;
  bool ok = false;
};

Start RunOnce(const std::string& program) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const Clock::time_point before = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    _exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  const Clock::time_point after = Clock::now();
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Start s;
  s.ms = Milliseconds(after - before);
  s.ok = line.rfind("shown ", 0) == 0;
  if (s.ok) s.peakKiB = std::strtol(line.c_str() + 6, nullptr, 10);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const int runs = static_cast<int>(options.number("runs", 20));

  UseOffscreenPlatformByDefault();
  Pty com1;
  qputenv("KV6240_COM1", QByteArray::fromStdString(com1.path()));
  const std::string tool = SiblingProgram("kv6240_startup_tool");
  const std::string empty = SiblingProgram("kv6240_startup_empty");

  // One run each first, so that both find the libraries in the page cache.
  RunOnce(tool);
  RunOnce(empty);
  std::vector<double> toolMs, emptyMs, toolKiB, emptyKiB;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const Start t = RunOnce(tool);
    const Start e = RunOnce(empty);
    if (!t.ok || !e.ok) {
      ++failed;
      continue;
    }
    toolMs.push_back(t.ms);
    emptyMs.push_back(e.ms);
    toolKiB.push_back(static_cast<double>(t.peakKiB));
    emptyKiB.push_back(static_cast<double>(e.peakKiB));
  }
  const Summary tms = Summarize(toolMs), ems = Summarize(emptyMs);
  const Summary tkb = Summarize(toolKiB), ekb = Summarize(emptyKiB);
  std::printf("start-up over %d runs each, %s platform (%s)\n", runs,
              qgetenv("QT_QPA_PLATFORM").constData(), MachineLine().c_str());
  Report("start-up to shown, tool, median", tms.median, "ms");
  Report("start-up to shown, tool, p99", tms.p99, "ms");
  Report("start-up to shown, empty window, median", ems.median, "ms");
  Report("start-up to shown, empty window, p99", ems.p99, "ms");
  Report("start-up time, tool / empty window", ems.median > 0 ? tms.median / ems.median : 0, "");
  Report("peak resident, tool, median", tkb.median / 1024, "MiB");
  Report("peak resident, empty window, median", ekb.median / 1024, "MiB");
  Report("peak resident, tool / empty window", ekb.median > 0 ? tkb.median / ekb.median : 0, "");
  Report("runs that did not show the window", failed, "");
  return failed == 0 ? 0 : 1;
}

// SPDX-License-Identifier: MIT
// Soak: many poll round trips against kv6240-sim, the tool's controller
// sending the next single read as soon as each reply has been handled (a
// poll loop without the timer's pause). Reports the resident memory at the
// start, after the warm-up and at the end; the growth after the warm-up must
// stay under 1 MiB, or the program exits with status 1.
//
//   kv6240_soak [--round-trips 100000] [--warm-up 5000] [--max-growth-kib 1024]
//
// Run it under valgrind with fewer round trips and no growth limit (valgrind
// has its own memory); bench/soak.sh does both.

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "bench/bench_support.h"
#include "bench/proc_status.h"

using namespace kv6240;
using namespace kv6240::bench;

int main(int argc, char** argv) {
  UseOffscreenPlatformByDefault();
  QApplication app(argc, argv);
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const auto total = static_cast<long>(options.number("round-trips", 100000));
  const auto warmUp = static_cast<long>(options.number("warm-up", static_cast<double>(std::min(5000L, total / 10))));
  const double maxGrowthKiB = options.number("max-growth-kib", 1024);

  SimProcess sim({"--seed", "1"});
  BenchTool tool(sim.path());
  if (!tool.load()) return 2;

  long done = 0;
  long odd = 0;     // events that did not carry exactly one full reply
  long resent = 0;  // requests sent again after a second without a reply
  long rssWarm = 0;
  bool replied = false;
  const long rssStart = StatusKiB("VmRSS");
  const auto started = Clock::now();
  auto warmedAt = started;

  const auto poll = [&] { tool.controller->comDoOnce_Click(); };
  // Connected after the controller: runs once the reply has been handled.
  QObject::connect(&tool.comm, &SerialComm::OnComm, &app, [&] {
    ++done;
    replied = true;
    if (tool.window.txtState->toPlainText().size() != kReplyTextLength) ++odd;
    if (done == warmUp) {
      rssWarm = StatusKiB("VmRSS");
      warmedAt = Clock::now();
    }
    if (done >= total) {
      app.quit();
      return;
    }
    QMetaObject::invokeMethod(&app, poll, Qt::QueuedConnection);
  });
  // A lost reply would stop the loop; a second of silence sends again.
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
    if (!replied) {
      ++resent;
      poll();
    }
    replied = false;
  });
  watchdog.start(1000);

  poll();
  app.exec();
  const auto ended = Clock::now();
  const long rssEnd = StatusKiB("VmRSS");
  if (rssWarm == 0) rssWarm = rssStart;

  std::printf("%s\n", MachineLine().c_str());
  Report("soak round trips", static_cast<double>(done), "");
  Report("soak warm-up round trips", static_cast<double>(warmUp), "");
  Report("soak round trips per second",
         static_cast<double>(done - warmUp) / std::max(1e-9, Milliseconds(ended - warmedAt) / 1000.0), "/s");
  Report("soak VmRSS at start", static_cast<double>(rssStart), "KiB");
  Report("soak VmRSS after warm-up", static_cast<double>(rssWarm), "KiB");
  Report("soak VmRSS at end", static_cast<double>(rssEnd), "KiB");
  Report("soak VmRSS growth after warm-up", static_cast<double>(rssEnd - rssWarm), "KiB");
  Report("soak events not one full reply", static_cast<double>(odd), "");
  Report("soak requests sent again", static_cast<double>(resent), "");
  Report("soak message boxes", static_cast<double>(tool.boxes.shown), "");

  const bool decoded = tool.window.txtValue[2]->text() == QStringLiteral("5000");
  if (!decoded) std::fprintf(stderr, "kv6240_soak: the last reply was not decoded\n");
  const bool bounded = static_cast<double>(rssEnd - rssWarm) < maxGrowthKiB;
  if (!bounded) {
    std::fprintf(stderr, "kv6240_soak: resident memory grew by %g KiB or more after the warm-up\n", maxGrowthKiB);
  }
  return decoded && bounded && tool.boxes.shown == 0 && done >= total ? 0 : 1;
}

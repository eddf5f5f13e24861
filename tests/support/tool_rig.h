// SPDX-License-Identifier: MIT
#pragma once
// The one wiring of the tool for the tests: the real window (offscreen), a
// port, a poll timer, message boxes, a line clock and the controller over
// them. What stands behind the port is the test's choice:
// - ScriptedLine: a scripted port, for the controller's tables (no terminal,
//   no waiting);
// - TerminalLine: the real serial component with a pseudo-terminal as COM1,
//   whose device side the test plays;
// - SimulatorLine: the real serial component on the simulated sensor;
// - DeviceLine: the real serial component on a device the test names.
// Every other port is mapped to a path that does not exist, so that the
// machine's own serial devices never take part. Form_Load has not run yet.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "line/line_clock.h"
#include "controller/main_controller.h"
#include "controller/poll_timer.h"
#include "serial/serial_comm.h"
#include "tests/support/manual_clock.h"
#include "tests/support/manual_poll_timer.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_seams.h"
#include "tests/support/scripted_port.h"
#include "tests/support/sim_process.h"
#include "window/frm_main.h"

namespace kv6240::test {

struct ScriptedLine {
  LinePort& linePort() { return port; }
  ScriptedPort port;
};

// The serial component as the program has it: why the port could not be
// opened or was lost goes to the log.
struct LoggingSerialComm : SerialComm {
  LoggingSerialComm() { LogPortTroubles(*this); }
};

struct TerminalLine {
  explicit TerminalLine(bool com1Present = true) {
    if (com1Present) {
      env.mapOnlyCom1(QString::fromStdString(com1.path()));
    } else {
      env.mapNowhere();
    }
  }
  LinePort& linePort() { return comm; }

  PortEnvironment env;
  PtyPair com1;
  LoggingSerialComm comm;
};

struct SimulatorLine {
  explicit SimulatorLine(const QStringList& simArgs) : sim(simArgs) { env.mapOnlyCom1(sim.path()); }
  LinePort& linePort() { return comm; }

  SimProcess sim;
  PortEnvironment env;
  LoggingSerialComm comm;
};

struct DeviceLine {
  explicit DeviceLine(const QString& com1Path) { env.mapOnlyCom1(com1Path); }
  LinePort& linePort() { return comm; }

  PortEnvironment env;
  LoggingSerialComm comm;
};

template <typename Line, typename Timer = ManualPollTimer, typename Clock = ManualLineClock,
          typename Boxes = RecordingMessageBoxes>
struct ToolRig : Line {
  template <typename... Args>
  explicit ToolRig(Args&&... lineArgs) : Line(std::forward<Args>(lineArgs)...) {
    wire(boxes);
  }

  // The controller made anew over other message boxes (which outlive it).
  void wire(MessageBoxes& otherBoxes) {
    controller.reset();
    controller = std::make_unique<MainController>(window, this->linePort(), timer, otherBoxes, clock);
  }
  void load() { controller->Form_Load(); }

  // Runs what the controller left for the next passes of the event loop: the
  // clicks and the poll that waited for the line, a scripted device's reply.
  void settle() {
    for (int pass = 0; pass < 20; ++pass) QCoreApplication::processEvents();
  }

  // Ends the request outstanding, if any, as its reply time running out
  // would, and lets what waited for the line run. With the real clock the
  // request ends by itself; this then only waits for that.
  bool endOutstanding() {
    if constexpr (std::is_same_v<Clock, ManualLineClock>) {
      clock.advance(3'600'000);
      settle();
    } else {
      QElapsedTimer waited;
      waited.start();
      while (controller->lineBusy() && waited.elapsed() < 10000) QCoreApplication::processEvents();
    }
    return !controller->lineBusy();
  }

  FrmMain window;
  Timer timer;
  Clock clock;
  Boxes boxes;
  std::unique_ptr<MainController> controller;
};

// Reads n bytes at a pseudo-terminal's device side, running the event loop
// meanwhile (the serial component may hand its bytes on from the loop), for
// at most `wait`. Returns what arrived, possibly fewer than n.
inline std::vector<std::uint8_t> ReadAtDevice(PtyPair& pty, std::size_t n,
                                              std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
  std::vector<std::uint8_t> got;
  QElapsedTimer clock;
  clock.start();
  while (got.size() < n && clock.elapsed() < wait.count()) {
    QCoreApplication::processEvents();
    auto part = pty.readExactly(n - got.size(), std::chrono::milliseconds(5));
    got.insert(got.end(), part.begin(), part.end());
  }
  return got;
}

// The address query, which always goes out as FA 03 00 00 00 01 91 81: sent
// after a case, it is the next frame seen, so every byte before it is what
// the case itself sent. No waiting for a time tells "nothing was sent".
inline const std::vector<std::uint8_t> kMarkerFrame{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};

// Every byte the tool wrote to the terminal from the last read up to the
// marker, which is sent now (once the line is free) and left out. The
// marker's own request is ended again. Bytes that are not followed by the
// marker within the wait come back with 0xEE in front, so that a comparison
// fails visibly.
template <typename Rig>
std::vector<std::uint8_t> SentBeforeMarker(Rig& rig) {
  rig.endOutstanding();
  rig.controller->cmdReadAdd_Click();
  std::vector<std::uint8_t> got;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    const bool markerLast =
        got.size() >= kMarkerFrame.size() &&
        std::equal(kMarkerFrame.begin(), kMarkerFrame.end(), got.end() - static_cast<long>(kMarkerFrame.size()));
    if (markerLast) {
      got.resize(got.size() - kMarkerFrame.size());
      rig.endOutstanding();
      return got;
    }
    QCoreApplication::processEvents();
    const auto part = rig.com1.read(std::chrono::milliseconds(5), std::chrono::milliseconds(1));
    got.insert(got.end(), part.begin(), part.end());
  }
  got.insert(got.begin(), 0xEE);
  return got;
}

}  // namespace kv6240::test

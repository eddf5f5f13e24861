// SPDX-License-Identifier: MIT
#pragma once
// The whole tool against a running kv6240-sim: the real controller, window
// (offscreen), serial component and poll timer, with COM1 mapped to the
// simulator's pseudo-terminal. Message boxes are recorded instead of shown.
// The simulator always keeps a frame log, so a test can compare what the
// tool shows with what the sensor received and sent.

#include <QByteArray>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "window/frm_main.h"
#include "controller/main_controller.h"
#include "controller/message_boxes.h"
#include "controller/poll_timer.h"
#include "tests/support/recording_seams.h"
#include "serial/serial_comm.h"
#include "tests/support/sim_process.h"

namespace kv6240::e2e {

// Every wait for something that must happen; generous, so that a loaded
// machine only makes the test slower.
inline constexpr int kWaitMs = 10000;

// The simulated sensor as a child process with a frame log of its own,
// stopped when the object goes.
class SimulatedSensor {
 public:
  explicit SimulatedSensor(const QStringList& args)
      : logPath_(dir_.filePath(QStringLiteral("frames.log"))),
        process_(QStringList{QStringLiteral("--log"), logPath_} + args) {}

  bool ready() const { return process_.ready(); }
  QString error() const { return process_.error(); }
  QString path() const { return process_.path(); }  // the terminal the tool opens
  void kill() { process_.kill(); }                   // at once, as a power cut does

  // The frames of one kind from the log, in order: "rx" what the sensor
  // received, "tx" what it sent. Each log line is "TIME KIND HEX HEX ...".
  QList<QByteArray> logged(const QString& kind) const {
    QList<QByteArray> frames;
    QFile file(logPath_);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return frames;
    while (!file.atEnd()) {
      const QStringList fields =
          QString::fromUtf8(file.readLine()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (fields.size() < 2 || fields[1] != kind) continue;
      frames << QByteArray::fromHex(fields.mid(2).join(QString()).toLatin1());
    }
    return frames;
  }
  qsizetype count(const QString& kind) const { return logged(kind).size(); }

 private:
  QTemporaryDir dir_;
  QString logPath_;
  test::SimProcess process_;
};

// The tool with COM1 on `com1Path`; every other port is mapped to a path
// that does not exist, so that the machine's own serial devices never take
// part. Form_Load has not run yet.
class Tool {
 public:
  explicit Tool(const QString& com1Path) {
    env.mapOnlyCom1(com1Path);
    controller = std::make_unique<MainController>(window, comm, timer, boxes);
  }

  // Start-up as the program does it: the load, then the window appears.
  void start() {
    controller->Form_Load();
    window.show();
  }

  // Serial events the controller has counted.
  std::int32_t events() const { return controller->state().RecvCount; }
  // Polls made since the loop started: the poll counter shows one more.
  int polls() const { return window.lblCounter->text().toInt() - 1; }

  QString value(int slot) const { return window.txtValue[slot]->text(); }
  QString received() const { return window.txtState->toPlainText(); }
  QString sent() const { return window.txtCommand->toPlainText(); }

  test::PortEnvironment env;
  FrmMain window;
  SerialComm comm;
  PrecisePollTimer timer;
  test::RecordingMessageBoxes boxes;
  std::unique_ptr<MainController> controller;
};

// Bytes as the tool shows received data: a blank before each byte.
inline QString ReceivedTextOf(const QByteArray& bytes) {
  QString text;
  for (const char byte : bytes) {
    text += QStringLiteral(" %1").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

// Bytes as the tool shows a sent frame: a blank after each byte.
inline QString SentTextOf(const QByteArray& bytes) {
  QString text;
  for (const char byte : bytes) {
    text += QStringLiteral("%1 ").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

// Register k of a block-read reply (address, function, count, registers).
inline int RegisterOf(const QByteArray& reply, int k) {
  return static_cast<quint8>(reply.at(3 + 2 * k)) * 256 + static_cast<quint8>(reply.at(4 + 2 * k));
}

}  // namespace kv6240::e2e

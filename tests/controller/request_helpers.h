// SPDX-License-Identifier: MIT
#pragma once
// Small helpers for the request, reply, polling and port tests: reading what
// the tool sent at the device side while the event loop runs, the two
// hex-text layouts, naming the indicator image in front, and the operator's
// choice in the port list.

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QString>
#include <QTest>
#include <chrono>
#include <string>
#include <vector>

#include "tests/controller/controller_fixture.h"
#include "window/frm_main.h"
#include "controller/main_controller.h"
#include "controller/message_boxes.h"
#include "controller/poll_timer.h"
#include "tests/support/pty_pair.h"
#include "serial/serial_comm.h"

namespace kv6240::test {

// Reads n bytes at the device side, running the event loop meanwhile (the
// serial component may hand its bytes to the line from the loop), for at
// most `wait`. Returns what arrived, possibly fewer than n.
inline std::vector<std::uint8_t> ReadAtDevice(PtyPair& pty, std::size_t n,
                                              std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
  std::vector<std::uint8_t> got;
  QElapsedTimer clock;
  clock.start();
  while (got.size() < n && clock.elapsed() < wait.count()) {
    QCoreApplication::processEvents();
    auto part = pty.readExactly(n - got.size(), std::chrono::milliseconds(10));
    got.insert(got.end(), part.begin(), part.end());
  }
  return got;
}

// Whatever arrives at the device side within `quiet` while the event loop
// runs; empty when the tool wrote nothing.
inline std::vector<std::uint8_t> ArrivingAtDevice(PtyPair& pty,
                                                  std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
  std::vector<std::uint8_t> got;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < quiet.count()) {
    QCoreApplication::processEvents();
    auto part = pty.read(std::chrono::milliseconds(10), std::chrono::milliseconds(5));
    got.insert(got.end(), part.begin(), part.end());
  }
  return got;
}

// The single read's frame as it reaches the device on the port that is open.
inline std::vector<std::uint8_t> SingleReadAt(MainController& c, PtyPair& device) {
  c.comDoOnce_Click();
  return ReadAtDevice(device, 8);
}

// The operator picks an entry from the port list (0 is COM1).
inline void ChoosePort(FrmMain& window, int entry) {
  window.Combo1->setCurrentIndex(entry);
  emit window.Combo1->activated(entry);
}

inline QString HexOf(const std::vector<std::uint8_t>& bytes) { return QString::fromStdString(ToHex(bytes)); }
inline std::vector<std::uint8_t> BytesOf(const QString& hex) { return Hex(hex.toStdString()); }

// The text of a sent frame: each byte, then one blank.
inline QString SentText(const QString& hex) {
  QString out;
  for (auto b : BytesOf(hex)) out += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return out;
}

// The text of received bytes: one blank, then each byte.
inline QString ReceivedText(const QString& hex) {
  QString out;
  for (auto b : BytesOf(hex)) out += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return out;
}

// The indicator image in front, by name, so that a failure reads plainly.
inline QString FrontName(const FrmMain& w) {
  const QLabel* front = w.frontImage();
  if (front == w.imgConnected) return QStringLiteral("imgConnected");
  if (front == w.ImgYellow) return QStringLiteral("ImgYellow");
  if (front == w.imgNotConnected) return QStringLiteral("imgNotConnected");
  return QStringLiteral("none");
}

inline void SetTextColour(QLineEdit* box, const QColor& colour) {
  QPalette p = box->palette();
  p.setColor(QPalette::Text, colour);
  box->setPalette(p);
}

inline bool HasBlackText(QLineEdit* box) {
  box->ensurePolished();
  return box->palette().color(QPalette::Text) == QColor(Qt::black);
}

// Closes COM1 with the open/close button: after start-up the first click
// only changes the caption, the second closes the port.
inline bool ClosePortByButton(MainController& c, SerialComm& comm) {
  c.cmdCom_Click();
  c.cmdCom_Click();
  return !comm.PortOpen();
}

// Raises serial events with no request pending (threshold 1 after start-up):
// one byte per event, each awaited until the event counter shows it.
inline bool RaiseEvents(PtyPair& pty, FrmMain& w, int events) {
  for (int i = 0; i < events; ++i) {
    const QString before = w.lblErrCounter->text();
    pty.write({0x00});
    QElapsedTimer clock;
    clock.start();
    while (w.lblErrCounter->text() == before && clock.elapsed() < 5000) {
      QCoreApplication::processEvents();
      QTest::qSleep(2);
    }
    if (w.lblErrCounter->text() == before) return false;
  }
  return true;
}

}  // namespace kv6240::test

// SPDX-License-Identifier: MIT
#pragma once
// The window's logic: the state its handlers share, start-up and port
// control, the operator's four requests, the reply handler and the polling
// loop. Every handler runs on the window's event thread, to completion.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "controller/line_events.h"
#include "controller/message_boxes.h"
#include "protocol/request_frame.h"

namespace kv6240 {

class FrmMain;
class MessageBoxes;
class PollTimer;
class SerialComm;
struct Request;

struct ControllerState {
  std::int16_t CommNum = 0;
  std::int16_t CommRate = 0;
  // The low-order checksum byte of the last frame built (sent first); empty
  // until the first checksum.
  std::optional<std::int32_t> HiByte;
  std::uint8_t LoByte = 0;  // the high-order checksum byte (sent second)
  bool PortReady = false;
  QString SendText;
  std::int16_t PendingKind = 0;
  std::int32_t RecvCount = 0;
};

class MainController : public QObject {
  Q_OBJECT

 public:
  // Connects the handlers to the window's controls, the port's event and the
  // timer. Nothing is done to the port until Form_Load.
  MainController(FrmMain& window, SerialComm& comm, PollTimer& timer, MessageBoxes& boxes,
                 QObject* parent = nullptr);

  const ControllerState& state() const { return state_; }
  // What the line carries, for observers such as the line monitor.
  LineEvents& lineEvents() { return lineEvents_; }

  // Start-up, when the window loads (before it is first shown).
  void Form_Load();

  // Port control
  void Combo1_Click();  // a choice in the port list
  void cmdCom_Click();  // the open/close button
  void OpenOnComm();

  // Requests
  void comDoOnce_Click();                  // single read; also each poll tick
  void cmdSet_Click(std::int16_t index);   // write parameter index (slot index + 2)
  void cmdReadAdd_Click();                 // address query
  void cmdChangeID_Click();                // address change

  // The serial port's communication event
  void MSComm1_OnComm();

  // Polling loop
  void cmdOneM_Click();      // start
  void cmdStopOnce_Click();  // stop
  void Timer2_Timer();       // tick

 private:
  void describePorts();
  QString lineSettings() const;
  void show(const QString& text);
  void showBox(const MessageBox& box);
  void preparePortForReply();
  void keepChecksum(const std::array<std::uint8_t, 8>& frame);
  void write(const std::array<std::uint8_t, 8>& frame);
  // The steps the write, the query and the change share.
  void sendShortRequest(const Request& request);
  // Their last step: the frame goes out only to an open port, and the
  // indicator says which it was.
  void writeIfOpen(const std::array<std::uint8_t, 8>& frame);

  FrmMain& window_;
  SerialComm& comm_;
  PollTimer& timer_;
  MessageBoxes& boxes_;
  ControllerState state_;
  int openBoxes_ = 0;  // ticks that fall due while a box is open are dropped
  LineEvents lineEvents_;
  std::optional<Request> outstanding_;  // written, and its reply not yet handled
  void reportSent(const Request& request);
};

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// The window's logic: the state its handlers share, start-up and port
// control, the operator's four requests, the reply handler and the polling
// loop. Every handler runs on the window's event thread, to completion.
//
// The line is half duplex, so one request at a time is outstanding, and the
// line master (line/line_master.h) keeps it so: from the moment its frame is
// written until its reply is whole, the line has been silent long enough
// after the reply's last byte, or its reply time is up. While a request is
// outstanding nothing else is written:
// - a poll tick that falls due then sends nothing; the loop's next request
//   goes out as soon as the outstanding one is over (a slow sensor is polled
//   back to back, at its own pace; ticks are never saved up);
// - an operator's click on one of the four request buttons waits for the
//   line and runs, checks and all, as soon as it is free, before the loop's
//   next poll; clicks that wait run in the order they were made.
// Only a whole, verified reply reaches the boxes (see the reply handler in
// main_controller.cpp). The two counters under "成功接收/循环 计数": lblErrCounter
// shows the verified replies (RecvCount), lblCounter the polls made (a poll
// held back for the line counts when it goes out).

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>

#include "controller/message_boxes.h"
#include "line/line_events.h"
#include "line/line_master.h"
#include "protocol/reply_check.h"
#include "protocol/request_frame.h"

namespace kv6240 {

class FrmMain;
class LineClock;
class LinePort;
class MessageBoxes;
class PollTimer;

struct ControllerState {
  std::int16_t CommNum = 0;
  std::int16_t CommRate = 0;
  // The low-order checksum byte of the last frame built (sent first); empty
  // until the first checksum.
  std::optional<std::int32_t> HiByte;
  std::uint8_t LoByte = 0;  // the high-order checksum byte (sent second)
  bool PortReady = false;
  QString SendText;
  kv6240::PendingKind PendingKind = kv6240::PendingKind::None;
  // The replies that came back whole and verified (shown in lblErrCounter,
  // under "成功接收"); a start of polling sets it to 1. Bytes that were not
  // such a reply, and events other than bytes received, do not count.
  std::int32_t RecvCount = 0;
};

class MainController : public QObject {
  Q_OBJECT

 public:
  // Connects the handlers to the window's controls, the port's event, the
  // timer and the clock. Nothing is done to the port until Form_Load.
  MainController(FrmMain& window, LinePort& port, PollTimer& timer, MessageBoxes& boxes,
                 LineClock& clock, QObject* parent = nullptr);

  const ControllerState& state() const { return state_; }
  // Each request as it goes out and as it ends, and bytes nobody asked for.
  LineEvents& lineEvents() { return master_.lineEvents(); }
  // A request is outstanding, or a click waits for the line.
  bool lineBusy() const { return master_.busy() || !waitingClicks_.empty(); }

  // Start-up, when the window loads (before it is first shown).
  void Form_Load();

  // Port control
  void Combo1_Click();  // a choice in the port list
  void cmdCom_Click();  // the open/close button
  void OpenOnComm();

  // Requests; each waits for the line while a request is outstanding.
  void comDoOnce_Click();                  // single read
  void cmdSet_Click(std::int16_t index);   // write parameter index (slot index + 2)
  void cmdReadAdd_Click();                 // address query
  void cmdChangeID_Click();                // address change

  // Polling loop
  void cmdOneM_Click();      // start
  void cmdStopOnce_Click();  // stop
  void Timer2_Timer();       // tick

 private:
  // Describes the ports whenever a tool tip of the port list is about to
  // show, over the list or its drop-down.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void describePorts();
  QString lineSettings() const;
  void show(const QString& text);
  void showBox(const MessageBox& box);
  void closePort();

  // The four requests, run when the line is free.
  void singleRead();
  void parameterWrite(std::int16_t index);
  void addressQuery();
  void addressChange();
  // Runs `click` now, or once the line is free.
  void whenLineFree(std::function<void()> click);
  void poll();

  void keepChecksum(const RequestFrame& frame);
  // Writes the frame; once written, the request is outstanding.
  void write(const Request& request);
  // The steps the write, the query and the change share.
  void sendShortRequest(const Request& request);

  // Bytes that came while nothing was asked are shown, and that is all.
  void showUnasked(const QByteArray& bytes);
  void onRequestEnded(const Request& request, const QByteArray& received, const ReplyVerdict& verdict);
  void showVerifiedReply(const Request& request, std::span<const std::uint8_t> frame);
  // Runs what waited for the line, on the next pass of the event loop.
  void serveWaitingSoon();
  void serveWaiting();

  FrmMain& window_;
  LinePort& port_;
  PollTimer& timer_;
  MessageBoxes& boxes_;
  ControllerState state_;
  LineMaster master_;
  int openBoxes_ = 0;  // ticks that fall due while a box is open are dropped
  std::deque<std::function<void()>> waitingClicks_;
  bool pollDue_ = false;  // a tick fell due while the line was busy
  bool serveQueued_ = false;
  bool serving_ = false;
};

}  // namespace kv6240

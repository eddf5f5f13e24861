// SPDX-License-Identifier: MIT
#pragma once
// The serial port as the line master and the controller drive it (the port
// interface, serial/line_port.h): a small set of properties with a receive
// threshold and one communication event, on top of a local serial
// port (QSerialPort) or of a TCP connection to a serial device server (a
// device named tcp://HOST:PORT; see serial/tcp_transport.h). Everything
// below holds over both.
//
// Properties may be set with the port closed; they take effect when it opens.
// A port that cannot be opened (missing, no permission, in use; over TCP a
// host not found, a connection refused or not made within 3 s) makes
// setPortOpen(true) return false and leaves the port closed. A device that
// goes away while open (a USB adapter pulled out, a device server that
// closes the connection or stops answering) or fails closes the port:
// PortOpen() then reads false, deviceLost() is emitted once and no OnComm is
// raised for it. Opening again makes a new connection.
//
// Where a received byte is. The operating system's driver gets it first and
// holds it until it is read; while a threshold is armed it may hold bytes
// back until enough are in (the wake-up count in serial_comm.cpp), so that
// a reply wakes the thread once, not once a byte. The component reads bytes from the
// driver, "taking them in", in two places only: in the event loop, when the
// driver reports bytes readable (an arrival), and in Input(), which takes in
// everything the driver holds before it hands anything over.
// - InBufferCount() counts every byte received and not yet handed over or
//   dropped: those taken in and those the driver still holds.
// - Input() hands over bytes of both kinds, all of them while InputLen() is
//   0; setInBufferCount(0) drops both kinds.
// - Receive events are decided on the bytes taken in, at an arrival: when an
//   arrival leaves at least RThreshold() n >= 1 bytes taken in, one OnComm
//   with CommEvent() kEventReceive is raised (so a handler that leaves bytes
//   taken in gets another event at the next arrival, whether they came in
//   one piece or many).
// - Arming the threshold (setRThreshold) raises nothing by itself. Bytes
//   already taken in raise their event only with the next arrival. Bytes
//   the driver still holds are taken in later, and that is an arrival: they
//   raise the event then if they make up the threshold. So InBufferCount()
//   alone cannot tell whether arming it now would be followed by an event
//   before the next byte comes: only bytes that are no longer in the driver
//   are sure not to raise one.
// - OnComm is never raised from inside an OnComm handler, nor from inside a
//   call the caller makes: bytes that arrive while a handler runs (one that
//   opens a message box runs the event loop) are looked at once it returns.
// - What is taken in is bounded: at most Transport::kTakenInAtMost bytes a
//   wake-up, and at most kInputLimit kept for handing over. Bytes beyond
//   that (a flooding device) are dropped as they are taken in and counted
//   by droppedInput(); the counts above never exceed kInputLimit.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>

#include "serial/line_port.h"
#include "serial/serial_transport.h"
#include "serial/tcp_transport.h"

namespace kv6240 {

// Whether `device` names a serial device server (tcp://...) rather than a
// local port. Line settings do not apply to such a device: the server holds
// them.
bool IsNetworkDevice(const QString& device);

class SerialComm;

// The window's messages about the port are fixed texts; why it could not be
// opened or was lost (a device server refusing, a host not found, a
// connection dropped) goes to the program's log (Qt's warnings, standard
// error), once; so do bytes dropped under a flood, the first and then each
// doubling of their count.
void LogPortTroubles(SerialComm& comm);

class SerialComm : public LinePort {
  Q_OBJECT

 public:
  explicit SerialComm(QObject* parent = nullptr);
  ~SerialComm() override;

  // Port number n, 1 to 25, of host port COMn. Refused (the old number kept)
  // while the port is open or when outside 1 to 25.
  std::int16_t CommPort() const override { return commPort_; }
  void setCommPort(std::int16_t n) override;

  // A device to open in place of the one CommPort() maps to, for a caller
  // that names the device itself: a path such as /dev/ttyUSB0 or
  // /dev/serial/by-id/...; on Windows a name such as COM7 or \\.\COM30 (the
  // two spellings are the same port there). Outside Windows a name that
  // starts with none of "/", "./" and "../" is looked for in /dev/ (ttyUSB0
  // is /dev/ttyUSB0). Empty, the default, leaves the choice to CommPort() and
  // its mapping. tcp://HOST:PORT names a serial device server. Ignored while
  // the port is open, like CommPort(). The window's controller never sets it.
  QString deviceOverride() const { return deviceOverride_; }
  void setDeviceOverride(const QString& device);
  // The timers of tcp:// connections opened from now on (TcpTransport).
  void setConnectionTimers(const ConnectionTimers& timers) { networkLine_.setConnectionTimers(timers); }

  // "rate,parity,data,stop", e.g. "9600,N,8,1": parity N, E, O, M or S, data
  // bits 5 to 8, stop bits 1, 1.5 or 2. A text that does not parse is refused
  // and the previous settings are kept; returns whether accepted. Applied when
  // the port opens, and at once while it is open. Over a device server the
  // settings are accepted and kept but not sent: the server sets the line.
  QString Settings() const override { return settings_; }
  bool setSettings(const QString& settings) override;

  // RS-485 direction control (serial/rs485.h) on a local port, set when it
  // opens; off by default, and then nothing of the port's mode is changed.
  // A port that refuses it does not open: errorString() says so. Not for a
  // device server, which drives its line itself.
  bool Rs485() const { return rs485_; }
  void setRs485(bool on) { rs485_ = on; }
  // The last setPortOpen(true) failed because the port refused RS-485 mode
  // (the device itself opened).
  bool refusedRs485() const { return refusedRs485_; }

  bool PortOpen() const override;
  // True opens port CommPort() exclusively with Settings(); false closes it.
  // Returns false when opening failed; errorString() then tells why.
  bool setPortOpen(bool open) override;
  QString errorString() const { return errorString_; }
  // The device setPortOpen(true) opens: deviceOverride() when set, else the
  // host device that CommPort() stands for (while open, the one opened, as
  // lineDevice() named it).
  QString deviceName() const;
  // The device as it is opened and locked: deviceName() with symbolic links
  // resolved (/dev/serial/by-id/... is /dev/ttyUSB0), so that a second
  // program is refused the line under any of its names, its lock file named
  // after the one device. A device server or a name that does not resolve
  // is taken as it is.
  QString lineDevice() const;

  // The component keeps at most this many bytes received and not handed
  // over: four times the longest Modbus RTU frame, so that a reply and what
  // trails it are kept whole. What comes beyond it (a device that floods
  // the line, or bytes nobody reads) is dropped as it is taken in, and
  // counted by droppedInput().
  static constexpr qsizetype kInputLimit = 1024;

  // Bytes received and not yet handed over: taken in, and still in the
  // driver (at most kInputLimit are reported, as at most that many would be
  // handed over). Setting 0 drops both kinds; other values are ignored.
  std::int16_t InBufferCount() const override;
  void setInBufferCount(std::int16_t count) override;

  // Bytes not yet sent. Setting 0 drops them (over a device server, bytes
  // are handed to the network at once and cannot be called back).
  std::int16_t OutBufferCount() const;
  void setOutBufferCount(std::int16_t count) override;

  // 0: Input() gives every waiting byte; n: at most n bytes.
  std::int16_t InputLen() const { return inputLen_; }
  void setInputLen(std::int16_t len) override { inputLen_ = len < 0 ? std::int16_t{0} : len; }

  // 1: binary. The component always hands over bytes; the value is kept.
  std::int32_t InputMode() const { return inputMode_; }
  void setInputMode(std::int32_t mode) override { inputMode_ = mode; }

  // 0: no receive events; n >= 1: a receive event at each arrival that
  // leaves at least n bytes taken in (see above).
  std::int16_t RThreshold() const { return rThreshold_; }
  void setRThreshold(std::int16_t n) override;

  // 0: no send events. Kept, never acted on.
  std::int16_t SThreshold() const { return sThreshold_; }
  void setSThreshold(std::int16_t n) override { sThreshold_ = n; }

  // Sends the bytes; false when the port is closed or the write failed.
  bool setOutput(const QByteArray& bytes) override;

  // Takes in what the driver holds, then hands over the bytes received (all
  // of them while InputLen() is 0, else at most that many), oldest first,
  // in an array of their own size.
  QByteArray Input() override;

  // Bytes dropped since the port was opened because more came than the
  // component keeps (kInputLimit); those dropped by setInBufferCount(0) are
  // not among them.
  std::uint64_t droppedInput() const { return droppedInput_; }

  // The code of the event being delivered by OnComm (0 before the first).
  std::int16_t CommEvent() const override { return commEvent_; }
  bool ThroughDeviceServer() const override { return IsNetworkDevice(deviceName()); }

 signals:
  // setPortOpen(true) failed for another reason than the attempt before it
  // (errorString() then): tried again and again while the reason stays the
  // same, it is told once.
  void openFailed(const QString& reason);
  // Bytes were dropped as they came (see droppedInput()), with the count
  // since the port was opened; raised from the event loop, at most once a
  // pass however many drops it saw.
  void inputDropped(std::uint64_t droppedSoFar);

 private:
  void onBytesArrived();
  void onFailed(const QString& reason);
  // Moves what the transport has taken in into inBuffer_, up to
  // kInputLimit, and drops and counts the rest; the number of bytes moved
  // or dropped.
  qint64 takeWaitingBytes();
  void dropBuffered();
  void reportDrops();
  void raiseReceiveIfDue();
  void scheduleWakeUpCount();
  void applyDueWakeUpCount();
  void updateWakeUpCount();
  bool applySettings();
  void closePort();
  // Keeps `reason` as errorString(); always false.
  bool refuseOpen(const QString& reason);
  void loseDevice(quint64 generation, const QString& reason);

  SerialTransport serialLine_;
  TcpTransport networkLine_;
  // The transport of the open port; none while closed.
  Transport* line_ = nullptr;
  // The bytes taken in and not handed over, the oldest first: the first
  // inCount_ of a buffer reused from one reply to the next. What is handed
  // over is copied out of it.
  std::array<char, kInputLimit> inBuffer_{};
  qsizetype inCount_ = 0;
  bool dropReportDue_ = false;
  std::uint64_t droppedInput_ = 0;
  QString settings_ = QStringLiteral("9600,N,8,1");
  QString errorString_;
  QString lastOpenFailure_;  // empty after an open that succeeded
  QString openDevice_;  // the device the open port stands on
  QString deviceOverride_;
  std::int32_t inputMode_ = 0;
  std::int16_t commPort_ = 1;
  std::int16_t inputLen_ = 0;
  std::int16_t rThreshold_ = 0;
  std::int16_t sThreshold_ = 0;
  std::int16_t commEvent_ = 0;
  bool delivering_ = false;
  // Bytes arrived that no receive check has looked at yet.
  bool arrived_ = false;
  // A device failure was seen; the port is closed on the next event loop pass.
  bool lossPending_ = false;
  bool wakeUpCountDue_ = false;
  // The thread's event loop announces its waits, where a due count is set;
  // without one, the count is set by a queued call.
  bool countedByTheLoop_ = false;
  bool rs485_ = false;
  bool refusedRs485_ = false;
  // Counts opens, so that a queued close never hits a port opened later.
  quint64 openGeneration_ = 0;
};

}  // namespace kv6240

// SPDX-License-Identifier: MIT
#pragma once
// The serial port as the line master and the window's controller drive it:
// the properties they set and read, the one communication event and the loss
// of the device. The serial component (SerialComm) is one; the tests of the
// controller and of the line master put a scripted line here, so that they
// need neither a terminal nor waiting.
//
// What its users rely on, whatever stands behind it:
// - InBufferCount() counts every byte that has come in and not yet been
//   handed over by Input(), wherever it is held; Input() hands over exactly
//   those (all of them while InputLen() is 0); setInBufferCount(0) drops them.
// - With RThreshold() n >= 1, OnComm (CommEvent() kEventReceive) is raised
//   after bytes arrive while at least n are counted; a handler that leaves
//   them there gets another event at the next arrival. Setting the threshold
//   over bytes already counted raises nothing until more arrive.
// - OnComm is raised from the event loop, never from inside a call the
//   caller makes, and never from inside an OnComm handler.
// - deviceLost is emitted once when an open port closed by itself (its
//   device went away or failed); PortOpen() reads false by then.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

namespace kv6240 {

class LinePort : public QObject {
  Q_OBJECT

 public:
  // The event code of bytes received.
  static constexpr std::int16_t kEventReceive = 2;

  using QObject::QObject;

  // Host port COMn, 1 to 25; read back, the number in effect.
  virtual std::int16_t CommPort() const = 0;
  virtual void setCommPort(std::int16_t n) = 0;
  // "rate,parity,data,stop", e.g. "9600,N,8,1"; false when refused.
  virtual QString Settings() const = 0;
  virtual bool setSettings(const QString& settings) = 0;
  virtual bool PortOpen() const = 0;
  // False when opening failed.
  virtual bool setPortOpen(bool open) = 0;
  virtual std::int16_t InBufferCount() const = 0;
  virtual void setInBufferCount(std::int16_t count) = 0;
  virtual void setOutBufferCount(std::int16_t count) = 0;
  virtual void setInputLen(std::int16_t len) = 0;
  virtual void setInputMode(std::int32_t mode) = 0;
  virtual void setRThreshold(std::int16_t n) = 0;
  virtual void setSThreshold(std::int16_t n) = 0;
  // False when the port is closed or the bytes could not be handed on.
  virtual bool setOutput(const QByteArray& bytes) = 0;
  virtual QByteArray Input() = 0;
  // The code of the event being delivered.
  virtual std::int16_t CommEvent() const = 0;
  // Whether the line is reached through a serial device server (a TCP
  // connection) rather than a local adapter: the network may then hold part
  // of a reply back for longer.
  virtual bool ThroughDeviceServer() const { return false; }

 signals:
  void OnComm();
  // The open port was closed because its device failed or went away.
  void deviceLost(const QString& reason);
};

}  // namespace kv6240

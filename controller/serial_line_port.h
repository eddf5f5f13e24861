// SPDX-License-Identifier: MIT
#pragma once
// The serial component as the controller's port: every call goes straight
// through, and the component's event is passed on as the port's. The
// window's messages about the port are fixed texts; why a port could not be
// opened or was lost (a device server refusing, a host not found, a
// connection dropped) goes to the program's log (standard error), once, and
// so do bytes the serial component dropped because too many came.

#include "controller/line_port.h"
#include "serial/serial_comm.h"

namespace kv6240 {

class SerialLinePort : public LinePort {
  Q_OBJECT

 public:
  // A handler connected to comm's OnComm before this port is made runs
  // before the controller's; one connected after runs after it.
  explicit SerialLinePort(SerialComm& comm, QObject* parent = nullptr);

  std::int16_t CommPort() const override { return comm_.CommPort(); }
  void setCommPort(std::int16_t n) override { comm_.setCommPort(n); }
  QString Settings() const override { return comm_.Settings(); }
  bool setSettings(const QString& settings) override { return comm_.setSettings(settings); }
  bool PortOpen() const override { return comm_.PortOpen(); }
  bool setPortOpen(bool open) override;
  std::int16_t InBufferCount() const override { return comm_.InBufferCount(); }
  void setInBufferCount(std::int16_t count) override { comm_.setInBufferCount(count); }
  void setOutBufferCount(std::int16_t count) override { comm_.setOutBufferCount(count); }
  void setInputLen(std::int16_t len) override { comm_.setInputLen(len); }
  void setInputMode(std::int32_t mode) override { comm_.setInputMode(mode); }
  void setRThreshold(std::int16_t n) override { comm_.setRThreshold(n); }
  void setSThreshold(std::int16_t n) override { comm_.setSThreshold(n); }
  bool setOutput(const QByteArray& bytes) override { return comm_.setOutput(bytes); }
  QByteArray Input() override { return comm_.Input(); }
  std::int16_t CommEvent() const override { return comm_.CommEvent(); }
  bool ThroughDeviceServer() const override { return IsNetworkDevice(comm_.deviceName()); }

 private:
  void noteDroppedInput(std::uint64_t droppedSoFar);

  SerialComm& comm_;
  std::uint64_t droppedLogged_ = 0;  // the count last written to the log
  QString lastFailure_;  // the last open's failure; empty after a success
};

}  // namespace kv6240

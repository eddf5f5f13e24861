// SPDX-License-Identifier: MIT
#pragma once
// A port whose line the test scripts: every frame the controller writes is
// recorded in order, and the bytes the device sends arrive when the test
// says so (or, with a device model, on the next pass of the event loop after
// the request). It keeps the port's contract (serial/line_port.h): the
// count, the threshold and the event behave as the serial component's do.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "serial/line_port.h"

namespace kv6240::test {

class ScriptedPort : public LinePort {
 public:
  // Ports that open; every other number stays closed, like a missing device.
  std::set<std::int16_t> present{1};
  // When set, answers each frame written; the answer arrives on the next
  // pass of the event loop, as a device's reply would.
  std::function<QByteArray(const QByteArray& request)> device;

  // The frames written, in order.
  std::vector<QByteArray> written;
  // How often the port was opened.
  int opens = 0;
  // The line is reached through a serial device server.
  bool deviceServer = false;

  // The device side: bytes arrive, and the receive event is raised when the
  // threshold is met.
  void arrive(const QByteArray& bytes);
  // An event of another kind than bytes received.
  void raise(std::int16_t eventCode);

  // The port's properties, for the tests to read.
  std::int16_t RThreshold() const { return rThreshold_; }
  std::int16_t SThreshold() const { return sThreshold_; }
  std::int16_t InputLen() const { return inputLen_; }
  std::int32_t InputMode() const { return inputMode_; }

  std::int16_t CommPort() const override { return commPort_; }
  void setCommPort(std::int16_t n) override;
  QString Settings() const override { return settings_; }
  bool setSettings(const QString& settings) override;
  bool PortOpen() const override { return open_; }
  bool setPortOpen(bool open) override;
  std::int16_t InBufferCount() const override { return static_cast<std::int16_t>(waiting_.size()); }
  void setInBufferCount(std::int16_t count) override;
  void setOutBufferCount(std::int16_t) override {}
  void setInputLen(std::int16_t len) override { inputLen_ = len; }
  void setInputMode(std::int32_t mode) override { inputMode_ = mode; }
  void setRThreshold(std::int16_t n) override { rThreshold_ = n; }
  void setSThreshold(std::int16_t n) override { sThreshold_ = n; }
  bool setOutput(const QByteArray& bytes) override;
  QByteArray Input() override;
  std::int16_t CommEvent() const override { return commEvent_; }
  bool ThroughDeviceServer() const override { return deviceServer; }

 private:
  QByteArray waiting_;
  QString settings_ = QStringLiteral("9600,N,8,1");
  std::int16_t commPort_ = 1;
  std::int16_t rThreshold_ = 0;
  std::int16_t sThreshold_ = 0;
  std::int16_t inputLen_ = 0;
  std::int32_t inputMode_ = 0;
  std::int16_t commEvent_ = 0;
  bool open_ = false;
  bool delivering_ = false;
};

}  // namespace kv6240::test

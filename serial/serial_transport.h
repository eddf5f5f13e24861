// SPDX-License-Identifier: MIT
#pragma once
// A local serial port under the component, on QSerialPort. On Linux it keeps
// the terminal's VMIN at the number of bytes the reader still waits for, so a
// reply trickling in at 9600 baud wakes the thread once, and asks the driver
// for low-latency delivery where it offers it.

#include <QSerialPort>

#include "serial/transport.h"

namespace kv6240 {

class SerialTransport : public Transport {
  Q_OBJECT

 public:
  explicit SerialTransport(QObject* parent = nullptr);
  ~SerialTransport() override;

  bool open(const QString& device, const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return port_.isOpen(); }
  QString errorString() const override { return errorString_; }
  bool applySettings(const LineSettings& settings) override;

  qint64 bytesReadable() const override { return port_.bytesAvailable(); }
  qint64 read(char* into, qint64 most) override;
  qint64 bytesHeld() const override;
  void takeHeldBytes() override;
  void dropInput() override;

  qint64 bytesToWrite() const override { return port_.bytesToWrite(); }
  void dropOutput() override;
  bool write(const QByteArray& bytes) override;

  void setWakeUpCount(int count) override;

 private:
  void onError(QSerialPort::SerialPortError error);
  // Says the terminal's output is full; always false.
  bool refuseForNoRoom();

  QSerialPort port_;
  QString errorString_;
  // Errors raised inside our own settings and close calls are answered by
  // those calls, not taken for a failed device.
  bool quiet_ = false;
  bool takingHeldBytes_ = false;
  // The VMIN last given to the driver.
  static constexpr int kWakeUpCountUnknown = -1;
  int wakeUpCount_ = kWakeUpCountUnknown;
};

}  // namespace kv6240

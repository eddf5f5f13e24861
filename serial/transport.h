// SPDX-License-Identifier: MIT
#pragma once
// What stands under the serial component: a local serial port, or a TCP
// connection to a serial device server that carries the line's bytes. A
// transport only moves bytes and says when its device fails; the receive
// threshold, the buffer the handler reads and the communication event live
// in SerialComm, the same over every transport.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "serial/line_settings.h"

namespace kv6240 {

class Transport : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Opens `device` and applies `settings` where the transport has a line to
  // set. False when it cannot; errorString() tells why, without the device.
  virtual bool open(const QString& device, const LineSettings& settings) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual QString errorString() const = 0;

  // Applies line settings while open; false, with errorString(), when refused.
  virtual bool applySettings(const LineSettings& settings) = 0;

  // At most this many bytes are taken in from the operating system and not
  // handed over at any time, so that a flooding device costs a bounded amount
  // of memory and each wake-up a bounded amount of work; the rest waits in
  // the operating system until these are handed over.
  static constexpr qint64 kTakenInAtMost = 4096;

  // The bytes taken in from the operating system and not handed over yet;
  // read() hands over at most `most` of them into `into`, oldest first, and
  // gives the number handed over.
  virtual qint64 bytesReadable() const = 0;
  virtual qint64 read(char* into, qint64 most) = 0;
  // Bytes the operating system holds that have not been taken in.
  virtual qint64 bytesHeld() const = 0;
  // Takes the held bytes in, so that bytesReadable() counts them, without
  // emitting bytesArrived().
  virtual void takeHeldBytes() = 0;
  // Drops every byte received and not handed over, held ones included.
  virtual void dropInput() = 0;

  virtual qint64 bytesToWrite() const = 0;
  virtual void dropOutput() = 0;
  // Hands the bytes to the operating system now; false when that failed.
  virtual bool write(const QByteArray& bytes) = 0;

  // The reader waits for `count` more bytes (0: no reader waiting, so every
  // arrival may be looked at): a transport that can hold bytes back until
  // then wakes the thread once instead of once a byte. A hint only.
  virtual void setWakeUpCount(int count) = 0;

 signals:
  void bytesArrived();
  // The device failed or went away. The transport is still open: the
  // component closes it from the event loop, outside the handler that found
  // the failure.
  void failed(const QString& reason);
};

}  // namespace kv6240

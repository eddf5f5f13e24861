// SPDX-License-Identifier: MIT
#pragma once
// The line settings text "rate,parity,data,stop" as the serial port takes
// it, e.g. "9600,N,8,1"; protocol/line_format.h reads it.

#include <QSerialPort>
#include <QString>

#include <optional>

namespace kv6240 {

struct LineSettings {
  qint32 rate = 9600;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// Nothing when the text does not parse.
std::optional<LineSettings> ParseLineSettings(const QString& text);

}  // namespace kv6240

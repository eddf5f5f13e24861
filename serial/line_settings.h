// SPDX-License-Identifier: MIT
#pragma once
// The line settings text "rate,parity,data,stop" as the component takes it,
// e.g. "9600,N,8,1": parity N, E, O, M or S (either case), data bits 5 to 8,
// stop bits 1, 1.5 or 2.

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

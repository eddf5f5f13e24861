// SPDX-License-Identifier: MIT
#include "serial/line_settings.h"

#include "protocol/line_format.h"

namespace kv6240 {

namespace {

// Turns a settings text into the values QSerialPort takes: ReadLineFormat does the parsing, and
// the two helpers map its parity letter and stop-bit value to Qt's enumerators.
QSerialPort::Parity ParityOf(char parity) {
  switch (parity) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    // 'N' lands here, and so would a letter not listed above.
    default: return QSerialPort::NoParity;
  }
}

QSerialPort::StopBits StopBitsOf(StopBits stop) {
  switch (stop) {
    case StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case StopBits::Two: return QSerialPort::TwoStop;
    case StopBits::One: break;
  }
  return QSerialPort::OneStop;
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(const QString& text) {
  const std::optional<LineFormat> format = ReadLineFormat(text.toStdString());
  if (!format) return std::nullopt;
  LineSettings s;
  s.rate = format->rate;
  s.parity = ParityOf(format->parity);
  // The cast works because each DataBits enumerator equals its bit count (Data8 is 8).
  s.dataBits = static_cast<QSerialPort::DataBits>(format->dataBits);
  s.stopBits = StopBitsOf(format->stopBits);
  return s;
}

}  // namespace kv6240
